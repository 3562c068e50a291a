#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class CSharpCallback;
namespace QXSerialisation
{
class Serialiser;
}

// The user signed in to the back end, the two sets of temporary cloud
// credentials it hands out at login, the credential cache and the account
// calls. Results are those of BackEnd::Result. The credentials are guarded:
// the getters may be called while a login runs on another thread, and one
// login waits for another to end.
class ORV_API UserAuthenticator
{
public:
    struct AWSCredentials
    {
        std::string awsTokenID;
        std::string awsTokenSecret;
        std::string awsTokenExpiration; // "YYYY-MM-DDTHH:MM:SS", UTC
        std::string awsSessionToken;
        std::string awsRoleID;
    };
    struct UserCredentials
    {
        int32_t version = 0;
        std::string email;
        std::string userToken; // empty: nobody is logged in
        std::string userTokenExpiration;
        AWSCredentials ec2_ssm_creds; // compute and remote commands
        AWSCredentials dydb_s3_creds; // cloud storage
        std::string adminID;
        std::string firstName;
        std::string lastName;
        std::string role;
        bool rememberMe = false;
    };
    struct LoginFields
    {
        std::string email;
        std::string password;
        bool rememberMe = false;
    };
    struct NewUserFields
    {
        std::string firstName;
        std::string lastName;
        std::string email;
        std::string password;
    };
    struct UpdatePasswordFields
    {
        std::string oldPassword;
        std::string newPassword;
    };

    // The cache's name in the user's configuration folder.
    static constexpr const char* kCacheFileName = "UserAuth_1_8_0.bin";

    // Blank credentials of version 1, then the cache when there is one; when
    // a cached cloud credential set has expired, logs in again with the
    // cached user token on a thread of its own, so that an engine started
    // offline does not wait for the back end.
    UserAuthenticator();
    // Waits for that login (the HTTP service's time-out bounds it).
    ~UserAuthenticator();
    UserAuthenticator(const UserAuthenticator&) = delete;
    UserAuthenticator& operator=(const UserAuthenticator&) = delete;

    int LogIn(const LoginFields& fields);
    // With the stored user token: renews the cloud credentials and adminID.
    int LogInWithToken();
    // With a token obtained elsewhere: every field from the reply. With
    // `notify`, the status-bar callback is called on success, on this thread.
    int LogInWithToken(const std::string& token, const std::string& accountID, bool notify = true);
    // The status-bar callback, when one is set.
    void NotifyLoginStatusBar();
    // Blank credentials, cache deleted; nothing is sent. Always 0.
    int LogOut();
    bool IsLoggedIn() const { return !Read().userToken.empty(); }
    void SetAdminID(const std::string& adminID);
    // Whether the start-up login still waits for its answer.
    bool IsStartupLoginPending() const { return m_startupPending; }
    // Moves on each time the credentials are taken from a login or dropped:
    // whoever holds keys from them (the cloud handlers) looks again.
    uint64_t GetCredentialsGeneration() const { return m_generation; }
    // Called after a successful login with a token; not owned.
    void SetLoginStatusBarCallback(CSharpCallback* callback) { m_statusBarCallback = callback; }
    // The last ":"-separated piece of the compute role id.
    std::string GetAccountID() const;

    std::string GetUserToken() const { return Read().userToken; }
    std::string GetEmail() const { return Read().email; }
    std::string GetFirstName() const { return Read().firstName; }
    std::string GetLastName() const { return Read().lastName; }
    std::string GetAdminID() const { return Read().adminID; }
    std::string GetAwsTokenID() const { return Read().ec2_ssm_creds.awsTokenID; }
    std::string GetAwsTokenSecret() const { return Read().ec2_ssm_creds.awsTokenSecret; }
    std::string GetAwsTokenExpiration() const { return Read().ec2_ssm_creds.awsTokenExpiration; }
    std::string GetAwsSessionToken() const { return Read().ec2_ssm_creds.awsSessionToken; }
    std::string GetAwsRoleID() const { return Read().ec2_ssm_creds.awsRoleID; }
    std::string GetAwsTokenID_DYDB_S3() const { return Read().dydb_s3_creds.awsTokenID; }
    std::string GetAwsTokenSecret_DYDB_S3() const { return Read().dydb_s3_creds.awsTokenSecret; }
    std::string GetAwsTokenExpiration_DYDB_S3() const { return Read().dydb_s3_creds.awsTokenExpiration; }
    std::string GetAwsSessionToken_DYDB_S3() const { return Read().dydb_s3_creds.awsSessionToken; }
    std::string GetAwsRoleID_DYDB_S3() const { return Read().dydb_s3_creds.awsRoleID; }
    UserCredentials GetCredentials() const { return Read(); }

    static int CreateNewUser(const NewUserFields& fields);
    // 5 when no answer came, else 0 whatever the reply: it tells nobody
    // whether the address has an account.
    static int ResetPassword(const std::string& email);
    // 1 without a request when nobody is logged in.
    int UpdatePassword(const UpdatePasswordFields& fields);

    // Whether a "YYYY-MM-DDTHH:MM:SS" UTC time is now or past. Anything after
    // the seconds is ignored, numbers left out count as 0 and values out of
    // range roll over (month 13 is January of the next year); text that
    // starts with no number has expired.
    static bool IsExpired(const std::string& expiration);
    // Seconds from now until that time, read as IsExpired reads it (0 or
    // less: expired).
    static long long SecondsLeft(const std::string& expiration);

    // $XDG_CONFIG_HOME/Orvane/UserAuth_1_8_0.bin.
    static boost::filesystem::path CachePath();
    // The cache record from the file; false (record untouched) when it
    // cannot be read to its end.
    static bool ReadCache(const QX::FileHandle& file, UserCredentials& credentials);
    // The record's bytes as the cache holds them.
    static std::string CacheBytes(const UserCredentials& credentials);

private:
    // POSTs to the address with the authorization header and waits; on a
    // reply with a user token takes the credentials (the user fields too
    // when asked), then keeps, writes or deletes the cache.
    int SendLoginRequest(const std::string& url, const std::string& authorization, bool updateUserFields);
    // Credentials written to the cache (owner-only) or the cache deleted.
    void SaveCache() const;
    static void DeleteCache();
    // True when the cached cloud credentials have expired.
    bool LoadCache();

    // A copy taken under the lock.
    UserCredentials Read() const;
    void Changed() { ++m_generation; }

    mutable std::mutex m_mutex; // m_credentials
    UserCredentials m_credentials;
    // Held through a whole login, so that two never interleave.
    std::mutex m_loginMutex;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_logOuts{0};
    std::atomic<bool> m_startupPending{false};
    std::thread m_startupLogin;
    CSharpCallback* m_statusBarCallback = nullptr;
};

void Serialise(QXSerialisation::Serialiser& s, UserAuthenticator::UserCredentials& credentials);
