// The grammar of spoken commands (resources/speech/voiceCommand.gram) on the
// real speech back end: what espeak-ng says is decoded with it, and the text
// goes through the command table. The grammar compiles with the model's
// dictionary and the engine's own words.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace
{
using namespace VoiceCmd;

// Keeps the id of the latest command event, so the test can tell which command a transcribed text
// led to.
struct LastCommand : QX::EventReceiver<VoiceCommandEvent>
{
    void OnEvent(const VoiceCommandEvent& event) override { id = event.commandId; }
    int id = CMD_NOT_UNDERSTOOD;
};

TEST(VoiceCommandGrammar, EspeakPhrasesBecomeTheirCommands)
{
    // The resource path comes first, because the configuration and the speech model are looked up
    // after it.
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    // The capture starts before the back end is loaded, so complaints about the grammar from
    // loading or from decoding end up in the text checked last.
    OrvTest::LogCapture log;
    WhisperPython back;
    ASSERT_TRUE(back.ImportModule());
    ASSERT_TRUE(back.LoadModel("en-us", ConfigManager::GetStringVariable("speechModelFolder")));

    // One phrase for each of fifteen different commands, covering spelled-out numbers, percentages
    // and channel names.
    const struct
    {
        const char* spoken;
        int id;
    } rows[] = {
        {"turn off the bounding box", CMD_FEATURE},
        {"show the mesh cuts", CMD_MESH_CUTS},
        {"hide the surfaces", CMD_SURFACES},
        {"reset the room", CMD_RESET_ROOM},
        {"set the brightness to one point five", CMD_SET_RENDER_VALUE},
        {"increase the upper threshold by ten percent", CMD_ADJUST_THRESHOLD_WINDOW},
        {"turn off channel two", CMD_CHANNEL},
        {"toggle counting points", CMD_COUNTING_POINTS},
        {"turn on the three d scale bar", CMD_SCALE_BAR},
        {"what can i say", CMD_SHOW_COMMANDS},
        {"close the project", CMD_CLOSE_PROJECT},
        {"turn on maximum projection", CMD_RENDER_MODE},
        {"show masks", CMD_MASKS},
        {"auto threshold", CMD_AUTO_ADJUST},
        {"turn on color blind", CMD_COLOR_BLIND},
    };
    QX::EventManager events;
    LastCommand last;
    // The receiver must be registered before the first phrase is processed, or its event would go
    // unseen.
    events.Register<VoiceCommandEvent>(&last, QX::k_allEventsMask);
    VoiceCommandManager manager(nullptr);
    // The whole command table is registered, not just the fifteen expected ids, so a phrase can
    // also be matched to a wrong command and count as a miss.
    for (const CommandPattern& row : CommandPatterns())
        manager.RegisterCommand(row.id, row.pattern, row.keywords);

    int hits = 0;
    std::string heard;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
    {
        // The request's name is the file's stem.
        const std::string folder = OrvTest::MakeScratchDir("phrase" + std::to_string(i));
        const std::string wav = folder + "/voiceCommand.wav";
        ASSERT_EQ(OrvTest::RunCommand("espeak-ng -w " + OrvTest::ShellQuote(wav) + " " +
                                      OrvTest::ShellQuote(rows[i].spoken))
                      .exitCode,
                  0);
        std::string text;
        ASSERT_TRUE(back.Transcribe(wav, text));
        // Without this reset, a phrase that sends no event would keep the id of the previous row.
        last.id = CMD_NOT_UNDERSTOOD;
        // The id is read straight after this call, so the event has to be delivered before it
        // returns.
        manager.ProcessTranscription(&events, text);
        // The comparison adds 1 or 0. A misheard phrase does not fail the test by itself, because
        // speech recognition is judged by the total below.
        hits += last.id == rows[i].id;
        // Each row's phrase, decoded text and id are kept, so a low total shows which phrases went
        // wrong and how.
        heard += std::string(rows[i].spoken) + " -> " + text + " -> " + std::to_string(last.id) + "\n";
    }
    // espeak-ng at its own pace: two in three at least (eleven of these today).
    EXPECT_GE(hits, 10) << heard;
    // A grammar that failed to compile could still leave some phrases recognised, so the log is
    // checked apart from the hits.
    EXPECT_EQ(log.Text().find("does not compile"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("could not join"), std::string::npos) << log.Text();
}
} // namespace
