// Usage reports and update checks against python's http.server on
// 127.0.0.1; the usage log is read and written by an independent python
// program (usagelog.py).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <json/writer.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/usage/usagereporter.h"
#include "engine/usage/usageservice.h"
#include "engine/usage/versionchecker.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "orvbuildsettings.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "taskmanager/taskmanager.h"

using OrvTest::LogCapture;

namespace
{
const char* const kReport = "/serverApp/reportUsage/";
const char* const kLatest = "/serverApp/latestVersion/";
const char* const kInstaller = "/serverApp/getInstallerName/";

template <typename Condition>
bool WaitFor(Condition condition, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Usage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(3, HttpTest::QuietSettings());
    }

    void SetUp() override
    {
        m_programData = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_programData.c_str(), 1);
        HttpTest::Servers::Options options;
        options.repliesFile = OrvTest::MakeScratchDir("replies") + "/replies.json";
        m_repliesFile = options.repliesFile;
        WriteReplies();
        m_servers.reset(new HttpTest::Servers(options));
        ASSERT_TRUE(m_servers->Running());
        ConfigManager::SetStringVariable("usageServiceAddress", "");
        ConfigManager::SetIntVariable("OrvaneUpdate0", 0);
    }

    void TearDown() override
    {
        HttpTest::WaitFinished(*WebUtils::Service::GetInstance());
        TaskManager::GetInstance()->Wait();
    }

    void UseService() { ConfigManager::SetStringVariable("usageServiceAddress", m_servers->Url("/")); }

    void Reply(const std::string& path, int code, const std::string& body, int delayMs = 0)
    {
        Json::Value& reply = m_replies[path];
        reply["code"] = code;
        reply["body"] = body;
        reply["delay_ms"] = delayMs;
        WriteReplies();
    }

    void WriteReplies() { OrvTest::WriteFile(m_repliesFile, Json::writeString(Json::StreamWriterBuilder(), m_replies)); }

    std::string LogPath() const { return m_programData + "/metrics.json"; }
    bool LogExists() const { return QX::FileSystem::IsFile(LogPath(), QX::Location::WorkingDir); }

    OrvTest::ProcessResult LogTool(const std::string& command, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {std::string(ORV_TEST_SOURCE_DIR) + "/usagelog.py", command, LogPath(), ORV_USAGE_LOG_KEY,
                                         std::to_string(QX::KeystreamScrambler::kFirstKeySeed),
                                         std::to_string(QX::KeystreamScrambler::kSecondKeySeed)};
        args.insert(args.end(), more.begin(), more.end());
        std::string line = OrvTest::ShellQuote(ORV_PYTHON);
        for (const std::string& arg : args)
            line += " " + OrvTest::ShellQuote(arg);
        return OrvTest::RunCommand(line);
    }

    // The log as python reads it; null when it cannot.
    Json::Value ReadLog()
    {
        const OrvTest::ProcessResult result = LogTool("read");
        EXPECT_EQ(result.exitCode, 0);
        return result.output == "unreadable\n" ? Json::Value() : HttpTest::ParseJson(result.output);
    }

    void WriteOldLog(int sessions) { ASSERT_EQ(LogTool("old", {std::to_string(sessions)}).exitCode, 0); }

    std::vector<Json::Value> RequestsTo(const std::string& path) const
    {
        std::vector<Json::Value> found;
        for (const Json::Value& record : m_servers->Requests())
            if (record["path"].asString() == path)
                found.push_back(record);
        return found;
    }

    static void SettleTasks() { TaskManager::GetInstance()->Wait(); }

    std::string m_programData;
    std::string m_repliesFile;
    Json::Value m_replies = Json::Value(Json::objectValue);
    std::unique_ptr<HttpTest::Servers> m_servers;
};

// Holds every worker of the task pool until released.
class PoolBlocker
{
public:
    PoolBlocker()
    {
        TaskManager* pool = TaskManager::GetInstance();
        const size_t workers = pool->GetThreadIds().size();
        for (size_t i = 0; i < workers; ++i)
        {
            pool->AddTask(new TaskManager::Task([this](std::function<void()>&) {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            }));
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held == workers; });
    }
    ~PoolBlocker() { Release(); }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_held = 0;
    bool m_released = false;
};
} // namespace

TEST_F(Usage, SessionsAreLoggedAndReportedAtTheNextStart)
{
    LogCapture capture;
    // A run without a service address: the session is logged, nothing sent.
    {
        UsageReporter reporter("5124", "ID-A");
        reporter.LogEvent("open");
        reporter.LogEvent("open");
        reporter.LogEvent("close");
        reporter.UpdateLogTime("tool", 2.5f);
        reporter.UpdateLogTime("tool", 0.25f);
        reporter.Update(31.0f);
    }
    SettleTasks();
    const Json::Value first = ReadLog();
    ASSERT_EQ(first["sessions"].size(), 1u) << first;
    const Json::Value& session = first["sessions"][0];
    EXPECT_EQ(session["license"].asString(), "ID-A");
    EXPECT_EQ(session["build"].asInt(), 5124);
    EXPECT_EQ(session["events"]["open"].asInt(), 2);
    EXPECT_EQ(session["events"]["close"].asInt(), 1);
    EXPECT_DOUBLE_EQ(session["logtimes"]["tool"].asDouble(), 2.75);
    EXPECT_DOUBLE_EQ(session["runtime"].asDouble(), 31.0);
    EXPECT_TRUE(std::regex_match(session["timestamp"].asString(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")))
        << session["timestamp"];
    struct stat info;
    ASSERT_EQ(stat(LogPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(m_servers->Requests().empty()) << "nothing connects without an address";

    // The next start with a service: the earlier session goes out; the
    // acknowledgement (late, after the first save) deletes the log.
    UseService();
    Reply(kReport, 200, "{}", 500);
    UsageReporter reporter("5125", "ID-B");
    SettleTasks();
    ASSERT_TRUE(WaitFor([&] { return !RequestsTo(kReport).empty(); }));
    const Json::Value request = RequestsTo(kReport)[0];
    EXPECT_EQ(request["method"].asString(), "POST");
    const OrvTest::ProcessResult body = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/usagelog.py") + " body " +
        request["body_hex"].asString());
    EXPECT_EQ(body.output, "build,events,license,logtimes,runtime,timestamp\n");
    EXPECT_NE(OrvTest::FromHex(request["body_hex"].asString()).find("\"ID-A\""), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return !LogExists(); })) << "acknowledged: deleted";

    // The next save holds the current session only.
    reporter.Update(30.5f);
    SettleTasks();
    const Json::Value after = ReadLog();
    ASSERT_EQ(after["sessions"].size(), 1u) << after;
    EXPECT_EQ(after["sessions"][0]["license"].asString(), "ID-B");
    EXPECT_EQ(capture.Text().find("ID-"), std::string::npos) << "identifiers stay out of the log";
}

TEST_F(Usage, AReportNotAcknowledgedKeepsTheSessions)
{
    for (const bool reachable : {true, false})
    {
        SCOPED_TRACE(reachable ? "status 500" : "no server");
        WriteOldLog(2);
        UseService();
        Reply(kReport, 500, "{}");
        const size_t before = RequestsTo(kReport).size();
        if (!reachable)
            m_servers->Kill();
        {
            UsageReporter reporter("7", "");
            ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        }
        SettleTasks();
        const Json::Value log = ReadLog();
        ASSERT_EQ(log["sessions"].size(), 3u) << log;
        EXPECT_EQ(log["sessions"][0]["license"].asString(), "old-0");
        EXPECT_EQ(log["sessions"][1]["license"].asString(), "old-1");
        EXPECT_EQ(log["sessions"][2]["build"].asInt(), 7);
        EXPECT_EQ(RequestsTo(kReport).size(), before + (reachable ? 1 : 0));
    }
}

// The acknowledgement arrives while the first save still waits for the task
// pool: that save must not bring the reported sessions back.
TEST_F(Usage, AnAcknowledgementBeforeAQueuedSaveLeavesNoReportedSession)
{
    WriteOldLog(3);
    UseService();
    Reply(kReport, 200, "{}");
    {
        PoolBlocker blocker;
        UsageReporter reporter("9", "ID-C");
        ASSERT_TRUE(WaitFor([&] { return !LogExists(); }));
        blocker.Release();
        SettleTasks();
    }
    const Json::Value log = ReadLog();
    ASSERT_EQ(log["sessions"].size(), 1u) << log;
    EXPECT_EQ(log["sessions"][0]["license"].asString(), "ID-C");
}

TEST_F(Usage, SavesEveryThirtySecondsOfRunning)
{
    UsageReporter reporter("local", "");
    SettleTasks();
    EXPECT_EQ(ReadLog()["sessions"][0]["build"].asInt(), -1);
    EXPECT_DOUBLE_EQ(ReadLog()["sessions"][0]["runtime"].asDouble(), 0.0);
    reporter.Update(29.9f);
    SettleTasks();
    EXPECT_DOUBLE_EQ(ReadLog()["sessions"][0]["runtime"].asDouble(), 0.0) << "not yet";
    reporter.Update(0.2f);
    SettleTasks();
    EXPECT_NEAR(ReadLog()["sessions"][0]["runtime"].asDouble(), 30.1, 1e-4);
    // The counter started again: 0.1 s later nothing is saved.
    reporter.Update(0.1f);
    SettleTasks();
    EXPECT_NEAR(ReadLog()["sessions"][0]["runtime"].asDouble(), 30.1, 1e-4);
    EXPECT_EQ(ReadLog()["sessions"].size(), 1u) << "the session appears once however often it is saved";
}

TEST_F(Usage, AnUnreadableLogIsReplacedAndTheLogKeepsTheNewestSessions)
{
    ASSERT_EQ(LogTool("write", {"{\"sessions\": [ not json"}).exitCode, 0);
    {
        LogCapture capture;
        UsageReporter reporter("11", "");
        SettleTasks();
        const std::string text = capture.Text();
        const size_t failed = text.find("W: Failed to parse log file: ");
        const size_t lost = text.find("W: Any existing log data has been lost\nFile:");
        EXPECT_NE(failed, std::string::npos) << text;
        EXPECT_NE(lost, std::string::npos) << text;
        EXPECT_LT(failed, lost);
    }
    const Json::Value replaced = ReadLog();
    ASSERT_EQ(replaced["sessions"].size(), 1u) << replaced;
    EXPECT_EQ(replaced["sessions"][0]["build"].asInt(), 11);
    struct stat info;
    ASSERT_EQ(stat(LogPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the unreadable file was 0644";

    // 150 old sessions: the newest 99 stay, with the current one.
    WriteOldLog(150);
    {
        UsageReporter reporter("12", "");
        SettleTasks();
    }
    const Json::Value log = ReadLog();
    ASSERT_EQ(log["sessions"].size(), 100u);
    EXPECT_EQ(log["sessions"][0]["license"].asString(), "old-51");
    EXPECT_EQ(log["sessions"][98]["license"].asString(), "old-149");
    EXPECT_EQ(log["sessions"][99]["build"].asInt(), 12);
}

TEST_F(Usage, VersionAnswers)
{
    UseService();
    // Answers beyond what a version or a file name needs are refused unread.
    const std::string padding = ", \"pad\": \"" + std::string(70000, 'p') + "\"}";
    const struct
    {
        std::string version;
        std::string installer;
        int state;
        const char* name;
    } cases[] = {
        {"{}", "{}", VersionChecker::NO_VERSION, ""},
        {"not json", "{}", VersionChecker::NO_VERSION, ""},
        {"{\"version\": \"5124\"}", "{}", VersionChecker::UP_TO_DATE, ""},
        {"{\"version\": 4000}", "{}", VersionChecker::UP_TO_DATE, ""},
        {"{\"version\": \"5125\"}", "{}", VersionChecker::NO_ANSWER, ""},
        {"{\"version\": \"5125 beta\"}", "{\"fileName\": \"Orvane-5124.run\"}", VersionChecker::UPDATE_AVAILABLE,
         "Orvane-5124.run"},
        {"{\"version\": 6000}", "{\"fileName\": \"../x\"}", VersionChecker::NO_ANSWER, ""},
        {"{\"version\": 6000}", "{\"fileName\": \"/tmp/x.run\"}", VersionChecker::NO_ANSWER, ""},
        {"{\"version\": 6000}", "{\"fileName\": 12}", VersionChecker::NO_ANSWER, ""},
        {"{\"version\": \"99999999999\"}", "{}", VersionChecker::NO_VERSION, ""},
        {"{\"version\": 99999999999}", "{}", VersionChecker::NO_VERSION, ""},
        {"{\"version\": [1]}", "{}", VersionChecker::NO_VERSION, ""},
        {"{\"version\": 6000" + padding, "{\"fileName\": \"Orvane-6000.run\"}", VersionChecker::NO_VERSION, ""},
        {"{\"version\": 6000}", "{\"fileName\": \"Orvane-6000.run\"" + padding, VersionChecker::NO_ANSWER, ""},
    };
    LogCapture capture;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version.substr(0, 40) + " / " + c.installer.substr(0, 40));
        Reply(kLatest, 200, c.version);
        Reply(kInstaller, 200, c.installer);
        const size_t before = m_servers->Requests().size();
        VersionChecker checker("5124", "SECRET-ID 7&x");
        EXPECT_EQ(checker.GetBuildNumber(), 5124);
        EXPECT_FALSE(checker.IsLocalBuild());
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        EXPECT_EQ(checker.IsUpdateAvailable(), c.state);
        EXPECT_EQ(checker.GetUpdateInstallerName(), c.name);

        const std::vector<Json::Value> requests = m_servers->Requests();
        ASSERT_GT(requests.size(), before);
        const Json::Value& ask = requests[before];
        EXPECT_EQ(ask["method"].asString(), "GET");
        EXPECT_EQ(ask["path"].asString(), kLatest);
        ASSERT_EQ(ask["pairs"].size(), 2u);
        EXPECT_EQ(ask["pairs"][0][0].asString(), "license");
        EXPECT_EQ(ask["pairs"][0][1].asString(), "SECRET-ID 7&x");
        EXPECT_EQ(ask["pairs"][1][1].asString(), "5124");
        const bool newer = c.state == VersionChecker::UPDATE_AVAILABLE || c.state == VersionChecker::NO_ANSWER;
        ASSERT_EQ(requests.size(), before + (newer ? 2 : 1));
        if (newer)
        {
            EXPECT_EQ(requests[before + 1]["path"].asString(), kInstaller);
            EXPECT_EQ(requests[before + 1]["query"].asString(), "");
        }
    }
    const std::string text = capture.Text();
    EXPECT_EQ(text.find("SECRET-ID"), std::string::npos) << "the identifier stays out of the log";
    EXPECT_NE(text.find("W: The update service named an installer that is not a plain file name; it is ignored"),
              std::string::npos);
    EXPECT_EQ(text.find("../x"), std::string::npos);
}

TEST_F(Usage, ALocalBuildAsksWithTheLargestVersion)
{
    UseService();
    Reply(kLatest, 200, "{\"version\": \"2147483647\"}");
    VersionChecker checker("local", "");
    EXPECT_TRUE(checker.IsLocalBuild());
    EXPECT_EQ(checker.GetBuildNumber(), INT_MAX);
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    EXPECT_EQ(checker.IsUpdateAvailable(), VersionChecker::UP_TO_DATE);
    const std::vector<Json::Value> requests = RequestsTo(kLatest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["pairs"][1][1].asString(), "2147483647");
}

TEST_F(Usage, NothingIsSentWithoutAUsableAddress)
{
    WriteOldLog(1);
    Reply(kLatest, 200, "{\"version\": \"9999\"}");
    Reply(kInstaller, 200, "{\"fileName\": \"a.run\"}");
    // The default, then an address of another scheme.
    for (const std::string& address : {std::string(), std::string("ftp://192.0.2.1:1/")})
    {
        ConfigManager::SetStringVariable("usageServiceAddress", address);
        LogCapture capture;
        VersionChecker checker("1", "ID");
        UsageReporter reporter("1", "ID");
        EXPECT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        EXPECT_EQ(checker.IsUpdateAvailable(), VersionChecker::NO_ANSWER);
        EXPECT_EQ(capture.Text().find("192.0.2.1"), std::string::npos);
        if (!address.empty())
        {
            EXPECT_NE(capture.Text().find("W: The usage service address (\"usageServiceAddress\") is not used: it is "
                                          "neither an https:// nor an http:// address"),
                      std::string::npos)
                << capture.Text();
        }
        SettleTasks();
    }
    EXPECT_TRUE(m_servers->Requests().empty());
    EXPECT_EQ(ReadLog()["sessions"].size(), 3u) << "kept";
}

TEST(UsageService, AddressesItUses)
{
    // Plain http goes where the user set it; a password, token or key only
    // to this machine.
    const struct
    {
        const char* address;
        bool usable;
        bool carriesSecrets;
    } cases[] = {
        {"https://usage.example.org", true, true},
        {"https://usage.example.org:8443/base/", true, true},
        {"HTTPS://[2001:db8::1]:443", true, true},
        {"http://127.0.0.1:8080", true, true},
        {"http://127.1.2.3", true, true},
        {"http://localhost:1/", true, true},
        {"http://[::1]:9/", true, true},
        {"http://usage.example.org", true, false},
        {"HTTP://Usage.Example.org:8080/base/", true, false},
        {"http://127.0.0.1.example.org/", true, false},
        {"http://128.0.0.1/", true, false},
        {"http://127.0.0.256/", true, false},
        {"http://[2001:db8::1]:80/", true, false},
        {"https://user:pass@usage.example.org", false, false},
        {"http://example.org@127.0.0.1/", false, false},
        {"https://usage.example.org/?q=1", false, false},
        {"https://usage.example.org/a b", false, false},
        {"https://usage.example.org/\n", false, false},
        {"ftp://usage.example.org", false, false},
        {"https://", false, false},
        {"https://host:port/", false, false},
        {"usage.example.org", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(UsageService::CheckAddress(c.address).empty(), c.usable) << c.address;
        EXPECT_EQ(UsageService::CheckSecretAddress(c.address).empty(), c.carriesSecrets) << c.address;
    }
}

namespace
{
// Answers every box with a fixed result and a fixed tick.
class AnsweringDialogs : public Platform::IDialogProvider
{
public:
    AnsweringDialogs(int answer, bool tick) : m_answer(answer), m_tick(tick) {}
    int ShowMessageBox(const Platform::MessageBoxRequest&) override { return Platform::DIALOG_FAILED; }
    int ShowMessageBoxWithCheck(const Platform::MessageBoxRequest& request, bool& doNotAskAgain) override
    {
        requests.push_back(request);
        doNotAskAgain = m_tick;
        return m_answer;
    }
    std::vector<Platform::MessageBoxRequest> requests;

private:
    int m_answer;
    bool m_tick;
};
} // namespace

TEST_F(Usage, TheUpdateQuestionAndItsDoNotAskAgainBox)
{
    VersionChecker checker("5", "");
    // Without a user interface nobody says yes, and nothing is kept.
    EXPECT_NE(checker.AskShouldUpdate(), Platform::DIALOG_YES);
    EXPECT_EQ(ConfigManager::GetIntVariable("OrvaneUpdate0"), 0);

    auto no = std::make_shared<AnsweringDialogs>(Platform::DIALOG_NO, false);
    Platform::SetDialogProvider(no);
    EXPECT_EQ(checker.AskShouldUpdate(), Platform::DIALOG_NO);
    ASSERT_EQ(no->requests.size(), 1u);
    const Platform::MessageBoxRequest& box = no->requests[0];
    EXPECT_EQ(box.text, "A new version of Orvane is available. Would you like to install it now?");
    EXPECT_EQ(box.caption, "Update Available");
    EXPECT_EQ(box.buttons, Platform::DialogButtons::YesNo);
    EXPECT_EQ(box.icon, Platform::DialogIcon::Information);
    EXPECT_TRUE(box.offerDoNotAskAgain);
    EXPECT_EQ(ConfigManager::GetIntVariable("OrvaneUpdate0"), 0);

    // Whichever answer comes with the box ticked is kept and given from then
    // on without a box, by this checker and a later one.
    for (const int answer : {Platform::DIALOG_YES, Platform::DIALOG_NO})
    {
        SCOPED_TRACE(answer);
        ConfigManager::SetIntVariable("OrvaneUpdate0", 0);
        auto ticked = std::make_shared<AnsweringDialogs>(answer, true);
        Platform::SetDialogProvider(ticked);
        EXPECT_EQ(checker.AskShouldUpdate(), answer);
        EXPECT_EQ(ConfigManager::GetIntVariable("OrvaneUpdate0"), answer);
        EXPECT_EQ(checker.AskShouldUpdate(), answer);
        EXPECT_EQ(VersionChecker("6", "").AskShouldUpdate(), answer);
        EXPECT_EQ(ticked->requests.size(), 1u);
    }
    Platform::SetDialogProvider(nullptr);
}
