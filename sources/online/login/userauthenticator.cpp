#include "online/http/replylimits.h"
#include "online/login/userauthenticator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>

#include <boost/filesystem/operations.hpp>
#include <json/value.h>

#include "bindings/csharpcallback.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "online/backend/backendcalls.h"
#include "online/http/syncrequest.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;
using namespace BackEnd;

namespace
{
constexpr const char* kUserAuthenticatorSourceName = "online/login/userauthenticator";

void LogSource(int line)
{
    PrintFunc("File:%s\nline:%d\n", kUserAuthenticatorSourceName, line);
}

// A member of a reply as text; missing, null or a structure reads as empty.
std::string Text(const Json::Value& reply, const char* name)
{
    if (!reply.isObject())
        return std::string();
    const Json::Value& member = reply[name];
    return member.isConvertibleTo(Json::stringValue) && !member.isNull() ? member.asString() : std::string();
}

// Whether an object reply carries a non-null "errors" member.
bool HasErrors(const Json::Value& reply)
{
    return reply.isObject() && reply.isMember("errors") && !reply["errors"].isNull();
}

// A POST of the body, waited for; onReply gets the reply (null when none
// was usable) on the worker. A secret (password, token) goes over https or
// to this machine only, at every hop.
void Post(const std::string& url, const std::string& body, const std::string& authorization, bool jsonApiBody,
          const std::function<void(const WebUtils::UrlResponsePtr&)>& onReply, bool secret = true)
{
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::POST);
    request.SetUrl(url);
    request.SetCarriesSecret(secret);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAccount);
    if (jsonApiBody)
        AddJsonApiHeaders(request);
    else
        request.SetHeader("Accept", kJsonApiType);
    if (!authorization.empty())
        request.SetHeader("Authorization", authorization);
    request.SetData(body);
    WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request, QX::FileHandle(), onReply);
}

// One number of an expiry text as "%d" reads it: blanks skipped, a sign,
// decimal digits. Past the int range it saturates as strtol does instead of
// being undefined.
bool ReadNumber(const char*& at, int& value)
{
    const char* p = at;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    constexpr long long kBeyond = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        magnitude = std::min(magnitude * 10 + (*p - '0'), kBeyond);
    const long long signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(signedValue, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    at = p;
    return true;
}

int ClampedDifference(int value, int offset)
{
    return static_cast<int>(std::max<long long>(static_cast<long long>(value) - offset,
                                                std::numeric_limits<int>::min()));
}

// The folder exists, belongs to this user and is closed to others.
bool EnsurePrivateFolder(const fs::path& folder)
{
    boost::system::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}
} // namespace

void Serialise(QXSerialisation::Serialiser& s, UserAuthenticator::UserCredentials& c)
{
    s.Field(c.version);
    s.Field(c.email);
    s.Field(c.userToken);
    s.Field(c.userTokenExpiration);
    for (UserAuthenticator::AWSCredentials* set : {&c.ec2_ssm_creds, &c.dydb_s3_creds})
    {
        s.Field(set->awsTokenID);
        s.Field(set->awsTokenSecret);
        s.Field(set->awsTokenExpiration);
        s.Field(set->awsSessionToken);
        s.Field(set->awsRoleID);
    }
    // adminID is stored after the names, unlike its place in the record.
    s.Field(c.firstName);
    s.Field(c.lastName);
    s.Field(c.role);
    s.Field(c.adminID);
    s.Field(c.rememberMe);
}

UserAuthenticator::UserAuthenticator()
{
    m_credentials.version = 1;
    if (!LoadCache())
        return;
    m_startupPending = true;
    m_startupLogin = std::thread([this] {
        LogInWithToken();
        m_startupPending = false;
    });
}

UserAuthenticator::~UserAuthenticator()
{
    if (m_startupLogin.joinable())
        m_startupLogin.join();
}

UserAuthenticator::UserCredentials UserAuthenticator::Read() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_credentials;
}

void UserAuthenticator::SetAdminID(const std::string& adminID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credentials.adminID = adminID;
}

bool UserAuthenticator::LoadCache()
{
    const fs::path path = CachePath();
    boost::system::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    UserCredentials cached;
    if (!file.Valid() || !ReadCache(file, cached))
    {
        Print(PRINT_WARNING, "The stored login (%s) cannot be read to its end; it is not used", kCacheFileName);
        LogSource(__LINE__);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_credentials = cached;
    }
    Changed();
    return IsExpired(cached.ec2_ssm_creds.awsTokenExpiration) || IsExpired(cached.dydb_s3_creds.awsTokenExpiration);
}

int UserAuthenticator::LogIn(const LoginFields& fields)
{
    std::lock_guard<std::mutex> oneLogin(m_loginMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_credentials.email = fields.email;
        m_credentials.rememberMe = fields.rememberMe;
    }
    std::string base;
    if (!ConfiguredSecretBase(kBackEndAddressVariable, base))
        return SendLoginRequest(std::string(), std::string(), true);
    // The password travels in the header, never in the address.
    const std::string login = fields.email + ":" + fields.password;
    const std::string encoded =
        Base64Encode(reinterpret_cast<const unsigned char*>(login.data()), static_cast<unsigned int>(login.size()));
    return SendLoginRequest(CallUrl(base, {"login"}), "Basic " + encoded, true);
}

int UserAuthenticator::LogInWithToken()
{
    std::lock_guard<std::mutex> oneLogin(m_loginMutex);
    const UserCredentials current = Read();
    if (IsExpired(current.userTokenExpiration))
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_credentials = UserCredentials();
        }
        Changed();
        DeleteCache();
        Print(PRINT_INFO, "The stored login has expired; the user is logged out");
        return kNotLoggedIn;
    }
    std::string base;
    if (!ConfiguredSecretBase(kBackEndAddressVariable, base))
        return SendLoginRequest(std::string(), std::string(), false);
    return SendLoginRequest(CallUrl(base, {"loginWithToken", GetAccountID()}), "Bearer " + current.userToken, false);
}

void UserAuthenticator::NotifyLoginStatusBar()
{
    if (m_statusBarCallback)
        m_statusBarCallback->PerformVoidCallback();
}

int UserAuthenticator::LogInWithToken(const std::string& token, const std::string& accountID, bool notify)
{
    std::lock_guard<std::mutex> oneLogin(m_loginMutex);
    std::string base;
    if (!ConfiguredSecretBase(kBackEndAddressVariable, base))
        return SendLoginRequest(std::string(), std::string(), true);
    const int result = SendLoginRequest(CallUrl(base, {"loginWithToken", accountID}), "Bearer " + token, true);
    if (result == kSuccess && notify)
        NotifyLoginStatusBar();
    return result;
}

int UserAuthenticator::SendLoginRequest(const std::string& url, const std::string& authorization,
                                        bool updateUserFields)
{
    // Written on the worker, read here after the wait has seen it finish.
    std::atomic<int> result{kNoAnswer};
    // A log-out while the request waits wins over its answer.
    const uint64_t logOuts = m_logOuts;
    if (!url.empty())
    {
        Post(url, std::string(), authorization, false, [&](const WebUtils::UrlResponsePtr& response) {
            const Json::Value reply = response->GetJson();
            if (reply.isNull())
                return;
            if (Text(reply, "user_token").empty())
            {
                result = kRefused;
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_logOuts != logOuts)
                return;
            UserCredentials& c = m_credentials;
            if (updateUserFields)
            {
                c.userToken = Text(reply, "user_token");
                c.userTokenExpiration = Text(reply, "user_token_expiration");
                c.firstName = Text(reply, "first_name");
                c.lastName = Text(reply, "last_name");
                c.role = Text(reply, "user_role");
                c.email = Text(reply, "user_email");
            }
            c.ec2_ssm_creds.awsTokenID = Text(reply, "aws_key_id");
            c.ec2_ssm_creds.awsTokenSecret = Text(reply, "aws_key_secret");
            c.ec2_ssm_creds.awsTokenExpiration = Text(reply, "aws_key_expiration");
            c.ec2_ssm_creds.awsSessionToken = Text(reply, "aws_session_token");
            c.ec2_ssm_creds.awsRoleID = Text(reply, "aws_role_id");
            c.dydb_s3_creds.awsTokenID = Text(reply, "aws_key_id_dydb_s3");
            c.dydb_s3_creds.awsTokenSecret = Text(reply, "aws_key_secret_dydb_s3");
            c.dydb_s3_creds.awsTokenExpiration = Text(reply, "aws_key_expiration_dydb_s3");
            c.dydb_s3_creds.awsSessionToken = Text(reply, "aws_session_token_dydb_s3");
            c.dydb_s3_creds.awsRoleID = Text(reply, "aws_role_id_dydb_s3");
            c.adminID = Text(reply, "admin_id");
            result = kSuccess;
        });
    }
    const int outcome = result;
    if (outcome == kSuccess)
        Changed();
    // A refusal or a user who asked not to be remembered ends the stored
    // login; without an answer it stays, so that a network glitch does not
    // sign the user out.
    const bool remember = Read().rememberMe;
    if (outcome == kSuccess && remember)
        SaveCache();
    else if (outcome == kRefused || !remember)
        DeleteCache();
    if (outcome == kRefused)
        Print(PRINT_INFO, "The back end refused the login");
    else if (outcome == kNoAnswer)
        Print(PRINT_INFO, "The login got no usable answer");
    return outcome;
}

int UserAuthenticator::LogOut()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_credentials = UserCredentials();
        ++m_logOuts;
    }
    Changed();
    DeleteCache();
    return kSuccess;
}

std::string UserAuthenticator::GetAccountID() const
{
    const std::string role = Read().ec2_ssm_creds.awsRoleID;
    const size_t colon = role.rfind(':');
    return colon == std::string::npos ? role : role.substr(colon + 1);
}

int UserAuthenticator::CreateNewUser(const NewUserFields& fields)
{
    std::string base;
    if (!ConfiguredSecretBase(kAccountAddressVariable, base))
        return kNoAnswer;
    Json::Value body(Json::objectValue);
    Json::Value& data = body["data"];
    data["type"] = "users";
    Json::Value& attributes = data["attributes"];
    attributes["firstName"] = fields.firstName;
    attributes["lastName"] = fields.lastName;
    attributes["email"] = fields.email;
    attributes["password"] = fields.password;
    std::atomic<int> result{kNoAnswer};
    Post(CallUrl(base, {"users"}), CompactJson(body), std::string(), true,
         [&result](const WebUtils::UrlResponsePtr& response) {
             const Json::Value reply = response->GetJson();
             if (!reply.isObject())
                 return;
             if (!HasErrors(reply))
             {
                 result = kSuccess;
                 return;
             }
             const Json::Value& errors = reply["errors"];
             const std::string code = errors.isArray() && !errors.empty() ? Text(errors[0], "code") : std::string();
             if (code == "EMAIL_INVALID")
                 result = kEmailInvalid;
             else if (code == "EMAIL_TAKEN")
                 result = kEmailTaken;
         });
    return result;
}

int UserAuthenticator::ResetPassword(const std::string& email)
{
    std::string base;
    if (!ConfiguredBase(kAccountAddressVariable, base))
        return kNoAnswer;
    Json::Value body(Json::objectValue);
    body["meta"]["deliver"] = true;
    body["meta"]["email"] = email;
    std::atomic<bool> answered{false};
    Post(CallUrl(base, {"passwords"}), CompactJson(body), std::string(), true,
         [&answered](const WebUtils::UrlResponsePtr& response) {
             // What the service says is not examined: that would tell
             // whether the address has an account.
             answered = response->GetStatusCode() > 0;
         },
         false);
    return answered ? kSuccess : kNoAnswer;
}

int UserAuthenticator::UpdatePassword(const UpdatePasswordFields& fields)
{
    const UserCredentials current = Read();
    if (current.userToken.empty())
        return kNotLoggedIn;
    std::string base;
    if (!ConfiguredSecretBase(kAccountAddressVariable, base))
        return kNoAnswer;
    Json::Value body(Json::objectValue);
    body["meta"]["newPassword"] = fields.newPassword;
    body["meta"]["oldPassword"] = fields.oldPassword;
    std::atomic<int> result{kNoAnswer};
    Post(CallUrl(base, {"users", current.email, "actions", "update-password"}), CompactJson(body),
         "Bearer " + current.userToken, true, [&result](const WebUtils::UrlResponsePtr& response) {
             const Json::Value reply = response->GetJson();
             if (reply.isObject())
                 result = HasErrors(reply) ? kRefused : kSuccess;
         });
    return result;
}

bool UserAuthenticator::IsExpired(const std::string& expiration)
{
    return SecondsLeft(expiration) <= 0;
}

long long UserAuthenticator::SecondsLeft(const std::string& expiration)
{
    // Up to six numbers, as "%d-%d-%dT%d:%d:%d" reads them: those missing
    // stay 0, and the C library rolls values out of range over.
    const char* at = expiration.c_str();
    int fields[6] = {0, 0, 0, 0, 0, 0};
    const char separators[5] = {'-', '-', 'T', ':', ':'};
    for (int i = 0; i < 6; ++i)
    {
        if (!ReadNumber(at, fields[i]) || (i < 5 && *at != separators[i]))
            break;
        ++at;
    }
    std::tm broken{};
    broken.tm_year = ClampedDifference(fields[0], 1900);
    broken.tm_mon = ClampedDifference(fields[1], 1);
    broken.tm_mday = fields[2];
    broken.tm_hour = fields[3];
    broken.tm_min = fields[4];
    broken.tm_sec = fields[5];
    broken.tm_isdst = 0;
    // Both sides in UTC: no local zone or daylight saving in between. A
    // time the library cannot hold comes back as -1, long past.
    const std::time_t expiry = timegm(&broken);
    return static_cast<long long>(expiry) - static_cast<long long>(std::time(nullptr));
}

fs::path UserAuthenticator::CachePath()
{
    return QX::FileSystem::GetLocationRoot(QX::Location::RoamingAppData) / kCacheFileName;
}

bool UserAuthenticator::ReadCache(const QX::FileHandle& file, UserCredentials& credentials)
{
    UserCredentials read;
    try
    {
        QXSerialisation::Read(file, read);
    }
    catch (const std::exception&)
    {
        return false;
    }
    credentials = read;
    return true;
}

std::string UserAuthenticator::CacheBytes(const UserCredentials& credentials)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "credentials");
    QXSerialisation::Write(file, credentials);
    return std::string(file.GetPointerConst(), file.GetSize());
}

void UserAuthenticator::SaveCache() const
{
    const fs::path path = CachePath();
    std::string error = "its folder cannot be made private to this user";
    if (EnsurePrivateFolder(path.parent_path()))
    {
        const std::string bytes = CacheBytes(Read());
        QX::AtomicFileWriter writer(path, 0600);
        if (writer.Valid() && writer.GetHandle().Write(bytes.data(), bytes.size()) && writer.Commit())
            return;
        error = writer.GetError();
    }
    // The login itself stands; only the next start will not remember it.
    Print(PRINT_WARNING, "Could not store the login (%s): %s", kCacheFileName, error.c_str());
    LogSource(__LINE__);
}

void UserAuthenticator::DeleteCache()
{
    const fs::path path = CachePath();
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
    {
        Print(PRINT_WARNING, "Could not delete the stored login (%s): %s", kCacheFileName, std::strerror(errno));
        LogSource(__LINE__);
    }
}
