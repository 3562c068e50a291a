#include "online/http/replylimits.h"
#include "vaultery/vaulteryrelay.h"

#include <sys/stat.h>

#include <type_traits>

#include <boost/filesystem.hpp>
#include <curl/curl.h>
#include <json/value.h>

#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "misc/stringconversions.h"
#include "multiplayer/roommanager.h"
#include "online/backend/backendcalls.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "online/login/userauthenticator.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kUploadAddressVariable = "vaulteryUploadAddress";
const char* const kSiteAddressVariable = "vaulterySiteAddress";
const char* const kNoThumbnail = "noThumbnail";
const char* const kNoNotes = "noNotes";
const size_t kNotesLimit = 700;

// The item's name as one file name: separators and control characters
// become '_', so it cannot lead out of the folder it is put in.
bool SafeName(const std::string& name, std::string& safe)
{
    safe = QX::SafePath::ReplaceSeparatorsAndControls(name);
    return QX::SafePath::IsSafeFileName(safe);
}

// A file of that name in local data, its folder made.
bool LocalDataPath(const std::string& fileName, std::string& path)
{
    fs::path joined;
    if (!QX::SafePath::IsSafeFileName(fileName) ||
        !QX::FileSystem::JoinUnderLocation(fileName, QX::Location::LocalAppData, joined))
        return false;
    boost::system::error_code error;
    fs::create_directories(joined.parent_path(), error);
    path = fs::absolute(joined).string();
    return true;
}

std::string EncodedBase64(const std::string& text)
{
    return BackEnd::EncodeSegment(
        Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size())));
}

static_assert(std::is_same<curl_off_t, int64_t>::value, "the progress callback's counts are curl_off_t");
} // namespace

void VaulteryRelay::SetRoomManager(RoomManager* roomManager, UserAuthenticator* userAuthenticator)
{
    m_roomManager = roomManager;
    m_userAuthenticator = userAuthenticator;
}

std::string VaulteryRelay::VaulteryAddress()
{
    std::string site;
    BackEnd::ConfiguredBase(kSiteAddressVariable, site);
    if (!m_userAuthenticator || !m_userAuthenticator->IsLoggedIn())
        return site;
    // A page served over plain http could be altered to read the token:
    // the user signs in on it instead.
    if (!UsageService::CheckSecretAddress(site).empty())
        return site;
    // The page reads its user from the fragment, which no server receives.
    return site + "/explore/#" + BackEnd::EncodeSegment(m_userAuthenticator->GetUserToken()) + "/" +
           BackEnd::EncodeSegment(m_userAuthenticator->GetEmail()) + "/";
}

std::string VaulteryRelay::HandleUpload(const std::string& category, const std::string& name,
                                        const std::string& thumbnail, bool thumbnailIsPath, bool zipProject,
                                        const std::string& filePath, const std::string& notes)
{
    m_createdFiles.clear();
    std::string thumbnailUrl = kNoThumbnail;
    if (!thumbnail.empty())
    {
        const std::string thumbnailPath = thumbnailIsPath ? thumbnail : SaveThumbnailForUpload(thumbnail, name);
        thumbnailUrl = thumbnailPath.empty() ? k_uploadFailedText : UploadFile("thumbnails", thumbnailPath);
        if (!thumbnailPath.empty())
            DeleteUploadFile(thumbnailPath);
    }
    std::string fileUrl;
    if (zipProject)
    {
        std::string zipPath;
        const bool zipped = ZipProjectForUpload(filePath, name, zipPath);
        fileUrl = zipped ? UploadFile(category, zipPath) : k_uploadFailedText;
        if (!zipPath.empty())
            DeleteUploadFile(zipPath);
    }
    else
    {
        fileUrl = UploadFile(category, filePath);
        if (filePath.find(".zip") != std::string::npos)
            DeleteUploadFile(filePath);
    }
    const std::string kind = category.empty() ? category : category.substr(0, category.size() - 1);
    return BuildRelayLink(fileUrl, kind, thumbnailUrl, notes, name);
}

std::string VaulteryRelay::SaveThumbnailForUpload(const std::string& data, const std::string& name)
{
    std::string safe;
    std::string path;
    if (!SafeName(name + "_thumbnailForUpload.png", safe) || !LocalDataPath(safe, path))
        return std::string();
    const std::string bytes = Base64Decode(data);
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
    if (!file.Valid())
        return std::string();
    m_createdFiles.insert(path);
    const bool written = bytes.empty() || file.Write(bytes.data(), bytes.size());
    file.Close();
    return written ? path : std::string();
}

bool VaulteryRelay::ZipProjectForUpload(const std::string& projectPath, const std::string& name, std::string& path)
{
    std::string safe;
    std::string zipPath;
    QX::FileHandle zipFile;
    if (SafeName(name, safe) && LocalDataPath(safe + "_ForUpload.zip", zipPath))
        zipFile = QX::FileSystem::OpenFile(zipPath, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
    if (!zipFile.Valid())
    {
        OVASSERT(zipFile.Valid(), "Can not create zip file!");
        return false;
    }
    path = zipPath;
    m_createdFiles.insert(zipPath);
    bool whole = true;
    {
        QX::ZipWriter writer(zipFile, "");
        QX::FileHandle projFile = QX::FileSystem::OpenFile(projectPath, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        if (!projFile.Valid())
        {
            OVASSERT(projFile.Valid(), "The Upload has failed due to the project files not zipping correctly.");
            whole = false;
        }
        else
        {
            // Stored, in parts: a project of many gigabytes never sits in memory.
            whole = writer.AddFileInParts((safe + ".orv").c_str(), projFile, 0);
        }
        const fs::path folder = fs::path(projectPath).parent_path();
        for (const char* extension : {".ovm", ".bak"})
        {
            QX::FileHandle companion =
                QX::FileSystem::OpenFile(folder / (safe + extension), QX::IFile::FILE_READ, QX::Location::WorkingDir);
            if (!companion.Valid())
                continue;
            whole = writer.AddFileInParts((safe + extension).c_str(), companion, 0) && whole;
            break;
        }
        whole = writer.Close() && whole;
    }
    zipFile.Close();
    return whole;
}

std::string VaulteryRelay::UploadFile(const std::string& category, const std::string& path)
{
    if (path.empty())
    {
        Print(PRINT_INFO, "%s was empty, returning an empty string", category.c_str());
        return std::string();
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    struct stat info;
    if (!file || ::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
    {
        if (file)
            std::fclose(file);
        return k_uploadFailedText;
    }
    const int64_t size = static_cast<int64_t>(info.st_size);
    const std::string uploadUrl = GetUploadUrl(path, category, size);
    CURL* curl = uploadUrl.empty() ? nullptr : curl_easy_init();
    if (!curl)
    {
        std::fclose(file);
        if (uploadUrl.empty())
            Print(PRINT_WARNING, "No upload address came for a file of %s", category.c_str());
        return k_uploadFailedText;
    }
    curl_slist* headers = curl_slist_append(nullptr, "x-amz-acl: public-read");
    // The body follows at once, without waiting for "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, uploadUrl.c_str());
    // The address comes from a server: only web transfers.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &VaulteryRelay::ReadUploadData);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &VaulteryRelay::OnUploadProgress);
    m_uploadProgressCounter = 0;
    if (m_roomManager)
        m_roomManager->OpenProgressBar("Uploading to the Vaultery ...");
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK)
    {
        std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
    }
    else
    {
        curl_off_t speed = 0;
        curl_off_t micros = 0;
        curl_easy_getinfo(curl, CURLINFO_SPEED_UPLOAD_T, &speed);
        curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros);
        std::fprintf(stderr, "Speed: %.3f bytes/sec during %.3f seconds\n", static_cast<double>(speed),
                     static_cast<double>(micros) / 1e6);
    }
    if (m_roomManager)
        m_roomManager->CloseProgressBar();
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    std::fclose(file);
    if (result != CURLE_OK || status < 200 || status > 299)
    {
        Print(PRINT_WARNING, "The upload of a file of %s failed (status %ld)", category.c_str(), status);
        return k_uploadFailedText;
    }
    return uploadUrl.substr(0, uploadUrl.find('?'));
}

std::string VaulteryRelay::GetUploadUrl(const std::string& path, const std::string& category, int64_t size)
{
    std::string base;
    if (!BackEnd::ConfiguredBase(kUploadAddressVariable, base))
        return std::string();
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetUrl(base + "/getUrlUpload/" + BackEnd::EncodeSegment(category) + "/" +
                   BackEnd::EncodeSegment(fs::path(path).filename().string()) + "/" + std::to_string(size) + "/");
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    const WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request);
    if (!response || response->GetStatusCode() != 200)
        return std::string();
    std::string body;
    response->GetString(body);
    Json::Value reply;
    if (!ParseJson(body, reply) || !reply.isObject() || !reply["url"].isString())
        return std::string();
    return reply["url"].asString();
}

void VaulteryRelay::DeleteUploadFile(const std::string& path)
{
    if (m_createdFiles.erase(path) == 0)
    {
        Print(PRINT_INFO, "We won't delete something we didn't create");
        return;
    }
    boost::system::error_code error;
    fs::remove(path, error);
}

std::string VaulteryRelay::BuildRelayLink(const std::string& fileUrl, const std::string& kind,
                                          const std::string& thumbnailUrl, const std::string& notes,
                                          const std::string& name)
{
    std::string site;
    BackEnd::ConfiguredBase(kSiteAddressVariable, site);
    // Each part percent-encoded: a "/" of base64 would split a segment.
    const std::string thumbnailPart = thumbnailUrl == kNoThumbnail ? kNoThumbnail : EncodedBase64(thumbnailUrl);
    const std::string notesPart = notes.empty() ? kNoNotes : EncodedBase64(notes.substr(0, kNotesLimit));
    return site + "/upload/" + BackEnd::EncodeSegment(kind) + "/" + EncodedBase64(fileUrl) + "/" + thumbnailPart +
           "/" + notesPart + "/" + EncodedBase64(name);
}

size_t VaulteryRelay::ReadUploadData(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, 1, size * count, static_cast<FILE*>(file));
}

int VaulteryRelay::OnUploadProgress(void* relay, int64_t, int64_t, int64_t uploadTotal, int64_t uploadNow)
{
    VaulteryRelay* self = static_cast<VaulteryRelay*>(relay);
    if (self->m_uploadProgressCounter < 100)
    {
        ++self->m_uploadProgressCounter;
        return 0;
    }
    self->m_uploadProgressCounter = 0;
    if (uploadTotal > 0 && uploadNow > 0 && self->m_roomManager)
        self->m_roomManager->UpdateProgressBar(static_cast<float>(uploadNow) / static_cast<float>(uploadTotal));
    return 0;
}
