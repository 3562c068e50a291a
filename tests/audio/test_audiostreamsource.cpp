// Queue-fed sources on OpenAL Soft's wave-file back end: what the device
// played is read back from its file by scipy and numpy.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiostreamsource.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"

namespace
{
// The device's output file, one for the process: OpenAL Soft reads its
// configuration once.
const std::string& DeviceFile()
{
    static const std::string file = AudioTest::UseWaveOutput();
    return file;
}

class Device
{
public:
    Device()
    {
        DeviceFile();
        m_device = alcOpenDevice(nullptr);
        if (m_device)
            m_context = alcCreateContext(m_device, nullptr);
        if (m_context)
            alcMakeContextCurrent(m_context);
    }
    ~Device()
    {
        alcMakeContextCurrent(nullptr);
        if (m_context)
            alcDestroyContext(m_context);
        if (m_device)
            alcCloseDevice(m_device);
    }
    bool Ok() const { return m_context != nullptr; }

private:
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
};

ALint SourceInt(const AudioStreamSource& source, ALenum what)
{
    ALint value = 0;
    alGetSourcei(source.GetSource(), what, &value);
    return value;
}

// Waits (at most 10 s) until the source has played everything queued.
bool WaitUntilStopped(const AudioStreamSource& source)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (SourceInt(source, AL_SOURCE_STATE) == AL_STOPPED)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<int16_t> Tone(double frequency, int rate, int phaseStart)
{
    std::vector<int16_t> samples(AudioScene::k_audioBufferSamples);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(8000.0 * std::sin(2.0 * M_PI * frequency * (phaseStart + static_cast<double>(i)) / rate)));
    return samples;
}
} // namespace

class StreamSource : public ::testing::Test
{
protected:
    void SetUp() override { AudioTest::LoadSettings(); }
    void TearDown() override { ConfigManager::ResetVariable("useSpatialAudio"); }
};

// Eight buffers: a ninth chunk is dropped; played buffers come back through
// RecycleBuffers; a source that ran dry starts again on the next chunk; the
// device plays the queued 1 kHz tone.
TEST_F(StreamSource, QueuesEightDropsTheNinthAndStartsAgain)
{
    {
        Device device;
        ASSERT_TRUE(device.Ok());
        AudioStreamSource source;
        EXPECT_EQ(source.GetFreeBufferCount(), 8u);
        const int rate = 12000;
        for (int i = 0; i < 9; ++i)
        {
            const std::vector<int16_t> chunk = Tone(1000.0, rate, i * AudioScene::k_audioBufferSamples);
            source.QueueBuffer(chunk.data(), AudioScene::k_audioBufferBytes, rate, AL_FORMAT_MONO16);
        }
        EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 8);
        EXPECT_EQ(source.GetFreeBufferCount(), 0u);
        EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);

        ASSERT_TRUE(WaitUntilStopped(source));
        source.RecycleBuffers();
        EXPECT_EQ(source.GetFreeBufferCount(), 8u);
        EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 0);

        const std::vector<int16_t> chunk = Tone(1000.0, rate, 8 * AudioScene::k_audioBufferSamples);
        source.QueueBuffer(chunk.data(), AudioScene::k_audioBufferBytes, rate, AL_FORMAT_MONO16);
        EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_EQ(source.GetFreeBufferCount(), 7u);
        ASSERT_TRUE(WaitUntilStopped(source));
    }
    // Nine chunks were played: about 1.0 s of a 1 kHz tone.
    const OrvTest::ProcessResult heard = OrvTest::RunPython(R"(
import sys, numpy as np
from scipy.io import wavfile
rate, s = wavfile.read(sys.argv[1])
s = s.astype(float)
if s.ndim > 1:
    s = s.mean(axis=1)
loud = np.abs(s) > 1000
idx = np.nonzero(loud)[0]
part = s[idx[0]:idx[-1]]
f = np.abs(np.fft.rfft(part))
print('%.0f %.2f' % (np.argmax(f) * rate / len(part), len(part) / rate))
)", {DeviceFile()});
    const std::vector<std::string> words = OrvTest::Words(heard.output);
    ASSERT_EQ(words.size(), 2u) << heard.output;
    EXPECT_NEAR(std::atof(words[0].c_str()), 1000.0, 5.0);
    EXPECT_NEAR(std::atof(words[1].c_str()), 9.0 * AudioScene::k_audioBufferSamples / 12000.0, 0.15);
}

// A voice sits where it is put only with "useSpatialAudio" on, else at the
// origin; no distance fading; the gain reads back.
TEST_F(StreamSource, PositionFollowsUseSpatialAudio)
{
    Device device;
    ASSERT_TRUE(device.Ok());
    AudioStreamSource source;
    ALfloat value = -1.0f;
    alGetSourcef(source.GetSource(), AL_ROLLOFF_FACTOR, &value);
    EXPECT_EQ(value, 0.0f);
    alGetSourcef(source.GetSource(), AL_MAX_GAIN, &value);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(source.GetGain(), 1.0f);
    source.SetGain(0.25f);
    EXPECT_EQ(source.GetGain(), 0.25f);

    for (bool spatial : {true, false})
    {
        ConfigManager::SetBoolVariable("useSpatialAudio", spatial);
        source.SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
        ALfloat x = -1, y = -1, z = -1;
        alGetSource3f(source.GetSource(), AL_POSITION, &x, &y, &z);
        const glm::vec3 expected = spatial ? glm::vec3(1.0f, 2.0f, 3.0f) : glm::vec3(0.0f);
        EXPECT_EQ(glm::vec3(x, y, z), expected) << spatial;
    }
    source.SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    ALfloat x = -1, y = -1, z = -1;
    alGetSource3f(source.GetSource(), AL_DIRECTION, &x, &y, &z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(0.0f, 1.0f, 0.0f));
}
