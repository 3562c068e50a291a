// The command table's matching against python's re over the same pattern
// texts (matchoracle.py), for a table of utterances with a row or more per
// command; what was not understood is logged and published to no one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "online/http/httptestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace
{
using namespace VoiceCmd;

struct Recorder : QX::EventReceiver<VoiceCommandEvent>
{
    void OnEvent(const VoiceCommandEvent& event) override { events.push_back(event); }
    std::vector<VoiceCommandEvent> events;
};

class Matching : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
    }
    void SetUp() override
    {
        m_manager.reset(new VoiceCommandManager(nullptr));
        for (const CommandPattern& row : CommandPatterns())
            m_manager->RegisterCommand(row.id, row.pattern, row.keywords);
        m_events.Register<VoiceCommandEvent>(&m_recorder, QX::k_allEventsMask);
    }
    QX::EventManager m_events;
    Recorder m_recorder;
    std::unique_ptr<VoiceCommandManager> m_manager;
};

// What python's re finds for each utterance with the engine's pattern texts.
Json::Value Oracle(const std::vector<std::string>& utterances)
{
    Json::Value table(Json::objectValue);
    Json::Value& commands = table["commands"] = Json::Value(Json::arrayValue);
    for (const CommandPattern& row : CommandPatterns())
    {
        Json::Value entry(Json::arrayValue);
        entry.append(row.id);
        entry.append(row.pattern);
        Json::Value& keywords = entry.append(Json::Value(Json::arrayValue));
        for (int keyword : row.keywords)
            keywords.append(keyword);
        commands.append(entry);
    }
    for (const KeywordPattern& row : KeywordPatterns())
        table["keywords"][std::to_string(row.id)] = row.pattern;
    for (const std::string& text : utterances)
        table["utterances"].append(text);
    const std::string path = OrvTest::MakeScratchDir("oracle") + "/table.json";
    OrvTest::WriteFile(path, Json::writeString(Json::StreamWriterBuilder(), table));
    const OrvTest::ProcessResult run =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_PYTHON) + " " +
                            OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/matchoracle.py") + " " +
                            OrvTest::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0);
    return HttpTest::ParseJson(run.output);
}

TEST_F(Matching, EveryCommandAgreesWithPythonsRe)
{
    // The id each row must give, whatever the table says.
    const struct
    {
        const char* text;
        int id;
    } rows[] = {
        {"turn on subtitles.", 0},
        {"turn on rendering inside of meshes", 0},
        {"disable tools in captures", 0},
        {"hide the masked voxels", 1},
        {"show the mask data", 2},
        {"auto threshold", 3},
        {"autothreshold", 3},
        {"automatic window", 3},
        {"set the brightness to 1.5", 4},
        {"set the contrast of channel 2 to 3", 4},
        {"set the upper threshold to 200", 5},
        {"set the minimum window of channel 3 to 12.5", 5},
        {"increase the brightness by 10 percent", 6},
        {"decrease the opacity of channel 4 by 12.5%", 6},
        {"increase the lower threshold of channel 2 by 20%", 7},
        {"up the maximum window.", 7},
        {"turn off channel one", 8},
        {"toggle channel 3", 8},
        {"turn on the key frames", 9},
        {"keyframes", 9},
        {"toggle counting points", 10},
        {"turn on trace cuts", 11},
        {"disable connected component tracing colors", 11},
        {"show traces", 12},
        {"show the mesh cuts", 13},
        {"hide the surfaces", 14},
        {"turn on rendering inside meshes", 14},
        {"show tracks", 15},
        {"reset the cut planes", 17},
        {"close the project", 18},
        {"turn on maximum projection", 19},
        {"use the gradient map", 19},
        {"reset the room", 20},
        {"turn off the podium in the room", 21},
        {"turn off the room", 21},
        {"enable voxel interpolation", 22},
        {"turn on the 3d scale bar", 23},
        {"what can i say", 24},
        {"show all commands", 24},
        {"confetti", 25},
        {"toggle podium", 26},
        {"turn on color blind", 27},
        {"hello there", 28},
        {"  hello there\t", 28},
        {"", 28},
        {"RESET THE ROOM", 28},
    };
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back(row.text);
    const Json::Value expected = Oracle(texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (Json::ArrayIndex i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(expected[i]["id"].asInt(), rows[i].id);
        m_recorder.events.clear();
        m_manager->ProcessTranscription(&m_events, texts[i]);
        if (expected[i]["id"].asInt() == CMD_NOT_UNDERSTOOD)
        {
            EXPECT_TRUE(m_recorder.events.empty());
            continue;
        }
        ASSERT_EQ(m_recorder.events.size(), 1u);
        const VoiceCommandEvent& event = m_recorder.events[0];
        EXPECT_EQ(event.commandId, expected[i]["id"].asInt());
        std::map<int, std::string> arguments;
        for (const std::string& key : expected[i]["args"].getMemberNames())
            arguments[std::stoi(key)] = expected[i]["args"][key].asString();
        EXPECT_EQ(event.arguments, arguments);
    }
}

TEST_F(Matching, TheIssuesExamplesCarryTheirArguments)
{
    const struct
    {
        const char* text;
        int id;
        std::map<int, std::string> arguments;
    } rows[] = {
        {"set the brightness to 1.5", 4, {{0, "set the brightness to 1.5"}, {8, ""}, {11, "brightness"}, {5, "1.5"}}},
        {"autothreshold", 3, {{0, "autothreshold"}, {10, ""}}},
        {"auto threshold", 3, {{0, "auto threshold"}, {10, "threshold"}}},
        {"turn on subtitles.", 0, {{0, "turn on subtitles."}, {1, "on"}, {14, "subtitles"}}},
        {"increase the brightness of channel 2 by 10 percent",
         6,
         {{0, "increase the brightness of channel 2 by 10 percent"},
          {3, "increase"},
          {11, "brightness"},
          {8, "channel 2"},
          {6, "10"}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        m_recorder.events.clear();
        m_manager->ProcessTranscription(&m_events, row.text);
        ASSERT_EQ(m_recorder.events.size(), 1u);
        EXPECT_EQ(m_recorder.events[0].commandId, row.id);
        EXPECT_EQ(m_recorder.events[0].arguments, row.arguments);
    }
}

TEST_F(Matching, WhatIsNotUnderstoodIsLoggedUntrimmedAndPublishedToNoOne)
{
    OrvTest::LogCapture log;
    m_manager->ProcessTranscription(&m_events, "  hello there ");
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_NE(log.Text().find("Unknown voice command:   hello there "), std::string::npos) << log.Text();
}

TEST(SwitchWords, OnlyFourWordsSwitchOn)
{
    for (const char* word : {"show", "enable", "on", "use"})
        EXPECT_TRUE(IsSwitchOn(word)) << word;
    for (const char* word : {"toggle", "off", "hide", "disable", "", "On"})
        EXPECT_FALSE(IsSwitchOn(word)) << word;
}

// A long utterance against patterns with ".*" never throws out of matching.
TEST_F(Matching, ALongUtteranceIsMatchedWithoutAnEscape)
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "tools menus ";
    EXPECT_NO_THROW(m_manager->ProcessTranscription(&m_events, text));
}
} // namespace
