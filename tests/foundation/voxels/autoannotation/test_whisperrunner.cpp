// Speech transcription over a fake back end and a fake wave writer: the
// model loads only when the back end finds it, requests run one at a time,
// waits are bounded, and a request never returns an older one's text. Whole
// files go to a back end of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audio/wavewriter.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "python/pythonfolder.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "runnertestsupport.h"

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers each request with "text of " and the wave file's name. A held fake
// keeps every transcription waiting until it is let go.
class FakeWhisper : public WhisperPython
{
public:
    bool CheckModel(const std::string& folder, std::string& why) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back("check " + folder);
        why = "no model here";
        return modelThere;
    }
    bool ImportModule() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back("import");
        return true;
    }
    bool LoadModel(const std::string& name, const std::string& folder) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back("load " + name + " " + folder);
        return true;
    }
    bool Transcribe(const std::string& waveFile, std::string& text) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        calls.push_back("transcribe " + waveFile);
        ++m_started;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        if (failNext)
        {
            failNext = false;
            return false;
        }
        text = "text of " + fs::path(waveFile).filename().string();
        return true;
    }
    void Release() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back("release");
    }
    // Answers a whole file with one subtitle named after it.
    bool TranscribeFile(const std::string& audioFile, const std::string& modelFolder, std::string& json,
                        std::string& why) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back("file " + audioFile + " " + modelFolder);
        if (failNext)
        {
            failNext = false;
            why = "the fake refused";
            return false;
        }
        json = "{\"0\": {\"text\": \"" + fs::path(audioFile).stem().string() + "\", \"end\": 1.5}}";
        return true;
    }

    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // Waits until that many transcriptions have begun.
    bool WaitForStarted(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_started >= count; });
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return calls;
    }

    bool failNext = false;
    bool modelThere = true;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> calls;
    bool m_held = false;
    int m_started = 0;
};

class Whisper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunnerTest::LoadSettings();
        ConfigManager::ResetVariable("whisperWaitSeconds");
        m_models = OrvTest::MakeScratchDir("models");
        m_fake = std::make_shared<FakeWhisper>();
    }

    // A runner in torch mode whose worker has tried to load the model, with a
    // wave writer that writes a small file and counts its calls.
    std::shared_ptr<WhisperRunner> Start(bool torchMode = true)
    {
        auto runner = std::make_shared<WhisperRunner>(nullptr, torchMode, m_fake, m_models);
        runner->SetWaveWriter([this](const fs::path& file) {
            ++m_waves;
            fs::create_directories(file.parent_path());
            OrvTest::WriteFile(file.string(), "RIFF");
            return m_wavesWork;
        });
        for (int i = 0; torchMode && i < 1000 && !runner->IsLoaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return runner;
    }
    bool Loaded()
    {
        const std::vector<std::string> calls = m_fake->Calls();
        return std::find(calls.begin(), calls.end(), "load en-us " + m_models) != calls.end();
    }

    std::string m_models;
    std::shared_ptr<FakeWhisper> m_fake;
    std::atomic<int> m_waves{0};
    bool m_wavesWork = true;
};
} // namespace

TEST_F(Whisper, WithoutTorchModeTheTextIsEmptyAtOnce)
{
    auto runner = Start(false);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(runner->Transcribe("voicePrompt", true), "");
    EXPECT_LT(SecondsSince(start), 0.05);
    EXPECT_FALSE(runner->IsLoaded());
    EXPECT_EQ(m_waves, 0) << "no wave file is written";
    runner.reset();
    EXPECT_TRUE(m_fake->Calls().empty());
}

TEST_F(Whisper, TheRequestIsAWaveFileInProgramDataAndItsTextComesBack)
{
    const fs::path wave = QX::FileSystem::GetLocationPath(QX::Location::ProgramData) / "whisperInput" /
                          "voicePrompt.wav";
    EXPECT_EQ(WhisperRunner::GetRequestFile("voicePrompt"), wave);

    auto runner = Start();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(runner->Transcribe("voicePrompt", false), "text of voicePrompt.wav");
    EXPECT_EQ(m_waves, 1);
    EXPECT_EQ(m_fake->Calls().back(), "transcribe " + wave.string());

    // A request whose transcription fails gets nothing, never the text before.
    m_fake->failNext = true;
    EXPECT_EQ(runner->Transcribe("voiceCommand", true), "");
    // Nor does one whose wave file is not written, or whose name is a path.
    m_wavesWork = false;
    OrvTest::LogCapture log;
    EXPECT_EQ(runner->Transcribe("voiceCommand", true), "");
    EXPECT_NE(log.Text().find("E: Failed to write wave file for whisper inference\n"), std::string::npos);
    m_wavesWork = true;
    const int waves = m_waves;
    for (const char* name : {"../voicePrompt", "a/b", "", ".."})
        EXPECT_EQ(runner->Transcribe(name, true), "") << name;
    EXPECT_EQ(m_waves, waves);
    EXPECT_FALSE(runner->IsBusy());
    EXPECT_EQ(runner->Transcribe("voicePrompt", true), "text of voicePrompt.wav");
}

// Without a wave writer of its own the runner has the engine's write what it
// holds as the request's file, which python's wave module reads back; with
// nothing recorded there is no file and no text.
TEST_F(Whisper, TheEngineWaveWriterWritesTheRequestFile)
{
    auto runner = std::make_shared<WhisperRunner>(nullptr, true, m_fake, m_models);
    for (int i = 0; i < 1000 && !runner->IsLoaded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Loaded());
    const fs::path wave = WhisperRunner::GetRequestFile("voiceCommand");
    fs::remove(wave);
    EXPECT_EQ(runner->Transcribe("voiceCommand", true), "") << "no writer";

    auto writer = std::make_shared<WaveWriter>();
    runner->SetEngineWaveWriter(writer);
    EXPECT_EQ(runner->Transcribe("voiceCommand", true), "") << "nothing recorded";
    EXPECT_FALSE(fs::exists(wave));

    std::vector<int16_t> samples(2 * 1354);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 7 - 9000);
    writer->Start();
    writer->Append(samples.data(), 2708);
    writer->Append(samples.data() + 1354, 2708);
    writer->Stop();
    EXPECT_EQ(runner->Transcribe("voiceCommand", true), "text of voiceCommand.wav");
    EXPECT_EQ(m_fake->Calls().back(), "transcribe " + wave.string());
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys, wave, numpy as np
w = wave.open(sys.argv[1], 'rb')
s = np.frombuffer(w.readframes(w.getnframes()), '<i2')
print(w.getframerate(), len(s), int(s[0]), int(s[-1]))
)", {wave.string()});
    EXPECT_EQ(read.output, "48000 2708 -9000 " + std::to_string(static_cast<int16_t>(2707 * 7 - 9000)) + "\n");
    // The engine may go while a request runs: the runner keeps its writer.
    writer.reset();
    EXPECT_EQ(runner->Transcribe("voiceCommand", true), "text of voiceCommand.wav");
}

// The back end's own check decides: without its model nothing loads, and a
// request completes, empty. The model folder is the setting's.
TEST_F(Whisper, OnlyAModelTheBackEndFindsLoads)
{
    for (bool there : {true, false})
    {
        SCOPED_TRACE(there);
        m_fake = std::make_shared<FakeWhisper>();
        m_fake->modelThere = there;
        OrvTest::LogCapture log;
        auto runner = Start();
        EXPECT_TRUE(runner->IsLoaded());
        EXPECT_EQ(m_fake->Calls().front(), "check " + m_models);
        EXPECT_EQ(Loaded(), there);
        EXPECT_EQ(log.Text().find("The speech model is not loaded: no model here") != std::string::npos, !there);
        EXPECT_EQ(runner->Transcribe("voicePrompt", true), there ? "text of voicePrompt.wav" : "");
    }
    ConfigManager::SetStringVariable("speechModelFolder", m_models);
    EXPECT_EQ(WhisperRunner::GetModelFolder(), fs::path(m_models));
    ConfigManager::ResetVariable("speechModelFolder");
    EXPECT_EQ(WhisperRunner::GetModelFolder(), fs::path("/usr/share/pocketsphinx/model/en-us"));
}

TEST_F(Whisper, OneRequestAtATime)
{
    auto runner = Start();
    m_fake->Hold();
    std::future<std::string> first = std::async(std::launch::async, [&] { return runner->Transcribe("first", true); });
    ASSERT_TRUE(m_fake->WaitForStarted(1));
    EXPECT_TRUE(runner->IsBusy());

    // Without wait: empty at once, nothing written.
    const int waves = m_waves;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(runner->Transcribe("second", false), "");
    EXPECT_LT(SecondsSince(start), 0.05);
    EXPECT_EQ(m_waves, waves);

    // With wait: in 50 ms steps until the first is done, then its own text.
    start = Clock::now();
    std::future<std::string> second =
        std::async(std::launch::async, [&] { return runner->Transcribe("second", true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(m_waves, waves) << "the waiting request writes nothing yet";
    m_fake->LetGo();
    EXPECT_EQ(first.get(), "text of first.wav");
    EXPECT_EQ(second.get(), "text of second.wav");
    EXPECT_GE(SecondsSince(start), 0.3);
    EXPECT_EQ(m_waves, waves + 1);
}

// The wait for a transcription ends after "whisperWaitSeconds"; the late text
// goes to nobody, and the next request gets its own.
TEST_F(Whisper, TheWaitForATextIsBounded)
{
    ConfigManager::SetIntVariable("whisperWaitSeconds", 1);
    auto runner = Start();
    m_fake->Hold();
    OrvTest::LogCapture log;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(runner->Transcribe("slow", true), "");
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 3.0);
    EXPECT_NE(log.Text().find("W: The speech request \"slow\" got no text within 1 seconds"), std::string::npos);
    EXPECT_TRUE(runner->IsBusy());
    m_fake->LetGo();
    EXPECT_EQ(runner->Transcribe("next", true), "text of next.wav");
}

TEST_F(Whisper, AStopEndsAnIdleWorkerAtOnce)
{
    auto runner = Start();
    ASSERT_TRUE(Loaded());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point start = Clock::now();
    runner->RequestStop();
    EXPECT_EQ(runner->Transcribe("voicePrompt", true), "");
    runner.reset(); // joins the worker
    EXPECT_LT(SecondsSince(start), 0.05);
    EXPECT_EQ(m_fake->Calls().back(), "release");
    EXPECT_EQ(m_waves, 0);
}

// Whole files go to a back end of their own, made by the back-end maker at
// the first file, in any mode: what it heard lands at the output path
// through a rename; its failure is the result and writes nothing.
TEST_F(Whisper, RunScriptWritesWhatTheFileBackEndHeard)
{
    auto files = std::make_shared<FakeWhisper>();
    WhisperRunner::SetBackEndMaker([files] { return files; });
    const std::string folder = OrvTest::MakeScratchDir("script");
    {
        WhisperRunner runner(nullptr, false, m_fake, m_models);
        OrvTest::WriteFile(folder + "/talkTranscription.json", "an older answer");
        ASSERT_TRUE(runner.RunScript(folder + "/talk.mp3", folder + "/talkTranscription.json"));
        EXPECT_EQ(OrvTest::ReadFile(folder + "/talkTranscription.json"), R"({"0": {"text": "talk", "end": 1.5}})");
        files->failNext = true;
        EXPECT_FALSE(runner.RunScript(folder + "/again.wav", folder + "/againTranscription.json", "base.en"));
        EXPECT_FALSE(fs::exists(folder + "/againTranscription.json"));
        EXPECT_EQ(files->Calls(), (std::vector<std::string>{"file " + folder + "/talk.mp3 " + m_models,
                                                            "file " + folder + "/again.wav " + m_models}));
        // The worker's back end is not the file's.
        EXPECT_TRUE(m_fake->Calls().empty());
    }
    WhisperRunner::SetBackEndMaker(nullptr);
    // No temporary file is left beside the answer.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"talkTranscription.json"});
}
