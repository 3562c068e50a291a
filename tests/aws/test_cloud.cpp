// Cloud storage, compute and commands against Flask services on 127.0.0.1
// (cloudservers.py) that check every signature with botocore, with
// credentials from the login back end (loginservers.py). boto3 reads the
// same storage and makes the same calls for comparison; sha256sum checks the
// downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

    // The login back end's user; a false `renews` refuses the token login.
    static void WriteLoginState(bool renews)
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
            reply[std::string("aws_key_expiration") + suffix] = "2099-01-01T00:00:00";
        }
        reply["aws_role_id"] = "role:abc:u-42";
        reply["aws_role_id_dydb_s3"] = "x:y:u1";
        Json::Value state(Json::objectValue);
        Json::Value& user = state["users"][kEmail];
        user["password"] = kPassword;
        user["token"] = renews ? kUserToken : "another";
        user["reply"] = reply;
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
    static std::string Boto3(const std::string& body)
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
            script, {"http://127.0.0.1:" + std::to_string(s_cloudPort), kAccess, kSecret, kSession});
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
} // namespace

TEST_F(Cloud, FilesGoUpComeDownAreListedAndDeleted)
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
    EXPECT_EQ(Count("POST", "up/f41943040.bin"), 2); // one multipart upload: started, completed
    EXPECT_EQ(Count("POST", "up/f5242880.bin"), 0);  // one buffer: a single PUT
    EXPECT_EQ(Control("/__uploads", "", false), "[]");

    const std::string listed = Boto3("s3 = client('s3', 'us-east-1')\n"
                                     "for page in s3.get_paginator('list_objects_v2').paginate(\n"
                                     "        Bucket='orvane.user.data', Prefix='u1/'):\n"
                                     "    for item in page.get('Contents', []):\n"
                                     "        print(item['Key'], item['Size'])\n");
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
    }
    EXPECT_TRUE(handler.ListFiles().empty());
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

TEST_F(Cloud, ListingFollowsEveryPage)
{
    Control("/__control", R"({"seed": {"bucket": "orvane.user.data", "prefix": "u1/many/", "count": 1001},
                              "page_size": 1000})");
    Control("/__control", R"({"seed": {"bucket": "orvane.user.data", "prefix": "u2/", "count": 3}})");
    S3Handler handler(&m_users);
    handler.SetCredentials();
    const auto files = handler.ListFiles();
    ASSERT_EQ(files.size(), 1001u);
    EXPECT_EQ(files.begin()->first, "many/00000");
    EXPECT_EQ(files.rbegin()->first, "many/01000");
    EXPECT_EQ(files.rbegin()->second, 1000u % 7);
    EXPECT_EQ(Count("GET", "orvane.user.data"), 2);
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

TEST_F(Cloud, ConfigurationChangesQueueOneCopy)
{
    S3Handler handler(&m_users);
    handler.SetCredentials();
    handler.AddUploadTask(WriteRandom("during.bin", 12 * kMiB), "u1/during.bin");
    handler.Update();
    for (int i = 0; i < 10; ++i)
        ConfigManager::SetStringVariable("avatarName", "teacher-" + std::to_string(i));
    ASSERT_TRUE(Drain(handler));
    EXPECT_EQ(Count("PUT", "u1/config.xml"), 1);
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
    EXPECT_EQ(Count("PUT", "u1/config.xml"), 1);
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
