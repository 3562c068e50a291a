// The wave writer's files as python's wave and struct modules read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audio/audiostreamsource.h"
#include "audio/wavewriter.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"

namespace fs = boost::filesystem;

namespace
{
// Header fields by struct, the samples by numpy against the raw file of the
// samples appended; prints "ok" or what differs.
const char* const kCheckWave = R"(
import struct, sys, wave, numpy as np
path, raw, rate, chunks = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, 'rb').read()
size = chunks * 2708
expected = (b'RIFF', size + 36, b'WAVE', b'fmt ', 16, 1, 1, rate, rate * 2, 2, 16, b'data', size)
got = struct.unpack('<4sI4s4sIHHIIHH4sI', data[:44])
assert got == expected, (got, expected)
assert len(data) == 44 + size, len(data)
w = wave.open(path, 'rb')
assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (1, 2, rate, chunks * 1354)
samples = np.frombuffer(w.readframes(w.getnframes()), '<i2')
want = np.frombuffer(open(raw, 'rb').read(), '<i2')
assert np.array_equal(samples, want)
print('ok')
)";

std::vector<int16_t> RandomSamples(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> samples(count);
    for (int16_t& s : samples)
        s = static_cast<int16_t>(value(random));
    return samples;
}
} // namespace

class WaveWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioTest::LoadSettings();
        s_captureSampleRate = 48000;
        m_folder = OrvTest::MakeScratchDir("wave");
    }
    void TearDown() override { s_captureSampleRate = 48000; }
    std::string m_folder;
};

// One and three chunks, at both capture rates: the header byte for byte, then
// the samples in order. Writing again writes the same file; the chunks stay.
TEST_F(WaveWriterTest, HeaderAndSamplesAsPythonReadsThem)
{
    struct Case
    {
        int chunks;
        int rate;
    };
    for (const Case& c : {Case{1, 48000}, Case{3, 48000}, Case{3, 12000}})
    {
        SCOPED_TRACE(std::to_string(c.chunks) + " chunks at " + std::to_string(c.rate));
        const std::vector<int16_t> samples =
            RandomSamples(static_cast<size_t>(c.chunks) * AudioScene::k_audioBufferSamples, c.chunks + c.rate);
        s_captureSampleRate = c.rate;
        WaveWriter writer;
        writer.SetPath(m_folder + "/voice", QX::Location::WorkingDir);
        writer.Start();
        for (int i = 0; i < c.chunks; ++i)
            writer.Append(samples.data() + i * AudioScene::k_audioBufferSamples, AudioScene::k_audioBufferBytes);
        writer.Stop();
        // The rate is taken at Start, not at Write.
        s_captureSampleRate = 48000;
        const std::string raw = m_folder + "/samples.raw";
        OrvTest::WriteFile(raw, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
        const std::string wave = m_folder + "/voice.wav";
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE(writer.Write());
            const OrvTest::ProcessResult checked = OrvTest::RunPython(
                kCheckWave, {wave, raw, std::to_string(c.rate), std::to_string(c.chunks)});
            EXPECT_EQ(checked.output, "ok\n");
            fs::remove(wave);
        }
        EXPECT_EQ(writer.GetChunkCount(), static_cast<size_t>(c.chunks));
    }
}

// A short piece is padded with silence; a long one gives one chunk only.
TEST_F(WaveWriterTest, APieceIsOneChunk)
{
    const std::vector<int16_t> samples = RandomSamples(2 * AudioScene::k_audioBufferSamples, 7);
    WaveWriter writer;
    writer.SetPath(m_folder + "/pieces", QX::Location::WorkingDir);
    writer.Append(samples.data(), 100);
    writer.Append(samples.data(), 2 * AudioScene::k_audioBufferBytes);
    ASSERT_TRUE(writer.Write());
    std::vector<int16_t> expected(2 * AudioScene::k_audioBufferSamples, 0);
    std::copy(samples.begin(), samples.begin() + 50, expected.begin());
    std::copy(samples.begin(), samples.begin() + AudioScene::k_audioBufferSamples,
              expected.begin() + AudioScene::k_audioBufferSamples);
    const std::string raw = m_folder + "/pieces.raw";
    OrvTest::WriteFile(raw, std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
    EXPECT_EQ(OrvTest::RunPython(kCheckWave, {m_folder + "/pieces.wav", raw, "48000", "2"}).output, "ok\n");
}

// Nothing to write: false, the warning, and no file. A file that cannot be
// opened: false and its warning. A voice file is its owner's alone.
TEST_F(WaveWriterTest, FailuresWriteNothingAndTheFileIsPrivate)
{
    WaveWriter writer;
    writer.SetPath(m_folder + "/empty", QX::Location::WorkingDir);
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(writer.Write());
        EXPECT_NE(log.Text().find("W: WaveWriter has no data to write\n"), std::string::npos) << log.Text();
    }
    EXPECT_FALSE(fs::exists(m_folder + "/empty.wav"));

    const int16_t chunk[AudioScene::k_audioBufferSamples] = {1, 2, 3};
    writer.Append(chunk, AudioScene::k_audioBufferBytes);
    writer.SetPath(m_folder + "/no/such/folder/voice", QX::Location::WorkingDir);
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(writer.Write());
        EXPECT_NE(log.Text().find("W: Wave file could not be opened for writing\n"), std::string::npos)
            << log.Text();
    }

    writer.SetPath("whisperInput/private", QX::Location::ProgramData);
    ASSERT_TRUE(writer.Write());
    const fs::path written = QX::FileSystem::GetAbsolutePath("whisperInput/private.wav", QX::Location::ProgramData);
    struct stat info = {};
    ASSERT_EQ(stat(written.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    writer.Clear();
    EXPECT_EQ(writer.GetChunkCount(), 0u);
    EXPECT_FALSE(writer.Write());
}

// The path keeps ".wav", gains it, or has it in place of another extension,
// and the file is written there.
// The transcriber writes from a worker while the microphone appends: every
// file written is whole, its header counting the chunks it holds.
TEST_F(WaveWriterTest, WritesWhileChunksArriveGiveWholeFiles)
{
    WaveWriter writer;
    writer.SetPath(m_folder + "/busy", QX::Location::WorkingDir);
    writer.Start();
    const std::vector<int16_t> samples = RandomSamples(1354, 5);
    writer.Append(samples.data(), 2708);
    std::atomic<bool> done{false};
    std::thread microphone([&] {
        for (int i = 0; i < 400; ++i)
            writer.Append(samples.data(), 2708);
        done = true;
    });
    int bad = 0;
    int writes = 0;
    while (!done || writes == 0)
    {
        ASSERT_TRUE(writer.Write());
        ++writes;
        const std::string bytes = OrvTest::ReadFile(m_folder + "/busy.wav");
        uint32_t riff = 0, data = 0;
        ASSERT_GE(bytes.size(), 44u);
        std::memcpy(&riff, bytes.data() + 4, 4);
        std::memcpy(&data, bytes.data() + 40, 4);
        if (riff != data + 36 || bytes.size() != 44 + data || data % 2708 != 0)
            ++bad;
    }
    microphone.join();
    EXPECT_EQ(bad, 0) << writes << " writes";
    EXPECT_EQ(writer.GetChunkCount(), 401u);
}

TEST_F(WaveWriterTest, SetPathEndsInWav)
{
    const struct
    {
        const char* given;
        const char* written;
    } cases[] = {{"a.wav", "a.wav"}, {"b", "b.wav"}, {"c.txt", "c.wav"}, {"d.e.txt", "d.e.wav"}};
    const int16_t chunk[AudioScene::k_audioBufferSamples] = {};
    for (const auto& c : cases)
    {
        WaveWriter writer;
        writer.SetPath(m_folder + "/" + c.given, QX::Location::WorkingDir);
        EXPECT_EQ(writer.GetPath(), fs::path(m_folder + "/" + c.written)) << c.given;
        writer.Append(chunk, AudioScene::k_audioBufferBytes);
        ASSERT_TRUE(writer.Write()) << c.given;
        EXPECT_TRUE(fs::is_regular_file(m_folder + "/" + c.written)) << c.given;
    }
}

// Until the host sets one the key is the setting; the host's key is copied,
// and null is refused.
TEST(AudioGlobals, TheKeyIsTheSettingUntilTheHostCopiesItsOwn)
{
    AudioTest::LoadSettings();
    EXPECT_EQ(s_captureSampleRate, 48000);
    EXPECT_EQ(std::string(GetAudioEncryptionKey()), "Orvane-voice-obfuscation-key-v01");
    EXPECT_EQ(std::string(GetAudioEncryptionKey()).size(), 32u);
    std::string host = "host key";
    ASSERT_TRUE(SetAudioEncryptionKey(host.c_str()));
    host[0] = 'X';
    EXPECT_EQ(std::string(GetAudioEncryptionKey()), "host key");
    EXPECT_FALSE(SetAudioEncryptionKey(nullptr));
    EXPECT_EQ(std::string(s_audioEncryptionKey), "host key");
}
