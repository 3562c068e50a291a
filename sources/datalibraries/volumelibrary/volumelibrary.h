#pragma once

// The machine's catalogue of volume projects: every project file the users
// have opened, created, imported or been given, with the folders of the
// project browser, kept in "OrvaneProjectsLibrary.json" in the program data
// folder that all users share. It also packs a project with its companion
// files into one archive and unpacks such archives.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

class CSharpCallback;
class RoomManager;
namespace QX
{
class ZipWriter;
}
namespace VolumeLibraryDetail
{
struct Transfers;
}

class ORV_API VolumeLibrary
{
public:
    // One catalogued project, passed by value.
    class ORV_API LibraryEntry
    {
    public:
        enum Type : int32_t
        {
            DENSE = 0,
            SPARSE = 1,
        };
        enum Signed : int32_t
        {
            NOT_SIGNED = 0,
            SIGNED = 1,
            UNKNOWN = 2,
        };

        // "dense", "sparse", or an empty text for another value.
        static std::string GetTypeString(Type type);

        Type type = DENSE;
        std::string path;        // full path of the project file
        std::string displayPath; // the browser folder that shows it; empty = the root
        std::string notes;
        std::string name; // the entry's key; normally the project file's stem
        std::string voxelSize;
        std::string thumbnail;
        std::string creationDate;
        std::string dataType; // "8-Bit", "16-Bit", ...
        Signed isSigned = UNKNOWN;
        int32_t grade = 0;
        bool mandatory = false; // from the mandatory folder; added back when missing
        bool local = true;      // false for a project of a remote source
    };

    // An empty library; the file is not read.
    VolumeLibrary();
    // Cancels the running transfers and waits for them to end.
    ~VolumeLibrary();
    VolumeLibrary(const VolumeLibrary&) = delete;
    VolumeLibrary& operator=(const VolumeLibrary&) = delete;

    // Creates or migrates the library file when needed, rebuilds everything
    // from it, adds the missing mandatory projects and saves. A file that
    // does not parse leaves the library empty (a copy of it is kept beside
    // it as "OrvaneProjectsLibrary.json.corrupt"); members of a wrong type
    // are skipped with a warning. Never throws.
    void ReloadLibrary();
    // Writes the whole library to its file, which is replaced in one step.
    void SaveLibrary();
    // The absolute path of the library file (made first when missing).
    std::string GetFilePath();

    bool HasEntry(const std::string& name) const;
    // An entry of this machine whose project file or folder is gone (moved
    // or deleted): its name is free for another project, which replaces it.
    static bool IsProjectGone(const LibraryEntry& entry);
    // A copy of the entry, or a default entry.
    LibraryEntry GetEntry(const std::string& name) const;
    // The first entry, in name order, whose path is exactly path.
    LibraryEntry GetEntryFromPath(const std::string& path) const;
    bool HasProjectFile(const std::string& path) const;
    std::vector<LibraryEntry> GetLibraryEntries() const;
    // Inserts or replaces the entry under its name (a nameless entry is
    // ignored); a non-empty hash then names this entry. Hashes of a replaced
    // entry of another project no longer name it.
    void PutEntry(const LibraryEntry& entry, const std::string& hash = std::string(), bool save = true);
    // The entry of a project file, recorded as a host that opened or made it
    // records it. An entry is this project only when its path names the same
    // file; an entry of the file's stem whose project is gone is taken over
    // (in the same place of the browser); otherwise the project gets an
    // entry of its own under a free name ("stack (2)"). A project named
    // placeholder (a host's scratch project) is recorded afresh every time,
    // its path changing every time. Paths are stored absolute; saves.
    LibraryEntry RecordProject(const std::string& path, const std::string& placeholder = std::string());
    // An entry for a project shown in folder, adding the folder to the
    // chosen list when new; the entry itself is not added.
    LibraryEntry CreateEntryFromPath(const std::string& path, const std::string& name,
                                     const std::string& folder = std::string(), bool synced = false);
    // Adds an existing project file as an entry named by its stem.
    bool ImportProject(const boost::filesystem::path& path);
    bool ImportProject(const std::string& path);
    // Removes the entry and one hash of it, saves and reloads (a mandatory
    // project comes back).
    void DeleteEntry(const std::string& name);
    // Gives the entry of projectPath the new name and renames its project
    // file, companions, meshes folder and mask files to match. The new name
    // must be one safe file name, no file of the new names may exist and no
    // other entry whose project is there may hold the name: otherwise
    // nothing changes. The new project path, or "".
    std::string RenameEntry(const std::string& newName, const std::string& projectPath);
    std::string GetHashByProject(const std::string& name) const;
    LibraryEntry GetProjectByHash(const std::string& hash) const;

    // Folder values are names whose levels are separated by backslashes
    // (Teaching\Neurons), not paths.
    std::vector<std::string> GetFolders(bool synced = false) const;
    // Moves the folder to the end of the chosen list, dropping its
    // sub-folders from the list.
    void AddFolder(const std::string& folder, bool synced = false, bool save = true);
    // Removes the folder and its sub-folders from the chosen list and, when
    // asked, the entries shown in them (mandatory ones move to the root when
    // the folder list was chosen).
    void DeleteFolder(const std::string& folder, bool deleteEntries = true, bool synced = false,
                      bool save = true);
    // Renames a folder, its sub-folders and the display paths under it;
    // nothing happens when the new name is listed already.
    void UpdateFolder(const std::string& oldFolder, const std::string& newFolder, bool synced = false);

    // The host's callback for projects of remote sources (not owned).
    void SetRemoteProjectOpenedCallback(CSharpCallback* callback);
    void TriggerRemoteProjectOpenedCallback(const std::string& name);

    // Packs the entry's project with its companions into the archive at
    // destination, on the task pool (progress on the room's bar when one is
    // given). The archive appears only when it is complete. False, after a
    // notification, when nothing was queued.
    bool ExportProject(const std::string& name, const boost::filesystem::path& destination,
                       RoomManager* roomManager = nullptr);
    // Asks the running export or import to stop.
    void CancelProjectExport();
    // Unpacks a project archive into destination (default: the archive's
    // path without its extension) on the task pool. Returns the path the
    // archive's single top-level ".orv" file (else ".ims" file) gets there,
    // or an empty path when it has none or the archive cannot be read.
    // Nothing is unpacked over a file or folder of the archive's top level
    // that is already there, unless replace: then the archive goes whole
    // into a folder beside and its entries take the places of the old ones
    // only once it is all there.
    boost::filesystem::path UnzipORVZ(const boost::filesystem::path& archive,
                                      const boost::filesystem::path& destination = boost::filesystem::path(),
                                      RoomManager* roomManager = nullptr, bool replace = false);
    // Adds the project's meshes folder ("<stem>_meshes", one sub-folder per
    // experiment) to the writer: with addFolder under the folder's own name,
    // else each experiment at the top. progress receives the share done
    // after every file. False when an entry could not be added or cancel
    // became true.
    static bool AddMeshesToZipFile(QX::ZipWriter& writer, const boost::filesystem::path& projectPath,
                                   bool addFolder, std::function<void(float)> progress = {},
                                   bool* cancel = nullptr);

private:
    // Makes sure the library file exists, migrating an older one.
    void InitLibrary();
    void AddMandatoryProjects();
    // Drops every hash that names the entry.
    void ForgetHashesOf(const std::string& name);
    // Keeps a copy of an unreadable library file before it gets replaced.
    void KeepUnreadableFile(const std::string& bytes);
    void SetCancel(bool value);

    bool m_migratedFromProjectLibrary = false;
    std::map<std::string, LibraryEntry> m_entries;
    std::map<std::string, std::string> m_hashes; // project hash -> entry name
    std::vector<std::string> m_folders;
    std::vector<std::string> m_syncedFolders;
    std::mutex m_mutex;
    CSharpCallback* m_remoteProjectOpenedCallback = nullptr;
    // Written and read atomically: the transfers read it on pool threads.
    bool m_cancelExport = false;
    // The transfers queued or running; the destructor waits for them.
    std::shared_ptr<VolumeLibraryDetail::Transfers> m_transfers;
};
