// Cloud storage against s3rver on 127.0.0.1 (s3peer.js: it checks every
// signature and records what it stores), with fault injection, compute and
// commands against Flask services (cloudservers.py) that check every
// signature with botocore, with credentials from the login back end
// (loginservers.py). boto3 reads the same storage and makes the same calls
// for comparison; sha256sum checks the downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "aws/cloudaccount.h"
#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "aws/ssmhandler.h"
#include "bindings/csharpcallback.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "online/login/userauthenticator.h"
#include "platform/aws/awsapi.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
const char* const kAccess = "AKIDCLOUDTEST";
const char* const kSecret = "se/cr+et=KEY";
const char* const kSession = "SESSION/token+1==";
const char* const kEmail = "teacher@example.org";
const char* const kPassword = "pw-1";
const char* const kUserToken = "USERTOKEN-cloud";
const size_t kMiB = 1024 * 1024;

class Recorder : public CSharpCallback
{
public:
    void PerformVoidCallback() override { ++performed; }
    void CancelCallback() override { ++cancelled; }
    std::atomic<int> performed{0};
    std::atomic<int> cancelled{0};
};

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

std::string JsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

class Cloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, HttpTest::QuietSettings());
        CloudApi::InitApi();
        s_folder = OrvTest::MakeScratchDir("cloud");
        s_cloud = new OrvTest::ChildProcess();
        const auto cloudPorts = OrvTest::SpawnServer(
            *s_cloud, {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/cloudservers.py", kAccess, kSecret, kSession});
        s_cloudPort = cloudPorts.empty() ? 0 : std::atoi(OrvTest::Words(cloudPorts[0]).back().c_str());
        s_loginLog = s_folder + "/login.jsonl";
        s_loginState = s_folder + "/login.json";
        WriteLoginState(true);
        s_login = new OrvTest::ChildProcess();
        const auto loginPorts = OrvTest::SpawnServer(*s_login, {ORV_PYTHON, ORV_LOGIN_SERVERS, s_loginLog, s_loginState});
        s_loginPort = loginPorts.empty() ? 0 : std::atoi(OrvTest::Words(loginPorts[0]).back().c_str());
    }
    static void TearDownTestSuite()
    {
        OrvTest::ReapChild(*s_cloud, true);
        OrvTest::ReapChild(*s_login, true);
        delete s_cloud;
        delete s_login;
        CloudApi::ShutdownApi();
    }

    void SetUp() override
    {
        ASSERT_NE(s_cloudPort, 0);
        ASSERT_NE(s_loginPort, 0);
        Control("/__reset", "{}");
        WriteLoginState(true);
        std::remove(s_loginLog.c_str());
        const std::string origin = "http://127.0.0.1:" + std::to_string(s_cloudPort);
        ConfigManager::SetStringVariable("usageServiceAddress", "http://127.0.0.1:" + std::to_string(s_loginPort) + "/backend");
        ConfigManager::SetStringVariable("s3Endpoint", origin);
        ConfigManager::SetStringVariable("ec2Endpoint", origin);
        ConfigManager::SetStringVariable("ssmEndpoint", origin);
        ConfigManager::SetIntVariableInMemory("s3MaxRetries", 3);
        UserAuthenticator::LoginFields fields;
        fields.email = kEmail;
        fields.password = kPassword;
        ASSERT_EQ(m_users.LogIn(fields), 0);
        std::remove(s_loginLog.c_str());
    }
    void TearDown() override { m_users.LogOut(); }

    // The login back end's user; a false `renews` refuses the token login,
    // `renewedSecret` (non-empty) is the secret a token login hands out
    // (with keys that expire in 2099), `expiration` when the storage keys
    // of a login expire, `account` the storage account.
    static void WriteLoginState(bool renews, const std::string& renewedSecret = std::string(),
                                const std::string& expiration = "2099-01-01T00:00:00",
                                const std::string& account = "u1")
    {
        Json::Value reply(Json::objectValue);
        reply["user_token"] = kUserToken;
        reply["user_token_expiration"] = "2099-01-01T00:00:00Z";
        reply["user_email"] = kEmail;
        for (const char* suffix : {"", "_dydb_s3"})
        {
            reply[std::string("aws_key_id") + suffix] = kAccess;
            reply[std::string("aws_key_secret") + suffix] = kSecret;
            reply[std::string("aws_session_token") + suffix] = kSession;
            reply[std::string("aws_key_expiration") + suffix] = expiration;
        }
        reply["aws_role_id"] = "role:abc:u-42";
        reply["aws_role_id_dydb_s3"] = "x:y:" + account;
        Json::Value state(Json::objectValue);
        Json::Value& user = state["users"][kEmail];
        user["password"] = kPassword;
        user["token"] = renews ? kUserToken : "another";
        user["reply"] = reply;
        if (!renewedSecret.empty())
        {
            Json::Value renewed = reply;
            renewed["aws_key_secret"] = renewedSecret;
            renewed["aws_key_secret_dydb_s3"] = renewedSecret;
            renewed["aws_key_expiration"] = renewed["aws_key_expiration_dydb_s3"] = "2099-01-01T00:00:00";
            user["renewed"] = renewed;
        }
        state["silent"] = false;
        OrvTest::WriteFile(s_loginState + ".new", JsonText(state));
        std::rename((s_loginState + ".new").c_str(), s_loginState.c_str());
    }
    static int TokenLogins()
    {
        int count = 0;
        for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(s_loginLog)))
            count += line.find("loginWithToken") != std::string::npos ? 1 : 0;
        return count;
    }
    static std::string Control(const std::string& path, const std::string& body, bool post = true)
    {
        WebUtils::UrlRequest request;
        request.SetUrl("http://127.0.0.1:" + std::to_string(s_cloudPort) + path);
        request.SetMethod(post ? WebUtils::UrlRequest::POST : WebUtils::UrlRequest::GET);
        if (post)
            request.SetData(body);
        WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request);
        std::string text;
        response->GetString(text);
        return text;
    }
    static Json::Value Log() { return ParseJson(Control("/__log", "", false)); }
    static int Count(const std::string& method, const std::string& pathPart)
    {
        int count = 0;
        for (const Json::Value& entry : Log())
            count += entry["method"].asString() == method &&
                             entry["path"].asString().find(pathPart) != std::string::npos
                         ? 1
                         : 0;
        return count;
    }
    static std::string Boto3(const std::string& body, int port = 0)
    {
        const std::string script = "import boto3, json, sys\n"
                                    "from botocore.config import Config\n"
                                    "def client(name, region):\n"
                                    "    return boto3.client(name, region_name=region, endpoint_url=sys.argv[1],\n"
                                    "        aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3],\n"
                                    "        aws_session_token=sys.argv[4],\n"
                                    "        config=Config(s3={'addressing_style': 'path'}, retries={'max_attempts': 1}))\n" +
                                    body;
        const OrvTest::ProcessResult result = OrvTest::RunPython(
            script, {"http://127.0.0.1:" + std::to_string(port ? port : s_cloudPort), kAccess, kSecret, kSession});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }
    // Update once per "frame" until the queue is empty (bounded).
    static bool Drain(S3Handler& handler, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            handler.Update();
            if (!handler.GetIsInProgress())
            {
                handler.Update();
                if (!handler.GetIsInProgress())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static std::string WriteRandom(const std::string& name, size_t size)
    {
        std::string bytes(size, '\0');
        unsigned state = static_cast<unsigned>(size) * 2654435761u + 1;
        for (char& c : bytes)
        {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 16);
        }
        const std::string path = s_folder + "/" + name;
        OrvTest::WriteFile(path, bytes);
        return path;
    }
    static std::string Sha256Sum(const std::string& path)
    {
        return OrvTest::Words(OrvTest::RunCommand("sha256sum " + OrvTest::ShellQuote(path)).output).front();
    }

    UserAuthenticator m_users;
    static std::string s_folder;
    static std::string s_loginLog;
    static std::string s_loginState;
    static OrvTest::ChildProcess* s_cloud;
    static OrvTest::ChildProcess* s_login;
    static int s_cloudPort;
    static int s_loginPort;
};
std::string Cloud::s_folder;
std::string Cloud::s_loginLog;
std::string Cloud::s_loginState;
OrvTest::ChildProcess* Cloud::s_cloud = nullptr;
OrvTest::ChildProcess* Cloud::s_login = nullptr;
int Cloud::s_cloudPort = 0;
int Cloud::s_loginPort = 0;

// Storage against s3rver: a fresh one with an empty bucket for each test.
class CloudStorage : public Cloud
{
protected:
    void SetUp() override
    {
        Cloud::SetUp();
        if (HasFatalFailure())
            return;
        m_folder = OrvTest::MakeScratchDir("s3rver");
        m_events = m_folder + "/events.jsonl";
        // s3rver's listing tokens use DES, which OpenSSL 3 keeps in its
        // legacy provider.
        const auto ports = OrvTest::SpawnServer(
            m_peer, {ORV_NODE, "--openssl-legacy-provider", Script(), Modules(), "serve", m_folder + "/data", m_events,
                     kAccess, kSecret, S3Handler::kBucket});
        ASSERT_FALSE(ports.empty()) << "s3rver did not start; scripts/install-deps.sh installs it into "
                                    << ORV_NODE_PEERS << "\n"
                                    << m_peer.all;
        m_port = std::atoi(OrvTest::Words(ports[0]).back().c_str());
        ConfigManager::SetStringVariable("s3Endpoint", "http://127.0.0.1:" + std::to_string(m_port));
    }
    void TearDown() override
    {
        Cloud::TearDown();
        if (m_peer.pid > 0)
            OrvTest::ReapChild(m_peer, true);
    }

    static std::string Script() { return std::string(ORV_TEST_SOURCE_DIR) + "/s3peer.js"; }
    static std::string Modules() { return std::string(ORV_NODE_PEERS) + "/node_modules"; }
    // How often s3rver reported the event for the key.
    int Events(const std::string& event, const std::string& key) const
    {
        int count = 0;
        for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(m_events)))
        {
            const Json::Value entry = ParseJson(line);
            count += entry["event"].asString() == event && entry["key"].asString() == key ? 1 : 0;
        }
        return count;
    }
    // count objects of i % 7 bytes, stored by s3rver's own store.
    void Seed(const std::string& prefix, int count) const
    {
        const OrvTest::ProcessResult result = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_NODE) + " " + OrvTest::ShellQuote(Script()) + " " + OrvTest::ShellQuote(Modules()) +
            " seed " + OrvTest::ShellQuote(m_folder + "/data") + " " + S3Handler::kBucket + " " + prefix + " " +
            std::to_string(count));
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // Multipart uploads s3rver still holds open.
    size_t OpenUploads() const
    {
        const boost::filesystem::path folder =
            boost::filesystem::path(m_folder) / "data" / S3Handler::kBucket / "._S3rver_uploads";
        if (!boost::filesystem::exists(folder))
            return 0;
        return static_cast<size_t>(std::distance(boost::filesystem::directory_iterator(folder),
                                                 boost::filesystem::directory_iterator()));
    }

    OrvTest::ChildProcess m_peer;
    std::string m_folder;
    std::string m_events;
    int m_port = 0;
};
} // namespace

TEST_F(CloudStorage, FilesGoUpComeDownAreListedAndDeleted)
{
    // The server refuses a wrong secret, so its checks mean something.
    S3::Credentials wrong{kAccess, "not-the-secret", kSession};
    S3::Client impostor("us-east-1", wrong, S3::Endpoint::Configured());
    std::vector<S3::ObjectEntry> entries;
    const S3::Outcome refused = impostor.ListObjects(S3Handler::kBucket, "u1/", entries);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.errorName, "SignatureDoesNotMatch");

    S3Handler handler(&m_users);
    handler.SetCredentials();
    ASSERT_EQ(handler.GetAccountID(), "u1");
    const std::vector<size_t> sizes = {0, 1, 5 * kMiB, 5 * kMiB + 1, 40 * kMiB};
    std::map<std::string, unsigned long long> expected;
    Recorder done;
    for (size_t size : sizes)
    {
        const std::string name = "f" + std::to_string(size) + ".bin";
        handler.AddUploadTask(WriteRandom(name, size), "u1/up/" + name, nullptr, &done);
        expected["up/" + name] = size;
    }
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(done.performed.load(), static_cast<int>(sizes.size()));
    EXPECT_EQ(handler.GetProgress(), 0.0f);
    EXPECT_EQ(handler.ListFiles(), expected);
    // Above one buffer a completed multipart upload, up to it a single PUT.
    EXPECT_EQ(Events("ObjectCreated:Post", "u1/up/f41943040.bin"), 1);
    EXPECT_EQ(Events("ObjectCreated:Put", "u1/up/f41943040.bin"), 0);
    EXPECT_EQ(Events("ObjectCreated:Post", "u1/up/f5242881.bin"), 1);
    EXPECT_EQ(Events("ObjectCreated:Put", "u1/up/f5242880.bin"), 1);
    EXPECT_EQ(Events("ObjectCreated:Post", "u1/up/f5242880.bin"), 0);
    EXPECT_EQ(OpenUploads(), 0u);

    const std::string listed = Boto3("s3 = client('s3', 'us-east-1')\n"
                                     "for page in s3.get_paginator('list_objects_v2').paginate(\n"
                                     "        Bucket='orvane.user.data', Prefix='u1/'):\n"
                                     "    for item in page.get('Contents', []):\n"
                                     "        print(item['Key'], item['Size'])\n",
                                     m_port);
    std::string ours;
    for (const auto& file : expected)
        ours += "u1/" + file.first + " " + std::to_string(file.second) + "\n";
    EXPECT_EQ(listed, ours);

    for (size_t size : sizes)
    {
        const std::string name = "f" + std::to_string(size) + ".bin";
        handler.AddDownloadTask("up/" + name, s_folder + "/down-" + name, nullptr, &done);
    }
    ASSERT_TRUE(Drain(handler));
    for (size_t size : sizes)
    {
        const std::string name = "f" + std::to_string(size) + ".bin";
        EXPECT_EQ(Sha256Sum(s_folder + "/down-" + name), Sha256Sum(s_folder + "/" + name)) << name;
        EXPECT_FALSE(boost::filesystem::exists(s_folder + "/down-" + name + ".download"));
        EXPECT_TRUE(handler.DeleteS3File("up/" + name));
        EXPECT_EQ(Events("ObjectRemoved:Delete", "u1/up/" + name), 1) << name;
    }
    EXPECT_TRUE(handler.ListFiles().empty());
}

// Keys under the account, or under one group segment (the teacher's id or
// the class code) before it, go up; any other key is refused before anything
// is sent, and both callbacks hear it.
TEST_F(CloudStorage, UploadKeysStayUnderTheAccount)
{
    S3Handler handler(&m_users);
    handler.SetCredentials();
    const std::string file = WriteRandom("key.bin", 10);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"u1/a.bin", true},          {"admin-7/u1/a.bin", true}, {"K12/u1/deep/a.bin", true},
        {"u2/a.bin", false},         {"admin-7/u2/a.bin", false}, {"a/b/u1/a.bin", false},
        {"u1", false},               {"u1/", false},             {"admin-7/u1", false},
        {"../u1/a.bin", false},      {"u1/../u2/a.bin", false},  {"/u1/a.bin", false},
        {"admin-7//u1/a.bin", false}, {"u1//a.bin", false},      {"u1/a\\b.bin", false},
        {"", false},
    };
    std::vector<std::unique_ptr<Recorder>> started, finished;
    std::set<std::string> stored;
    for (const auto& c : cases)
    {
        started.push_back(std::make_unique<Recorder>());
        finished.push_back(std::make_unique<Recorder>());
        handler.AddUploadTask(file, c.first, started.back().get(), finished.back().get());
        if (c.second)
            stored.insert(c.first);
    }
    ASSERT_TRUE(Drain(handler));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ(finished[i]->performed.load(), cases[i].second ? 1 : 0) << cases[i].first;
        EXPECT_EQ(finished[i]->cancelled.load(), cases[i].second ? 0 : 1) << cases[i].first;
        EXPECT_EQ(started[i]->cancelled.load(), cases[i].second ? 0 : 1) << cases[i].first;
    }
    const std::string listed = Boto3("s3 = client('s3', 'us-east-1')\n"
                                     "for page in s3.get_paginator('list_objects_v2').paginate(\n"
                                     "        Bucket='orvane.user.data'):\n"
                                     "    for item in page.get('Contents', []):\n"
                                     "        print(item['Key'])\n",
                                     m_port);
    const std::vector<std::string> keys = OrvTest::SplitLines(listed);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), stored);
}

TEST_F(Cloud, QueueEdges)
{
    for (const auto& roleCase : std::vector<std::pair<std::string, std::string>>{
             {"x:y:z", "z"}, {"abc", "abc"}, {"a:", ""}, {"arn:aws:iam::1:role/u-9", "role/u-9"}})
        EXPECT_EQ(CloudAccount::IdFromRole(roleCase.first), roleCase.second) << roleCase.first;

    // Before credentials nothing is sent and tasks wait.
    S3Handler handler(&m_users);
    const std::string small = WriteRandom("small.bin", 10);
    Recorder early;
    handler.AddUploadTask(small, "u1/early.bin", nullptr, &early);
    handler.Update();
    EXPECT_FALSE(handler.GetIsInProgress());
    EXPECT_TRUE(handler.ListFiles().empty());
    EXPECT_FALSE(handler.DeleteS3File("early.bin"));
    EXPECT_EQ(Log().size(), 0u);
    {
        OrvTest::LogCapture log;
        EXPECT_TRUE(handler.CancelTransfer(small, "u1/early.bin"));
        EXPECT_EQ(early.cancelled.load(), 1);
        EXPECT_FALSE(handler.CancelTransfer(small, "u1/early.bin"));
        EXPECT_NE(log.Text().find("Can't cancel transfer now; no transfer is in progress."), std::string::npos);
    }

    handler.SetCredentials();
    // Queued, not started: every task with both paths goes, both callbacks hear it.
    Recorder started, finished, other;
    handler.AddUploadTask(small, "u1/a.bin", &started, &finished);
    handler.AddUploadTask(small, "u1/b.bin", nullptr, &other);
    handler.AddUploadTask(small, "u1/a.bin", &started, &finished);
    EXPECT_TRUE(handler.CancelTransfer(small, "u1/nothing.bin"));
    EXPECT_TRUE(handler.CancelTransfer(small, "u1/a.bin"));
    EXPECT_EQ(started.cancelled.load(), 2);
    EXPECT_EQ(finished.cancelled.load(), 2);
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(other.performed.load(), 1);
    EXPECT_EQ(handler.GetProgress(), 0.0f);
    EXPECT_EQ(handler.ListFiles(), (std::map<std::string, unsigned long long>{{"b.bin", 10}}));

    // A relative path maps under the account; a path that leaves it is refused.
    handler.AddUploadTask(small, "u1/a/b.png");
    ASSERT_TRUE(Drain(handler));
    Recorder refused;
    for (const std::string bad : {"../u2/a.bin", "/etc/passwd", "a/../../b"})
        handler.AddDownloadTask(bad, s_folder + "/bad.bin", nullptr, &refused);
    EXPECT_EQ(refused.cancelled.load(), 3);
    EXPECT_FALSE(handler.DeleteS3File("../u2/a.bin"));
    Recorder fetched;
    handler.AddDownloadTask("a/b.png", s_folder + "/b.png", nullptr, &fetched);
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(fetched.performed.load(), 1);
    EXPECT_EQ(Count("GET", "orvane.user.data/u1/a/b.png"), 1);
    EXPECT_EQ(Count("DELETE", "u2"), 0);
    // A missing object fails its download and leaves no file behind.
    Recorder missing;
    ConfigManager::SetIntVariableInMemory("s3MaxRetries", 0);
    handler.AddDownloadTask("none.bin", s_folder + "/none.bin", nullptr, &missing);
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(missing.cancelled.load(), 1);
    EXPECT_FALSE(boost::filesystem::exists(s_folder + "/none.bin"));
    EXPECT_FALSE(boost::filesystem::exists(s_folder + "/none.bin.download"));

    // A running multipart upload is aborted: no open upload is left.
    const std::string big = WriteRandom("big.bin", 40 * kMiB);
    Control("/__control", R"({"part_delay_ms": 300})");
    Recorder aborted;
    handler.AddUploadTask(big, "u1/big.bin", nullptr, &aborted);
    handler.Update();
    ASSERT_TRUE(handler.GetIsInProgress());
    EXPECT_TRUE(handler.CancelTransfer(big, "u1/big.bin"));
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(aborted.cancelled.load(), 1);
    EXPECT_EQ(aborted.performed.load(), 0);
    EXPECT_EQ(handler.ListFiles().count("big.bin"), 0u);
    EXPECT_EQ(Control("/__uploads", "", false), "[]");
}

TEST_F(CloudStorage, ListingFollowsEveryPage)
{
    Seed("u1/many/", 1001);
    Seed("u2/", 3);
    S3Handler handler(&m_users);
    handler.SetCredentials();
    // s3rver answers at most 1,000 keys a page.
    const auto files = handler.ListFiles();
    ASSERT_EQ(files.size(), 1001u);
    EXPECT_EQ(files.begin()->first, "many/00000");
    EXPECT_EQ(files.rbegin()->first, "many/01000");
    EXPECT_EQ(files.rbegin()->second, 1000u % 7);
    EXPECT_EQ(files.count("many/00006") ? files.at("many/00006") : 99u, 6u);
}

// A download's progress moves as its bytes arrive (the peer sends the body
// in eight pieces with pauses), never backwards, and is 0 again at the end.
TEST_F(Cloud, DownloadProgressMovesWhileBytesArrive)
{
    S3Handler handler(&m_users);
    handler.SetCredentials();
    const std::string source = WriteRandom("progress.bin", 2 * kMiB);
    handler.AddUploadTask(source, "u1/progress.bin");
    ASSERT_TRUE(Drain(handler));
    Control("/__control", R"({"get_delay_ms": 100})");
    Recorder fetched;
    const std::string target = s_folder + "/progress-down.bin";
    handler.AddDownloadTask("progress.bin", target, nullptr, &fetched);
    std::vector<float> between;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do
    {
        handler.Update();
        const float progress = handler.GetProgress();
        if (progress > 0.0f && progress < 1.0f)
            between.push_back(progress);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (handler.GetIsInProgress() && std::chrono::steady_clock::now() < end);
    ASSERT_EQ(fetched.performed.load(), 1);
    EXPECT_GE(std::set<float>(between.begin(), between.end()).size(), 3u);
    EXPECT_TRUE(std::is_sorted(between.begin(), between.end()));
    EXPECT_EQ(handler.GetProgress(), 0.0f);
    EXPECT_EQ(Sha256Sum(target), Sha256Sum(source));
}

// Plain http carries the keys only to this machine: a cloud endpoint
// elsewhere is not used, and the warning names the variable, not the
// address. (0.0.0.0 reaches this machine without being a loopback address,
// so a request that went out anyway shows in the peer's log.)
TEST_F(Cloud, PlainHttpEndpointsAwayFromThisMachineAreRefused)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(s_cloudPort);
    const std::string away = "http://0.0.0.0:" + std::to_string(s_cloudPort);
    for (const std::string variable : {"s3Endpoint", "ec2Endpoint", "ssmEndpoint"})
    {
        Control("/__reset", "{}");
        ConfigManager::SetStringVariable(variable.c_str(), away);
        OrvTest::LogCapture log;
        S3Handler storage(&m_users);
        storage.SetCredentials();
        EC2Handler compute(&m_users);
        compute.SetCredentials();
        SSMHandler commands(&m_users);
        commands.SetCredentials();
        storage.AddUploadTask(WriteRandom("away.bin", 10), "u1/away.bin");
        storage.Update();
        EXPECT_EQ(storage.DeleteS3File("x.bin"), variable != "s3Endpoint") << variable;
        EXPECT_EQ(compute.StartInstance("i-1"), variable != "ec2Endpoint") << variable;
        EXPECT_EQ(commands.SendPowerShellCommand("i-1", "dir", ""), variable != "ssmEndpoint") << variable;
        ASSERT_TRUE(Drain(storage));
        const std::string refusedService = variable.substr(0, variable.size() - std::string("Endpoint").size());
        for (const Json::Value& entry : Log())
            EXPECT_NE(entry["service"].asString(), refusedService) << variable << ": " << entry["path"].asString();
        EXPECT_EQ(Log().size(), variable == "s3Endpoint" ? 2u : 3u) << variable;
        EXPECT_NE(log.Text().find("The cloud endpoint \"" + variable +
                                  "\" is not used: plain http carries no password, token or key away from this "
                                  "machine; use https"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(log.Text().find("0.0.0.0"), std::string::npos);
        ConfigManager::SetStringVariable(variable.c_str(), origin);
    }
}

// Successes, failures, restarts and a re-login: the log names no key, token,
// password or signature, nor an Authorization header. The layer's own lines
// (from Info, the level the engine starts it with) give only service,
// method, status and error name; at its default level (Off) it says nothing.
TEST_F(Cloud, CredentialsNeverReachTheLog)
{
    OrvTest::LogCapture log;
    {
        S3Handler storage(&m_users);
        storage.SetCredentials();
        EXPECT_TRUE(storage.DeleteS3File("x.bin"));
    }
    EXPECT_EQ(log.Text().find("aws_sdk_"), std::string::npos);
    CloudApi::ShutdownApi();
    CloudApi::Options options;
    options.logLevel = CloudApi::LogLevel::Info;
    CloudApi::InitApi(options);
    {
        S3Handler storage(&m_users);
        storage.SetCredentials();
        EC2Handler compute(&m_users);
        compute.SetCredentials();
        SSMHandler commands(&m_users);
        commands.SetCredentials();
        const std::string file = WriteRandom("secret.bin", 6 * kMiB);
        storage.AddUploadTask(file, "u1/secret.bin");
        storage.AddDownloadTask("secret.bin", s_folder + "/secret-down.bin");
        ASSERT_TRUE(Drain(storage));
        EXPECT_EQ(storage.ListFiles().size(), 1u);
        Control("/__control", R"({"fail_puts": 100})");
        ConfigManager::SetIntVariableInMemory("s3MaxRetries", 1);
        Recorder failed;
        storage.AddUploadTask(WriteRandom("fails.bin", 10), "u1/fails.bin", nullptr, &failed);
        ASSERT_TRUE(Drain(storage));
        EXPECT_EQ(failed.cancelled.load(), 1);
        Control("/__control", R"({"expired": 1})");
        EXPECT_TRUE(storage.DeleteS3File("secret.bin"));
        EXPECT_EQ(TokenLogins(), 1);
        Control("/__control", R"({"reservations": [[["i-1", "running"]]]})");
        EXPECT_EQ(compute.DescribeInstances().size(), 1u);
        EXPECT_TRUE(commands.SendPowerShellCommand("i-1", "dir", ""));
    }
    CloudApi::ShutdownApi(options);
    CloudApi::InitApi();
    const std::string text = log.Text();
    for (const char* line :
         {"I: aws_sdk_s3 POST: 200\n", "I: aws_sdk_s3 PUT: 200\n", "I: aws_sdk_s3 GET: 200\n",
          "I: aws_sdk_s3 DELETE: 204\n", "W: aws_sdk_s3 PUT: 500 InternalError\n",
          "W: aws_sdk_s3 DELETE: 400 ExpiredToken\n", "I: aws_sdk_ec2 POST: 200\n", "I: aws_sdk_ssm POST: 200\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    for (const char* secret : {kAccess, kSecret, "se%2Fcr%2Bet%3DKEY", kSession, "SESSION%2Ftoken%2B1%3D%3D",
                               kUserToken, kPassword, "uthorization", "AWS4-HMAC-SHA256", "Signature=", "Credential=",
                               "x-amz-security-token", "X-Amz-Security-Token"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
}

TEST_F(Cloud, FailedTransfersRestartAFewTimes)
{
    struct Case
    {
        int failures;
        int puts;
        int performed;
        int cancelled;
    };
    const std::string file = WriteRandom("retry.bin", 100);
    for (const Case& c : {Case{100, 4, 0, 1}, Case{2, 3, 1, 0}})
    {
        Control("/__reset", "{}");
        Control("/__control", "{\"fail_puts\": " + std::to_string(c.failures) + "}");
        S3Handler handler(&m_users);
        handler.SetCredentials();
        Recorder finished;
        handler.AddUploadTask(file, "u1/retry.bin", nullptr, &finished);
        ASSERT_TRUE(Drain(handler));
        EXPECT_EQ(Count("PUT", "retry.bin"), c.puts) << c.failures;
        EXPECT_EQ(finished.performed.load(), c.performed) << c.failures;
        EXPECT_EQ(finished.cancelled.load(), c.cancelled) << c.failures;
        EXPECT_FALSE(handler.GetIsInProgress());
    }
}

TEST_F(CloudStorage, ConfigurationChangesQueueOneCopy)
{
    S3Handler handler(&m_users);
    handler.SetCredentials();
    handler.AddUploadTask(WriteRandom("during.bin", 12 * kMiB), "u1/during.bin");
    handler.Update();
    for (int i = 0; i < 10; ++i)
        ConfigManager::SetStringVariable("avatarName", "teacher-" + std::to_string(i));
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(Events("ObjectCreated:Put", "u1/config.xml"), 1);
    EXPECT_EQ(Events("ObjectCreated:Post", "u1/during.bin"), 1);
    handler.AddDownloadTask("config.xml", s_folder + "/config-copy.xml");
    ASSERT_TRUE(Drain(handler));
    const std::string local = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    EXPECT_EQ(Sha256Sum(s_folder + "/config-copy.xml"), Sha256Sum(local));
    EXPECT_NE(OrvTest::ReadFile(local).find("teacher-9"), std::string::npos);
    // Without credentials changes queue nothing.
    handler.ClearCredentials();
    ConfigManager::SetStringVariable("avatarName", "after");
    EXPECT_FALSE(handler.GetIsInProgress());
    handler.SetCredentials();
    EXPECT_TRUE(Drain(handler));
    EXPECT_EQ(Events("ObjectCreated:Put", "u1/config.xml"), 1);
}

TEST_F(Cloud, ExpiredTokenLogsInOnceAndRepeats)
{
    S3Handler storage(&m_users);
    storage.SetCredentials();
    EC2Handler compute(&m_users);
    compute.SetCredentials();
    SSMHandler commands(&m_users);
    commands.SetCredentials();
    const std::vector<std::pair<std::string, std::function<bool()>>> calls = {
        {"list", [&] { return storage.ListFiles().empty() && Log().size() == 2; }},
        {"delete", [&] { return storage.DeleteS3File("x.bin"); }},
        {"describe", [&] { Control("/__control", R"({"reservations": [[["i-1", "running"]]]})");
                           return compute.DescribeInstances().size() == 1; }},
        {"start", [&] { return compute.StartInstance("i-1"); }},
        {"stop", [&] { return compute.StopInstance("i-1"); }},
        {"command", [&] { return commands.SendPowerShellCommand("i-1", "dir", ""); }},
    };
    for (bool renews : {true, false})
        for (const auto& call : calls)
        {
            Control("/__reset", "{}");
            Control("/__control", R"({"expired": 1})");
            WriteLoginState(renews);
            std::remove(s_loginLog.c_str());
            OrvTest::LogCapture log;
            EXPECT_EQ(call.second(), renews) << call.first << " " << renews;
            EXPECT_EQ(TokenLogins(), 1) << call.first;
            // "describe" sets its instances through the log-free control call.
            size_t sent = 0;
            for (const Json::Value& entry : Log())
                sent += entry["service"].isString() ? 1 : 0;
            EXPECT_EQ(sent, renews ? 2u : 1u) << call.first;
        }
}

// The token login after an expired token hands out new keys, and the
// services take only those from then on: the call is repeated with them.
TEST_F(Cloud, ExpiredTokenRepeatsWithTheNewKeys)
{
    const std::string renewed = "renewed/se+cret";
    const std::vector<std::pair<std::string, std::function<bool(S3Handler&, EC2Handler&, SSMHandler&)>>> calls = {
        {"delete", [](S3Handler& s, EC2Handler&, SSMHandler&) { return s.DeleteS3File("x.bin"); }},
        {"list", [](S3Handler& s, EC2Handler&, SSMHandler&) {
             return s.ListFiles() == std::map<std::string, unsigned long long>{{"listed.bin", 5}};
         }},
        {"start", [](S3Handler&, EC2Handler& c, SSMHandler&) { return c.StartInstance("i-1"); }},
        {"command", [](S3Handler&, EC2Handler&, SSMHandler& m) { return m.SendPowerShellCommand("i-1", "dir", ""); }},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.first);
        WriteLoginState(true);
        ASSERT_EQ(m_users.LogIn({kEmail, kPassword, false}), 0);
        S3Handler storage(&m_users);
        storage.SetCredentials();
        EC2Handler compute(&m_users);
        compute.SetCredentials();
        SSMHandler commands(&m_users);
        commands.SetCredentials();
        Control("/__reset", "{}");
        // An object for the list to find, stored by boto3 before the count.
        Boto3("client('s3', 'us-east-1').put_object(Bucket='orvane.user.data', Key='u1/listed.bin', Body=b'12345')\n");
        const Json::ArrayIndex before = Log().size();
        WriteLoginState(true, renewed);
        Json::Value behaviour(Json::objectValue);
        behaviour["expired"] = 1;
        for (const std::string& key : {std::string(kAccess), renewed, std::string(kSession)})
            behaviour["keys"].append(key);
        Control("/__control", JsonText(behaviour));
        std::remove(s_loginLog.c_str());
        EXPECT_TRUE(call.second(storage, compute, commands));
        EXPECT_EQ(TokenLogins(), 1);
        // The expired answer, then the repeat the service took.
        const Json::Value entries = Log();
        size_t signedCalls = 0;
        for (Json::ArrayIndex i = before; i < entries.size(); ++i)
            signedCalls += entries[i]["service"].isString() ? 1 : 0;
        EXPECT_EQ(signedCalls, 2u);
    }
}

TEST_F(Cloud, ComputeAndCommandsSendWhatBoto3Sends)
{
    Control("/__control", R"({"reservations": [[["i-a", "running"], ["i-b", "stopped"]],
                                               [["i-c", "pending"], ["i-d", "stopping"]]], "ec2_page": 1})");
    EC2Handler compute(&m_users);
    SSMHandler commands(&m_users);
    EXPECT_TRUE(compute.DescribeInstances().empty());
    EXPECT_FALSE(compute.StartInstance("i-a"));
    EXPECT_FALSE(commands.SendPowerShellCommand("i-a", "dir", ""));
    EXPECT_EQ(Log().size(), 0u);
    compute.SetCredentials();
    commands.SetCredentials();

    const auto instances = compute.DescribeInstances();
    std::vector<std::string> got;
    for (const auto& instance : instances)
        got.push_back(instance.instanceID + "=" + instance.instanceState);
    EXPECT_EQ(got, (std::vector<std::string>{"i-a=running", "i-b=stopped", "i-c=pending", "i-d=stopping"}));
    EXPECT_TRUE(compute.StartInstance("i-c"));
    EXPECT_TRUE(compute.StopInstance("i-a"));
    EXPECT_TRUE(commands.SendPowerShellCommand("i-b", "Get-ChildItem; echo \"done\"", ""));
    EXPECT_TRUE(commands.SendPowerShellCommand("i-b", "dir", "C:\\Users\\class"));
    const Json::Value ours = Log();
    ASSERT_EQ(ours.size(), 6u);
    EXPECT_EQ(ours[1]["form"]["NextToken"].asString(), "1");

    Control("/__reset", "{}");
    Boto3("ec2 = client('ec2', 'us-east-2')\n"
          "ec2.describe_instances(Filters=[{'Name': 'tag:UserID', 'Values': ['u-42']}])\n"
          "ec2.describe_instances(Filters=[{'Name': 'tag:UserID', 'Values': ['u-42']}], NextToken='1')\n"
          "ec2.start_instances(InstanceIds=['i-c'])\n"
          "ec2.stop_instances(InstanceIds=['i-a'])\n"
          "ssm = client('ssm', 'us-east-2')\n"
          "ssm.send_command(InstanceIds=['i-b'], DocumentName='AWS-RunPowerShellScript',\n"
          "    Parameters={'commands': ['Get-ChildItem; echo \"done\"']})\n"
          "ssm.send_command(InstanceIds=['i-b'], DocumentName='AWS-RunPowerShellScript',\n"
          "    Parameters={'commands': ['dir'], 'workingDirectory': ['C:\\\\Users\\\\class']})\n");
    const Json::Value theirs = Log();
    ASSERT_EQ(theirs.size(), 6u);
    for (Json::ArrayIndex i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ours[i]["region"], theirs[i]["region"]) << i;
        EXPECT_EQ(ours[i]["form"], theirs[i]["form"]) << i;
        EXPECT_EQ(ours[i]["json"], theirs[i]["json"]) << i;
        EXPECT_EQ(ours[i]["target"], theirs[i]["target"]) << i;
    }
    EXPECT_EQ(ours[0]["form"]["Filter.1.Value.1"].asString(), "u-42");
}

namespace
{
// The signed requests the peer logged from the entry `from` on.
std::vector<Json::Value> SignedSince(const Json::Value& log, Json::ArrayIndex from)
{
    std::vector<Json::Value> entries;
    for (Json::ArrayIndex i = from; i < log.size(); ++i)
        if (log[i]["service"].isString())
            entries.push_back(log[i]);
    return entries;
}

// "YYYY-MM-DDTHH:MM:SS" in UTC, seconds from now.
std::string UtcIn(int seconds)
{
    const std::time_t at = std::time(nullptr) + seconds;
    std::tm broken{};
    gmtime_r(&at, &broken);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &broken);
    return text;
}
} // namespace

// A transfer the peer refuses for an expired key logs in again once with the
// stored user token and goes on with the new keys, which is no restart (no
// restart is allowed here); when that login is refused, the transfer fails.
TEST_F(Cloud, ATransferRefusedForAnExpiredKeyGoesOnWithRenewedKeys)
{
    const std::string renewed = "renewed/se+cret";
    const std::string file = WriteRandom("expiring.bin", 100);
    for (bool renews : {true, false})
        for (bool upload : {true, false})
        {
            SCOPED_TRACE(std::string(upload ? "upload" : "download") + (renews ? ", renewed" : ", refused"));
            Control("/__reset", "{}");
            WriteLoginState(true);
            ASSERT_EQ(m_users.LogIn({kEmail, kPassword, false}), 0);
            Boto3("client('s3', 'us-east-1').put_object(Bucket='orvane.user.data', Key='u1/held.bin',\n"
                  "    Body=b'12345')\n");
            WriteLoginState(renews, renewed);
            std::remove(s_loginLog.c_str());
            // Set before the handler hears of changes: it would upload the
            // settings.
            ConfigManager::SetIntVariableInMemory("s3MaxRetries", 0);
            S3Handler handler(&m_users);
            handler.SetCredentials();
            Json::Value behaviour(Json::objectValue);
            behaviour["expired"] = 1;
            for (const std::string& key : {std::string(kAccess), renewed, std::string(kSession)})
                behaviour["keys"].append(key);
            Control("/__control", JsonText(behaviour));
            const Json::ArrayIndex before = Log().size();
            Recorder finished;
            const std::string local = s_folder + "/held-down.bin";
            std::remove(local.c_str());
            if (upload)
                handler.AddUploadTask(file, "u1/expiring.bin", nullptr, &finished);
            else
                handler.AddDownloadTask("held.bin", local, nullptr, &finished);
            ASSERT_TRUE(Drain(handler));
            EXPECT_EQ(TokenLogins(), 1);
            EXPECT_EQ(finished.performed.load(), renews ? 1 : 0);
            EXPECT_EQ(finished.cancelled.load(), renews ? 0 : 1);
            const std::vector<Json::Value> sent = SignedSince(Log(), before);
            ASSERT_EQ(sent.size(), renews ? 2u : 1u);
            for (const Json::Value& entry : sent)
                EXPECT_EQ(entry["method"].asString(), upload ? "PUT" : "GET");
            if (renews && !upload)
                EXPECT_EQ(OrvTest::ReadFile(local), "12345");
            ConfigManager::SetIntVariableInMemory("s3MaxRetries", 3);
        }
}

// Keys that expire within minutes are renewed before the next transfer
// starts: it goes up at once with the new keys (the peer takes no others).
TEST_F(Cloud, KeysAreRenewedShortlyBeforeTheyExpire)
{
    const std::string renewed = "renewed/ahead";
    WriteLoginState(true, renewed, UtcIn(S3Handler::kRenewAheadSeconds / 2));
    ASSERT_EQ(m_users.LogIn({kEmail, kPassword, false}), 0);
    std::remove(s_loginLog.c_str());
    ConfigManager::SetIntVariableInMemory("s3MaxRetries", 0);
    S3Handler handler(&m_users);
    handler.SetCredentials();
    Json::Value behaviour(Json::objectValue);
    for (const std::string& key : {std::string(kAccess), renewed, std::string(kSession)})
        behaviour["keys"].append(key);
    Control("/__control", JsonText(behaviour));
    Recorder finished;
    handler.AddUploadTask(WriteRandom("ahead.bin", 10), "u1/ahead.bin", nullptr, &finished);
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(TokenLogins(), 1);
    EXPECT_EQ(finished.performed.load(), 1);
    EXPECT_EQ(Count("PUT", "ahead.bin"), 1);
    // Renewed keys far from their end are not renewed again.
    handler.AddUploadTask(WriteRandom("later.bin", 10), "u1/later.bin", nullptr, &finished);
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(TokenLogins(), 1);
    EXPECT_EQ(finished.performed.load(), 2);
    ConfigManager::SetIntVariableInMemory("s3MaxRetries", 3);
}

// At log-out the account's queued transfers wait for it: the next user's
// login starts none of them (neither under that user's keys nor prefix) and
// drops none; they go once the account signs in again.
TEST_F(Cloud, ASignedOutAccountsTransfersWaitForIt)
{
    Boto3("client('s3', 'us-east-1').put_object(Bucket='orvane.user.data', Key='u1/mine.bin', Body=b'only u1')\n");
    S3Handler handler(&m_users);
    handler.SetCredentials();
    ASSERT_EQ(handler.GetAccountID(), "u1");
    Recorder upStarted, upFinished, downFinished;
    handler.AddUploadTask(WriteRandom("up.bin", 10), "u1/up.bin", &upStarted, &upFinished);
    const std::string local = s_folder + "/mine-down.bin";
    std::remove(local.c_str());
    handler.AddDownloadTask("mine.bin", local, nullptr, &downFinished);
    {
        OrvTest::LogCapture log;
        m_users.LogOut();
        handler.ClearCredentials();
        EXPECT_NE(log.Text().find("2 cloud transfers of the account signed out wait for its next login"),
                  std::string::npos)
            << log.Text();
    }
    handler.Update();

    WriteLoginState(true, "", "2099-01-01T00:00:00", "u2");
    ASSERT_EQ(m_users.LogIn({kEmail, kPassword, false}), 0);
    handler.SetCredentials();
    ASSERT_EQ(handler.GetAccountID(), "u2");
    const Json::ArrayIndex before = Log().size();
    Recorder theirs;
    handler.AddUploadTask(WriteRandom("theirs.bin", 10), "u2/theirs.bin", nullptr, &theirs);
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(theirs.performed.load(), 1);
    for (const Json::Value& entry : SignedSince(Log(), before))
        EXPECT_EQ(entry["path"].asString(), "orvane.user.data/u2/theirs.bin");
    for (const Recorder* r : {&upStarted, &upFinished, &downFinished})
        EXPECT_EQ(r->performed.load() + r->cancelled.load(), 0);
    EXPECT_FALSE(boost::filesystem::exists(local));

    WriteLoginState(true);
    ASSERT_EQ(m_users.LogIn({kEmail, kPassword, false}), 0);
    handler.SetCredentials();
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(upStarted.performed.load(), 1);
    EXPECT_EQ(upFinished.performed.load(), 1);
    EXPECT_EQ(downFinished.performed.load(), 1);
    EXPECT_EQ(OrvTest::ReadFile(local), "only u1");
    EXPECT_EQ(Count("PUT", "orvane.user.data/u1/up.bin"), 1);
}
