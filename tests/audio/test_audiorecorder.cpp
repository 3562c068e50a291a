// The microphone recorder fed by the tests' WAV microphone, its files checked
// by ffprobe and numpy.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "audio/audiorecorder.h"
#include "audio/audiostreamsource.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"

namespace fs = boost::filesystem;

namespace
{
// The strongest frequency of the file's samples (decoded by sox) and its
// sample count.
std::string Spectrum(const std::string& path, int rate)
{
    return OrvTest::RunPython(R"(
import subprocess, sys, numpy as np
raw = subprocess.run(['sox', sys.argv[1], '-t', 'raw', '-e', 'signed', '-b', '16', '-c', '1', '-L', '-'],
                     capture_output=True, check=True).stdout
s = np.frombuffer(raw, '<i2').astype(float)
f = np.abs(np.fft.rfft(s))
peak = np.argmax(f) * int(sys.argv[2]) / len(s)
print('%d %.0f' % (len(s), peak))
)", {path, std::to_string(rate)}).output;
}

void Feed(AudioRecorder& recorder, AudioTest::WavMicrophone& microphone)
{
    AudioScene::AudioBuffer chunk;
    for (int bytes = microphone.Next(chunk); bytes > 0; bytes = microphone.Next(chunk))
        recorder.WriteSamples(chunk.buffer, bytes);
}
} // namespace

class Recorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioTest::LoadSettings();
        m_folder = OrvTest::MakeScratchDir("recorder");
    }
    void TearDown() override { s_captureSampleRate = 48000; }
    std::string m_folder;
};

// A 3 s sine fed in captured chunks: MP3 (format 0) or WAV (format 1), mono,
// at the capture rate of the start, 3 s long, the sine where it was.
TEST_F(Recorder, RecordsTheMicrophoneAtTheCaptureRate)
{
    const struct
    {
        int format;
        int rate;
        const char* codec;
        const char* extension;
    } cases[] = {{0, 48000, "mp3", ".mp3"}, {1, 48000, "pcm_s16le", ".wav"}, {0, 12000, "mp3", ".mp3"},
                 {1, 12000, "pcm_s16le", ".wav"}};
    for (const auto& c : cases)
    {
        const std::string name = std::string(c.codec) + "_" + std::to_string(c.rate);
        SCOPED_TRACE(name);
        const std::string tone = m_folder + "/" + name + "_tone.wav";
        AudioTest::MakeTone(tone, 3.0, c.rate, 440.0);
        AudioTest::WavMicrophone microphone(tone);
        ASSERT_EQ(microphone.SampleCount(), static_cast<size_t>(3 * c.rate));

        s_captureSampleRate = c.rate;
        AudioRecorder recorder;
        ASSERT_TRUE(recorder.StartRecording(m_folder + "/" + name, c.format));
        EXPECT_EQ(recorder.m_state, 1);
        // The rate of the start holds for the whole recording.
        s_captureSampleRate = 48000;
        Feed(recorder, microphone);
        recorder.StopRecording();
        EXPECT_EQ(recorder.m_state, 0);

        const std::string file = m_folder + "/" + name + c.extension;
        const std::map<std::string, std::string> probe = AudioTest::Probe(file);
        EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", c.codec);
        EXPECT_EQ(probe.count("sample_rate") ? probe.at("sample_rate") : "", std::to_string(c.rate));
        EXPECT_EQ(probe.count("channels") ? probe.at("channels") : "", "1");
        // An MP3 also holds the encoder's delay and the padding of its last
        // frame; a recording labelled with another rate would be off by far
        // more (a quarter or four times as long).
        const double slack = c.format == 1 ? 0.001 : 0.01 + 2833.0 / c.rate;
        EXPECT_NEAR(AudioTest::Duration(file), 3.0, slack);
        const std::vector<std::string> spectrum = OrvTest::Words(Spectrum(file, c.rate));
        ASSERT_EQ(spectrum.size(), 2u);
        EXPECT_NEAR(std::atof(spectrum[0].c_str()) / c.rate, 3.0, slack) << "samples / rate";
        EXPECT_NEAR(std::atof(spectrum[1].c_str()), 440.0, 2.0);
    }
}

// A failed start leaves the recorder idle and nothing open; a second start
// while recording is refused and the first file stays whole; a recorder that
// goes away while recording closes its file.
TEST_F(Recorder, FailuresAndEndsLeaveWholeFilesOrNone)
{
    const std::string tone = m_folder + "/tone.wav";
    AudioTest::MakeTone(tone, 1.0, 48000, 440.0);
    {
        AudioRecorder recorder;
        EXPECT_FALSE(recorder.StartRecording(m_folder + "/no/such/folder/take", 0));
        EXPECT_EQ(recorder.m_state, 0);
        recorder.WriteSamples(nullptr, 0);
        recorder.StopRecording();

        ASSERT_TRUE(recorder.StartRecording(m_folder + "/first", 1));
        OrvTest::LogCapture log;
        EXPECT_FALSE(recorder.StartRecording(m_folder + "/second", 1));
        EXPECT_NE(log.Text().find("E: Cannot record; AudioRecorder is already recording.\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(m_folder + "/second.wav"));
        AudioTest::WavMicrophone microphone(tone);
        Feed(recorder, microphone);
        recorder.StopRecording();
        EXPECT_NEAR(AudioTest::Duration(m_folder + "/first.wav"), 1.0, 0.01);
    }
    {
        auto recorder = std::make_unique<AudioRecorder>();
        ASSERT_TRUE(recorder->StartRecording(m_folder + "/dropped", 1));
        AudioTest::WavMicrophone microphone(tone);
        Feed(*recorder, microphone);
        recorder.reset();
    }
    // The header's sizes, written with the trailer, count every sample.
    const OrvTest::ProcessResult header = OrvTest::RunPython(R"(
import os, struct, sys, wave
data = open(sys.argv[1], 'rb').read()
riff = struct.unpack('<I', data[4:8])[0]
w = wave.open(sys.argv[1], 'rb')
print(riff == len(data) - 8, w.getnframes())
)", {m_folder + "/dropped.wav"});
    EXPECT_EQ(header.output, "True 48000\n");
}

// Two recordings started within one second: two files in one folder under
// UserMusic, listed by the recorder.
TEST_F(Recorder, NewRecordingsInOneSecondKeepBothFiles)
{
    AudioRecorder recorder;
    EXPECT_TRUE(recorder.GetRecordings().empty());
    std::string first;
    std::string second;
    // Retried when the two starts fall in different seconds.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        ASSERT_TRUE(recorder.StartNewRecording());
        first = recorder.GetFileName();
        recorder.StopRecording();
        ASSERT_TRUE(recorder.StartNewRecording());
        second = recorder.GetFileName();
        recorder.StopRecording();
        if (fs::path(first).stem().string().substr(0, 19) == fs::path(second).stem().string().substr(0, 19))
            break;
    }
    const std::string date = fs::path(first).stem().string().substr(0, 19);
    ASSERT_EQ(fs::path(second).stem().string().substr(0, 19), date);
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(second).parent_path());
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(recorder.m_folder));
    EXPECT_EQ(fs::path(recorder.m_folder).parent_path(),
              QX::FileSystem::GetLocationRoot(QX::Location::UserMusic));
    // The first of a second has the plain name, the next ones "_1", "_2", ...
    const std::string stem = fs::path(second).stem().string();
    EXPECT_TRUE(stem.size() > 20 && stem[19] == '_' && std::isdigit(static_cast<unsigned char>(stem[20]))) << stem;
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_TRUE(fs::is_regular_file(second));
    const std::vector<std::string> listed = recorder.GetRecordings();
    const std::set<std::string> names(listed.begin(), listed.end());
    EXPECT_TRUE(names.count(fs::path(first).filename().string())) << first;
    EXPECT_TRUE(names.count(fs::path(second).filename().string())) << second;
}
