#include "projectfileio/project/projectio.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>
#include <leveldb/options.h>

#include "logging/logging.h"
#include "misc/jsontext.h"
#include "misc/stringconversions.h"
#include "platform/filelock/filelock.h"
#include "projectfileio/imaris/projectimplimaris.h"
#include "projectfileio/mouselight/projectimplmouselight.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectioreport.h"
#include "projectfileio/zarr/projectimplzarr.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "projectfileio/project/projectstore.h"
#include "projectfileio/project/record.h"
#include "projectfileio/project/sealing.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
// From the last dot of a file name, dot included; empty without one.
std::string Extension(const std::string& leaf)
{
    const size_t dot = leaf.rfind('.');
    return dot == std::string::npos ? std::string() : leaf.substr(dot);
}

std::string Stem(const std::string& leaf)
{
    const size_t dot = leaf.rfind('.');
    return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

bool IsFileAt(const fs::path& path)
{
    boost::system::error_code error;
    return fs::is_regular_file(path, error);
}

// Regular files of a folder whose names end with suffix.
std::vector<std::string> FilesEndingWith(const fs::path& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    boost::system::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string leaf = it->path().filename().string();
        boost::system::error_code kind;
        if (leaf.size() >= suffix.size() && leaf.compare(leaf.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            fs::is_regular_file(it->path(), kind))
            names.push_back(leaf);
    }
    return names;
}

// An OME-Zarr store folder's name without ".zarr" and ".ome"; a name with
// any other extension, or none, stays the whole path.
std::string ZarrName(fs::path p)
{
    for (;;)
    {
        const std::string e = Extension(p.filename().string());
        if (e != ".zarr" && e != ".ome")
            break;
        p = fs::path(Stem(p.filename().string()));
    }
    return p.string();
}

bool StartsWithMagic(const fs::path& file)
{
    QX::FileHandle handle = QX::FileSystem::OpenFile(file, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    uint32_t magic = 0;
    return handle.Valid() && handle.ReadUInt(magic) && magic == IO_MAGIC_INT;
}

bool Opens(const fs::path& file)
{
    return QX::FileSystem::OpenFile(file, QX::IFile::FILE_READ, QX::Location::WorkingDir).Valid();
}

// Open projects, by the project they name. Entries never keep a project
// alive.
struct Registry
{
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<ProjectImplInterface>> open;
};

Registry& OpenProjects()
{
    static Registry* registry = new Registry();
    return *registry;
}

std::string RegistryKey(const fs::path& folder, const std::string& name, ProjectType type)
{
    return std::to_string(static_cast<int>(type)) + ":" + (folder / name).lexically_normal().string();
}

std::shared_ptr<ProjectImplStandard> NewStandardBackEnd()
{
    auto impl = std::make_shared<ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    return impl;
}

leveldb::Options StoreOptions(bool create)
{
    leveldb::Options options;
    options.create_if_missing = create;
    options.error_if_exists = create;
    options.compression = leveldb::kSnappyCompression;
    return options;
}

// Unscrambles, in place, every file restored into the store of a project
// scrambled with a custom key.
void UnscrambleStore(const fs::path& store, const std::string& key)
{
    std::shared_ptr<SealedFileSupport> sealing = GetSealedFileSupport();
    std::array<uint8_t, 32> fileKey{};
    std::memcpy(fileKey.data(), key.data(), std::min(key.size(), fileKey.size()));
    std::vector<std::string> names;
    boost::system::error_code error;
    for (fs::directory_iterator it(store, error), end; !error && it != end; it.increment(error))
        if (fs::is_regular_file(it->symlink_status()))
            names.push_back(it->path().filename().string());
    for (const std::string& name : names)
    {
        QX::FileHandle file =
            QX::FileSystem::OpenFile(store / name, QX::IFile::FILE_READ_UPDATE, QX::Location::WorkingDir);
        std::string bytes;
        if (!file.Valid() || !sealing || !file.ReadAll(bytes))
        {
            PROJECTIO_REPORT("file.Valid()", "Can not decrypt zip file!");
            continue;
        }
        if (bytes.empty())
            continue;
        sealing->ScrambleRegion(&bytes[0], bytes.size(), fileKey, 0);
        file.Seek(0);
        if (!file.Write(bytes.data(), bytes.size()) || !FlushAndCheck(file))
            Print(PRINT_ERROR, "The metadata file %s could not be unscrambled.", (store / name).c_str());
    }
}

// A new, empty folder beside path whose name starts with path's and tag.
fs::path MakeSibling(const fs::path& path, const std::string& tag)
{
    std::string pattern = path.string() + tag + "XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr)
        return fs::path();
    return fs::path(pattern);
}

// MakeSibling, the folder locked for as long as lock holds it: a sweep of
// leftovers (RemoveStoreLeftovers) leaves it alone. Where the file system
// takes no lock the folder is made all the same.
fs::path MakeLockedSibling(const fs::path& path, const std::string& tag, Platform::PathLock& lock)
{
    // A sweep may take a new folder in the moment before it is locked.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const fs::path made = MakeSibling(path, tag);
        if (made.empty())
            return made;
        if (lock.Lock(made.string(), true) != Platform::PathLock::GONE)
            return made;
    }
    errno = EAGAIN;
    return fs::path();
}

// Extracts an archive into the store folder (unscrambling its files with
// customKey when there is one). The files are extracted into a folder
// beside it, synced, and that folder is renamed into place: a store is never
// found half restored, even after a crash. A failed extraction leaves no
// folder behind.
bool RestoreFrom(const fs::path& archive, const fs::path& store, const std::string* customKey)
{
    boost::system::error_code error;
    if (archive.empty() || !fs::exists(archive, error))
        return false;
    QX::FileHandle file = QX::FileSystem::OpenFile(archive, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
    {
        Print(PRINT_WARNING, "The metadata archive %s cannot be opened.", archive.c_str());
        return false;
    }
    fs::create_directories(store.parent_path(), error);
    Platform::PathLock lock;
    const fs::path restoring = MakeLockedSibling(store, ".restoring-", lock);
    if (restoring.empty())
    {
        Print(PRINT_WARNING, "The metadata store %s cannot be restored: %s", store.c_str(), std::strerror(errno));
        return false;
    }
    QX::ZipReader reader(file);
    if (!reader.IsValid() || !reader.UnzipTo(restoring))
    {
        Print(PRINT_WARNING, "The metadata archive %s is damaged.", archive.c_str());
        fs::remove_all(restoring, error);
        return false;
    }
    if (customKey)
        UnscrambleStore(restoring, *customKey);
    bool synced = true;
    for (fs::directory_iterator it(restoring, error), end; !error && it != end; it.increment(error))
        if (fs::is_regular_file(it->symlink_status()))
            synced = SyncPath(it->path(), false) && synced;
    synced = !error && SyncPath(restoring, true) && synced;
    if (!synced || ::rename(restoring.c_str(), store.c_str()) != 0)
    {
        Print(PRINT_WARNING, "The metadata store %s cannot be put in place: %s", store.c_str(),
              synced ? std::strerror(errno) : "its files could not be synced");
        fs::remove_all(restoring, error);
        return false;
    }
    SyncPath(store.parent_path(), true);
    return true;
}

// Opens the project's store; restores it from the archive, else from its
// backup, when it is missing or unreadable; creates it empty when neither
// holds one.
void RestoreStore(ProjectImplInterface& impl, const fs::path& archive, const fs::path& store, const fs::path& data,
                  const std::string* customKey)
{
    fs::path backup = archive;
    backup.replace_extension(".bak");
    leveldb::Options options = StoreOptions(false);
    boost::system::error_code error;
    RemoveStoreLeftovers(store, archive);

    if (fs::exists(store, error))
    {
        if (impl.InitDB(options))
            return;
        const DBAccessor::StoreUse use = DBAccessor::ProbeStoreUse(impl.GetDBAccessor().GetPath());
        if (use == DBAccessor::STORE_OPEN_HERE || use == DBAccessor::STORE_OPEN_ELSEWHERE)
        {
            // Another program works on this project's metadata: leave it be.
            PROJECTIO_REPORT("impl->InitDB(options)", "Can not open DB in %s: the metadata is in use elsewhere.",
                             data.c_str());
            return;
        }
        // Kept, not deleted: it may hold the last session's work.
        const std::string tag = ".unreadable-" +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count()) +
                                "-";
        const fs::path aside = MoveFolderAside(store, tag, error);
        if (error)
        {
            PROJECTIO_REPORT("impl->InitDB(options)", "Can not open DB in %s", data.c_str());
            return;
        }
        Print(PRINT_WARNING, "The metadata store %s cannot be opened; it is moved to %s and restored from the archive.",
              store.c_str(), aside.c_str());
    }

    // The archive needs no copy here: it stays as it is until a close that
    // changed the store replaces it, and that keeps it as the backup.
    if (RestoreFrom(archive, store, customKey))
    {
        if (impl.InitDB(options))
            impl.SetStoreFromArchive(true);
    }
    else if (fs::exists(backup, error))
    {
        if (RestoreFrom(backup, store, customKey))
        {
            Print(PRINT_WARNING, "The metadata of %s was restored from the backup %s.", data.c_str(),
                  backup.c_str());
        }
        else if (!impl.InitDB(options))
            PROJECTIO_REPORT("impl->InitDB(options)",
                             "No valid .ovm or .bak files found to initialize project database.");
    }
    if (impl.GetDBAccessor().IsOpen())
        return;
    options.create_if_missing = true;
    if (!impl.InitDB(options))
        PROJECTIO_REPORT("impl->InitDB(options)", "Can not open DB in %s", data.c_str());
}

const char* StatusText(ProjectStatus status)
{
    switch (status)
    {
    case PS_VALID:
        return "valid";
    case PS_CONVERSION_WAS_INTERRUPTED:
        return "its conversion did not finish";
    case PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE:
        return "it was written by a newer version of Orvane";
    case PS_CONVERTING:
        return "it is being converted";
    case PS_CONVERSION_DONE:
        return "its conversion has ended";
    default:
        return "it is not a readable project file";
    }
}
} // namespace

bool ParseProjectPath(const fs::path& path, fs::path& folder, std::string& name, ProjectType& type)
{
    type = STANDARD;
    fs::path f = QX::FileSystem::GetAbsolutePath(path, QX::Location::WorkingDir).lexically_normal();
    // A folder named with a trailing separator is that folder.
    if (f.filename() == ".")
        f = f.parent_path();
    if (f.empty())
        return false;
    folder = f;
    const std::string leaf = f.filename().string();
    const std::string e = Extension(leaf);
    if (e == ".orv" || e == ".ims")
    {
        type = e == ".ims" ? IMARIS : STANDARD;
        name = Stem(leaf);
        folder = f.parent_path();
        return true;
    }
    if (e == ".zattrs" || leaf == "zarr.json")
    {
        type = OME_ZARR;
        folder = f.parent_path();
        name = ZarrName(folder);
        return true;
    }
    boost::system::error_code error;
    if (!fs::is_directory(f, error))
        return false;
    const std::string d = leaf;
    if (IsFileAt(f / (d + ".orv")))
    {
        name = d;
        return true;
    }
    if (IsFileAt(f / (d + ".ims")))
    {
        name = d;
        type = IMARIS;
        return true;
    }
    const std::vector<std::string> orv = FilesEndingWith(f, ".orv");
    if (orv.size() == 1)
    {
        name = Stem(orv[0]);
        return true;
    }
    const std::vector<std::string> ims = FilesEndingWith(f, ".ims");
    if (ims.size() == 1)
    {
        name = Stem(ims[0]);
        type = IMARIS;
        return true;
    }
    if (FilesEndingWith(f, ".zattrs").size() == 1 || IsFileAt(f / "zarr.json") ||
        IsFileAt(f / ".Orvane" / "storePath.txt"))
    {
        type = OME_ZARR;
        name = ZarrName(f);
        return true;
    }
    return false;
}

bool IsAProjectFile(const fs::path& path, ProjectType& type)
{
    boost::system::error_code error;
    if (!fs::exists(path, error))
        return false;
    fs::path folder;
    std::string name;
    ProjectType found = STANDARD;
    const bool parsed = ParseProjectPath(path, folder, name, found);
    type = found;
    if (!parsed)
        return false;
    if (StartsWithMagic(folder / (name + ".orv")))
        return true;
    if (Opens(folder / (name + ".ims")))
        return true;
    if (Opens(folder / ".Orvane" / "storePath.txt"))
        return true;
    ZarrReader reader;
    return reader.DoesFileExist(folder.string());
}

bool IsAProjectFile(const fs::path& path, bool* isImaris)
{
    boost::system::error_code error;
    if (!fs::exists(path, error))
        return false;
    fs::path folder;
    std::string name;
    ProjectType type = STANDARD;
    ParseProjectPath(path, folder, name, type);
    if (isImaris)
        *isImaris = type == IMARIS;
    return IsAProjectFile(path, type);
}

bool IsAProjectFile(const fs::path& path)
{
    bool isImaris = false;
    return IsAProjectFile(path, &isImaris);
}

ProjectType GetProjectType(const fs::path& path)
{
    ProjectType type = STANDARD;
    return IsAProjectFile(path, type) ? type : INVALID_PROJECT;
}

ProjectDestination InspectProjectDestination(const fs::path& folder, const std::string& name)
{
    const fs::path d = folder / name;
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(d, error);
    if (!fs::exists(status))
        return error && error != boost::system::errc::no_such_file_or_directory ? ProjectDestination::Other
                                                                                : ProjectDestination::Missing;
    // A link is followed by nothing that deletes it, and is no project.
    if (fs::is_directory(status) && IsAProjectFile(d / (name + ".orv")))
        return ProjectDestination::Project;
    return ProjectDestination::Other;
}

Project CreateProject(const fs::path& folder, const std::string& name, bool mask)
{
    std::shared_ptr<ProjectImplStandard> impl = NewStandardBackEnd();
    Project project(impl);
    // The name becomes a folder that is deleted first: it must not reach
    // outside the parent folder.
    const std::string reason = QX::SafePath::CheckFileName(name);
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "A project cannot be named \"%s\": %s", name.c_str(), reason.c_str());
        return project;
    }
    const fs::path d = folder / name;
    boost::system::error_code error;
    if (fs::exists(fs::symlink_status(d, error)))
    {
        fs::remove_all(d, error);
        if (error)
        {
            PROJECTIO_REPORT("false", "Couldn't overwrite project, it may be opened by other instance. Failed with error: %s",
                             error.message().c_str());
            return project;
        }
    }
    if (!mask)
    {
        if (fs::exists(fs::symlink_status(d, error)))
            PROJECTIO_REPORT("!fs::exists(path / StringEncoding::ASCIIToUnicode(projectName))", "Can not erase %s",
                             d.c_str());
        fs::create_directories(d, error);
        if (error || !fs::is_directory(d, error))
        {
            PROJECTIO_REPORT("fs::create_directories(path / StringEncoding::ASCIIToUnicode(projectName))",
                             "Can not create %s", d.c_str());
            return project;
        }
    }
    impl->SetMaskMode(mask);
    if (!impl->SetPaths(mask ? folder : d, name))
        return project;
    if (!mask)
    {
        // A store left by an earlier project of this path goes, unless some
        // program has it open.
        const fs::path store = impl->GetMetadataFolder();
        if (fs::exists(store, error))
        {
            const DBAccessor::StoreUse use = DBAccessor::ProbeStoreUse(impl->GetDBAccessor().GetPath());
            if (use == DBAccessor::STORE_OPEN_HERE || use == DBAccessor::STORE_OPEN_ELSEWHERE)
                Print(PRINT_ERROR, "The metadata store %s is in use and cannot be replaced.", store.c_str());
            else
                RemoveStoreFolder(store, error);
        }
        if (!impl->InitDB(StoreOptions(true)))
            PROJECTIO_REPORT("impl->InitDB(options)", "Can not init DB in %s", d.c_str());
    }
    impl->OpenBlockFile(QX::IFile::FILE_APPEND_PLUS);
    return project;
}

namespace
{
// OpenMouselight with the registry's lock held.
Project OpenMouselightLocked(Registry& registry, const fs::path& path)
{
    const fs::path file = QX::FileSystem::GetAbsolutePath(path, QX::Location::WorkingDir).lexically_normal();
    const std::string key = "mouselight:" + file.string();
    auto entry = registry.open.find(key);
    if (entry != registry.open.end())
    {
        // One back end per folder: its store admits one user.
        if (std::shared_ptr<ProjectImplInterface> open = entry->second.lock())
            return Project(open);
        registry.open.erase(entry);
    }
    std::shared_ptr<ProjectImplMouselight> impl = ProjectImplMouselight::Create();
    Project project(impl);
    registry.open[key] = impl;

    Print(PRINT_INFO, "Reading projectFile: %s", path.c_str());
    std::string text;
    QX::FileHandle handle = QX::FileSystem::OpenFile(file, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!handle.Valid() || !handle.ReadAll(text))
    {
        Print(PRINT_ERROR, "Missing file: %s", path.c_str());
        PrintFunc("File:%s\nline:%d\n", k_projectioSource, __LINE__);
        return project;
    }
    handle = QX::FileHandle();
    Json::Value json;
    if (!ParseJson(text, json))
    {
        Print(PRINT_ERROR, "Error parsing json file\n");
        PrintFunc("File:%s\nline:%d\n", k_projectioSource, __LINE__);
    }
    const fs::path folder = file.parent_path();
    MouselightDescription description;
    std::string why;
    if (!ReadMouselightDescription(json, folder, description, why))
    {
        Print(PRINT_ERROR, "%s is not a MouseLight description: %s.", path.c_str(), why.c_str());
        return project;
    }
    impl->SetDescription(description);
    // Nothing is written into a folder whose blocks cannot be shown.
    if (!impl->SetPaths(folder, Stem(file.filename().string())) || !impl->ReadRootBlock())
    {
        Print(PRINT_ERROR, "The MouseLight project %s cannot be opened.", path.c_str());
        return project;
    }
    impl->OpenStore();
    impl->SetExperiment(impl->GetCurrentExperiment());
    project.SetVoxelSize(description.voxelSize);
    // The description gives the size in micrometres ("voxelsize_used_um").
    project.SetVoxelUnit("\xB5m");
    impl->CreateIndex();
    return project;
}

// An Imaris file in place: its octree over the file's levels, the store
// beside it, and the file's spots as counting points.
Project OpenImarisLocked(Registry& registry, const fs::path& path, const fs::path& folder, const std::string& name,
                         const std::string& key)
{
    std::shared_ptr<ProjectImplImaris> impl = ProjectImplImaris::Create();
    Project project(impl);
    if (!impl->Open(folder, name))
    {
        Print(PRINT_ERROR, "The Imaris file %s cannot be opened.", path.c_str());
        return project;
    }
    registry.open[key] = impl;
    impl->CreateIndex();
    if (impl->GetStatus() != PS_VALID)
    {
        Print(PRINT_ERROR, "The Imaris file %s cannot be opened: %s.", path.c_str(), StatusText(impl->GetStatus()));
        return project;
    }
    impl->OpenStore();
    impl->SetExperiment(impl->GetCurrentExperiment());
    impl->SetPathToOvkFile(impl->GetCurrentExperiment());

    glm::ivec3 dimensions(0);
    const glm::ivec3 block = impl->GetBlockSize();
    const int scale = 1 << impl->GetPyramidHeight();
    if (impl->GetTreeK() == 8)
        dimensions = block * scale;
    else if (impl->GetTreeK() == 4)
        dimensions = glm::ivec3(block.x * scale, block.y * scale, block.z);
    CoordinateFrame frame(impl->GetVoxelSize(), glm::vec3(dimensions));
    frame.SetOrigin(CoordinateFrame::BottomLeft);
    impl->SetCoordinateFrame(frame);
    impl->ImportCountLists(impl->GetCounts());
    SWCP::Graph filaments = impl->GetSWCGraph();
    impl->ImportSWCGraph(filaments);
    impl->SetUnpaddedImageDimensions(impl->GetImageSize());
    impl->ApplyIncludedChannels();
    Print(PRINT_INFO, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
    return project;
}

// An OME-Zarr store in place, or the store a pointer folder names: its
// octree over the store's scales, the companions in the folder's ".Orvane".
// A store that does not open leaves the back end PS_INVALID.
Project OpenZarrLocked(Registry& registry, const fs::path& path, const fs::path& folder, const std::string& name,
                       const std::string& key)
{
    std::shared_ptr<ProjectImplZarr> impl = ProjectImplZarr::Create();
    Project project(impl);
    if (!impl->Open(folder, name))
    {
        Print(PRINT_ERROR, "The OME-Zarr project %s cannot be opened.", path.c_str());
        return project;
    }
    registry.open[key] = impl;
    impl->CreateIndex();
    if (impl->GetStatus() != PS_VALID)
    {
        Print(PRINT_ERROR, "The OME-Zarr project %s cannot be opened: %s.", path.c_str(),
              StatusText(impl->GetStatus()));
        return project;
    }
    impl->OpenStore();
    impl->SetExperiment(impl->GetCurrentExperiment());
    impl->SetPathToOvkFile(impl->GetCurrentExperiment());
    impl->ApplyIncludedChannels();
    Print(PRINT_INFO, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
    return project;
}

// OpenProject, and with customKey OpenProjectWithKey (standard projects
// only): the key goes to the opener, and a project scrambled with a custom
// key is not redirected.
Project OpenWith(const fs::path& path, const std::string* customKey)
{
    Registry& registry = OpenProjects();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Print(PRINT_INFO, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");

    fs::path folder;
    std::string name;
    ProjectType type = STANDARD;
    if (!ParseProjectPath(path, folder, name, type))
        return OpenMouselightLocked(registry, path);

    const std::string key = RegistryKey(folder, name, type);
    auto entry = registry.open.find(key);
    if (entry != registry.open.end())
    {
        if (std::shared_ptr<ProjectImplInterface> open = entry->second.lock())
        {
            open->SetPathToOvkFile(open->GetCurrentExperiment());
            open->CloseOvkFile();
            return Project(open);
        }
        registry.open.erase(entry);
    }

    if (type == IMARIS)
        return OpenImarisLocked(registry, path, folder, name, key);
    if (type == OME_ZARR)
        return OpenZarrLocked(registry, path, folder, name, key);

    std::shared_ptr<ProjectImplStandard> impl = NewStandardBackEnd();
    Project project(impl);
    if (!impl->SetPaths(folder, name) || !impl->OpenBlockFile(QX::IFile::FILE_READ_UPDATE))
    {
        Print(PRINT_ERROR, "The project %s cannot be opened.", path.c_str());
        return project;
    }
    QX::FileHandle file = QX::FileSystem::OpenFile(impl->GetPathToOrvFile(), QX::IFile::FILE_READ,
                                                   QX::Location::WorkingDir);
    uint32_t magic = IO_MAGIC_INT;
    uint32_t version = IO_VERSION;
    if (!file.ReadUInt(magic) || !file.ReadUInt(version))
        version = IO_VERSION;
    file = QX::FileHandle();
    if ((version & IO_SIGNED_CUSTOM_KEY) && !customKey)
    {
        Print(PRINT_WARNING, "%s is encrypted with a custom key; it is opened for importing only.", path.c_str());
        return OpenProjectForImportingEncrypted(path);
    }

    registry.open[key] = impl;
    if (customKey)
        impl->Open(*customKey);
    else
        impl->CreateIndex();
    const ProjectStatus status = impl->GetStatus();
    if (status != PS_VALID)
    {
        // Nothing of an unreadable project is restored or rewritten.
        Print(PRINT_ERROR, "The project %s cannot be opened: %s.", path.c_str(), StatusText(status));
        return project;
    }
    RestoreProjectStore(*impl, customKey && (version & IO_SIGNED_CUSTOM_KEY) ? customKey : nullptr);
    impl->SetExperiment(impl->GetCurrentExperiment());
    impl->SetPathToOvkFile(impl->GetCurrentExperiment());
    Print(PRINT_INFO, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
    return project;
}
} // namespace

fs::path MoveFolderAside(const fs::path& folder, const std::string& tag, boost::system::error_code& error)
{
    error.clear();
    // A folder is renamed over a fresh empty one: the name is its own.
    const fs::path aside = MakeSibling(folder, tag);
    if (aside.empty() || ::rename(folder.c_str(), aside.c_str()) != 0)
    {
        error.assign(errno, boost::system::generic_category());
        if (!aside.empty())
            ::rmdir(aside.c_str());
        return fs::path();
    }
    return aside;
}

void RemoveStoreFolder(const fs::path& store, boost::system::error_code& error)
{
    error.clear();
    boost::system::error_code missing;
    if (store.empty() || !fs::exists(fs::symlink_status(store, missing)))
        return;
    const fs::path aside = MoveFolderAside(store, ".removed-", error);
    if (error)
        return;
    // Locked while it goes; a sweep that took it first removed it already.
    Platform::PathLock lock;
    if (lock.Lock(aside.string(), true) != Platform::PathLock::GONE)
        fs::remove_all(aside, error);
}

namespace
{
// Whether name is prefix followed by the six letters or digits that
// mkdtemp and mkostemp put in.
bool IsTemporaryOf(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void RemoveLeftover(const fs::path& path)
{
    boost::system::error_code error;
    fs::remove_all(path, error);
    if (error)
        Print(PRINT_WARNING, "%s, left by an interrupted run, could not be removed: %s", path.c_str(),
              error.message().c_str());
    else
        Print(PRINT_INFO, "Removed %s, left by an interrupted run.", path.c_str());
}
} // namespace

void RemoveStoreLeftovers(const fs::path& store, const fs::path& archive)
{
    boost::system::error_code error;
    // Folders of restores and removals that never ended. A running one
    // holds its lock.
    if (!store.empty())
    {
        const std::string restoring = store.filename().string() + ".restoring-";
        const std::string removed = store.filename().string() + ".removed-";
        std::vector<fs::path> found;
        for (fs::directory_iterator it(store.parent_path(), error), end; !error && it != end; it.increment(error))
        {
            const std::string name = it->path().filename().string();
            if (IsTemporaryOf(name, restoring) || IsTemporaryOf(name, removed))
                found.push_back(it->path());
        }
        for (const fs::path& path : found)
        {
            Platform::PathLock lock;
            if (lock.Lock(path.string(), false) == Platform::PathLock::LOCKED)
                RemoveLeftover(path);
        }
    }
    // An archive that was being written (and the backup copy made while it
    // was): its writer holds the lock on "<archive>.tmp" until it is renamed.
    if (archive.empty())
        return;
    const fs::path temporary = archive.string() + ".tmp";
    const std::string backupTemporary = "." + fs::path(archive).replace_extension(".bak").filename().string() + ".tmp-";
    std::vector<fs::path> backups;
    for (fs::directory_iterator it(archive.parent_path(), error), end; !error && it != end; it.increment(error))
        if (IsTemporaryOf(it->path().filename().string(), backupTemporary))
            backups.push_back(it->path());
    const bool left = fs::exists(fs::symlink_status(temporary, error));
    if (!left && backups.empty())
        return;
    Platform::PathLock lock;
    if (lock.Lock(temporary.string(), false, true) != Platform::PathLock::LOCKED)
        return;
    for (const fs::path& path : backups)
        RemoveLeftover(path);
    if (left)
        RemoveLeftover(temporary);
    else
        fs::remove(temporary, error);
}

void RestoreProjectStore(ProjectImplStandard& impl, const std::string* customKey)
{
    RestoreStore(impl, impl.GetMetadataArchivePath(), impl.GetMetadataFolder(), impl.GetPathToOrvFile(), customKey);
}

void RestoreProjectStore(ProjectImplInterface& impl, const fs::path& archive, const fs::path& store, const fs::path& data,
                         const std::string* customKey)
{
    RestoreStore(impl, archive, store, data, customKey);
}

Project OpenProject(const fs::path& path)
{
    return OpenWith(path, nullptr);
}

Project OpenProjectWithKey(const fs::path& path, const std::string& key)
{
    fs::path folder;
    std::string name;
    ProjectType type = STANDARD;
    // Only standard block files are scrambled with a custom key.
    if (!ParseProjectPath(path, folder, name, type) || type != STANDARD)
        return OpenProject(path);
    if (key.size() < 32)
    {
        Print(PRINT_ERROR, "The project %s is not opened: a custom key has 32 bytes.", path.c_str());
        return Project(std::shared_ptr<ProjectImplInterface>(NewStandardBackEnd()));
    }
    return OpenWith(path, &key);
}

Project OpenProjectForImportingEncrypted(const fs::path& path)
{
    fs::path folder;
    std::string name;
    ProjectType type = STANDARD;
    if (!ParseProjectPath(path, folder, name, type))
        return OpenMouselight(path);
    std::shared_ptr<ProjectImplStandard> impl = NewStandardBackEnd();
    Project project(impl);
    if (impl->SetPaths(folder, name))
        impl->OpenBlockFile(QX::IFile::FILE_READ_UPDATE);
    return project;
}

Project OpenMouselight(const fs::path& path)
{
    Registry& registry = OpenProjects();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return OpenMouselightLocked(registry, path);
}

bool WasProjectFileOpened(const fs::path& path)
{
    fs::path folder;
    std::string name;
    ProjectType type = STANDARD;
    if (!ParseProjectPath(path, folder, name, type))
        return false;
    // The store this program keeps for the project, and one inside the
    // project folder.
    std::vector<fs::path> stores;
    if (type == STANDARD && QX::SafePath::IsSafeFileName(name))
        stores.push_back(ProjectImplStandard::MetadataFolderFor(folder / (name + ".orv"), name));
    stores.push_back(folder / ("." + name + "_meta"));
    for (const fs::path& store : stores)
    {
        boost::system::error_code error;
        if (!fs::is_directory(store, error))
            continue;
        const DBAccessor::StoreUse use = DBAccessor::ProbeStoreUse(Utf8ToWString(store.string()));
        if (use == DBAccessor::STORE_OPEN_HERE || use == DBAccessor::STORE_OPEN_ELSEWHERE)
            return true;
    }
    return false;
}
} // namespace ProjectIO
