#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/audioscene.h"

namespace AudioTest
{
// The shipped defaults, loaded once.
void LoadSettings();

// OpenAL Soft's wave-file back end, writing what the process plays to a
// fresh file whose path is returned; set before the process's first OpenAL
// call (OpenAL Soft reads its configuration once). channels: "mono" or
// "stereo".
std::string UseWaveOutput(const std::string& channels = "mono");
// The WAV microphone over that file (ORVANE_MICROPHONE).
void UseWavMicrophone(const std::string& path);
// The microphone's clock, moved by the test only.
class ManualCaptureClock
{
public:
    ManualCaptureClock();
    ~ManualCaptureClock();
    // Far enough for exactly that many more samples at the rate, counted
    // from the last Start of the microphone.
    void Advance(int64_t samples, int rate);
};

// A 16-bit mono WAV of noise (numpy's generator with the seed, python's
// wave module).
void MakeNoise(const std::string& path, int samples, int rate, int seed);
// Every sample of a 16-bit mono WAV, read through sox.
std::vector<int16_t> ReadSamples(const std::string& wavPath);

// A 16-bit mono WAV of a sine (numpy and python's wave module).
void MakeTone(const std::string& path, double seconds, int rate, double frequency, double amplitude = 8000.0);
// Runs a shell command; a test failure (and false) when it does not end well.
bool Run(const std::string& commandLine);

// What ffprobe says of a file's first audio stream: codec_name, sample_rate,
// channels, and the format's format_name and duration.
std::map<std::string, std::string> Probe(const std::string& path);
double Duration(const std::string& path);

// The microphone of the tests: the samples of a 16-bit mono WAV handed out
// in captured chunks (2708 bytes; the last one may be shorter).
class WavMicrophone
{
public:
    explicit WavMicrophone(const std::string& wavPath);
    // The next chunk's byte count, 0 at the end.
    int Next(AudioScene::AudioBuffer& chunk);
    size_t SampleCount() const { return m_samples.size(); }

private:
    std::vector<int16_t> m_samples;
    size_t m_position = 0;
};
} // namespace AudioTest
