// The speech back end for real: PocketSphinx with Debian's US English model
// transcribes what espeak-ng says, resampled by sox to the rates the
// microphone records at. A request with a grammar in the resources decodes
// with it; numbers come back as digits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audio/wavewriter.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/sphinxdecoder.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "runnertestsupport.h"

namespace fs = boost::filesystem;

namespace
{
// A request's grammar, as a teacher's command set would be.
constexpr const char* kGrammar = R"(#JSGF V1.0;
grammar speechTest;
public <command> = <action> | <setting>;
<action> = (open | close) the (menu | project | library) | (show | hide) the (labels | masks | scale bar)
         | take a (picture | screenshot) | rotate (left | right) | zoom (in | out);
<setting> = set (opacity | brightness | threshold) to <digit> [point <digit>];
<digit> = zero | one | two | three | four | five | six | seven | eight | nine;
)";

struct Phrase
{
    const char* spoken;
    const char* text;
};
const Phrase kPhrases[] = {
    {"open the menu", "open the menu"},
    {"close the project", "close the project"},
    {"show the labels", "show the labels"},
    {"hide the scale bar", "hide the scale bar"},
    {"take a picture", "take a picture"},
    {"rotate left", "rotate left"},
    {"zoom out", "zoom out"},
    {"set opacity to one point five", "set opacity to 1.5"},
    {"set brightness to seven", "set brightness to 7"},
    {"set threshold to zero point two", "set threshold to 0.2"},
};

class SpeechBackEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RunnerTest::LoadSettings();
        // The grammar is a resource: a resource folder of the test's own.
        s_resources = new std::string(OrvTest::MakeScratchDir("speechresources"));
        fs::create_directories(*s_resources + "/speech");
        OrvTest::WriteFile(*s_resources + "/speech/speechTest.gram", kGrammar);
        QX::FileSystem::AddResourcesSearchPath(*s_resources);
    }

    void SetUp() override
    {
        m_folder = OrvTest::MakeScratchDir("speech");
        ConfigManager::ResetVariable("speechModelFolder");
    }

    // What espeak-ng says, as a 16-bit mono WAV at the rate (sox).
    std::string Say(const std::string& words, int rate, const std::string& name)
    {
        const std::string spoken = m_folder + "/" + name + "-espeak.wav";
        const std::string wav = m_folder + "/" + name + "-" + std::to_string(rate) + ".wav";
        const OrvTest::ProcessResult said =
            OrvTest::RunCommand("espeak-ng -w " + OrvTest::ShellQuote(spoken) + " " + OrvTest::ShellQuote(words) +
                                " && sox " + OrvTest::ShellQuote(spoken) + " -r " + std::to_string(rate) +
                                " -b 16 -c 1 " + OrvTest::ShellQuote(wav));
        EXPECT_EQ(said.exitCode, 0) << said.output;
        return wav;
    }

    // A runner in torch mode on the real back end whose request files are
    // copies of m_next; waits until the model is loaded.
    std::shared_ptr<WhisperRunner> Start()
    {
        auto runner = std::make_shared<WhisperRunner>(nullptr, true);
        runner->SetWaveWriter([this](const fs::path& file) {
            fs::create_directories(file.parent_path());
            boost::system::error_code error;
            fs::copy_file(m_next, file, fs::copy_options::overwrite_existing, error);
            return !error;
        });
        for (int i = 0; i < 3000 && !runner->IsLoaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(runner->IsLoaded());
        return runner;
    }

    static std::string* s_resources;
    std::string m_folder;
    std::string m_next;
};
std::string* SpeechBackEnd::s_resources = nullptr;
} // namespace

// Ten commands of the grammar at the session's rate and at the rate alone:
// at least eight exact each time, numbers as digits.
TEST_F(SpeechBackEnd, AGrammarRequestHearsItsCommandsAtBothRates)
{
    auto runner = Start();
    for (int rate : {48000, 12000})
    {
        SCOPED_TRACE(rate);
        int exact = 0;
        std::string heard;
        for (size_t i = 0; i < sizeof kPhrases / sizeof kPhrases[0]; ++i)
        {
            m_next = Say(kPhrases[i].spoken, rate, "p" + std::to_string(i));
            const std::string text = runner->Transcribe("speechTest", true);
            exact += text == kPhrases[i].text;
            heard += std::string(kPhrases[i].text) + " -> " + text + "\n";
        }
        EXPECT_GE(exact, 8) << heard;
    }
}

// Without a grammar the language model writes what it hears (free dictation
// of synthetic speech is poor, so only that something came); silence gives
// no text. The engine's wave writer leaves the recording to its owner only.
TEST_F(SpeechBackEnd, DictationHearsSpeechAndNothingInSilence)
{
    auto runner = Start();
    m_next = Say("the nucleus is in the middle of the cell", 48000, "dictation");
    EXPECT_NE(runner->Transcribe("voicePrompt", true), "");

    m_next = m_folder + "/silence.wav";
    const OrvTest::ProcessResult made =
        OrvTest::RunCommand("sox -n -r 48000 -b 16 -c 1 " + OrvTest::ShellQuote(m_next) + " trim 0 1.5");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(runner->Transcribe("voicePrompt", true), "");
}

TEST_F(SpeechBackEnd, TheEngineWaveWriterWritesTheRequestForItsOwnerOnly)
{
    auto runner = std::make_shared<WhisperRunner>(nullptr, true);
    for (int i = 0; i < 3000 && !runner->IsLoaded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto writer = std::make_shared<WaveWriter>();
    runner->SetEngineWaveWriter(writer);
    const std::string spoken = Say("zoom in", 48000, "chunks");
    const OrvTest::ProcessResult samples = OrvTest::RunPython(R"(
import sys, wave
w = wave.open(sys.argv[1], 'rb')
sys.stdout.buffer.write(w.readframes(w.getnframes()))
)",
                                                              {spoken});
    ASSERT_EQ(samples.exitCode, 0);
    const fs::path file = WhisperRunner::GetRequestFile("voicePrompt");
    fs::remove(file);
    writer->Start();
    for (size_t at = 0; at < samples.output.size(); at += 2708)
        writer->Append(samples.output.data() + at, static_cast<int>(std::min<size_t>(2708, samples.output.size() - at)));
    writer->Stop();
    runner->Transcribe("voicePrompt", true);
    const OrvTest::ProcessResult mode = OrvTest::RunPython(R"(
import os, sys, wave
print(oct(os.stat(sys.argv[1]).st_mode & 0o777), wave.open(sys.argv[1], 'rb').getframerate())
)",
                                                           {file.string()});
    EXPECT_EQ(mode.output, "0o600 48000\n");
}

// A whole recording of two sentences (espeak-ng, joined with pauses by sox)
// comes back as subtitles whose words sit where sox's silence effect finds
// the speech, within half a second, in any mode of the runner; a file that
// is no audio is refused and writes nothing.
TEST_F(SpeechBackEnd, AWholeRecordingBecomesSubtitlesWhereItsSpeechIs)
{
    const std::string track = m_folder + "/track.wav";
    const std::string tool = std::string(ORV_TEST_SOURCE_DIR) + "/spokentrack.py";
    const OrvTest::ProcessResult made =
        OrvTest::RunPythonFile(tool, {"make", track, "The nucleus holds the genetic material of the cell.",
                                      "Mitochondria make the energy that every cell needs."});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    WhisperRunner runner(nullptr, false);
    const std::string output = m_folder + "/trackTranscription.json";
    ASSERT_TRUE(runner.RunScript(track, output));
    const OrvTest::ProcessResult checked = OrvTest::RunPythonFile(tool, {"check", track + ".spans.json", output});
    EXPECT_EQ(checked.output, "ok\n") << OrvTest::ReadFile(output);

    OrvTest::LogCapture log;
    OrvTest::WriteFile(m_folder + "/noise.mp3", "not a recording");
    EXPECT_FALSE(runner.RunScript(m_folder + "/noise.mp3", m_folder + "/noiseTranscription.json"));
    EXPECT_FALSE(fs::exists(m_folder + "/noiseTranscription.json"));
    EXPECT_NE(log.Text().find("was not transcribed"), std::string::npos) << log.Text();
}

// Spoken numbers in a text, one table.
TEST(SpeechWords, NumbersBecomeDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"set opacity to one point five", "set opacity to 1.5"},
        {"zero point two five", "0.25"},
        {"twenty one", "21"},
        {"twenty", "20"},
        {"one two three", "1 2 3"},
        {"twenty thirty", "20 30"},
        {"nineteen ninety nine", "19 99"},
        {"one hundred and five", "105"},
        {"three hundred twelve", "312"},
        {"two thousand three hundred", "2300"},
        {"four million six thousand", "4006000"},
        {"minus seven", "-7"},
        {"point five", "0.5"},
        {"the point is", "the point is"},
        {"one point", "1 point"},
        {"and one", "and 1"},
        {"hundred", "hundred"},
        {"", ""},
        {"open the menu", "open the menu"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(::Speech::WordsToDigits(c.first), c.second) << c.first;
}

// A model folder loads only with every file of the package's layout; the
// package's own folder has them.
TEST(SpeechModel, TheFolderNeedsEveryFile)
{
    std::string why;
    EXPECT_TRUE(::Speech::CheckModelFolder("/usr/share/pocketsphinx/model/en-us", why)) << why;
    const std::vector<std::string> files = {"en-us/mdef",          "en-us/means",     "en-us/variances",
                                            "en-us/transition_matrices", "en-us/sendump", "en-us/feat.params",
                                            "en-us/noisedict",     "en-us.lm.bin",    "cmudict-en-us.dict"};
    for (size_t left = 0; left <= files.size(); ++left)
    {
        const std::string folder = OrvTest::MakeScratchDir("model");
        fs::create_directories(folder + "/en-us");
        for (size_t i = 0; i < files.size(); ++i)
            if (i != left)
                OrvTest::WriteFile(folder + "/" + files[i], "x");
        const bool complete = left == files.size();
        EXPECT_EQ(::Speech::CheckModelFolder(folder, why), complete) << (complete ? "all" : files[left]);
        if (!complete)
        {
            EXPECT_NE(why.find(files[left].substr(files[left].find('/') + 1)), std::string::npos) << why;
        }
    }
    EXPECT_FALSE(::Speech::CheckModelFolder("", why));
    EXPECT_FALSE(::Speech::CheckModelFolder("/nonexistent/model", why));
}
