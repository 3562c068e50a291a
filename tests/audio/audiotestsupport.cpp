/*
 * Sets up the surroundings of the audio tests and checks the sound files they leave. Environment
 * variables steer OpenAL Soft into a wave file and the microphone onto a WAV, so both must be set
 * before the device code opens anything. ManualCaptureClock replaces real time for the microphone,
 * and one process-wide time point holds its state. Files are made by python, converted by sox and
 * described by ffprobe, each run as a child process.
 */
#include "audiotestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "platform/audio/microphone.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace AudioTest
{
void LoadSettings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
    });
}

std::string UseWaveOutput(const std::string& channels)
{
    const std::string folder = OrvTest::MakeScratchDir("openal");
    const std::string conf = folder + "/alsoft.conf";
    const std::string out = folder + "/device.wav";
    OrvTest::WriteFile(conf, "[general]\ndrivers=wave\nchannels=" + channels +
                                 "\nsample-type=int16\nfrequency=48000\n[wave]\nfile=" + out + "\n");
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    // ALSOFT_DRIVERS outranks the drivers line of a configuration file, so a value already in the
    // environment has to be overwritten here too.
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return out;
}

void UseWavMicrophone(const std::string& path)
{
    setenv("ORVANE_MICROPHONE", path.c_str(), 1);
}

namespace
{
// Shared by all ManualCaptureClock objects and not reset by them: a later clock goes on from where
// the last one stopped.
std::chrono::steady_clock::time_point s_clockNow = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
} // namespace

ManualCaptureClock::ManualCaptureClock()
{
    Platform::SetCaptureClock([] { return s_clockNow; });
}

ManualCaptureClock::~ManualCaptureClock()
{
    Platform::SetCaptureClock(nullptr);
}

// At 48000 Hz, 1355 samples last 28229166.67 ns. Rounded up to 28229167 they floor back to 1355
// samples; 28229166 would floor to 1354.
void ManualCaptureClock::Advance(int64_t samples, int rate)
{
    // Rounded up: the microphone rounds down.
    const int64_t ns = (samples * 1000000000 + rate - 1) / rate;
    s_clockNow += std::chrono::nanoseconds(ns);
}

void MakeTone(const std::string& path, double seconds, int rate, double frequency, double amplitude)
{
    // std::to_string prints doubles with six decimals, which bounds the precision python sees. The
    // amplitude is in sample steps and must not exceed 32767, since astype does not clamp.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave, numpy as np
path, seconds, rate, freq, amp = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
t = np.arange(int(round(seconds * rate))) / rate
s = np.round(amp * np.sin(2 * np.pi * freq * t)).astype('<i2')
w = wave.open(path, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(s.tobytes()); w.close()
)", {path, std::to_string(seconds), std::to_string(rate), std::to_string(frequency), std::to_string(amplitude)});
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(made.exitCode, 0) << path;
}

void MakeNoise(const std::string& path, int samples, int rate, int seed)
{
    // The upper bound is exclusive, so samples run from -20000 to 19999, and the same seed gives
    // the same file.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave, numpy as np
path, n, rate, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
s = np.random.default_rng(seed).integers(-20000, 20000, n).astype('<i2')
w = wave.open(path, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(s.tobytes()); w.close()
)", {path, std::to_string(samples), std::to_string(rate), std::to_string(seed)});
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

std::vector<int16_t> ReadSamples(const std::string& wavPath)
{
    WavMicrophone file(wavPath);
    std::vector<int16_t> all;
    AudioScene::AudioBuffer chunk;
    for (int bytes; (bytes = file.Next(chunk)) > 0;)
        all.insert(all.end(), chunk.buffer, chunk.buffer + bytes / 2);
    return all;
}

bool Run(const std::string& commandLine)
{
    const OrvTest::ProcessResult result = OrvTest::RunCommand(commandLine + " 2>/dev/null");
    EXPECT_EQ(result.exitCode, 0) << commandLine;
    return result.exitCode == 0;
}

std::map<std::string, std::string> Probe(const std::string& path)
{
    const OrvTest::ProcessResult probed = OrvTest::RunPython(R"(
import json, subprocess, sys
out = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json', sys.argv[1]],
                     capture_output=True, text=True)
if out.returncode != 0:
    sys.exit(1)
info = json.loads(out.stdout)
audio = [s for s in info.get('streams', []) if s.get('codec_type') == 'audio']
a = audio[0] if audio else {}
for key in ('codec_name', 'sample_rate', 'channels'):
    print(key, a.get(key, ''))
print('format_name', info['format'].get('format_name', ''))
print('duration', info['format'].get('duration', a.get('duration', '')))
)", {path});
    std::map<std::string, std::string> fields;
    // An empty map means the probe failed; a readable file without audio still has its keys, with
    // empty stream values.
    if (probed.exitCode != 0)
        return fields;
    for (const std::string& line : OrvTest::SplitLines(probed.output))
    {
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            fields[line.substr(0, space)] = line.substr(space + 1);
    }
    return fields;
}

double Duration(const std::string& path)
{
    const std::map<std::string, std::string> fields = Probe(path);
    const auto it = fields.find("duration");
    // -1 stands for a failed probe or a missing duration, so it cannot pass for a real length.
    return it == fields.end() || it->second.empty() ? -1.0 : std::atof(it->second.c_str());
}

WavMicrophone::WavMicrophone(const std::string& wavPath)
{
    // Raw samples through sox, so the capture layer reads no header itself.
    const std::string raw = wavPath + ".raw";
    if (!Run("sox " + OrvTest::ShellQuote(wavPath) + " -t raw -e signed -b 16 -c 1 -L " + OrvTest::ShellQuote(raw)))
        return;
    const std::string bytes = OrvTest::ReadFile(raw);
    // A failed conversion leaves m_samples empty, and Next then returns 0 at once. The copy takes
    // sox's little-endian bytes as they are, so the host must be little-endian.
    m_samples.resize(bytes.size() / 2);
    std::memcpy(m_samples.data(), bytes.data(), m_samples.size() * 2);
}

int WavMicrophone::Next(AudioScene::AudioBuffer& chunk)
{
    const size_t left = m_samples.size() - m_position;
    const size_t take = std::min<size_t>(left, AudioScene::k_audioBufferSamples);
    // Clearing first makes a short last chunk end in silence instead of samples of the chunk
    // before.
    std::memset(chunk.buffer, 0, sizeof chunk.buffer);
    std::memcpy(chunk.buffer, m_samples.data() + m_position, take * 2);
    m_position += take;
    return static_cast<int>(take * 2);
}
} // namespace AudioTest
