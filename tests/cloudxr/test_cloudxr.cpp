// The concierge client against a Flask dashboard and concierge on 127.0.0.1
// (dashboardservice.py): enrolment, joining, the reports' bodies (against
// python's json) and the dashboard's commands, run as the engine's IPC
// commands on a data-only Core.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "cloudxr/cloudxrconcierge.h"
#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "platform/machineid/machineidentity.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

using OrvTest::LogCapture;

namespace
{
std::string JsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// What python's json makes of a body: compact, keys sorted, one line feed.
std::string Canonical(const std::string& body)
{
    return OrvTest::RunPython("import json, sys\n"
                              "print(json.dumps(json.loads(sys.argv[1]), sort_keys=True, separators=(',', ':')))\n",
                              {body})
        .output;
}

// The messages that report a dashboard command's replies, in order.
std::vector<std::string> Executed(const LogCapture& log)
{
    std::vector<std::string> replies;
    const std::string prefix = "Dashboard command executed: ";
    for (std::string piece : log.Pieces())
    {
        while (!piece.empty() && piece.back() == '\n')
            piece.pop_back();
        if (piece.rfind(prefix, 0) == 0)
            replies.push_back(piece.substr(prefix.size()));
    }
    return replies;
}

class Concierge : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        // Four workers: the pull's and three that the slow requests hold.
        WebUtils::Service::GetInstance()->Init(4, HttpTest::QuietSettings());
    }
    void SetUp() override
    {
        const std::string data = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", data.c_str(), 1);
        m_control = OrvTest::MakeScratchDir("control") + "/control.json";
        Control("{}");
        m_server.reset(new OrvTest::ScriptServer(std::string(ORV_TEST_SOURCE_DIR) + "/dashboardservice.py",
                                                 {m_control}));
        ASSERT_TRUE(m_server->Running());
        ConfigManager::SetStringVariable(CloudXRConcierge::kDashboardAddressVariable, m_server->Url(""));
        ConfigManager::SetStringVariable(CloudXRConcierge::kConciergeAddressVariable, m_server->Url("/"));
        ConfigManager::SetStringVariable("slideServiceAddress", m_server->Url(""));
        m_core.reset(new Core());
        m_concierge.reset(new CloudXRConcierge(m_core.get()));
    }
    void TearDown() override
    {
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        m_concierge.reset();
        m_core.reset();
        m_server.reset();
    }
    void Control(const Json::Value& value) { OrvTest::WriteFile(m_control, JsonText(value)); }
    void Control(const char* json) { OrvTest::WriteFile(m_control, json); }

    std::vector<Json::Value> RequestsTo(const std::string& path) const
    {
        std::vector<Json::Value> found;
        for (const Json::Value& r : m_server->Requests())
            if (r["path"].asString() == path)
                found.push_back(r);
        return found;
    }
    // Pumps the main thread's work until done holds; false after 15 s.
    static bool MainThreadUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            TaskManager::GetInstance()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void Join()
    {
        Control(R"({"join": "{\"success\": true}"})");
        ASSERT_TRUE(m_concierge->JoinClass("class-7"));
    }

    std::string m_control;
    std::unique_ptr<OrvTest::ScriptServer> m_server;
    std::unique_ptr<Core> m_core;
    std::unique_ptr<CloudXRConcierge> m_concierge;
};
} // namespace

// Only a reply whose "success" is the boolean true joins; every other
// answer leaves the machine out of any class.
TEST_F(Concierge, JoinsOnlyOnATrueSuccess)
{
    const struct
    {
        const char* reply;
        int status;
        bool joined;
    } rows[] = {
        {R"({"success": true})", 200, true},     {R"({"success": false})", 200, false},
        {R"({"success": "true"})", 200, false},  {R"({"success": 1})", 200, false},
        {R"({})", 200, false},                   {R"([true])", 200, false},
        {"not json", 200, false},                {R"({"success": true})", 500, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.reply);
        Json::Value control(Json::objectValue);
        control["join"] = row.reply;
        control["joinStatus"] = row.status;
        Control(control);
        EXPECT_EQ(m_concierge->JoinClass("Bio, 2:A"), row.joined);
        EXPECT_EQ(m_concierge->GetHasJoinedClass(), row.joined);
        EXPECT_EQ(m_concierge->GetHardwareClassCode(), row.joined ? "Bio, 2:A" : "");
    }
    const std::vector<Json::Value> joins = RequestsTo("/updateHardClassItem/");
    ASSERT_EQ(joins.size(), 8u);
    const std::string body = joins[0]["body"].asString();
    EXPECT_EQ(body, Canonical(body));
    Json::Value expected(Json::objectValue);
    expected["address"] = m_concierge->GetMacAddress();
    expected["classID"] = "Bio, 2:A";
    expected["name"] = m_concierge->GetMachineName();
    expected["region"] = "us-east-2";
    EXPECT_EQ(body, Canonical(JsonText(expected)));
    EXPECT_EQ(joins[0]["headers"]["content-type"].asString(), "application/json");
    EXPECT_EQ(joins[0]["headers"]["orv-client-secret"].asString(), "758");
}

// Enrolled classes keep every character of their names; a reply that is no
// list, or empty, gives none and does not hang.
TEST_F(Concierge, EnrolledClasses)
{
    const struct
    {
        const char* reply;
        std::vector<std::string> classes;
    } rows[] = {
        {R"([{"ClassID": "c1", "ClassName": "Bio, 2:A"}, {"ClassID": "c2", "ClassName": "Chem \"x\""}])",
         {"c1:Bio, 2:A", "c2:Chem \"x\""}},
        {R"([{"ClassID": "c3"}, {"ClassName": "Follows c3"}, 5, "ClassID"])", {"c3:Follows c3"}},
        {"", {}},
        {"[]", {}},
        {R"({"ClassID": "c1", "ClassName": "Bio"})", {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.reply);
        Json::Value control(Json::objectValue);
        control["enrollment"] = row.reply;
        Control(control);
        EXPECT_EQ(m_concierge->GetEnrolledClasses(), row.classes);
    }
    const std::vector<Json::Value> asked = RequestsTo("/getHardEnrollment/");
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0]["args"]["region"].asString(), "us-east-2");
    EXPECT_EQ(asked[0]["args"]["address"].asString(), m_concierge->GetMacAddress());
    EXPECT_EQ(asked[0]["args"]["name"].asString(), m_concierge->GetMachineName());
}

// The reports' bodies are python's compact, sorted form of what the table
// says; an unknown presentation status sends "", an unknown server status
// "Stale".
TEST_F(Concierge, ReportBodiesAndAddresses)
{
    Join();
    m_concierge->SetHardwareClassUser("u-1", "Ann Lee");
    const struct
    {
        const char* identifier;
        const char* classCode;
        int status;
        int state;
        const char* statusText;
        const char* stateText;
    } rows[] = {
        {"acct-9", "admin-3", 1, 1, "Playing", "Connected"},
        {"", "", 9, 0, "", "Ready"},
        {"", "other", 2, 7, "Paused", "Ready"},
    };
    for (const auto& row : rows)
    {
        m_concierge->ReportPresentationStatus(row.identifier, row.classCode, row.status, "Cells", 12.5f, 300.0f,
                                              "scan", row.state);
        EXPECT_EQ(m_concierge->GetLastPresentationStatus(), row.status);
        // The workers serve in parallel: one report at a time keeps the order.
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    }
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    const std::vector<Json::Value> reports = RequestsTo("/cacheNarrationStatus/");
    ASSERT_EQ(reports.size(), 3u);
    for (size_t i = 0; i < reports.size(); ++i)
    {
        Json::Value expected(Json::objectValue);
        expected["identifier"] = *rows[i].identifier ? rows[i].identifier : m_concierge->GetMacAddress();
        expected["narrationStatus"] = rows[i].statusText;
        expected["narrationName"] = "Cells";
        expected["narrationPlaybackPosition"] = 12.5;
        expected["narrationDuration"] = 300.0;
        expected["projectOpen"] = "scan";
        expected["orvStatus"] = rows[i].stateText;
        expected["userID"] = "u-1";
        expected["userName"] = "Ann Lee";
        expected["classCode"] = *rows[i].classCode ? rows[i].classCode : "class-7";
        expected["fingerprint"] = m_concierge->GetFingerprint();
        expected["machineName"] = m_concierge->GetMachineName();
        const std::string body = reports[i]["body"].asString();
        EXPECT_EQ(body, Canonical(body)) << i;
        EXPECT_EQ(body, Canonical(JsonText(expected))) << i;
    }

    for (int status : {0, 1, 2, 7, -1})
        m_concierge->ReportServerStatus(status);
    m_concierge->ReportFingerprint();
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    for (const char* text : {"Launching", "Ready", "Active"})
        EXPECT_EQ(RequestsTo(std::string("/serverApp/acceptServerStatus/") + text + "/").size(), 1u) << text;
    EXPECT_EQ(RequestsTo("/serverApp/acceptServerStatus/Stale/").size(), 2u);
    EXPECT_EQ(RequestsTo("/serverApp/acceptMacAddress/" + m_concierge->GetFingerprint() + "/").size(), 1u);

    // No address, or one the check refuses: nothing is sent, and it is said.
    ConfigManager::SetStringVariable(CloudXRConcierge::kDashboardAddressVariable, "");
    ConfigManager::SetStringVariable(CloudXRConcierge::kConciergeAddressVariable, "ftp://203.0.113.9:1");
    LogCapture log;
    m_concierge->ReportPresentationStatus("", "", 1, "Cells", 1.0f, 2.0f, "", 0);
    m_concierge->ReportServerStatus(1);
    m_concierge->ReportFingerprint();
    m_concierge->PullCommands("acct-9");
    EXPECT_FALSE(m_concierge->JoinClass("class-8"));
    EXPECT_TRUE(m_concierge->GetEnrolledClasses().empty());
    EXPECT_TRUE(WebUtils::Service::GetInstance()->Finished());
    for (const char* variable : {"dashboardAddress", "conciergeAddress"})
        EXPECT_NE(log.Text().find(std::string("configuration variable \"") + variable + "\""), std::string::npos)
            << log.Text();
}

// Pulled commands run one after another as IPC commands that check their own
// arguments; only the table's words run, and a text holding "," and quotes
// stays one command.
TEST_F(Concierge, PulledCommands)
{
    LogCapture log;
    // Not joined and no identifier: nothing is asked.
    m_concierge->PullCommands();
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    EXPECT_TRUE(RequestsTo("/pullCommands/").empty());

    const struct
    {
        const char* name;
        Json::Value commands;
        std::vector<std::string> replies;
    } rows[] = {
        {"an empty list", Json::Value(Json::arrayValue), {}},
        {"a word alone", Json::Value("-t"), {"Invalid argument for shooting confetti."}},
        {"an unknown word, then one of the table", Json::Value("-x 3|-q|-t 2"), {"Shooting confetti."}},
        {"a message holding a separator", Json::Value("-w Hello\",\"-l Secret"), {"Message displayed."}},
        {"two commands", Json::Value("-w one|-t x"), {"Message displayed.", "Invalid argument for shooting confetti."}},
    };
    int pulls = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Json::Value list(Json::arrayValue);
        if (row.commands.isString())
        {
            std::string all = row.commands.asString();
            for (size_t start = 0;;)
            {
                const size_t bar = all.find('|', start);
                list.append(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos)
                    break;
                start = bar + 1;
            }
        }
        Json::Value control(Json::objectValue);
        control["commands"] = JsonText(list);
        Control(control);
        log.Clear();
        m_concierge->PullCommands("acct-9");
        ++pulls;
        ASSERT_TRUE(MainThreadUntil([&] { return Executed(log).size() >= row.replies.size(); }));
        // Nothing more comes.
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        MainThreadUntil([&] { return std::chrono::steady_clock::now() > settle; });
        EXPECT_EQ(Executed(log), row.replies);
    }
    const std::vector<Json::Value> asked = RequestsTo("/pullCommands/");
    ASSERT_EQ(asked.size(), static_cast<size_t>(pulls));
    EXPECT_EQ(asked[0]["args"]["identifier"].asString(), "acct-9");

    // Joined, an empty identifier asks for this machine's.
    Join();
    Control(R"({"commands": "[]"})");
    m_concierge->PullCommands();
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    EXPECT_EQ(RequestsTo("/pullCommands/").back()["args"]["identifier"].asString(), m_concierge->GetMacAddress());
}

// A dashboard line is held to the limits of the command socket: a message
// of a few lines, a number of a few digits; a longer one runs nothing and
// is logged as refused.
TEST_F(Concierge, LongDashboardCommandsAreRefused)
{
    Json::Value commands(Json::arrayValue);
    commands.append("-w " + std::string(2049, 'a'));
    commands.append("-t " + std::string(65, '7'));
    commands.append("-w " + std::string(2048, 'b'));
    commands.append("-t " + std::string(64, '0'));
    Json::Value control(Json::objectValue);
    control["commands"] = JsonText(commands);
    Control(control);
    LogCapture log;
    m_concierge->PullCommands("acct-9");
    ASSERT_TRUE(MainThreadUntil([&] { return Executed(log).size() >= 2; })) << log.Text();
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    EXPECT_EQ(Executed(log), std::vector<std::string>({"Message displayed.", "Shooting confetti."}));
    const std::string text = log.Text();
    for (const char* word : {"-w", "-t"})
        EXPECT_NE(text.find(std::string("Dashboard command ") + word + " refused: Message too long."), std::string::npos)
            << text;
}

// A TV slide needs the HTTP service itself: it runs while slow requests hold
// every other worker, since the pull's worker is free once it has handed the
// commands over.
TEST_F(Concierge, SlideCommandWhileTheWorkersAreBusy)
{
    Json::Value commands(Json::arrayValue);
    commands.append("-s admin7/300x200.png");
    Json::Value control(Json::objectValue);
    control["commands"] = JsonText(commands);
    control["slowMs"] = 4000;
    Control(control);
    LogCapture log;
    m_concierge->PullCommands("acct-9");
    std::atomic<int> slowDone{0};
    for (int i = 0; i < 3; ++i)
    {
        WebUtils::UrlRequest slow;
        slow.SetUrl(m_server->Url("/slow/"));
        slow.SetMethod(WebUtils::UrlRequest::GET);
        slow.SetFinishedCallback([&slowDone](WebUtils::UrlResponsePtr) { ++slowDone; });
        WebUtils::Service::GetInstance()->AddRequest(slow);
    }
    ASSERT_TRUE(MainThreadUntil([&] { return !Executed(log).empty(); })) << log.Text();
    EXPECT_EQ(slowDone.load(), 0);
    EXPECT_EQ(Executed(log), std::vector<std::string>({"Set TV slide."}));
    EXPECT_EQ(RequestsTo("/getSlide/").size(), 1u);
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    EXPECT_EQ(slowDone.load(), 3);
}

// The key is stored and handed back; clearing it is logged without it.
TEST_F(Concierge, KeyIsNeverLogged)
{
    LogCapture log;
    m_concierge->SetKey("");
    EXPECT_TRUE(log.Pieces().empty());
    m_concierge->SetKey("K3Y-s3cr3t");
    EXPECT_EQ(m_concierge->GetKey(), "K3Y-s3cr3t");
    m_concierge->SetKey("");
    EXPECT_EQ(m_concierge->GetKey(), "");
    EXPECT_NE(log.Text().find("reset key"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("K3Y-s3cr3t"), std::string::npos) << log.Text();
}

// The machine's identity: the first interface by name that is not the
// loopback one, upper case; the host name as python sees it; a fingerprint
// that python's hmac gives for the machine id, never the id itself.
TEST(MachineIdentity, AddressNameAndFingerprint)
{
    struct Interface
    {
        const char* name;
        const char* type;
        const char* address;
    };
    const struct
    {
        const char* what;
        std::vector<Interface> interfaces;
        const char* expected;
    } rows[] = {
        {"loopback first by name", {{"lo", "772", "00:00:00:00:00:00"}, {"eth0", "1", "aa:bb:0c:1d:e2:ff"}},
         "AA:BB:0C:1D:E2:FF"},
        {"first by name", {{"wlan0", "1", "11:22:33:44:55:66"}, {"enp3s0", "1", "de:ad:be:ef:00:01"}},
         "DE:AD:BE:EF:00:01"},
        {"no readable address", {{"lo", "772", "00:00:00:00:00:00"}, {"tun0", "65534", ""}, {"bad", "1", "zz:zz"}},
         ""},
        {"nothing", {}, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string folder = OrvTest::MakeScratchDir("net");
        for (const Interface& i : row.interfaces)
        {
            OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(folder + "/" + i.name));
            OrvTest::WriteFile(folder + "/" + i.name + "/type", std::string(i.type) + "\n");
            OrvTest::WriteFile(folder + "/" + i.name + "/address", std::string(i.address) + "\n");
        }
        EXPECT_EQ(MachineIdentity::HardwareAddress(folder), row.expected);
    }
    EXPECT_EQ(MachineIdentity::HardwareAddress(OrvTest::MakeScratchDir("none") + "/missing"), "");
    const std::string real = MachineIdentity::HardwareAddress();
    EXPECT_TRUE(real.empty() || real.size() == 17u) << real;

    EXPECT_EQ(MachineIdentity::ComputerName(),
              OrvTest::RunPython("import socket\nprint(socket.gethostname(), end='')\n").output);

    const std::string idFile = OrvTest::MakeScratchDir("id") + "/machine-id";
    const std::string id = "0123456789abcdef0123456789abcdef";
    OrvTest::WriteFile(idFile, id + "\n");
    const std::string fingerprint = MachineIdentity::Fingerprint(idFile);
    EXPECT_EQ(fingerprint, OrvTest::RunPython("import hashlib, hmac, sys\n"
                                              "print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), "
                                              "hashlib.sha256).hexdigest(), end='')\n",
                                              {"Orvane classroom machine fingerprint v1", id})
                               .output);
    EXPECT_EQ(fingerprint.find(id), std::string::npos);
    EXPECT_EQ(MachineIdentity::Fingerprint(idFile), fingerprint);
    OrvTest::WriteFile(idFile, "fedcba9876543210fedcba9876543210\n");
    EXPECT_NE(MachineIdentity::Fingerprint(idFile), fingerprint);
    EXPECT_EQ(MachineIdentity::Fingerprint(idFile + ".missing"), "");
}
