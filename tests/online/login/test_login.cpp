// Login, the credential cache and the account calls against a Flask back end
// and account service on 127.0.0.1 (loginservers.py). The cache is read and
// written by python's struct (credcache.py), expiry verdicts come from
// python's datetime and canonical JSON from python's json.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <json/writer.h>

#include "bindings/csharpcallback.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "online/login/userauthenticator.h"
#include "qxframework/qxfilesystem/filesystem.h"

using OrvTest::LogCapture;
using Fields = UserAuthenticator::LoginFields;

namespace
{
const char* const kEmail = "ann+class@example.org";
// "email:password" in standard base64 holds both "/" and "+".
const char* const kPassword = "P@ss~word>?";
const char* const kToken = "USERTOKEN-7f3a";
const char* const kFuture = "2099-01-01T00:00:00Z";

// The reply of a good login: every member the engine reads, each distinct.
Json::Value FullReply(const std::string& tag)
{
    Json::Value reply(Json::objectValue);
    reply["user_token"] = kToken;
    reply["user_token_expiration"] = kFuture;
    reply["first_name"] = "Ann" + tag;
    reply["last_name"] = "Lee" + tag;
    reply["user_role"] = "teacher" + tag;
    reply["user_email"] = kEmail;
    reply["aws_key_id"] = "EC2KEY" + tag;
    reply["aws_key_secret"] = "EC2SECRET" + tag;
    reply["aws_key_expiration"] = std::string("2098-05-06T07:08:09.5Z");
    reply["aws_session_token"] = "EC2SESSION" + tag;
    reply["aws_role_id"] = "arn:aws:iam::123456789012";
    reply["aws_key_id_dydb_s3"] = "S3KEY" + tag;
    reply["aws_key_secret_dydb_s3"] = "S3SECRET" + tag;
    reply["aws_key_expiration_dydb_s3"] = std::string("2097-01-02T03:04:05");
    reply["aws_session_token_dydb_s3"] = "S3SESSION" + tag;
    reply["aws_role_id_dydb_s3"] = "arn:aws:iam::999:role" + tag;
    reply["admin_id"] = "ADMIN" + tag;
    return reply;
}

class CountingCallback : public CSharpCallback
{
public:
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
};

class Login : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, HttpTest::QuietSettings());
        const std::string folder = OrvTest::MakeScratchDir("loginserver");
        s_log = folder + "/requests.jsonl";
        s_state = folder + "/state.json";
        WriteState(DefaultState());
        s_server = new OrvTest::ChildProcess();
        const std::vector<std::string> ports = OrvTest::SpawnServer(
            *s_server, {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/loginservers.py", s_log, s_state});
        s_port = ports.empty() ? 0 : std::atoi(OrvTest::Words(ports[0]).back().c_str());
    }
    static void TearDownTestSuite()
    {
        OrvTest::ReapChild(*s_server, true);
        delete s_server;
    }

    void SetUp() override
    {
        ASSERT_NE(s_port, 0);
        WriteState(DefaultState());
        UseServer();
        ::unlink(CacheFile().c_str());
        ClearRequests();
    }
    void TearDown() override { ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance())); }

    static Json::Value DefaultState()
    {
        Json::Value state(Json::objectValue);
        Json::Value& ann = state["users"][kEmail];
        ann["password"] = kPassword;
        ann["token"] = kToken;
        ann["reply"] = FullReply("");
        ann["renewed"] = FullReply("-renewed");
        Json::Value& empty = state["users"]["empty@example.org"];
        empty["password"] = "pw";
        empty["token"] = "none";
        empty["reply"] = FullReply("");
        empty["reply"]["user_token"] = "";
        state["silent"] = false;
        return state;
    }
    static void WriteState(const Json::Value& state)
    {
        // Whole or not at all: the server reads it at each request.
        OrvTest::WriteFile(s_state + ".new", Json::writeString(Json::StreamWriterBuilder(), state));
        std::rename((s_state + ".new").c_str(), s_state.c_str());
    }
    static std::string Origin() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static void UseServer()
    {
        ConfigManager::SetStringVariable("usageServiceAddress", Origin() + "/backend");
        ConfigManager::SetStringVariable("accountServiceAddress", Origin() + "/account/v1/");
    }
    // Addresses where nothing listens.
    static void UseDeadServer()
    {
        const std::string dead = "http://127.0.0.1:" + std::to_string(OrvTest::FreeLoopbackPort());
        ConfigManager::SetStringVariable("usageServiceAddress", dead + "/backend");
        ConfigManager::SetStringVariable("accountServiceAddress", dead + "/account/v1");
    }

    static std::vector<Json::Value> Requests()
    {
        std::vector<Json::Value> records;
        for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(s_log)))
            records.push_back(HttpTest::ParseJson(line));
        return records;
    }
    static void ClearRequests() { OrvTest::WriteFile(s_log, ""); }

    static std::string CacheFile()
    {
        return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Orvane/UserAuth_1_8_0.bin";
    }
    static bool CacheExists() { return ::access(CacheFile().c_str(), F_OK) == 0; }
    // {"fields", "mode", "folder_mode", "rest"} as python's struct reads them.
    static Json::Value ReadCache()
    {
        const OrvTest::ProcessResult result = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_PYTHON) + " " +
            OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/credcache.py") + " read " +
            OrvTest::ShellQuote(CacheFile()));
        EXPECT_EQ(result.exitCode, 0);
        return HttpTest::ParseJson(result.output);
    }
    static void WriteCache(const Json::Value& fields)
    {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        const OrvTest::ProcessResult result = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_PYTHON) + " " +
            OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/credcache.py") + " write " +
            OrvTest::ShellQuote(CacheFile()) + " " + OrvTest::ShellQuote(Json::writeString(writer, fields)));
        ASSERT_EQ(result.exitCode, 0);
    }
    // A remembered user as the cache holds it, with these expiry texts.
    static Json::Value CachedUser(const std::string& userTokenExpiration, const std::string& cloudExpiration,
                                  const std::string& roleID = "arn:aws:iam::123456789012")
    {
        Json::Value fields(Json::objectValue);
        fields["version"] = 1;
        fields["email"] = kEmail;
        fields["userToken"] = kToken;
        fields["userTokenExpiration"] = userTokenExpiration;
        for (const char* set : {"ec2.", "s3."})
        {
            const std::string prefix = set;
            fields[prefix + "awsTokenID"] = prefix + "OLDKEY";
            fields[prefix + "awsTokenSecret"] = prefix + "OLDSECRET";
            fields[prefix + "awsTokenExpiration"] = cloudExpiration;
            fields[prefix + "awsSessionToken"] = prefix + "OLDSESSION";
            fields[prefix + "awsRoleID"] = roleID;
        }
        fields["firstName"] = "CachedAnn";
        fields["lastName"] = "CachedLee";
        fields["role"] = "student";
        fields["adminID"] = "OLDADMIN";
        fields["rememberMe"] = true;
        return fields;
    }

    static OrvTest::ChildProcess* s_server;
    static int s_port;
    static std::string s_log;
    static std::string s_state;
};
OrvTest::ChildProcess* Login::s_server = nullptr;
int Login::s_port = 0;
std::string Login::s_log;
std::string Login::s_state;

// Canonical JSON of each text, by python: sorted members, no blanks, ASCII
// escapes, one closing line feed.
std::vector<std::string> PythonCanonical(const std::vector<std::string>& texts)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& text : texts)
        list.append(text);
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        "import json, sys\n"
        "for text in json.loads(sys.argv[1]):\n"
        "    print(json.dumps(json.dumps(json.loads(text), sort_keys=True, separators=(',', ':')) + '\\n'))\n",
        {Json::writeString(Json::StreamWriterBuilder(), list)});
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> canonical;
    for (const std::string& line : OrvTest::SplitLines(result.output))
        canonical.push_back(HttpTest::ParseJson(line).asString());
    return canonical;
}
} // namespace

TEST_F(Login, PasswordOnlyInTheHeaderAndEveryFieldTaken)
{
    LogCapture log;
    UserAuthenticator login;
    ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, true}), 0);

    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json::Value& sent = requests[0];
    EXPECT_EQ(sent["method"].asString(), "POST");
    EXPECT_EQ(sent["path"].asString(), "/backend/login/");
    EXPECT_EQ(sent["basic"].asString(), std::string(kEmail) + ":" + kPassword);
    EXPECT_EQ(sent["headers"]["accept"].asString(), "application/vnd.api+json");
    EXPECT_FALSE(sent["headers"].isMember("orv-client-secret"));
    EXPECT_EQ(sent["body"].asString(), "");

    const Json::Value reply = FullReply("");
    const std::vector<std::pair<std::string, std::string>> fields = {
        {login.GetUserToken(), "user_token"},
        {login.GetCredentials().userTokenExpiration, "user_token_expiration"},
        {login.GetFirstName(), "first_name"},
        {login.GetLastName(), "last_name"},
        {login.GetCredentials().role, "user_role"},
        {login.GetEmail(), "user_email"},
        {login.GetAwsTokenID(), "aws_key_id"},
        {login.GetAwsTokenSecret(), "aws_key_secret"},
        {login.GetAwsTokenExpiration(), "aws_key_expiration"},
        {login.GetAwsSessionToken(), "aws_session_token"},
        {login.GetAwsRoleID(), "aws_role_id"},
        {login.GetAwsTokenID_DYDB_S3(), "aws_key_id_dydb_s3"},
        {login.GetAwsTokenSecret_DYDB_S3(), "aws_key_secret_dydb_s3"},
        {login.GetAwsTokenExpiration_DYDB_S3(), "aws_key_expiration_dydb_s3"},
        {login.GetAwsSessionToken_DYDB_S3(), "aws_session_token_dydb_s3"},
        {login.GetAwsRoleID_DYDB_S3(), "aws_role_id_dydb_s3"},
        {login.GetAdminID(), "admin_id"},
    };
    for (const auto& field : fields)
        EXPECT_EQ(field.first, reply[field.second].asString()) << field.second;
    EXPECT_TRUE(login.IsLoggedIn());
    EXPECT_EQ(login.GetAccountID(), "123456789012");

    // The cache, read by python: the record as sent, owner-only.
    const Json::Value cache = ReadCache();
    const Json::Value& stored = cache["fields"];
    EXPECT_EQ(cache["mode"].asString(), "0o600");
    EXPECT_EQ(cache["folder_mode"].asString(), "0o700");
    EXPECT_EQ(cache["rest"].asInt(), 0);
    EXPECT_EQ(stored["version"].asInt(), 1);
    EXPECT_EQ(stored["rememberMe"].asInt(), 1);
    const std::vector<std::pair<const char*, const char*>> stores = {
        {"email", "user_email"},         {"userToken", "user_token"},
        {"userTokenExpiration", "user_token_expiration"},
        {"ec2.awsTokenID", "aws_key_id"}, {"ec2.awsTokenSecret", "aws_key_secret"},
        {"ec2.awsTokenExpiration", "aws_key_expiration"}, {"ec2.awsSessionToken", "aws_session_token"},
        {"ec2.awsRoleID", "aws_role_id"}, {"s3.awsTokenID", "aws_key_id_dydb_s3"},
        {"s3.awsTokenSecret", "aws_key_secret_dydb_s3"}, {"s3.awsTokenExpiration", "aws_key_expiration_dydb_s3"},
        {"s3.awsSessionToken", "aws_session_token_dydb_s3"}, {"s3.awsRoleID", "aws_role_id_dydb_s3"},
        {"firstName", "first_name"},     {"lastName", "last_name"},
        {"role", "user_role"},           {"adminID", "admin_id"},
    };
    for (const auto& store : stores)
        EXPECT_EQ(stored[store.first].asString(), reply[store.second].asString()) << store.first;

    // A wrong password, and a reply of status 200 whose token is empty, are
    // refusals: the credentials stay, the cache goes.
    const std::vector<Fields> refused = {{kEmail, "wrong", true}, {"empty@example.org", "pw", true}};
    for (const Fields& attempt : refused)
    {
        SCOPED_TRACE(attempt.email);
        ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, true}), 0);
        ASSERT_TRUE(CacheExists());
        EXPECT_EQ(login.LogIn(attempt), 2);
        EXPECT_FALSE(CacheExists());
        EXPECT_EQ(login.GetUserToken(), kToken);
        EXPECT_EQ(login.GetEmail(), attempt.email);
    }

    // No address, header or log line holds the password or a secret.
    const std::vector<std::string> secrets = {kPassword, "YW5uK2NsYXNzQGV4YW1wbGUub3JnOlBAc3N+d29yZD4/", kToken, "EC2SECRET", "EC2SESSION",
                                              "S3SECRET", "S3SESSION"};
    for (const Json::Value& request : Requests())
    {
        Json::Value headers = request["headers"];
        headers.removeMember("authorization");
        const std::string visible = request["path"].asString() + Json::writeString(Json::StreamWriterBuilder(),
                                                                                   headers);
        EXPECT_EQ(visible.find(kPassword), std::string::npos) << visible;
    }
    for (const std::string& secret : secrets)
        EXPECT_EQ(log.Text().find(secret), std::string::npos) << secret;
}

TEST_F(Login, CacheGoesOnlyOnRefusalForgetOrLogOut)
{
    UserAuthenticator login;
    ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, true}), 0);
    const std::string remembered = OrvTest::ReadFile(CacheFile());
    ASSERT_FALSE(remembered.empty());

    // No usable answer: a glitch must not sign the user out.
    UseDeadServer();
    EXPECT_EQ(login.LogIn(Fields{kEmail, kPassword, true}), 5);
    EXPECT_EQ(login.LogInWithToken(), 5);
    EXPECT_EQ(OrvTest::ReadFile(CacheFile()), remembered);
    EXPECT_TRUE(login.IsLoggedIn());
    UseServer();

    // A good login without "remember me" forgets the stored one.
    EXPECT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 0);
    EXPECT_FALSE(CacheExists());

    // LogOut blanks everything to version 0, which the next remembered
    // login stores.
    ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, true}), 0);
    ASSERT_TRUE(CacheExists());
    const size_t before = Requests().size();
    EXPECT_EQ(login.LogOut(), 0);
    EXPECT_EQ(Requests().size(), before);
    EXPECT_FALSE(CacheExists());
    EXPECT_FALSE(login.IsLoggedIn());
    EXPECT_EQ(login.GetCredentials().version, 0);
    EXPECT_EQ(login.GetAdminID(), "");
    ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, true}), 0);
    EXPECT_EQ(ReadCache()["fields"]["version"].asInt(), 0);
}

TEST_F(Login, StartUpWithACache)
{
    const std::string past = "2001-02-03T04:05:06";
    struct Case
    {
        const char* name;
        std::string userTokenExpiration;
        std::string cloudExpiration;
        bool address;
        bool cutShort;
        size_t requests;
        bool fileAfter;
        bool loggedIn;
    };
    const std::vector<Case> cases = {
        {"expired cloud sets, valid token", kFuture, past, true, false, 1, true, true},
        {"expired cloud sets and token", past, past, true, false, 0, false, false},
        {"expired cloud sets, no address", kFuture, past, false, false, 0, true, true},
        {"valid cloud sets, expired token", past, kFuture, true, false, 0, true, true},
        {"cache cut short", kFuture, past, true, true, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearRequests();
        WriteCache(CachedUser(c.userTokenExpiration, c.cloudExpiration));
        if (c.cutShort)
        {
            const off_t size = static_cast<off_t>(OrvTest::ReadFile(CacheFile()).size());
            ASSERT_EQ(::truncate(CacheFile().c_str(), size - 1), 0);
        }
        if (!c.address)
            ConfigManager::SetStringVariable("usageServiceAddress", "");
        LogCapture log;
        UserAuthenticator login;
        for (int i = 0; i < 1500 && login.IsStartupLoginPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(login.IsStartupLoginPending());
        UseServer();
        const std::vector<Json::Value> requests = Requests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(CacheExists(), c.fileAfter);
        EXPECT_EQ(login.IsLoggedIn(), c.loggedIn);
        if (c.requests == 1)
        {
            EXPECT_EQ(requests[0]["path"].asString(), "/backend/loginWithToken/123456789012/");
            EXPECT_EQ(requests[0]["headers"]["authorization"].asString(), std::string("Bearer ") + kToken);
            // Only the cloud sets and the administrator are renewed.
            const Json::Value stored = ReadCache()["fields"];
            EXPECT_EQ(stored["ec2.awsTokenID"].asString(), "EC2KEY-renewed");
            EXPECT_EQ(stored["s3.awsSessionToken"].asString(), "S3SESSION-renewed");
            EXPECT_EQ(stored["adminID"].asString(), "ADMIN-renewed");
            EXPECT_EQ(stored["firstName"].asString(), "CachedAnn");
            EXPECT_EQ(stored["userToken"].asString(), kToken);
            EXPECT_EQ(login.GetAwsTokenSecret(), "EC2SECRET-renewed");
        }
        if (!c.fileAfter)
        {
            EXPECT_EQ(login.GetEmail(), "");
        }
        if (c.cutShort)
        {
            EXPECT_NE(log.Text().find("cannot be read to its end"), std::string::npos);
        }
        ::unlink(CacheFile().c_str());
    }
}

// Expired cached cloud keys are renewed on a thread of their own: with a
// back end that holds its answer the constructor returns at once, the
// stored login stands meanwhile, and the renewed keys arrive when it answers
// (the credentials generation moves on for whoever holds keys).
TEST_F(Login, StartUpRenewalDoesNotHoldTheConstructor)
{
    WriteCache(CachedUser(kFuture, "2001-02-03T04:05:06"));
    Json::Value state = DefaultState();
    state["silent"] = true;
    WriteState(state);
    const auto start = std::chrono::steady_clock::now();
    UserAuthenticator login;
    const auto took = std::chrono::steady_clock::now() - start;
    const uint64_t loaded = login.GetCredentialsGeneration();
    for (int i = 0; i < 1000 && Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool asked = !Requests().empty();
    const bool pending = login.IsStartupLoginPending();
    const std::string during = login.GetAwsTokenSecret();
    WriteState(DefaultState());
    for (int i = 0; i < 1500 && login.IsStartupLoginPending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(pending);
    EXPECT_EQ(during, "ec2.OLDSECRET");
    ASSERT_FALSE(login.IsStartupLoginPending());
    EXPECT_EQ(login.GetAwsTokenSecret(), "EC2SECRET-renewed");
    EXPECT_GT(login.GetCredentialsGeneration(), loaded);
    EXPECT_TRUE(login.IsLoggedIn());
}

// Plain http to another host (0.0.0.0 reaches this machine without being a
// loopback address): a call without a secret goes, a login is refused with
// one line and sends nothing.
TEST_F(Login, PlainHttpCarriesNoPasswordOrToken)
{
    const std::string away = "http://0.0.0.0:" + std::to_string(s_port);
    ConfigManager::SetStringVariable("usageServiceAddress", away + "/backend");
    ConfigManager::SetStringVariable("accountServiceAddress", away + "/account/v1/");
    LogCapture log;
    UserAuthenticator login;
    EXPECT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 5);
    EXPECT_EQ(login.LogInWithToken(kToken, "acc"), 5);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(UserAuthenticator::ResetPassword(kEmail), 0);
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), "/account/v1/passwords/");
    const std::string text = log.Text();
    const std::string line = "plain http carries no password, token or key away from this machine; use https";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "one line: " << text;
    EXPECT_EQ(text.find("0.0.0.0"), std::string::npos);
    UseServer();
}

// A login reply is a user's record: one far larger is refused unread, and
// nothing is signed in or cached.
TEST_F(Login, RepliesBeyondAnAccountRecordAreRefused)
{
    Json::Value state = DefaultState();
    state["users"][kEmail]["reply"]["padding"] = std::string(300 << 10, 'p');
    WriteState(state);
    LogCapture log;
    UserAuthenticator login;
    EXPECT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 5);
    EXPECT_FALSE(CacheExists());
    EXPECT_NE(log.Text().find("The response exceeds the request's body limit (262144 bytes)"), std::string::npos)
        << log.Text();
    // Within the bound it signs in.
    state["users"][kEmail]["reply"]["padding"] = std::string(100 << 10, 'p');
    WriteState(state);
    EXPECT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 0);
}

TEST_F(Login, AccountIdAndTokenLoginAddresses)
{
    struct Case
    {
        std::string roleID;
        std::string accountID;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"a:b::c", "c", "/backend/loginWithToken/c/"},
        {"abc", "abc", "/backend/loginWithToken/abc/"},
        {"", "", "/backend/loginWithToken//"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.roleID);
        ClearRequests();
        WriteCache(CachedUser(kFuture, kFuture, c.roleID));
        UserAuthenticator login;
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(login.GetAccountID(), c.accountID);
        EXPECT_EQ(login.LogInWithToken(), 0);
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0]["path"].asString(), c.path);
    }

    // A token from elsewhere: the account id is encoded as a segment, every
    // field comes from the reply, and the status bar hears of it.
    ClearRequests();
    UserAuthenticator other;
    CountingCallback bar;
    other.SetLoginStatusBarCallback(&bar);
    EXPECT_EQ(other.LogInWithToken("nobody's", "acc+1/x"), 2);
    EXPECT_EQ(bar.calls, 0);
    EXPECT_EQ(other.LogInWithToken(kToken, "acc+1/x"), 0);
    EXPECT_EQ(bar.calls, 1);
    EXPECT_EQ(other.GetFirstName(), "Ann-renewed");
    EXPECT_EQ(other.GetEmail(), kEmail);
    ASSERT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Requests()[1]["path"].asString(), "/backend/loginWithToken/acc%2B1%2Fx/");
    EXPECT_EQ(Requests()[1]["headers"]["authorization"].asString(), std::string("Bearer ") + kToken);
}

// The verdicts come from the C library itself, driven from python: sscanf
// reads up to six numbers with "%d-%d-%dT%d:%d:%d" into a broken-down time
// that starts all zero, and mktime rolls it over, as it does the current UTC
// time broken down. Missing numbers, values out of range and leading blanks
// are therefore the library's business, not ours.
TEST_F(Login, ExpiryAgainstTheCLibrary)
{
    const OrvTest::ProcessResult result = OrvTest::RunPython(R"(
import ctypes, json
from datetime import datetime, timedelta, timezone
libc = ctypes.CDLL(None)
class Tm(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("sec", "min", "hour", "mday", "mon", "year", "wday", "yday", "isdst")]
    _fields_ += [("gmtoff", ctypes.c_long), ("zone", ctypes.c_char_p)]
libc.mktime.restype = ctypes.c_long
libc.mktime.argtypes = [ctypes.POINTER(Tm)]
libc.time.restype = ctypes.c_long
libc.gmtime_r.argtypes = [ctypes.POINTER(ctypes.c_long), ctypes.POINTER(Tm)]
def expired(text):
    v = [ctypes.c_int(0) for _ in range(6)]
    libc.sscanf(text.encode(), b"%d-%d-%dT%d:%d:%d", *[ctypes.byref(x) for x in v])
    then = Tm(year=v[0].value - 1900, mon=v[1].value - 1, mday=v[2].value, hour=v[3].value, min=v[4].value,
              sec=v[5].value, isdst=0)
    clock = ctypes.c_long(libc.time(None))
    now = Tm()
    libc.gmtime_r(ctypes.byref(clock), ctypes.byref(now))
    now.isdst = 0
    return libc.mktime(ctypes.byref(now)) - libc.mktime(ctypes.byref(then)) >= 0
# The current second from time(), the clock of the verdicts and of the
# engine: datetime's finer clock can be into the next second while time()
# is not, and the text of this very second then read as not yet expired.
now = datetime.fromtimestamp(libc.time(None), timezone.utc).replace(tzinfo=None)
form = "%Y-%m-%dT%H:%M:%S"
# A minute either side: the engine reads them later, on a loaded machine
# seconds later.
soon, just = now + timedelta(seconds=60), now - timedelta(seconds=60)
def rolled(t):
    # The same moment as the day before at hour + 24, and as the year
    # before at month + 12.
    day = t - timedelta(days=1)
    return ["%04d-%02d-%02dT%02d:%02d:%02d" % (day.year, day.month, day.day, t.hour + 24, t.minute, t.second),
            "%04d-%02d-%02dT%02d:%02d:%02d" % (t.year - 1, t.month + 12, t.day, t.hour, t.minute, t.second)]
texts = ["2030-01-01T00:00:00.000Z", "2030-01-01T00:00:00", "", "2001-02-03T04:05:06Z", soon.strftime(form),
         just.strftime(form), now.strftime(form), "2099-12-31T23:59:59", "garbage", "1970-01-01T00:00:00",
         # left out: a date alone is its midnight, a year alone 30 November of the year before
         "2030-01-01", now.strftime("%Y-%m-%d"), (now + timedelta(days=1)).strftime("%Y-%m-%d"), "2099", "2030-",
         "2030-01-01T12", "2030-01-01 12:00:00", "T12:00:00",
         # rolled over
         "2030-13-01T00:00:00", "2020-13-01T00:00:00", "2030-00-00T00:00:00", "2031--20-01T00:00:00",
         "2030-01-01T00:00:-60"] + rolled(soon) + rolled(just) + [
         # blanks before a number are skipped, but not before a separator
         " 2030-01-01T00:00:00", "\t2030- 1- 1T 0: 0: 0", "2030 -01-01", "+2030-+01-01T00:00:00"]
print(json.dumps([[text, expired(text)] for text in texts]))
)");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const Json::Value cases = HttpTest::ParseJson(result.output);
    ASSERT_TRUE(cases.isArray());
    ASSERT_GT(cases.size(), 20u);
    for (const Json::Value& c : cases)
        EXPECT_EQ(UserAuthenticator::IsExpired(c[0].asString()), c[1].asBool()) << "\"" << c[0].asString() << "\"";

    // Numbers past the int range, which "%d" leaves undefined, saturate:
    // far in the future or the past, never wrapped round. A time the library
    // cannot hold at all is unreadable, and so expired.
    const std::pair<const char*, bool> huge[] = {
        {"99999999999-01-01T00:00:00", false},
        {"-99999999999-01-01T00:00:00", true},
        {"2030-99999999999999999999-01", false},
        {"2030-01-01T00:00:-99999999999", true},
        {"2147483647-2147483647-2147483647T2147483647:2147483647:2147483647", true},
        {"-2147483648--2147483648--2147483648T-2147483648:-2147483648:-2147483648", true},
    };
    for (const auto& [text, expired] : huge)
        EXPECT_EQ(UserAuthenticator::IsExpired(text), expired) << text;
}

TEST_F(Login, NewUserResultsAndBodies)
{
    using New = UserAuthenticator::NewUserFields;
    struct Case
    {
        New fields;
        int result;
    };
    const std::vector<Case> cases = {
        {{"Ann", "Lee", "new@example.org", "pw1"}, 0},
        {{"Zo\xc3\xab", "O\"Neil \\ 1", "not-an-address", "p/w+"}, 3},
        {{"Ann", "Lee", kEmail, "pw"}, 4},
        {{"Ann", "Lee", "emptyerrors@example.org", "pw"}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserAuthenticator::CreateNewUser(c.fields), c.result) << c.fields.email;
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), cases.size());
    std::vector<std::string> bodies;
    for (size_t i = 0; i < requests.size(); ++i)
    {
        const Json::Value& sent = requests[i];
        EXPECT_EQ(sent["path"].asString(), "/account/v1/users/");
        EXPECT_EQ(sent["headers"]["accept"].asString(), "application/vnd.api+json");
        EXPECT_EQ(sent["headers"]["content-type"].asString(), "application/vnd.api+json");
        EXPECT_FALSE(sent["headers"].isMember("orv-client-secret"));
        const Json::Value body = HttpTest::ParseJson(sent["body"].asString());
        EXPECT_EQ(body["data"]["type"].asString(), "users");
        EXPECT_EQ(body["data"]["attributes"]["firstName"].asString(), cases[i].fields.firstName);
        EXPECT_EQ(body["data"]["attributes"]["password"].asString(), cases[i].fields.password);
        bodies.push_back(sent["body"].asString());
    }
    EXPECT_EQ(PythonCanonical(bodies), bodies);

    UseDeadServer();
    EXPECT_EQ(UserAuthenticator::CreateNewUser({"Ann", "Lee", "new@example.org", "pw"}), 5);
}

TEST_F(Login, PasswordChangeAndReset)
{
    UserAuthenticator login;
    EXPECT_EQ(login.UpdatePassword({kPassword, "new"}), 1);
    EXPECT_TRUE(Requests().empty());

    ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 0);
    ClearRequests();
    EXPECT_EQ(login.UpdatePassword({"wrong", "new"}), 2);
    EXPECT_EQ(login.UpdatePassword({kPassword, "n\xc3\xa9w\"pw"}), 0);
    std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const Json::Value& sent : requests)
    {
        EXPECT_EQ(sent["path"].asString(), "/account/v1/users/ann%2Bclass%40example.org/actions/update-password/");
        EXPECT_EQ(sent["headers"]["authorization"].asString(), std::string("Bearer ") + kToken);
        EXPECT_EQ(sent["headers"]["content-type"].asString(), "application/vnd.api+json");
    }
    EXPECT_EQ(PythonCanonical({requests[1]["body"].asString()})[0], requests[1]["body"].asString());
    EXPECT_EQ(HttpTest::ParseJson(requests[1]["body"].asString())["meta"]["newPassword"].asString(),
              "n\xc3\xa9w\"pw");

    // The same answer whether the address has an account or not; 5 only
    // when no answer came.
    ClearRequests();
    EXPECT_EQ(UserAuthenticator::ResetPassword(kEmail), 0);
    EXPECT_EQ(UserAuthenticator::ResetPassword("nobody@example.org"), 0);
    requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"].asString(), "/account/v1/passwords/");
    EXPECT_EQ(requests[0]["body"].asString(), "{\"meta\":{\"deliver\":true,\"email\":\"ann+class@example.org\"}}\n");
    UseDeadServer();
    EXPECT_EQ(UserAuthenticator::ResetPassword(kEmail), 5);
    EXPECT_EQ(login.UpdatePassword({kPassword, "x"}), 5);
}

TEST_F(Login, NoAddressSendsNothingAndLogsOnce)
{
    UserAuthenticator login;
    ASSERT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 0);
    ClearRequests();
    ConfigManager::SetStringVariable("usageServiceAddress", "");
    ConfigManager::SetStringVariable("accountServiceAddress", "ftp://example.org/account");
    LogCapture log;
    EXPECT_EQ(login.LogIn(Fields{kEmail, kPassword, false}), 5);
    EXPECT_EQ(login.LogInWithToken(kToken, "1"), 5);
    EXPECT_EQ(login.LogInWithToken(), 5);
    EXPECT_EQ(UserAuthenticator::ResetPassword(kEmail), 5);
    EXPECT_EQ(UserAuthenticator::CreateNewUser({"A", "B", "c@example.org", "d"}), 5);
    EXPECT_EQ(login.UpdatePassword({kPassword, "x"}), 5);
    EXPECT_TRUE(Requests().empty());
    const std::string text = log.Text();
    for (const char* variable : {"\"usageServiceAddress\"", "\"accountServiceAddress\""})
    {
        const size_t first = text.find(variable);
        ASSERT_NE(first, std::string::npos) << variable;
        EXPECT_EQ(text.find(variable, first + 1), std::string::npos) << variable;
    }
    // A refused address is not shown: it may carry more than a host.
    EXPECT_EQ(text.find("example.org/account"), std::string::npos);
}

TEST_F(Login, CancelAllEndsAWaitingLogin)
{
    Json::Value state = DefaultState();
    state["silent"] = true;
    WriteState(state);
    UserAuthenticator login;
    std::promise<int> done;
    std::future<int> result = done.get_future();
    std::thread caller([&] { done.set_value(login.LogIn(Fields{kEmail, kPassword, true})); });
    for (int i = 0; i < 1000 && Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(Requests().empty());
    // Still waiting on the silent server.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    const auto start = std::chrono::steady_clock::now();
    WebUtils::Service::GetInstance()->CancelAll();
    const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const auto waited = std::chrono::steady_clock::now() - start;
    WriteState(DefaultState());
    caller.join();
    ASSERT_TRUE(ended);
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_EQ(result.get(), 5);
}
