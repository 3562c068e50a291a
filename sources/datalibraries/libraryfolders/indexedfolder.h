#pragma once

// One library's ordered folder: the index map of everything below it, the
// index file beside it, and the changes the supplemental and the narration
// libraries make alike. Paths given by hosts are checked here; each change
// says what it did so that the library can bring its own lists along.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "datalibraries/libraryfolders/libraryfolders.h"

namespace LibraryFolders
{
class IndexedFolder
{
public:
    // top: the folder's name in the data folder; fileName: the index file
    // beside it; what: the library's name in messages ("supplemental").
    IndexedFolder(const char* top, const char* fileName, const char* what, CollectOrder order);
    IndexedFolder(const IndexedFolder&) = delete;
    IndexedFolder& operator=(const IndexedFolder&) = delete;

    const char* Top() const { return m_top; }
    IndexMap& Indices() { return m_indices; }
    const IndexMap& Indices() const { return m_indices; }

    // Reads the index file into the map (entries it lacks stay). A missing
    // or damaged file is replaced by a scan of the folder. elements: what
    // the file lists now. False, with nothing changed, when the file exists
    // but cannot be read.
    bool Load(std::vector<IndexElement>& elements);
    // Writes the index file whole; false, logged, when it could not.
    bool Save();

    // A library path from a host below the folder, or false after a
    // warning naming the operation.
    bool Accept(const Path& given, const char* operation, Path& result, bool refuseLinkedFolders = false) const;
    // 0 for a refused path; a path the map lacks is entered with 0.
    int32_t GetIndex(const Path& given);
    // Everything below a folder, in this library's order.
    void CollectEntries(const Path& folder, std::vector<Path>& folders, std::vector<Path>& files) const;

    // The changes return false when they changed nothing (a refused path,
    // equal indices, an entry the map lacks). None of them saves.
    bool UpdateIndex(int32_t newIndex, int32_t oldIndex, const Path& given);
    bool MoveFilePath(const Path& givenFrom, const Path& givenTo, int32_t newIndex);
    // A folder (an absolute path below the library's folder) made as the
    // last entry of its parent; made receives its library path.
    bool MakeFolder(const Path& absolute, Path& made);

    struct Change
    {
        Path path;                 // the entry
        Path to;                   // a rename's new path
        bool folder = false;       // the entry was a folder
        std::vector<Path> folders; // below a folder, before the change
        std::vector<Path> files;
    };
    // Unlists the entry and everything below it, closing the gap it leaves,
    // and deletes it on disk. With heldOnly an entry the map lacks refuses.
    bool Remove(const Path& given, bool heldOnly, Change& change);
    // Renames the entry on disk and moves the indices of everything below
    // it; refused when something of the new name exists. A rename that
    // fails otherwise is logged, and the indices move all the same.
    bool Rename(const Path& givenFrom, const Path& givenTo, Change& change);

private:
    const char* m_top;
    const char* m_fileName;
    const char* m_what;
    CollectOrder m_order;
    IndexMap m_indices;
    // Held while the index file is read, made or written.
    std::mutex m_mutex;
};
} // namespace LibraryFolders
