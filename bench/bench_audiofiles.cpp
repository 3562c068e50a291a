// GetAudioMagnitudes of a 10-minute MP3 next to sox decoding and resampling
// the same file to 12000 Hz mono (the baseline), and the recorder's resident
// memory over a 10-minute microphone feed next to its memory at the start,
// all measured in this run.
// Usage: bench_audiofiles [minutes]   (default 10)
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ffmpeg/ffmpeg.h"

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "audio/mp3utils.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

long ResidentKB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    av_log_set_level(AV_LOG_QUIET);
    char folderTemplate[] = "/tmp/bench_audiofilesXXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    const std::string mp3 = std::string(folder) + "/long.mp3";
    const std::string make = "sox -n -r 44100 -c 2 " + mp3 + " synth " + std::to_string(minutes * 60) +
                             " sine 440 sine 660 2>/dev/null";
    if (std::system(make.c_str()) != 0)
        return 1;

    Clock::time_point start = Clock::now();
    if (std::system(("sox " + mp3 + " -r 12000 -c 1 -t raw -e signed -b 16 /dev/null 2>/dev/null").c_str()) != 0)
        return 1;
    const double sox = Seconds(start);
    start = Clock::now();
    const FloatIntListPair magnitudes = MP3Utils::GetAudioMagnitudes(mp3, 300);
    const double ours = Seconds(start);
    std::printf("GetAudioMagnitudes of %d min MP3: %.2f s (%zu values); sox decode+resample baseline: %.2f s "
                "(ratio %.2f)\n",
                minutes, ours, magnitudes.second.size(), sox, ours / sox);

    AudioRecorder recorder;
    if (!recorder.StartRecording(std::string(folder) + "/feed", 0))
        return 1;
    AudioScene::AudioBuffer chunk;
    const long chunks = static_cast<long>(minutes) * 60 * 48000 / AudioScene::k_audioBufferSamples;
    long startKB = 0;
    long peakKB = 0;
    start = Clock::now();
    for (long c = 0; c < chunks; ++c)
    {
        for (int i = 0; i < AudioScene::k_audioBufferSamples; ++i)
            chunk.buffer[i] = static_cast<int16_t>(
                8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(c * AudioScene::k_audioBufferSamples + i) /
                                  48000.0));
        recorder.WriteSamples(chunk.buffer, AudioScene::k_audioBufferBytes);
        if (c == 100)
            startKB = ResidentKB();
        if (c % 1000 == 0)
            peakKB = std::max(peakKB, ResidentKB());
    }
    recorder.StopRecording();
    const double recording = Seconds(start);
    std::printf("Recorder, %d min feed as MP3: %.2f s; resident %ld kB after 100 chunks, at most %ld kB over the "
                "feed (growth %ld kB)\n",
                minutes, recording, startKB, peakKB, peakKB - startKB);
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
