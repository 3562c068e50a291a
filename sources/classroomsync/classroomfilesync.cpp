#include "classroomsync/classroomfilesync.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <boost/filesystem.hpp>
#include <zlib.h>

#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "online/backend/backendcalls.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kSourceName = "classroomsync/classroomfilesync";
constexpr size_t kBlockSize = 1048576;
// The most a run's progress shows before it has ended: the last download is
// followed by its import and the libraries' reload.
constexpr float kBeforeTheEnd = 99.0f;
// A sealed project's last bytes: the hex SHA-256 of everything before them.
constexpr size_t kHashFieldBytes = 256;

#define SYNC_ERROR(...)                                                                                                \
    do                                                                                                                 \
    {                                                                                                                  \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                               \
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);                                                        \
    } while (0)

// A presigned address for the log: the query holds its signature.
std::string WithoutQuery(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

// Sends the request and waits for its finished callback, testing every 10 ms.
// With stop set the request is cancelled; one the service let go of unrun
// (cancelled in its queue, or at the service's end) gives null.
WebUtils::UrlResponsePtr Await(WebUtils::UrlRequest request, QX::FileHandle file = QX::FileHandle(),
                               const std::atomic<bool>* stop = nullptr)
{
    struct Done
    {
        std::atomic<bool> pending{true};
        WebUtils::UrlResponsePtr response;
    };
    auto done = std::make_shared<Done>();
    request.SetFinishedCallback([done](WebUtils::UrlResponsePtr response) {
        done->response = response;
        done->pending = false;
    });
    WebUtils::Service* service = WebUtils::Service::GetInstance();
    service->AddRequest(request, file);
    bool cancelled = false;
    while (done->pending)
    {
        if (stop && *stop && !cancelled)
        {
            service->Cancel(request);
            cancelled = true;
        }
        // The callback clears the flag before the service lets go.
        if (!service->Holds(request) && done->pending)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done->response;
}

// The JSON of a finished 200 reply, else null.
Json::Value JsonOf(const WebUtils::UrlResponsePtr& response)
{
    if (!response || !response->IsFinished() || response->GetStatusCode() != 200)
        return Json::Value();
    return response->GetJson();
}

std::string Generic(const fs::path& path)
{
    return path.generic_string();
}
} // namespace

// What one run's comparisons share with the sync thread.
struct ClassroomFileSync::RunState
{
    Json::Value list;
    std::vector<std::string> keys;
    fs::path mandatory;
    std::mutex counterMutex;
    int unfinished = 0;
    std::mutex libraryMutex;
    std::mutex downloadMutex;
    Json::Value downloads{Json::arrayValue};
    // The listed checksum of each download, in the same order.
    std::vector<std::string> checksums;
};

namespace
{
// Counts its comparison as finished when the queued work goes, run or not
// (a stopping pool destroys queued tasks unrun).
struct Finisher
{
    Finisher(std::shared_ptr<ClassroomFileSync::RunState> run, std::atomic<int32_t>& current)
        : run(std::move(run)), current(current)
    {
    }
    ~Finisher()
    {
        std::lock_guard<std::mutex> lock(run->counterMutex);
        --run->unfinished;
        current = static_cast<int32_t>(run->keys.size()) - run->unfinished;
    }
    std::shared_ptr<ClassroomFileSync::RunState> run;
    std::atomic<int32_t>& current;
};
} // namespace

ClassroomFileSync::ClassroomFileSync(Core* core) : m_core(core) {}

ClassroomFileSync::~ClassroomFileSync()
{
    m_cancelDownload = true;
    m_stopping = true;
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable())
        m_thread.join();
}

void ClassroomFileSync::SyncEducationFiles()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_running)
    {
        Print(PRINT_WARNING, "A classroom sync runs already; no second one is started");
        return;
    }
    if (m_thread.joinable())
        m_thread.join();
    ResetProgress();
    m_running = true;
    // Its own thread: the run waits for comparisons on the task pool, which
    // may have a single worker.
    m_thread = std::thread([this] {
        const int restarts = ConfigManager::GetIntVariable(kRestartsVariable);
        for (int run = 0;; ++run)
        {
            if (RunSync())
                break;
            if (run >= restarts)
            {
                SYNC_ERROR("Presigned URLs expired %d times; the sync gives up", run + 1);
                break;
            }
            ResetProgress();
        }
        m_isVerifying = false;
        m_running = false;
        // Only now: a host may stop, or let the libraries go, once it reads
        // 100, and the run has no more to do with them.
        m_downloadPercentage = 100.0f;
    });
}

void ClassroomFileSync::ResetProgress()
{
    m_cancelDownload = false;
    m_downloadPercentage = 0.0f;
    m_currentItem = 0;
    m_itemCount = 0;
}

void ClassroomFileSync::CancelDownload()
{
    m_cancelDownload = true;
}

float ClassroomFileSync::GetDownloadPercentage() const
{
    return m_downloadPercentage;
}

std::string ClassroomFileSync::GetDownloadName() const
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_downloadName;
}

void ClassroomFileSync::SetDownloadName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_downloadName = name;
}

std::pair<int32_t, int32_t> ClassroomFileSync::GetDownloadItemizedProgress() const
{
    return {m_currentItem.load(), m_itemCount.load()};
}

bool ClassroomFileSync::IsVerifying() const
{
    return m_isVerifying;
}

std::string ClassroomFileSync::ComputeFileChecksum(QX::FileHandle file)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    if (file.Valid())
    {
        if (const char* data = file.GetPointerConst())
        {
            // zlib takes at most 4 GiB a call.
            size_t left = file.GetSize();
            while (left > 0)
            {
                const uInt piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
                crc = crc32(crc, reinterpret_cast<const Bytef*>(data), piece);
                data += piece;
                left -= piece;
            }
        }
        else
        {
            std::vector<char> block(kBlockSize);
            const size_t size = file.GetSize();
            size_t position = file.Tell();
            while (position < size)
            {
                size_t got = 0;
                file.Read(block.data(), std::min(kBlockSize, size - position), &got);
                if (got == 0)
                    break;
                crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
                position += got;
            }
        }
    }
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                    static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    return Base64Encode(bytes, 4);
}

Json::Value ClassroomFileSync::GetAdminFiles(const std::string& base)
{
    WebUtils::UrlRequest request;
    // The identifiers go as one segment: a "/" or "?" in the setting cannot
    // change which call is made.
    request.SetUrl(base + "/getAdminFiles2/" +
                   BackEnd::EncodeSegment(ConfigManager::GetStringVariable(kTeacherIdsVariable)));
    request.SetMethod(WebUtils::UrlRequest::GET);
    BackEnd::AddClientSecret(request);
    request.SetTimeout(100);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kCatalogue);
    return JsonOf(Await(request));
}

Json::Value ClassroomFileSync::GetAdminFileDownloadURLs(const std::string& base, const Json::Value& downloads)
{
    WebUtils::UrlRequest request;
    request.SetUrl(base + "/getAdminFileDownloadURLs2/");
    request.SetMethod(WebUtils::UrlRequest::POST);
    BackEnd::AddClientSecret(request);
    // No Content-Type, as the back end expects: an empty value keeps
    // libcurl's form type off.
    request.SetHeader("Content-Type", "");
    request.SetData(BackEnd::CompactJson(downloads));
    // One presigned address per download.
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer + downloads.size() * WebUtils::ReplyLimit::kPresignedAddress);
    return JsonOf(Await(request));
}

ClassroomFileSync::DownloadResult ClassroomFileSync::DownloadFile(const std::string& url, QX::FileHandle file)
{
    const std::string loggable = WithoutQuery(url);
    // Only the web: an address from the back end never reads a local file.
    const std::string refused = UsageService::CheckAddress(loggable);
    if (!refused.empty())
    {
        SYNC_ERROR("Error downloading file using presigned URL: %s (%s)", loggable.c_str(), refused.c_str());
        return kFailed;
    }
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    request.SetMethod(WebUtils::UrlRequest::GET);
    // Bounded by a limit of its own: a listing cannot fill the disk.
    const int megabytes = ConfigManager::GetIntVariable(kMaxFileVariable);
    request.SetMaxBodyBytes(uint64_t(megabytes > 0 ? megabytes : 1) << 20);
    request.SetProgressCallback([this](int percent) {
        const int32_t count = m_itemCount;
        if (count > 0)
            m_downloadPercentage = std::min(kBeforeTheEnd, ((m_currentItem - 1) * 100.0f + percent) / count);
    });
    const WebUtils::UrlResponsePtr response = Await(request, file, &m_stopping);
    const int status = response ? response->GetStatusCode() : 0;
    if (status == 403)
    {
        SYNC_ERROR("Presigned URL expired, running sync again");
        return kExpired;
    }
    // A body cut short fails the transfer even after a 200.
    if (status != 200 || !response || !response->IsFinished())
    {
        SYNC_ERROR("Error downloading file using presigned URL: %s", loggable.c_str());
        return kFailed;
    }
    return kDone;
}

void ClassroomFileSync::CheckFile(RunState& run, const std::string& key)
{
    if (m_cancelDownload)
        return;
    const std::string expected = run.list[key].isString() ? run.list[key].asString() : std::string();
    ListKey parsed;
    const KeyCheck check = ReadListKey(run.mandatory, key, parsed);
    if (check == kKeyNoPath)
    {
        SYNC_ERROR("Unknown file type. Skipping: %s", "");
        return;
    }
    if (check == kKeyUnsafe)
    {
        SYNC_ERROR("Unsafe path. Skipping: %s", key.c_str());
        return;
    }
    const std::string& teacher = parsed.teacher;
    const std::string& relative = parsed.relative;
    const fs::path& local = parsed.local;
    const bool folder = parsed.folder;
    const fs::path rel(relative);
    const std::string extension = rel.extension().string();
    const std::string fileName = rel.filename().string();
    const std::string parent = Generic(rel.parent_path());
    VolumeLibrary* volumes = m_core ? m_core->GetVolumeLibrary() : nullptr;
    PresentationLibrary* presentations = m_core ? m_core->GetPresentationLibrary() : nullptr;
    if (folder)
    {
        std::lock_guard<std::mutex> lock(run.libraryMutex);
        if (presentations)
            presentations->CreateFolder(rel);
        if (volumes)
            volumes->AddFolder(relative, false, true);
        boost::system::error_code ec;
        fs::create_directories(local, ec);
        if (ec)
            SYNC_ERROR("Could not create the folder %s: %s", local.c_str(), ec.message().c_str());
        return;
    }
    const bool presentation = extension == ".ovp";
    const bool project = extension == ".orv";
    if (!presentation && !project && extension != ".ovm" && extension != ".ovk" && extension != ".meshz")
    {
        SYNC_ERROR("Unknown file type. Skipping: %s", relative.c_str());
        return;
    }
    QX::FileHandle copy;
    // Whether the copy is the library entry's own file.
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(run.libraryMutex);
        if (presentation)
        {
            if (presentations)
                copy = presentations->GetPresentationFileHandle(fileName);
        }
        else
        {
            // This teacher's copy where the sync puts it; else the one the
            // library lists (it may sit in a folder the teacher left).
            copy = QX::FileSystem::OpenFile(local, QX::IFile::FILE_READ, QX::Location::WorkingDir);
            fs::path path;
            if (volumes && volumes->HasEntry(rel.stem().string()))
            {
                path = volumes->GetEntry(rel.stem().string()).path;
                path.replace_extension(extension);
            }
            listed = !path.empty() && (!copy.Valid() || Generic(path) == Generic(local));
            if (!copy.Valid() && listed)
                copy = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        }
    }
    if (copy.Valid() && ComputeFileChecksum(copy) == expected)
    {
        std::lock_guard<std::mutex> lock(run.libraryMutex);
        if (presentation && presentations &&
            Generic(presentations->GetPathFromFilename(fileName)) != Generic(fs::path("presentation") / rel))
            presentations->ChangeFileLocation(fileName, rel.parent_path());
        if (project && volumes && listed)
        {
            VolumeLibrary::LibraryEntry entry = volumes->GetEntry(rel.stem().string());
            if (entry.displayPath != parent)
            {
                entry.displayPath = parent;
                volumes->PutEntry(entry, std::string(), true);
            }
        }
        return;
    }
    Json::Value item(Json::objectValue);
    item["teacherId"] = teacher;
    item["filePath"] = relative;
    std::lock_guard<std::mutex> lock(run.downloadMutex);
    run.downloads.append(item);
    run.checksums.push_back(expected);
}

bool ClassroomFileSync::RunSync()
{
    SetDownloadName("Getting file hashes...");
    auto run = std::make_shared<RunState>();
    run->mandatory = QX::FileSystem::GetAbsolutePath("mandatory", QX::Location::ProgramData);
    // The folder keys make the folders below it, not the folder itself.
    boost::system::error_code ec;
    fs::create_directories(run->mandatory, ec);
    std::string base;
    if (BackEnd::ConfiguredBase(BackEnd::kBackEndAddressVariable, base))
        run->list = GetAdminFiles(base);
    if (!run->list.isObject())
        run->list = Json::Value(Json::objectValue);
    run->keys = run->list.getMemberNames();
    run->unfinished = static_cast<int>(run->keys.size());
    SetDownloadName("Verifying file hashes...");
    m_itemCount = static_cast<int32_t>(run->keys.size());
    m_isVerifying = true;
    for (const std::string& key : run->keys)
    {
        auto finisher = std::make_shared<Finisher>(run, m_currentItem);
        TaskManager::GetInstance()->AddTask(new TaskManager::Task([this, finisher, key](std::function<void()>&) {
            CheckFile(*finisher->run, key);
        }));
    }
    while (true)
    {
        {
            std::lock_guard<std::mutex> lock(run->counterMutex);
            if (run->unfinished <= 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_isVerifying = false;
    const Json::Value downloads = run->downloads;
    if (downloads.empty() || m_cancelDownload)
        return true;
    const Json::Value urls = GetAdminFileDownloadURLs(base, downloads);
    m_itemCount = static_cast<int32_t>(downloads.size());
    if (!urls.isArray() || urls.size() != downloads.size())
    {
        SYNC_ERROR("Wrong number of presigned URLs. Aborting sync");
        return true;
    }
    for (Json::ArrayIndex i = 0; i < urls.size(); ++i)
    {
        if (m_cancelDownload)
            break;
        const std::string teacher = downloads[i]["teacherId"].asString();
        const std::string relative = downloads[i]["filePath"].asString();
        SetDownloadName("Downloading " + relative);
        m_currentItem = static_cast<int32_t>(i + 1);
        fs::path destination;
        if (!QX::SafePath::JoinUnder(run->mandatory, teacher + "/" + relative, destination, nullptr, true))
            continue;
        // The teacher's folder; deeper ones come from the list's folder keys.
        boost::system::error_code made;
        fs::create_directory(run->mandatory / teacher, made);
        // Written beside its place under a name no library takes for a
        // project or presentation, and renamed there once whole.
        const fs::path partial = destination.parent_path() / ("." + destination.filename().string() + ".part");
        QX::FileHandle file = QX::FileSystem::OpenFile(partial, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        if (!file.Valid())
        {
            SYNC_ERROR("Failed to open destination for download: %s", destination.c_str());
            continue;
        }
        DownloadResult result = urls[i].isString() ? DownloadFile(urls[i].asString(), file) : kFailed;
        file.Close();
        // What arrived must be what was listed.
        if (result == kDone &&
            ComputeFileChecksum(QX::FileSystem::OpenFile(partial, QX::IFile::FILE_READ, QX::Location::WorkingDir)) !=
                run->checksums[i])
        {
            SYNC_ERROR("The download of %s does not match its listed checksum; it is not used", relative.c_str());
            result = kFailed;
        }
        if (result != kDone)
        {
            QX::FileSystem::Delete(partial, QX::Location::WorkingDir);
            if (result == kExpired)
                return false;
            continue;
        }
        boost::system::error_code ec;
        fs::rename(partial, destination, ec);
        if (ec)
        {
            SYNC_ERROR("Could not move the download to %s: %s", destination.c_str(), ec.message().c_str());
            QX::FileSystem::Delete(partial, QX::Location::WorkingDir);
            continue;
        }
        const fs::path rel(relative);
        if (rel.extension() == ".ovp")
        {
            if (PresentationLibrary* presentations = m_core ? m_core->GetPresentationLibrary() : nullptr)
            {
                const std::string fileName = rel.filename().string();
                // An older copy in another folder goes first: the import
                // writes to the top folder and keeps a listed entry where
                // it is, which would leave the old content listed.
                if (presentations->HasFile(fileName))
                    presentations->RemoveFile(presentations->GetPathFromFilename(fileName));
                if (presentations->ImportFile(destination) && rel.has_parent_path())
                    presentations->ChangeFileLocation(fileName, rel.parent_path());
            }
            QX::FileSystem::Delete(destination, QX::Location::WorkingDir);
        }
        else if (rel.extension() == ".orv")
            ImportProject(destination.string(), relative);
    }
    if (VolumeLibrary* volumes = m_core ? m_core->GetVolumeLibrary() : nullptr)
        volumes->ReloadLibrary();
    return true;
}

void ClassroomFileSync::ImportProject(const std::string& destination, const std::string& relative)
{
    VolumeLibrary* volumes = m_core ? m_core->GetVolumeLibrary() : nullptr;
    if (!volumes || !ProjectIO::IsAProjectFile(destination))
        return;
    VolumeLibrary::LibraryEntry entry;
    entry.path = destination;
    entry.displayPath = Generic(fs::path(relative).parent_path());
    entry.name = fs::path(destination).stem().string();
    entry.mandatory = true;
    entry.local = true;
    entry.isSigned = VolumeLibrary::LibraryEntry::NOT_SIGNED;
    entry.grade = 0;
    std::string hash;
    if (ProjectIO::IsProjectSigned(destination))
    {
        // Signed only when it opens (opening checks a maker's signature) and
        // its bytes still give the hash it carries, which a self-signed
        // project's opening does not check.
        ProjectIO::Project project = ProjectIO::OpenProject(destination);
        const bool opens = project.GetStatus() == ProjectIO::PS_VALID;
        if (opens)
        {
            entry.creationDate = project.GetProjectCreationTime();
            hash = project.GetProjectHash();
            hash.resize(std::min(hash.find('\0'), hash.size()));
        }
        project.Close();
        QX::FileHandle file = QX::FileSystem::OpenFile(destination, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        bool holds = opens && file.Valid();
        if (holds && hash.empty())
            hash = sha256(file, file.GetSize());
        else if (holds)
            holds = file.GetSize() > kHashFieldBytes && sha256(file, file.GetSize() - kHashFieldBytes) == hash;
        if (holds)
        {
            entry.isSigned = VolumeLibrary::LibraryEntry::SIGNED;
            hash.resize(64, '\0');
        }
        else
        {
            entry.creationDate.clear();
            hash.clear();
            Print(PRINT_WARNING, "%s does not hold what it was signed with; it is listed as not signed",
                  destination.c_str());
        }
    }
    volumes->PutEntry(entry, hash, true);
}
