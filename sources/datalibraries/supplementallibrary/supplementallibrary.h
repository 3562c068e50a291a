#pragma once

// The catalogue of supplemental files shown beside the volumes: PNG images,
// collections (".ovc"), MP4 videos, and the folders that group them into
// slide shows, all below the folder "supplemental" of the program data
// folder. Every entry has an index that orders it in its folder, kept in
// "supplementalLibrary.json" beside that folder. One folder is the active
// one: its files in index order, with its sub-folders' files at their
// places, are the slides on show.
//
// Paths are library paths: relative to the program data folder,
// '/'-separated, starting with "supplemental" ('\' from other systems is
// read as '/'). Paths from hosts and files that lead elsewhere are refused.
// Only the file work is locked; the rest is used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

namespace LibraryFolders
{
class IndexedFolder;
}

class ORV_API SupplementalLibrary
{
public:
    // By the path's extension, upper-cased.
    enum SupplementalFileFormat : int
    {
        Unknown = 0,
        PNG = 1,    // ".PNG"
        OVC = 2,    // ".OVC", a collection
        FOLDER = 3, // no extension
        MP4 = 4,    // ".MP4"
    };
    // One element of the library file.
    struct ORV_API SupplementalFileEntry
    {
        int index = 0;
        boost::filesystem::path path;
    };
    // Each list in insertion order.
    using SupplementalFileMap = std::map<SupplementalFileFormat, std::vector<boost::filesystem::path>>;
    using PathList = std::vector<boost::filesystem::path>;

    // Empty; nothing is read.
    SupplementalLibrary();
    ~SupplementalLibrary();
    SupplementalLibrary(const SupplementalLibrary&) = delete;
    SupplementalLibrary& operator=(const SupplementalLibrary&) = delete;

    // Reads the library file and restores the active folder from the
    // setting "activeSupplementalDirectory". A missing file, or one that does
    // not parse (kept as "supplementalLibrary.json.corrupt"), is made again
    // from the supplemental folder, numbering each folder's entries in
    // listing order. Index numbers the file lacks stay. Never throws.
    void ReloadLibrary();

    static SupplementalFileFormat GetFileFormat(const boost::filesystem::path& path);
    SupplementalFileMap GetFiles() const;
    PathList GetFolders() const;
    std::map<boost::filesystem::path, int32_t> GetIndexMap() const;
    // 0 for a path the library does not hold, which it then holds with 0.
    int GetIndexByPath(const boost::filesystem::path& path);

    PathList GetActiveFilesList() const;
    // Relative to the supplemental folder; empty for the folder itself.
    boost::filesystem::path GetActivePath() const;
    // Makes the folder (relative to the supplemental folder) the active one,
    // stores it in the settings and sets the dirty flag.
    void SetActiveFilesList(const boost::filesystem::path& folder);
    // Set whenever the active list is made again; cleared by its reader.
    bool GetIsActiveDirectoryDirty() const;
    void SetIsActiveDirectoryDirty(bool dirty);

    // A file of the name's kind has the name's stem.
    bool HasFile(const std::string& name);
    // The first file of the name's kind with that file name, or "".
    std::string GetPath(const std::string& name);

    // --- Slide shows ----------------------------------------------------------------------
    // Packs the library folder with the index of everything below it into
    // destination + ".ovSlides", a zip file of stored entries: the
    // sub-folders, the files, then "indices.json". The archive appears only
    // when complete (true). A path that is no folder is copied to
    // destination as it is.
    bool ExportSlideShow(const boost::filesystem::path& folder, const boost::filesystem::path& destination);
    // Unpacks a slide show into the folder named after the archive's stem
    // and takes over its indices. The new folder first, then every entry of
    // its "indices.json"; empty when the archive cannot be read or its stem
    // is no safe folder name.
    PathList ImportSlideShow(const boost::filesystem::path& archive);

    // --- Editing (each saves and, but AddFolder, refreshes the active list) --------------
    // Copies the file into the supplemental folder as name + its file name,
    // the last entry there; a PNG is stored upright at most 1080 pixels on
    // its longer side.
    void AddFile(const boost::filesystem::path& source, const std::string& name);
    // Lists a file placed in the supplemental folder as its last entry.
    void AddPath(const boost::filesystem::path& path);
    // Makes the folder (an absolute path below the supplemental folder) the
    // last entry of its parent.
    void AddFolder(const boost::filesystem::path& folder);
    // Unlists the file or folder, with everything below it, and deletes it.
    void RemoveFile(const boost::filesystem::path& path);
    // Renames a file or folder, keeping every index; nothing changes when
    // something of the new name exists.
    void RenameFile(const boost::filesystem::path& from, const boost::filesystem::path& to);
    // Renumbers both folders after an entry moved (RenameFile) from one to
    // the other, where it takes newIndex.
    void MoveFilePath(const boost::filesystem::path& from, const boost::filesystem::path& to, int newIndex);
    // Moves the entry from oldIndex to newIndex within its folder.
    void UpdateIndex(int newIndex, int oldIndex, const boost::filesystem::path& path);

private:
    void SaveLibrary();
    void AppendActiveFiles(const boost::filesystem::path& folder);
    // Files go to their kind's list, folders to the folders list.
    void List(const boost::filesystem::path& path);
    void Unlist(const boost::filesystem::path& path);
    // Saves and makes the active list again.
    void Refresh();

    SupplementalFileMap m_files;
    // The index map with the library file.
    std::unique_ptr<LibraryFolders::IndexedFolder> m_index;
    PathList m_activeFiles;
    PathList m_folders;
    boost::filesystem::path m_activePath;
    bool m_activeDirectoryDirty = false;
};
