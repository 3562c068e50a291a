#pragma once

// The ordered folders that the supplemental and the narration libraries keep
// below the program data folder (the data folder). An entry is named by its
// library path: its path relative to the data folder, '/'-separated, whose
// first name is the library's own folder. Every entry has an index that
// orders it among the other entries of its folder; index numbers count per
// folder from 0. A library keeps them in an IndexMap and in an index file, a
// JSON array of {"index", "path"} in map order (null when empty).
//
// A folder's listing is what the file system enumerates for it, in its own
// order; an entry's siblings are the other names of its parent's listing.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Json
{
class Value;
}

namespace LibraryFolders
{
using Path = boost::filesystem::path;
// Ordered name by name, as paths compare.
using IndexMap = std::map<Path, int32_t>;

// The data folder, without a trailing separator.
Path DataFolder();
Path Absolute(const Path& libraryPath);
bool IsFolder(const Path& libraryPath);

// The names of the folder's listing.
std::vector<std::string> List(const Path& libraryFolder);
int32_t Count(const Path& libraryFolder);
// The library path of an absolute path: its name after the names of the
// folders between it and the data folder. Empty when it does not lie below
// the data folder.
Path LibraryPathOf(const Path& absolute);

// Text from another system may separate names with '\'.
std::string WithSlashes(std::string text);
// Checks a library path that comes from a host or a file: '\' counts as
// '/', and the path must be relative and name something below the folder
// top, every name a safe file name (no "..", drive or control character).
// With refuseLinkedFolders a folder on the way that is a symbolic link
// refuses it too, so that nothing outside the library is touched through
// it. On refusal result is left alone and reason says why.
bool CheckLibraryPath(const std::string& text, const std::string& top, Path& result, std::string& reason,
                      bool refuseLinkedFolders = false);

// --- Index numbers --------------------------------------------------------------------
// The entry's index; an entry the map lacks is entered with 0.
int32_t IndexOf(IndexMap& indices, const Path& libraryPath);
// The library paths of the entry's siblings.
std::vector<Path> Siblings(const Path& libraryPath);
// After the entry with index removed left its folder: siblings above it
// move down by one.
void CloseGap(IndexMap& indices, const Path& removed, int32_t removedIndex);
// Gives the entry newIndex and shifts the siblings between the two indices
// towards oldIndex.
void Reorder(IndexMap& indices, const Path& libraryPath, int32_t newIndex, int32_t oldIndex);
// After an entry moved from one folder to another (the map holds it under
// to already, with its index in the old folder): closes the gap in from's
// folder, opens one at newIndex in to's folder and gives it newIndex.
// False, with nothing changed, when the map does not hold to.
bool RenumberAfterMove(IndexMap& indices, const Path& from, const Path& to, int32_t newIndex);
// The index of from moves to to; false when from had none.
bool MoveIndex(IndexMap& indices, const Path& from, const Path& to);

// --- Walking folders ------------------------------------------------------------------
// Numbers every entry below the folder by its listing position, depth
// first.
void Scan(const Path& libraryFolder, IndexMap& indices);
enum class CollectOrder
{
    Listing,         // each folder in its listing's order
    NamesDescending, // each folder's names sorted, walked from the last
};
// Everything below the folder: folders in pre-order, each followed at once
// by what lies in it.
void Collect(const Path& libraryFolder, CollectOrder order, std::vector<Path>& folders, std::vector<Path>& files);
// path, which lies below from, moved below to.
Path Reparent(const Path& path, const Path& from, const Path& to);

enum class RenameResult
{
    Renamed,
    TargetExists, // nothing changed: a rename never replaces
    Failed,
};
RenameResult RenameNoReplace(const Path& from, const Path& to, std::string& error);

// Removes the first occurrence; false when there was none.
bool RemoveFirst(std::vector<Path>& list, const Path& path);

// --- Index files ----------------------------------------------------------------------
struct IndexElement
{
    Path path;
    int32_t index = 0;
};
// Reads the elements of an index document: each an object with an integer
// "index" and a text "path" that check turns into a path (false, with a
// reason, refuses it). Elements that cannot be read are left out with a
// warning naming what. False when the document is no index: neither an
// array nor null (nor the "{}" of a file just made).
bool ReadElements(const Json::Value& root, const char* what,
                  const std::function<bool(const std::string& text, Path& path, std::string& reason)>& check,
                  std::vector<IndexElement>& elements);
// The styled JSON text of the map.
std::string IndexText(const IndexMap& indices);
std::vector<IndexElement> ElementsOf(const IndexMap& indices);

enum class IndexState
{
    Read,
    Missing,
    Damaged,    // does not parse or is no index; a copy was kept
    Unreadable, // exists but cannot be read, or is damaged and no copy could be kept
};
// Reads the index file fileName of the data folder, whose paths must lie
// below top. A damaged file is kept as fileName + ".corrupt" (or the next
// free number) and reported as "Failed to parse <what> library: ...".
IndexState LoadIndex(const std::string& fileName, const std::string& top, const char* what,
                     std::vector<IndexElement>& elements);
// Replaces the index file whole; false, logged, when it could not be.
bool SaveIndex(const std::string& fileName, const IndexMap& indices, const char* what);
} // namespace LibraryFolders
