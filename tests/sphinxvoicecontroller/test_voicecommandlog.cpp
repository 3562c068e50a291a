// The usage log of spoken commands: written owner-only and scrambled with
// the setting "voiceLogKey" (read back by the independent python
// scrambler and python's json), posted at the next start to python's
// http.server on 127.0.0.1, deleted on 200 and kept otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace
{
using VoiceCmd::VoiceCommandManager;
constexpr const char* kUpload = "/serverApp/logVoiceCommands/";

class VoiceLog : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, HttpTest::QuietSettings());
    }
    void SetUp() override
    {
        const std::string data = OrvTest::MakeScratchDir("data");
        m_env.Set("XDG_DATA_HOME", data);
        m_path = data + "/Orvane/" + VoiceCommandManager::kLogFileName;
        HttpTest::Servers::Options options;
        options.repliesFile = OrvTest::MakeScratchDir("replies") + "/replies.json";
        m_replies = options.repliesFile;
        Reply(200, 0);
        m_servers.reset(new HttpTest::Servers(options));
        ASSERT_TRUE(m_servers->Running());
        ConfigManager::SetStringVariable("usageServiceAddress", "");
    }
    void TearDown() override { HttpTest::WaitFinished(*WebUtils::Service::GetInstance()); }

    void Reply(int code, int delayMs)
    {
        Json::Value replies;
        replies[kUpload]["code"] = code;
        replies[kUpload]["body"] = "";
        replies[kUpload]["delay_ms"] = delayMs;
        OrvTest::WriteFile(m_replies, Json::writeString(Json::StreamWriterBuilder(), replies));
    }
    void UseService() { ConfigManager::SetStringVariable("usageServiceAddress", m_servers->Url("/")); }

    // One run of the program that hears the utterances.
    void Run(const std::vector<std::string>& utterances)
    {
        QX::EventManager events;
        VoiceCommandManager manager(nullptr);
        for (const VoiceCmd::CommandPattern& row : VoiceCmd::CommandPatterns())
            manager.RegisterCommand(row.id, row.pattern, row.keywords);
        for (const std::string& text : utterances)
            manager.ProcessTranscription(&events, text);
    }
    bool Exists() const { return QX::FileSystem::IsFile(m_path, QX::Location::WorkingDir); }
    std::string Plain() const
    {
        return OrvTest::UnscrambleWithPython(m_path, ConfigManager::GetStringVariable("voiceLogKey"));
    }
    // The two arrays as python's json reads the unscrambled text.
    std::string Arrays() const
    {
        const std::string plain = OrvTest::MakeScratchDir("plain") + "/log.json";
        OrvTest::WriteFile(plain, Plain());
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import json, sys
log = json.load(open(sys.argv[1], encoding='utf-8'))
print(json.dumps([log['ValidVoiceCommands'], log['InvalidVoiceCommands']]))
)",
                                                              {plain});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output;
    }
    std::vector<Json::Value> Uploads() const
    {
        std::vector<Json::Value> found;
        for (const Json::Value& record : m_servers->Requests())
            if (record["path"].asString() == kUpload)
                found.push_back(record);
        return found;
    }

    OrvTest::ScopedEnvs m_env;
    std::string m_path;
    std::string m_replies;
    std::unique_ptr<HttpTest::Servers> m_servers;
};

TEST_F(VoiceLog, ARunWritesItOwnerOnlyAndScrambled)
{
    Run({"reset the room", " hello there ", "toggle podium"});
    ASSERT_TRUE(Exists());
    struct stat info{};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(OrvTest::ReadFile(m_path).find("reset"), std::string::npos);
    EXPECT_EQ(Arrays(), "[[\"reset the room\", \"toggle podium\"], [\"hello there\"]]\n");
    // Without an address nothing is sent and the entries add up.
    Run({"confetti"});
    EXPECT_TRUE(Uploads().empty());
    EXPECT_EQ(Arrays(), "[[\"reset the room\", \"toggle podium\", \"confetti\"], [\"hello there\"]]\n");
}

TEST_F(VoiceLog, TheNextStartPostsItAnd200DeletesIt)
{
    Run({"reset the room", "hello there"});
    const std::string body = Plain();
    UseService();
    {
        QX::EventManager events;
        VoiceCommandManager manager(nullptr);
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        EXPECT_FALSE(Exists());
    }
    const std::vector<Json::Value> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["method"].asString(), "POST");
    EXPECT_EQ(OrvTest::FromHex(uploads[0]["body_hex"].asString()), body);
    // The entries were delivered and this run heard nothing.
    EXPECT_FALSE(Exists());
}

TEST_F(VoiceLog, AnUnacknowledgedUploadKeepsTheFile)
{
    Run({"reset the room"});
    const std::string before = OrvTest::ReadFile(m_path);
    Reply(500, 0);
    UseService();
    {
        VoiceCommandManager manager(nullptr);
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        EXPECT_TRUE(Exists());
    }
    EXPECT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(OrvTest::ReadFile(m_path), before);
}

TEST_F(VoiceLog, AnAnswerAfterShutdownTouchesNothing)
{
    Run({"reset the room"});
    Reply(200, 1500);
    UseService();
    Run({"confetti"});
    ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    EXPECT_EQ(Uploads().size(), 1u);
    ASSERT_TRUE(Exists());
    EXPECT_EQ(Arrays(), "[[\"reset the room\", \"confetti\"], []]\n");
}

TEST_F(VoiceLog, AnEmptyRunWritesNothingAndADamagedLogIsReplaced)
{
    Run({});
    EXPECT_FALSE(Exists());
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(m_path.substr(0, m_path.rfind('/'))));
    OrvTest::WriteFile(m_path, "not scrambled json");
    OrvTest::LogCapture log;
    Run({"show traces"});
    EXPECT_NE(log.Text().find("Failed to parse log file: "), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Any existing log data has been lost"), std::string::npos) << log.Text();
    EXPECT_EQ(Arrays(), "[[\"show traces\"], []]\n");
}
} // namespace
