// The sound-track player in a running engine (Xvfb) on OpenAL Soft's wave
// back end: what it hands to a capture is found in ffmpeg's own decoding of
// the file by numpy, what the device played is read back by scipy, and
// OpenAL itself says what was queued.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>

extern "C" {
#include <libavutil/rational.h>
}

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audioplayer.h"
#include "audio/audiostreamsource.h"
#include "capture/capturemanager.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "keyframes/keyframemanager.h"
#include "mediafixtures.h"

class AudioPlayerProbe
{
public:
    static double Position(const AudioPlayer& player) { return player.m_position; }
    static size_t QueuedBytes(AudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_queueMutex);
        size_t bytes = 0;
        for (const AudioChunk& chunk : player.m_chunks)
            bytes += static_cast<size_t>(chunk.byteCount);
        return bytes;
    }
    // Where the oldest queued chunk starts, in seconds of the stream; -1
    // when none is queued.
    static double OldestStart(AudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_queueMutex);
        if (player.m_chunks.empty())
            return -1.0;
        return static_cast<double>(player.m_chunks.front().presentationTimestamp) * av_q2d(player.m_chunkTimeBase);
    }
    static AudioStreamSource* Source(const AudioPlayer& player) { return player.m_source.get(); }
};

namespace
{
// The device's output file, one for the process: OpenAL Soft reads its
// configuration once.
const std::string& DeviceFile()
{
    static const std::string file = AudioTest::UseWaveOutput();
    return file;
}

// What a capture running beside the player would get.
class SoundReceiver : public CaptureReciever
{
public:
    void Update(float) override {}
    void PushFrame(Raster) override {}
    void PushAudioBuffer(const uint8_t* bytes, int byteCount) override
    {
        m_bytes.insert(m_bytes.end(), bytes, bytes + byteCount);
    }
    bool IsFrameNeeded() override { return false; }
    bool IsDone() override { return false; }
    bool IsOffscreen() override { return true; }
    glm::ivec2 GetSize() override { return glm::ivec2(16, 16); }
    bool IsAlphaNeeded() override { return false; }
    float GetNextFrameTime() override { return -1.0f; }

    std::vector<uint8_t> m_bytes;
};

ALint SourceInt(ALuint source, ALenum what)
{
    ALint value = -1;
    alGetSourcei(source, what, &value);
    return value;
}

class Player : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        DeviceFile();
        m_folder = OrvTest::MakeScratchDir("player");
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_core = m_driver->GetApp()->GetCore();
        ASSERT_NE(alcGetCurrentContext(), nullptr) << "no output device";
        m_receiver = std::make_shared<SoundReceiver>();
        m_core->GetCaptureManager()->SetReciever(m_receiver);
        m_player.reset(new AudioPlayer(m_core));
    }
    void TearDown() override { StopEngine(); }
    // The device's file is whole once the engine is gone.
    void StopEngine()
    {
        m_player.reset();
        if (m_core)
            m_core->GetCaptureManager()->SetReciever(nullptr);
        m_core = nullptr;
        m_driver.reset();
    }

    // Updates the player as the frame loop does, every 10 ms with the time
    // that passed, for that long.
    void PlayFor(double seconds)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        Clock::time_point last = Clock::now();
        while (Clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const Clock::time_point now = Clock::now();
            m_player->Update(std::chrono::duration<double>(now - last).count());
            last = now;
        }
    }

    // Until the decoder has queued its first chunk (at most 30 s): on a busy
    // machine the position would otherwise run past what it decodes first.
    bool WaitForQueue()
    {
        for (int i = 0; i < 3000 && AudioPlayerProbe::OldestStart(*m_player) < 0.0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return AudioPlayerProbe::OldestStart(*m_player) >= 0.0;
    }
    // What the source plays, from its offsets while paused: bytes per sample
    // frame, and samples per second.
    std::pair<int, double> SourceFormat()
    {
        const ALuint source = AudioPlayerProbe::Source(*m_player)->GetSource();
        alSourcePause(source);
        ALint samples = 0;
        ALint bytes = 0;
        ALfloat seconds = 0.0f;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &samples);
        alGetSourcei(source, AL_BYTE_OFFSET, &bytes);
        alGetSourcef(source, AL_SEC_OFFSET, &seconds);
        alSourcePlay(source);
        if (samples <= 0 || seconds <= 0.0f)
            return {0, 0.0};
        return {bytes / samples, samples / static_cast<double>(seconds)};
    }

    // The bytes a capture got from `from` on, as a raw file.
    std::string Captured(size_t from = 0, const std::string& name = "captured.raw")
    {
        const std::string path = m_folder + "/" + name;
        const std::vector<uint8_t>& bytes = m_receiver->m_bytes;
        OrvTest::WriteFile(path, std::string(bytes.begin() + static_cast<long>(std::min(from, bytes.size())),
                                             bytes.end()));
        return path;
    }
    // ffmpeg's decoding of a file as 16-bit samples at its own rate, mixed
    // down to stereo when it is wider.
    std::string Reference(const std::string& file, int channels)
    {
        const std::string out = m_folder + "/reference.raw";
        EXPECT_EQ(OrvTest::RunCommand("ffmpeg -nostdin -v error -y -i " + OrvTest::ShellQuote(file) + " -ac " +
                                      std::to_string(channels) + " -f s16le " + OrvTest::ShellQuote(out))
                      .exitCode,
                  0);
        return out;
    }
    std::string Python(const std::string& script, const std::vector<std::string>& args)
    {
        const OrvTest::ProcessResult run = OrvTest::RunPython(MediaTest::kSoundAnalysis + script, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output;
    }

    std::string m_folder;
    std::unique_ptr<ExecutionDriver> m_driver;
    Core* m_core = nullptr;
    std::shared_ptr<SoundReceiver> m_receiver;
    std::unique_ptr<AudioPlayer> m_player;
};

// After a seek to 10 s the first chunk handed on starts within one chunk
// (4800 samples) before that second, where numpy finds it in ffmpeg's
// decoding; the device then plays the click of 10.5 s half a second after
// the sound began.
TEST_F(Player, SeekLandsWhereAsked)
{
    const std::string track = MediaTest::ClickTrack("mono");
    ASSERT_TRUE(m_player->Open(track));
    EXPECT_EQ(m_player->GetSampleRate(), 48000);
    ASSERT_TRUE(m_player->Seek(10.0));
    EXPECT_TRUE(m_player->IsOpen());
    EXPECT_FALSE(m_player->IsPlaying());
    ASSERT_TRUE(WaitForQueue());
    m_player->Play();
    PlayFor(1.3);
    m_player->Pause();
    EXPECT_NEAR(AudioPlayerProbe::Position(*m_player), 11.3, 0.2);
    const std::string captured = Captured();
    const std::string reference = Reference(track, 1);
    StopEngine();

    const std::vector<std::string> found = OrvTest::Words(Python(R"(
import sys
from scipy.io import wavfile
rate = 48000
piece = np.fromfile(sys.argv[1], '<i2').astype(float)[:int(0.7 * rate)]
reference = np.fromfile(sys.argv[2], '<i2').astype(float)
start, score = locate(piece, reference, rate)
_, device = wavfile.read(sys.argv[3])
device = device.astype(float)
loud = np.nonzero(np.abs(device) > 0.05 * np.abs(device).max())[0]
onset = int(loud[0])
click = clicks(device[onset:], 48000, 0.6 * np.abs(device).max())
# A run of silence inside the tone is a gap the source ran dry in.
quiet = np.abs(device[onset:loud[-1]]) < 0.01 * 32767
runs = np.diff(np.concatenate(([0], quiet.astype(int), [0])))
lengths = np.nonzero(runs == -1)[0] - np.nonzero(runs == 1)[0]
print(start, score, click[0] if len(click) else -1, int(np.sum(lengths >= 48)), (loud[-1] - onset) / 48000)
)",
                                                                 {captured, reference, DeviceFile()}));
    ASSERT_EQ(found.size(), 5u);
    const double start = std::atof(found[0].c_str());
    EXPECT_GT(std::atof(found[1].c_str()), 0.95) << "the sound handed on is not the file's";
    EXPECT_LE(start, 10.01);
    EXPECT_GE(start, 10.0 - 4800.0 / 48000.0);
    EXPECT_NEAR(std::atof(found[2].c_str()), 0.5, 0.1) << "the click of 10.5 s in the device's output";
    EXPECT_EQ(found[3], "0") << "gaps of 1 ms or more in the sound";
    EXPECT_GT(std::atof(found[4].c_str()), 1.1) << "the device played too little";
}

// A seek lands on the sample: what a capture gets from the seek on lines up
// with the file's own samples from that one (numpy reading a noise WAV that
// sox made, and ffmpeg's whole decoding of the click MP3, whose seeks the
// demuxer places by bit rate), sample for sample.
TEST_F(Player, ASeekStartsAtTheSampleAsked)
{
    const std::string noise = m_folder + "/noise.wav";
    ASSERT_TRUE(AudioTest::Run("sox -n -r 48000 -b 16 -c 1 " + OrvTest::ShellQuote(noise) +
                               " synth 50 whitenoise vol 0.5"));
    const std::string clicks = MediaTest::ClickTrack("mono");
    const struct
    {
        std::string file;
        int sample;
    } cases[] = {{noise, 351441}, {noise, 700001}, {noise, 3}, {clicks, 487213}, {clicks, 2011337}, {clicks, 17}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file + " " + std::to_string(c.sample));
        ASSERT_TRUE(m_player->Open(c.file));
        // A seek while the decoder is already on its way elsewhere.
        ASSERT_TRUE(m_player->Seek(3.0));
        ASSERT_TRUE(m_player->Seek(c.sample / 48000.0));
        ASSERT_TRUE(WaitForQueue());
        EXPECT_NEAR(AudioPlayerProbe::OldestStart(*m_player), c.sample / 48000.0, 0.5 / 48000.0);
        const size_t from = m_receiver->m_bytes.size();
        m_player->Play();
        // Until 9600 samples have been handed on (at most 30 s).
        for (int i = 0; i < 3000 && m_receiver->m_bytes.size() < from + 9600 * 2; ++i)
            PlayFor(0.01);
        m_player->Pause();
        const std::string captured = Captured(from);
        const std::string reference = Reference(c.file, 1);
        const std::string found = Python(R"(
import sys
got = np.fromfile(sys.argv[1], '<i2').astype(int)
ref = np.fromfile(sys.argv[2], '<i2').astype(int)
at = int(sys.argv[3])
n = min(len(got), 9600)
k, score = locate(got[:n].astype(float), ref.astype(float), 1)
print(n, int(np.abs(got[:n] - ref[at:at + n]).max()) if n else -1, int(k) - at, score)
)",
                                         {captured, reference, std::to_string(c.sample)});
        const std::vector<std::string> words = OrvTest::Words(found);
        ASSERT_EQ(words.size(), 4u) << found;
        EXPECT_EQ(words[0], "9600") << "too little was handed on";
        EXPECT_EQ(words[2], "0") << "samples from another place than the one asked: " << found;
        EXPECT_EQ(words[1], "0") << "the samples differ from the file's: " << found;
    }
}

// Played from the start, the device's sound has no gaps: a source is never
// left to run dry between two chunks.
TEST_F(Player, PlaysWithoutGaps)
{
    ASSERT_TRUE(m_player->Open(MediaTest::ClickTrack("mono")));
    ASSERT_TRUE(WaitForQueue());
    m_player->Play();
    PlayFor(1.5);
    StopEngine();
    const std::vector<std::string> found = OrvTest::Words(Python(R"(
import sys
from scipy.io import wavfile
_, device = wavfile.read(sys.argv[1])
device = device.astype(float)
loud = np.nonzero(np.abs(device) > 0.05 * np.abs(device).max())[0]
quiet = np.abs(device[loud[0]:loud[-1]]) < 0.01 * 32767
runs = np.diff(np.concatenate(([0], quiet.astype(int), [0])))
lengths = np.nonzero(runs == -1)[0] - np.nonzero(runs == 1)[0]
print(int(np.sum(lengths >= 48)), (loud[-1] - loud[0]) / 48000)
)",
                                                                 {DeviceFile()}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "0") << "gaps of 1 ms or more in the sound";
    EXPECT_GT(std::atof(found[1].c_str()), 1.3) << "the device played too little";
}

// Tempo 1.5 at 20 s: from 20 s on the clicks come every 1/1.5 s and the tone
// keeps its pitch (within 2 %); the same tempo again changes nothing.
TEST_F(Player, TempoKeepsThePitchAndSpeedsTheClicks)
{
    ASSERT_TRUE(m_player->Open(MediaTest::ClickTrack("mono")));
    ASSERT_TRUE(m_player->Seek(19.0));
    ASSERT_TRUE(WaitForQueue());
    m_player->Play();
    PlayFor(1.0);
    const size_t mark = m_receiver->m_bytes.size();
    const double at = AudioPlayerProbe::Position(*m_player);
    EXPECT_NEAR(at, 20.0, 0.2);
    m_player->SetTempo(1.5f);
    EXPECT_EQ(AudioPlayerProbe::Position(*m_player), at);
    ASSERT_TRUE(WaitForQueue());
    PlayFor(2.4);

    AudioStreamSource* source = AudioPlayerProbe::Source(*m_player);
    const double oldest = AudioPlayerProbe::OldestStart(*m_player);
    const double position = AudioPlayerProbe::Position(*m_player);
    m_player->SetTempo(1.5f);
    EXPECT_EQ(AudioPlayerProbe::Source(*m_player), source);
    EXPECT_EQ(AudioPlayerProbe::OldestStart(*m_player), oldest);
    EXPECT_EQ(AudioPlayerProbe::Position(*m_player), position);

    const std::vector<std::string> found = OrvTest::Words(Python(R"(
import sys
rate = 48000
x = np.fromfile(sys.argv[1], '<i2').astype(float)
at = float(sys.argv[2])
c = clicks(x, rate)
print(len(c), c[0] if len(c) else -1)
for d in np.diff(c):
    print('gap', d)
for a, b in zip(c[:-1], c[1:]):
    seg = x[int((a + 0.05) * rate):int((b - 0.05) * rate)]
    middle = at + 1.5 * (a + b) / 2
    print('pitch', peak(seg, rate), 400 + 2 * middle)
)",
                                                                 {Captured(mark), std::to_string(at)}));
    ASSERT_GE(found.size(), 2u);
    EXPECT_GE(std::atoi(found[0].c_str()), 3);
    // The click of 20.5 s comes a third of a second after the change.
    EXPECT_NEAR(std::atof(found[1].c_str()), (20.5 - at) / 1.5, 0.1);
    int gaps = 0;
    int pitches = 0;
    for (size_t i = 2; i < found.size(); ++i)
    {
        if (found[i] == "gap")
        {
            EXPECT_NEAR(std::atof(found[i + 1].c_str()), 1.0 / 1.5, 0.02 / 1.5);
            ++gaps;
        }
        if (found[i] == "pitch")
        {
            const double expected = std::atof(found[i + 2].c_str());
            EXPECT_NEAR(std::atof(found[i + 1].c_str()), expected, 0.02 * expected);
            ++pitches;
        }
    }
    EXPECT_GE(gaps, 2);
    EXPECT_EQ(pitches, gaps);
}

// A tempo set while nothing is open is refused for now with the error, and
// the next file plays at it: pieces of what is handed on, found in ffmpeg's
// decoding, lie twice as far into the file as into the playback.
TEST_F(Player, TempoSetWhileClosedHoldsForTheNextFile)
{
    {
        OrvTest::LogCapture log;
        m_player->SetTempo(2.0f);
        EXPECT_FALSE(m_player->Seek(3.0));
        EXPECT_NE(log.Text().find("Audio file must be open to seek"), std::string::npos) << log.Text();
    }
    m_player->Play();
    m_player->Update(0.5);
    EXPECT_TRUE(m_receiver->m_bytes.empty()) << "nothing is open";
    ASSERT_TRUE(m_player->Open(MediaTest::ClickTrack("mono")));
    EXPECT_FALSE(m_player->IsPlaying());
    ASSERT_TRUE(WaitForQueue());
    m_player->Play();
    PlayFor(1.6);
    const std::string track = MediaTest::ClickTrack("mono");
    const std::vector<std::string> found = OrvTest::Words(Python(R"(
import sys
rate = 48000
x = np.fromfile(sys.argv[1], '<i2').astype(float)
ref = np.fromfile(sys.argv[2], '<i2').astype(float)[:10 * rate]
at = np.arange(0.1, 1.45, 0.1)
found = [locate(x[int(t * rate):int(t * rate) + rate // 50], ref, rate)[0] for t in at]
slope, intercept = np.polyfit(at, found, 1)
print(slope, intercept)
)",
                                                                 {Captured(), Reference(track, 1)}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(std::atof(found[0].c_str()), 2.0, 0.1) << "the tempo";
    EXPECT_NEAR(std::atof(found[1].c_str()), 0.0, 0.1) << "from the start";
}

// Mono is queued as mono and stereo as stereo, at the file's rate; 5.1 goes
// to the output as stereo. Each channel handed on is where numpy finds it
// in ffmpeg's decoding (ffmpeg's own mix-down for 5.1), from the start.
TEST_F(Player, ChannelsAsTheFileHasThem)
{
    struct Row
    {
        std::string file;
        int channels;
        int rate;
    };
    const std::vector<Row> rows = {
        {MediaTest::ClickTrack("mono"), 1, 48000},
        {MediaTest::ClickTrack("stereo"), 2, 44100},
        {MediaTest::Video("surround.mp4"), 2, 48000},
    };
    EXPECT_EQ(m_player->GetSampleRate(), s_captureSampleRate);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        m_receiver->m_bytes.clear();
        ASSERT_TRUE(m_player->Open(row.file));
        EXPECT_EQ(m_player->GetSampleRate(), row.rate);
        ASSERT_TRUE(WaitForQueue());
        m_player->Play();
        PlayFor(0.55);
        ASSERT_NE(AudioPlayerProbe::Source(*m_player), nullptr);
        const std::pair<int, double> format = SourceFormat();
        EXPECT_EQ(format.first, 2 * row.channels) << "bytes per sample frame";
        EXPECT_NEAR(format.second, row.rate, 0.01 * row.rate);
        const std::vector<std::string> found = OrvTest::Words(Python(R"(
import sys
channels, rate = int(sys.argv[3]), int(sys.argv[4])
x = np.fromfile(sys.argv[1], '<i2').astype(float)
ref = np.fromfile(sys.argv[2], '<i2').astype(float)
print(len(x) % channels)
for c in range(channels):
    piece = x[c::channels][:int(0.4 * rate)]
    start, score = locate(piece, ref[c::channels][:int(5 * rate)], rate)
    print(start, score)
)",
                                                                     {Captured(), Reference(row.file, row.channels),
                                                                      std::to_string(row.channels),
                                                                      std::to_string(row.rate)}));
        ASSERT_EQ(found.size(), 1u + 2u * static_cast<size_t>(row.channels));
        EXPECT_EQ(found[0], "0");
        for (int c = 0; c < row.channels; ++c)
        {
            EXPECT_NEAR(std::atof(found[1 + 2 * c].c_str()), 0.0, 0.03) << "channel " << c;
            EXPECT_GT(std::atof(found[2 + 2 * c].c_str()), 0.95) << "channel " << c;
        }
        m_player->Close();
        EXPECT_FALSE(m_player->IsOpen());
        EXPECT_FALSE(m_player->IsPlaying());
    }
}

// ResetSource drops what the old source held (its names are gone with it)
// and playback goes on from where it was, into the new source.
TEST_F(Player, ResetSourceDropsTheQueueAndGoesOn)
{
    const std::string track = MediaTest::ClickTrack("mono");
    ASSERT_TRUE(m_player->Open(track));
    ASSERT_TRUE(WaitForQueue());
    m_player->Play();
    PlayFor(0.5);
    const ALuint old = AudioPlayerProbe::Source(*m_player)->GetSource();
    EXPECT_GT(SourceInt(old, AL_BUFFERS_QUEUED), 0);
    m_player->SetVolume(0.5f);
    m_player->ResetSource();
    AudioStreamSource* source = AudioPlayerProbe::Source(*m_player);
    ASSERT_NE(source, nullptr);
    if (source->GetSource() != old)
    {
        EXPECT_EQ(alIsSource(old), AL_FALSE) << "the old source still plays what it held";
    }
    EXPECT_EQ(SourceInt(source->GetSource(), AL_BUFFERS_QUEUED), 0);
    EXPECT_FLOAT_EQ(source->GetGain(), 0.5f) << "the volume holds for the new source";
    // The capture goes on where it was, nothing lost or repeated.
    const size_t mark = m_receiver->m_bytes.size();
    const double at = static_cast<double>(mark) / 2 / 48000;
    PlayFor(0.5);
    EXPECT_EQ(SourceInt(source->GetSource(), AL_SOURCE_STATE), AL_PLAYING);
    const std::vector<std::string> found = OrvTest::Words(Python(R"(
import sys
piece = np.fromfile(sys.argv[1], '<i2').astype(float)[:int(0.3 * 48000)]
print(*locate(piece, np.fromfile(sys.argv[2], '<i2').astype(float), 48000))
)",
                                                                 {Captured(mark), Reference(track, 1)}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(std::atof(found[0].c_str()), at, 0.01);
    EXPECT_GT(std::atof(found[1].c_str()), 0.95);
}

// While key frames are captured to a video nothing is heard, but every due
// chunk still reaches the capture.
TEST_F(Player, KeyFrameCaptureGetsTheSoundInstead)
{
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    keyFrames->SetIsCapturing(true);
    ASSERT_TRUE(m_player->Open(MediaTest::ClickTrack("mono")));
    ASSERT_TRUE(WaitForQueue());
    m_player->Play();
    PlayFor(0.6);
    keyFrames->SetIsCapturing(false);
    const ALuint source = AudioPlayerProbe::Source(*m_player)->GetSource();
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 0);
    // The chunk of 0 s at once, then one every 0.1 s.
    EXPECT_GE(m_receiver->m_bytes.size(), 6u * AudioPlayer::k_chunkSamples * 2u);
    EXPECT_LE(m_receiver->m_bytes.size(), 8u * AudioPlayer::k_chunkSamples * 2u);
}

// An hour of stereo: decoding keeps only a second and a half ahead (the
// whole file would be 690 MB), and a seek goes to the frame of minute 10 or
// 50 itself: the first chunk starts at the second asked, the queue no
// larger, even when the decoder was on its way elsewhere.
TEST_F(Player, AnHourIsDecodedAheadOnlyAndSeeksToItsFrame)
{
    const std::string hour = MediaTest::HourTrack();
    ASSERT_TRUE(m_player->Open(hour));
    // A second and a half of 48000 Hz stereo, give or take a chunk of 4800.
    const size_t perSecond = 48000u * 4u;
    const size_t bound = perSecond * 3 / 2 + 2u * 4800u * 4u;
    for (int i = 0; i < 2; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const size_t queued = AudioPlayerProbe::QueuedBytes(*m_player);
        EXPECT_GE(queued, perSecond * 3 / 2);
        EXPECT_LE(queued, bound);
    }
    for (const double at : {600.0, 3000.0, 3000.0 + 4321.0 / 48000.0, 300.0})
    {
        SCOPED_TRACE(at);
        // Minute 50 is asked while the decoder is still on its way to minute 10.
        if (at >= 3000.0)
            ASSERT_TRUE(m_player->Seek(600.0));
        ASSERT_TRUE(m_player->Seek(at));
        ASSERT_TRUE(WaitForQueue());
        EXPECT_NEAR(AudioPlayerProbe::OldestStart(*m_player), at, 0.5 / 48000.0);
        EXPECT_LE(AudioPlayerProbe::QueuedBytes(*m_player), bound);
    }
}

// What cannot be played is refused and leaves the player closed: a missing
// file, one that is not sound, and anything that is not a local file - a
// web address, or a local playlist naming one, never reaches the server
// (ffprobe, left to its own protocols, does).
TEST_F(Player, OnlyLocalSoundFilesOpen)
{
    MediaTest::MediaServer server(MediaTest::ClickTrack("mono"));
    ASSERT_TRUE(server.Ok());
    const std::string text = m_folder + "/notes.mp3";
    OrvTest::WriteFile(text, "not a sound file at all, only words\n");
    const std::string playlist = m_folder + "/list.m3u8";
    OrvTest::WriteFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\n" + server.Url("listed.mp3") +
                                     "\n#EXT-X-ENDLIST\n");
    for (const std::string& path : {m_folder + "/missing.mp3", text, server.Url("direct.mp3"), playlist})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(m_player->Open(path));
        EXPECT_FALSE(m_player->IsOpen());
        m_player->Play();
        m_player->Update(0.5);
        m_player->Pause();
    }
    EXPECT_TRUE(m_receiver->m_bytes.empty());
    EXPECT_TRUE(server.Requests().empty()) << server.Requests().front();
    EXPECT_EQ(OrvTest::RunCommand("ffprobe -v quiet " + OrvTest::ShellQuote(server.Url("probe.mp3"))).exitCode, 0);
    const std::vector<std::string> requests = server.Requests(2000);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], "GET /probe.mp3");
}
} // namespace
