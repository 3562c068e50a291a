// The voice-activity detector on audio that numpy puts together: espeak-ng's
// speech, two seconds of faint noise and a 30 ms click, fed chunk by chunk on
// the capture clock. Voice is heard within a mark of the speech, never in the
// noise or for the click, and the marks keep 0.3 s apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audio/audiostreamsource.h"
#include "audio/voiceactivitydetector.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;

namespace
{
constexpr int kRate = 48000;
constexpr double kChunkSeconds = 1354.0 / kRate;

// The energy model, counting its runs.
class CountingModel : public EnergyVoiceModel
{
public:
    bool Load() override { return loads && EnergyVoiceModel::Load(); }
    bool ReadAudio(const std::string& path, std::vector<float>& audio, int& rate) override
    {
        ++runs;
        return reads && EnergyVoiceModel::ReadAudio(path, audio, rate);
    }
    bool loads = true;
    bool reads = true;
    int runs = 0;
};

struct Heard
{
    double time;
    bool voice;
    int runs;
};

class VoiceActivity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioTest::LoadSettings();
        s_captureSampleRate = kRate;
        VoiceActivityDetector::s_lastDetectionTime = 0.0;
        m_folder = OrvTest::MakeScratchDir("vad");
        // Speech from its first sound (sox trims espeak-ng's lead-in), then
        // 2 s of noise at -66 dBFS, a 30 ms click at full scale at 3.0 s past
        // the speech's end, and 1 s of the same noise; the places are
        // printed.
        const std::string spoken = m_folder + "/spoken.wav";
        ASSERT_TRUE(AudioTest::Run("espeak-ng -w " + OrvTest::ShellQuote(m_folder + "/raw.wav") +
                                   " 'the nucleus is in the middle of the cell' && sox " +
                                   OrvTest::ShellQuote(m_folder + "/raw.wav") + " -r 48000 -b 16 -c 1 " +
                                   OrvTest::ShellQuote(spoken) + " silence 1 0.005 1% reverse silence 1 0.005 1% reverse"));
        m_wave = m_folder + "/scene.wav";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave, numpy as np
r = wave.open(sys.argv[1], 'rb')
speech = np.frombuffer(r.readframes(r.getnframes()), '<i2').astype(np.float64)
rng = np.random.default_rng(7)
noise = lambda seconds: rng.normal(0, 16, int(seconds * 48000))
click = np.where(np.arange(1440) % 48 < 24, 32000.0, -32000.0)
audio = np.concatenate([speech, noise(2.0), click, noise(1.0)])
w = wave.open(sys.argv[2], 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(np.clip(audio, -32768, 32767).astype('<i2').tobytes())
end = len(speech) / 48000
print(end, end + 2.0)
)",
                                                               {spoken, m_wave});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::istringstream places(made.output);
        places >> m_speechEnd >> m_click;
        ASSERT_GT(m_speechEnd, 1.0);
    }

    // Every chunk of the file through the detector, the completions run
    // before the first chunk when ready; what it says after each chunk.
    std::vector<Heard> Feed(VoiceActivityDetector& detector, const CountingModel* model, bool ready = true,
                            double start = 0.0)
    {
        if (ready)
            for (int i = 0; i < 400 && detector.GetIsModelLoading(); ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                TaskManager::GetInstance()->Update();
            }
        std::vector<Heard> heard;
        AudioTest::WavMicrophone microphone(m_wave);
        AudioScene::AudioBuffer chunk{};
        double time = start;
        while (microphone.Next(chunk) > 0)
        {
            time += kChunkSeconds;
            detector.Process(chunk, static_cast<float>(time));
            heard.push_back({time - start, detector.GetIsVoiceDetected(), model ? model->runs : 0});
        }
        return heard;
    }

    std::string m_folder;
    std::string m_wave;
    double m_speechEnd = 0.0;
    double m_click = 0.0;
};
} // namespace

TEST_F(VoiceActivity, HearsSpeechWithinAMarkAndNeitherNoiseNorAClick)
{
    auto model = std::make_shared<CountingModel>();
    VoiceActivityDetector detector(model);
    const std::vector<Heard> heard = Feed(detector, model.get());
    const double mark = VoiceActivityDetector::k_detectionInterval + kChunkSeconds;

    // The first voice within one mark of the speech's start; then the marks
    // inside the speech hear it nearly throughout.
    const auto first = std::find_if(heard.begin(), heard.end(), [](const Heard& h) { return h.voice; });
    ASSERT_NE(first, heard.end());
    EXPECT_LE(first->time, mark);
    int inside = 0;
    int voiced = 0;
    for (const Heard& h : heard)
        if (h.time > mark && h.time < m_speechEnd)
        {
            ++inside;
            voiced += h.voice;
        }
    EXPECT_GE(voiced, inside * 8 / 10) << voiced << " of " << inside;
    // Nothing once the run after the speech's last mark has come (two marks
    // at most), to the end: noise and click.
    for (const Heard& h : heard)
        if (h.time > m_speechEnd + 2 * mark)
        {
            EXPECT_FALSE(h.voice) << h.time << " s (the click is at " << m_click << " s)";
        }

    // Each run begins at a mark at least 0.3 s of scene time after the one
    // before; the first at the first chunk at 0.3 s.
    std::vector<double> marks;
    for (size_t i = 0; i < heard.size(); ++i)
        if (heard[i].runs != (i ? heard[i - 1].runs : 0))
            marks.push_back(heard[i].time);
    ASSERT_GT(marks.size(), 10u);
    EXPECT_GE(marks[0], 0.3);
    EXPECT_LT(marks[0], 0.3 + kChunkSeconds);
    for (size_t i = 1; i < marks.size(); ++i)
        EXPECT_GE(marks[i] - marks[i - 1], 0.3 - 1e-6) << i;

    // The detector's file holds what the last run read, its owner's only.
    const fs::path file = QX::FileSystem::GetAbsolutePath("whisperInput/VAD.wav", QX::Location::ProgramData);
    const OrvTest::ProcessResult stat = OrvTest::RunPython(R"(
import os, sys, wave
w = wave.open(sys.argv[1], 'rb')
print(oct(os.stat(sys.argv[1]).st_mode & 0o777), w.getframerate(), w.getnframes() <= 1354 * 12)
)",
                                                           {file.string()});
    EXPECT_EQ(stat.output, "0o600 48000 True\n");
}

// Before the model has loaded, after a failed load and when reading fails:
// no voice, however loud the speech.
TEST_F(VoiceActivity, NothingIsHeardWithoutAWorkingModel)
{
    struct Case
    {
        const char* what;
        bool ready;
        bool loads;
        bool reads;
    } cases[] = {{"still loading", false, true, true},
                 {"the load failed", true, false, true},
                 {"reading fails", true, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoiceActivityDetector::s_lastDetectionTime = 0.0;
        auto model = std::make_shared<CountingModel>();
        model->loads = c.loads;
        model->reads = c.reads;
        VoiceActivityDetector detector(model);
        const std::vector<Heard> heard = Feed(detector, model.get(), c.ready);
        EXPECT_TRUE(std::none_of(heard.begin(), heard.end(), [](const Heard& h) { return h.voice; }));
        EXPECT_EQ(model->runs > 0, c.ready && c.loads);
        // Let the pending completion go before the detector does.
        TaskManager::GetInstance()->Drain();
    }
}

// A second engine of the process starts its scene clock at 0 again: its
// marks follow that clock instead of waiting for the first one's time.
TEST_F(VoiceActivity, ANewSceneClockStartsTheMarksAgain)
{
    VoiceActivityDetector::s_lastDetectionTime = 100.0;
    auto model = std::make_shared<CountingModel>();
    VoiceActivityDetector detector(model);
    const std::vector<Heard> heard = Feed(detector, model.get());
    EXPECT_GT(model->runs, 10);
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const Heard& h) { return h.voice; }));
}

// A wave file the model cannot take, or one cut short, is read as nothing,
// never as sound.
TEST(VoiceModel, ReadsOnlyWholeMonoPcmFiles)
{
    AudioTest::LoadSettings();
    const std::string folder = OrvTest::MakeScratchDir("vadfiles");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave, struct
d = sys.argv[1]
def make(name, channels, width, frames=100):
    w = wave.open(d + '/' + name, 'wb')
    w.setnchannels(channels); w.setsampwidth(width); w.setframerate(16000)
    w.writeframes(bytes(frames * channels * width)); w.close()
make('good.wav', 1, 2); make('stereo.wav', 2, 2); make('bytes.wav', 1, 1)
data = open(d + '/good.wav', 'rb').read()
open(d + '/cut.wav', 'wb').write(data[:44 + 51])
open(d + '/header.wav', 'wb').write(data[:30])
open(d + '/text.wav', 'wb').write(b'not a wave file at all, nothing to read here')
)",
                                                           {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::pair<const char*, int> cases[] = {{"good.wav", 100}, {"cut.wav", -1},    {"stereo.wav", -1},
                                                 {"bytes.wav", -1}, {"header.wav", -1}, {"text.wav", -1},
                                                 {"missing.wav", -1}};
    EnergyVoiceModel model;
    for (const auto& c : cases)
    {
        std::vector<float> audio;
        int rate = 0;
        const bool read = model.ReadAudio(folder + "/" + c.first, audio, rate);
        EXPECT_EQ(read ? static_cast<int>(audio.size()) : -1, c.second) << c.first;
        if (read)
        {
            EXPECT_EQ(rate, 16000) << c.first;
        }
    }
}
