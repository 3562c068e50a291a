#pragma once

// The catalogue of recorded narrations (".ovn") and learning modules
// (".ova") with the folders the users arrange them in, all below the folder
// "narration" of the program data folder. Every file and folder has an
// index that orders it in its folder, kept in "narrationLibrary.json" beside
// that folder.
//
// Paths are library paths: relative to the program data folder,
// '/'-separated, starting with "narration" ('\' from other systems is read
// as '/'). Paths from hosts and files that lead elsewhere are refused. Only
// the file work is locked; the rest is used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster/raster.h"
#include "narration/narrationfile/narrationfile.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class CSharpCallback;
namespace LibraryFolders
{
class IndexedFolder;
}

class ORV_API NarrationLibrary
{
public:
    // Empty; nothing is read.
    NarrationLibrary();
    ~NarrationLibrary();
    NarrationLibrary(const NarrationLibrary&) = delete;
    NarrationLibrary& operator=(const NarrationLibrary&) = delete;

    // Rebuilds the lists from the index file: entries ending in ".ovn" or
    // ".ova" (any case) are files, the others folders. A missing file, or
    // one that does not parse (kept as "narrationLibrary.json.corrupt"), is
    // made again from the narration folder, numbering each folder's entries
    // in listing order. Index numbers the file lacks stay. 0, or 1 when an
    // index file exists but cannot be read (nothing changes then). Never
    // throws.
    int ReloadLibrary();

    std::vector<boost::filesystem::path> GetFiles() const;
    std::vector<boost::filesystem::path> GetFolders() const;
    // Each file's name without extension, in list order.
    std::vector<std::string> GetFileNames() const;
    // 0 for a path the library does not hold, which it then holds with 0.
    int GetIndexByPath(const boost::filesystem::path& path);
    // The first listed file of that file name (in any folder), or empty.
    boost::filesystem::path GetPathFromFilename(const std::string& fileName) const;
    // A narration a caller names: a library path (anything with a separator,
    // which no name holds) is that listed file; a name without extension is
    // the first listed "name.ovn". Empty when the library lists none.
    boost::filesystem::path FindNarration(const std::string& nameOrPath) const;
    // The same for a learning module (".ova").
    boost::filesystem::path FindLearningModule(const std::string& nameOrPath) const;
    bool HasFile(const std::string& fileName) const;
    bool HasCollision(const std::string& fileName) const;

    // Each change below saves the index file.
    // Moves the entry from oldIndex to newIndex within its folder.
    void UpdateIndex(int newIndex, int oldIndex, const boost::filesystem::path& path);
    // Renumbers both folders after an entry moved (RenameFile) from one to
    // the other, where it takes newIndex.
    void MoveFilePath(const boost::filesystem::path& oldPath, const boost::filesystem::path& newPath, int newIndex);
    // Makes the folder (an absolute path below the narration folder) the
    // last entry of its parent.
    void CreateFolder(const boost::filesystem::path& folder);
    // Unlists the file or folder, with everything below it, and deletes it;
    // false, with nothing done, when the library does not hold it.
    bool RemoveFile(const boost::filesystem::path& path);
    // Renames a file or folder on disk and in the library, keeping every
    // index. 0 when done and saved; non-zero when refused (something of the
    // new name exists), with nothing changed, or when the save failed.
    int RenameFile(const boost::filesystem::path& oldPath, const boost::filesystem::path& newPath);
    // Copies an outside file to "narration" / folderPrefix + its file name,
    // replacing a file there; folderPrefix is empty or ends in a separator.
    void ImportFile(const boost::filesystem::path& source, const std::string& folderPrefix);
    // Lists a learning module written into the narration folder.
    void AddLearningModuleFile(const boost::filesystem::path& path);
    // Copies a library file to an outside path; true when written.
    bool ExportNarration(const boost::filesystem::path& source, const boost::filesystem::path& destination);

    // The host's callbacks (not owned; null clears).
    void SetNarrationSavedCallback(CSharpCallback* callback);
    void SetNarrationStrSavedCallback(CSharpCallback* callback);
    void SetNarrationVRDeleteCallback(CSharpCallback* callback);
    // Tells the host that a narration was deleted in VR.
    void NarrationDeletedFromVR();

    // --- Narration files ------------------------------------------------------------
    // What GetNarrationFormatVersion gives for a file it cannot read.
    static constexpr uint16_t k_unknownFormatVersion = 32767;

    // Saves a recording as a version-5 narration, first in the narration
    // folder, and tells the host its path. The name becomes one file name
    // (separators and control characters turned into '_'); when a listed file
    // in any folder, or any file on disk, has it, a number is appended
    // (Lesson, Lesson2, Lesson3, ...). name receives the name used. The audio
    // is copied from the handle's position, as many bytes as its file holds.
    // The new path, or empty (with a warning) for a name that is empty, "."
    // or "..". Read and write failures throw the serialisation error before
    // anything is listed; no existing file is ever replaced.
    boost::filesystem::path CreateNarrationFile(int minBuildNumber, std::string& name, QX::FileHandle recording,
                                                int durationSeconds, std::vector<std::string> projectNames,
                                                std::vector<std::string> supplementaryFilePaths,
                                                QX::FileHandle preview, QX::FileHandle audioTrack,
                                                std::map<double, NarrationFile::NarrationIndexEntry> index,
                                                std::map<double, Raster> seekThumbnails);
    // The same for a whole record, written as it is (its own version).
    boost::filesystem::path CreateNarrationFile(NarrationFile narration, std::string name);
    // Replaces the listed narration (a name or library path, as
    // FindNarration takes it) with the record; its index becomes the number of the other
    // listed files (last, when they all share its folder). The old file
    // stays whole until the new one is complete; a failure throws and
    // changes nothing. A name or path no listed narration has writes
    // nothing, with a warning.
    void UpdateNarrationFile(NarrationFile narration, const std::string& nameOrPath);

    // Paths below: library paths below the narration folder; others, and
    // symbolic links, are refused with a warning.
    // The narration's preview; the empty raster when it has none or the file
    // cannot be read (logged as corrupt).
    Raster GetThumbnailImage(const boost::filesystem::path& path) const;
    // Rewrites the narration with the raster as its preview, every other
    // field as it was. A file that does not read throws and is left as it
    // was; a missing file is left alone.
    void SetThumbnailImage(const boost::filesystem::path& path, const Raster& raster);
    // The version in the file's header; k_unknownFormatVersion when there
    // is no whole header.
    uint16_t GetNarrationFormatVersion(const boost::filesystem::path& path) const;
    // Whether a listed ".ovn" file (that spelling exactly) is older than the
    // current version and needs converting.
    bool DoOldFormatNarrationsExist() const;

private:
    // A listed file of that extension by name or library path.
    boost::filesystem::path FindListed(const std::string& nameOrPath, const char* extension) const;
    // A narration path from a host, or false after a warning.
    bool AcceptNarrationPath(const boost::filesystem::path& given, const char* operation,
                             boost::filesystem::path& path) const;
    // Writes the record under the first free name from stem on and lists it
    // first; used receives the name.
    boost::filesystem::path AddNewNarration(const NarrationFile& narration, const std::string& stem,
                                            std::string& used);

    std::vector<boost::filesystem::path> m_files;
    std::vector<boost::filesystem::path> m_folders;
    // The index map with the index file.
    std::unique_ptr<LibraryFolders::IndexedFolder> m_index;
    CSharpCallback* m_narrationSavedCallback = nullptr;
    CSharpCallback* m_narrationStrSavedCallback = nullptr;
    CSharpCallback* m_narrationVRDeleteCallback = nullptr;
};
