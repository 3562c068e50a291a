// Project archives: a library project packed with its companion files into
// one zip archive, and such archives unpacked again, both as tasks at the
// head of the task pool.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/meshmanager/storage/meshstorage.h"
#include "logging/logging.h"
#include "multiplayer/roommanager.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;
using LibraryEntry = VolumeLibrary::LibraryEntry;

// The transfers a library has queued or running; it waits for them when it
// goes.
struct VolumeLibraryDetail::Transfers
{
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

namespace
{
// A third of the bar, as the single-precision constant it is shown with.
constexpr float kThird = 0.33333334f;

bool IsSet(const bool* flag)
{
    return flag && __atomic_load_n(flag, __ATOMIC_RELAXED);
}

// Counts one transfer for as long as it lives.
class TransferToken
{
public:
    explicit TransferToken(std::shared_ptr<VolumeLibraryDetail::Transfers> transfers) : m_transfers(std::move(transfers))
    {
        std::lock_guard<std::mutex> lock(m_transfers->mutex);
        ++m_transfers->count;
    }
    ~TransferToken()
    {
        std::lock_guard<std::mutex> lock(m_transfers->mutex);
        if (--m_transfers->count == 0)
            m_transfers->idle.notify_all();
    }
    TransferToken(const TransferToken&) = delete;
    TransferToken& operator=(const TransferToken&) = delete;

private:
    std::shared_ptr<VolumeLibraryDetail::Transfers> m_transfers;
};

// Room-manager calls reach it on the main thread.
void PostToRoom(RoomManager* room, std::function<void(RoomManager&)> call)
{
    if (!room)
        return;
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([room, call] { call(*room); }));
}

std::function<void(float)> ProgressToRoom(RoomManager* room, float scale, float base)
{
    if (!room)
        return {};
    return [room, scale, base](float fraction) {
        const float shown = fraction * scale + base;
        PostToRoom(room, [shown](RoomManager& r) { r.UpdateProgressBar(shown); });
    };
}

fs::path WithExtension(fs::path path, const char* extension)
{
    return path.replace_extension(extension);
}

QX::FileHandle OpenForReading(const fs::path& path)
{
    if (!QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
        return QX::FileHandle();
    return QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
}

// What an export task holds; it owns the archive until it ends.
struct ExportJob
{
    std::shared_ptr<TransferToken> token;
    bool* cancel = nullptr;
    std::shared_ptr<QX::AtomicFileWriter> archive;
    std::shared_ptr<QX::ZipWriter> writer;
    QX::FileHandle projectFile;
    fs::path projectPath;
    fs::path destination;
    LibraryEntry entry;
    RoomManager* room = nullptr;
};

// "<folder>/<stem>_meshes" of a project file.
fs::path MeshFolderOf(const fs::path& projectPath)
{
    return projectPath.parent_path() / (projectPath.stem().string() + "_meshes");
}

// Adds the companions after the project file; the reason of a failure, or
// an empty text (also when cancelled).
std::string AddCompanions(ExportJob& job)
{
    QX::ZipWriter& zip = *job.writer;
    QX::FileHandle metadata = OpenForReading(WithExtension(job.projectPath, ".ovm"));
    if (metadata.Valid())
    {
        Print(PRINT_INFO, "Zipping OVM File");
        const std::string name = WithExtension(job.projectPath, ".ovm").filename().string();
        if (!zip.AddFile(name, metadata, 0, false))
            return "the metadata archive could not be added";
    }
    if (IsSet(job.cancel))
        return std::string();

    QX::FileHandle mask = OpenForReading(WithExtension(job.projectPath, ".ovk"));
    if (mask.Valid())
    {
        Print(PRINT_INFO, "Zipping OVK File");
        const std::string name = WithExtension(job.projectPath, ".ovk").filename().string();
        if (!zip.AddFileInParts(name.c_str(), mask, 8, false, ProgressToRoom(job.room, kThird, 0.33f), job.cancel) &&
            !IsSet(job.cancel))
            return "the mask file could not be added";
    }
    if (IsSet(job.cancel))
        return std::string();

    if (job.entry.isSigned != LibraryEntry::NOT_SIGNED)
    {
        // An older project's "my.meshz" too, packed under today's name.
        const fs::path stored = MeshStorage::ExistingArchivePathFor(MeshFolderOf(job.projectPath));
        QX::FileHandle meshes = stored.empty() ? QX::FileHandle() : OpenForReading(stored);
        if (meshes.Valid())
        {
            Print(PRINT_INFO, "Zipping MESHZ File");
            const std::string name = WithExtension(job.projectPath, ".meshz").filename().string();
            if (!zip.AddFileInParts(name.c_str(), meshes, 0, false, ProgressToRoom(job.room, kThird, 0.66f),
                                    job.cancel) &&
                !IsSet(job.cancel))
                return "the meshes container could not be added";
        }
    }
    else if (!VolumeLibrary::AddMeshesToZipFile(zip, job.projectPath, true, ProgressToRoom(job.room, kThird, 0.66f),
                                                job.cancel) &&
             !IsSet(job.cancel))
        return "the meshes could not be added";
    return std::string();
}

void RunExport(ExportJob& job)
{
    Print(PRINT_INFO, "Zipping Project File");
    const std::string projectName = job.projectPath.filename().string();
    std::string failure;
    if (!job.writer->AddFileInParts(projectName.c_str(), job.projectFile, 0, false,
                                    ProgressToRoom(job.room, kThird, 0.0f), job.cancel) &&
        !IsSet(job.cancel))
        failure = "the project file could not be added";
    job.projectFile = QX::FileHandle();
    if (failure.empty() && !IsSet(job.cancel))
        failure = AddCompanions(job);

    // Only a whole archive takes the destination's name.
    const bool cancelled = IsSet(job.cancel);
    if (failure.empty() && !cancelled && !job.writer->Close())
        failure = "writing the archive failed";
    job.writer.reset();
    if (failure.empty() && !cancelled && !job.archive->Commit())
        failure = job.archive->GetError();
    if (cancelled)
        Print(PRINT_WARNING, "The export of %s to %s was cancelled; no archive was written.", job.entry.name.c_str(),
              job.destination.c_str());
    else if (!failure.empty())
        Print(PRINT_ERROR, "The export of %s to %s failed: %s; no archive was written.", job.entry.name.c_str(),
              job.destination.c_str(), failure.c_str());
    else
        Print(PRINT_INFO, "Exported %s to %s.", job.entry.name.c_str(), job.destination.c_str());
    job.archive->Discard();
    PostToRoom(job.room, [](RoomManager& r) { r.CloseProgressBar(); });
}

// The file of the archive's top level that is the project: its single
// ".orv" file, else its single ".ims" file.
std::string ProjectFileIn(QX::ZipReader& reader)
{
    const QX::ZipReader::Directory* top = reader.GetDirectory(fs::path());
    if (!top)
        return std::string();
    for (const char* extension : {".orv", ".ims"})
    {
        std::vector<std::string> found;
        for (const auto& file : top->m_files)
            if (fs::path(file.first).extension() == extension && QX::SafePath::IsSafeFileName(file.first))
                found.push_back(file.first);
        if (found.size() == 1)
            return found[0];
    }
    return std::string();
}
} // namespace

VolumeLibrary::VolumeLibrary() : m_transfers(std::make_shared<VolumeLibraryDetail::Transfers>()) {}

VolumeLibrary::~VolumeLibrary()
{
    SetCancel(true);
    std::unique_lock<std::mutex> lock(m_transfers->mutex);
    m_transfers->idle.wait(lock, [this] { return m_transfers->count == 0; });
}

void VolumeLibrary::SetCancel(bool value)
{
    __atomic_store_n(&m_cancelExport, value, __ATOMIC_RELAXED);
}

void VolumeLibrary::CancelProjectExport()
{
    SetCancel(true);
}

bool VolumeLibrary::ExportProject(const std::string& name, const fs::path& destination, RoomManager* roomManager)
{
    SetCancel(false);
    if (!HasEntry(name))
    {
        NotificationMessage("Cannot export because file entry does not exist");
        return false;
    }
    auto job = std::make_shared<ExportJob>();
    job->entry = GetEntry(name);
    job->projectPath = job->entry.path;
    ProjectIO::ProjectType type = ProjectIO::STANDARD;
    if (!ProjectIO::IsAProjectFile(job->projectPath, type))
    {
        NotificationMessage("Cannot export because entry does not contain a project file");
        return false;
    }
    if (type == ProjectIO::OME_ZARR)
    {
        NotificationMessage("Cannot export OME-Zarr projects");
        return false;
    }
    // A project opened this session has no signature state yet; without
    // one it would lose its meshes folder.
    if (job->entry.isSigned == LibraryEntry::UNKNOWN)
        job->entry.isSigned =
            ProjectIO::IsProjectSigned(job->projectPath) ? LibraryEntry::SIGNED : LibraryEntry::NOT_SIGNED;

    // The archive grows in a temporary file beside the destination, which
    // must not be one of the files it packs.
    boost::system::error_code ec;
    bool usable = !fs::is_directory(destination, ec);
    std::vector<fs::path> packed = {job->projectPath,
                                    MeshStorage::ExistingArchivePathFor(MeshFolderOf(job->projectPath))};
    for (const char* extension : {".ovm", ".ovk", ".meshz"})
        packed.push_back(WithExtension(job->projectPath, extension));
    for (const fs::path& file : packed)
        usable = usable && !(!file.empty() && fs::exists(destination, ec) && fs::equivalent(destination, file, ec));
    job->archive = usable ? std::make_shared<QX::AtomicFileWriter>(destination) : nullptr;
    if (!job->archive || !job->archive->Valid())
    {
        NotificationMessage("Cannot export because destination file is invalid");
        return false;
    }
    job->writer = std::make_shared<QX::ZipWriter>(job->archive->GetHandle(), "");
    job->projectFile = OpenForReading(job->projectPath);
    if (!job->projectFile.Valid())
    {
        NotificationMessage("Cannot export because project file is invalid");
        return false;
    }
    job->destination = destination;
    job->cancel = &m_cancelExport;
    job->room = roomManager;
    job->token = std::make_shared<TransferToken>(m_transfers);
    TaskManager::GetInstance()->AddTaskFront(
        new TaskManager::Task([job](std::function<void()>&) { RunExport(*job); }));
    if (roomManager)
        roomManager->OpenProgressBar("Exporting Project: " + name);
    return true;
}

fs::path VolumeLibrary::UnzipORVZ(const fs::path& archive, const fs::path& destination, RoomManager* roomManager,
                                  bool replace)
{
    SetCancel(false);
    QX::FileHandle file = OpenForReading(archive);
    auto reader = file.Valid() ? std::make_shared<QX::ZipReader>(file, "") : nullptr;
    if (!reader || !reader->IsValid())
    {
        Print(PRINT_ERROR, "%s is not a readable archive; nothing was unpacked.", archive.c_str());
        return fs::path();
    }
    const fs::path folder = destination.empty() ? WithExtension(archive, "") : destination;
    const std::string project = ProjectFileIn(*reader);

    // The archive's top level: what it would put in the folder.
    std::vector<std::string> entries;
    if (const QX::ZipReader::Directory* top = reader->GetDirectory(fs::path()))
    {
        for (const auto& entry : top->m_files)
            entries.push_back(entry.first);
        for (const auto& entry : top->m_subdirectories)
            entries.push_back(entry.first);
    }
    boost::system::error_code error;
    for (const std::string& entry : entries)
        if (!replace && fs::exists(symlink_status(folder / entry, error)))
        {
            // A project unpacked over its own newer state would lose that work.
            Print(PRINT_ERROR, "%s already holds %s; nothing was unpacked.", folder.c_str(), entry.c_str());
            return fs::path();
        }

    auto token = std::make_shared<TransferToken>(m_transfers);
    bool* cancel = &m_cancelExport;
    TaskManager::GetInstance()->AddTaskFront(
        new TaskManager::Task([reader, folder, cancel, roomManager, token, archive, replace,
                               entries](std::function<void()>&) {
            // Replacing, the archive is first unpacked whole beside, so a
            // failure leaves the old entries as they were.
            boost::system::error_code error;
            const fs::path target =
                replace ? folder / (".unpacking-" + archive.filename().string()) : folder;
            if (replace)
                fs::remove_all(target, error);
            if (!reader->UnzipTo(target, ProgressToRoom(roomManager, 1.0f, 0.0f), cancel))
            {
                if (IsSet(cancel))
                    Print(PRINT_WARNING, "Unpacking %s was cancelled.", archive.c_str());
                else
                    Print(PRINT_ERROR, "%s was not wholly unpacked into %s.", archive.c_str(), folder.c_str());
                if (replace)
                    fs::remove_all(target, error);
            }
            else if (replace)
            {
                for (const std::string& entry : entries)
                {
                    fs::remove_all(folder / entry, error);
                    fs::rename(target / entry, folder / entry, error);
                    if (error)
                        Print(PRINT_ERROR, "%s could not take the place of %s: %s", entry.c_str(),
                              (folder / entry).c_str(), error.message().c_str());
                }
                fs::remove_all(target, error);
            }
            PostToRoom(roomManager, [](RoomManager& r) { r.CloseProgressBar(); });
        }));
    if (roomManager)
        roomManager->OpenProgressBar("Importing " + archive.filename().string());
    if (IsSet(&m_cancelExport) || project.empty())
        return fs::path();
    return folder / project;
}

bool VolumeLibrary::AddMeshesToZipFile(QX::ZipWriter& writer, const fs::path& projectPath, bool addFolder,
                                       std::function<void(float)> progress, bool* cancel)
{
    return MeshStorage::AddMeshesToZip(writer, projectPath, addFolder, std::move(progress), cancel);
}
