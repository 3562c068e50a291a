#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace Platform
{
// One open microphone, mono 16-bit at the rate it was opened with. Main
// thread only.
class ORV_API CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;
    // The name the device list gives it.
    virtual std::string GetName() const = 0;
    // Samples pile up from Start on; none before.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int GetAvailableSamples() = 0;
    // Takes count samples (at most the available ones) in order.
    virtual void ReadSamples(int16_t* out, int count) = 0;
};

// The capture devices as OpenAL lists them: NUL-terminated names, then an
// empty one. With ORVANE_MICROPHONE set, its only entry is the WAV
// microphone, "WAV: " and the file's name.
ORV_API std::string GetCaptureDeviceListBlock();
ORV_API std::string GetDefaultCaptureDeviceName();
// Null or empty opens the default. Null when the device cannot be opened.
ORV_API std::unique_ptr<CaptureDevice> OpenCaptureDevice(const char* name, int sampleRate, int bufferSamples);

// True once the WAV microphone last opened has handed its whole file to
// the engine (what follows is silence); false with none open or before.
ORV_API bool StandInMicrophonePlayedOut();
// The WAV microphone plays its file again from its beginning, from now on
// (samples not yet taken are dropped): a script's speech then starts where
// the script says, however long the engine took to start.
ORV_API void RestartStandInMicrophone();

// Where the WAV microphone takes its time from (the steady clock unless a
// test sets another); null restores the steady clock.
using CaptureClock = std::function<std::chrono::steady_clock::time_point()>;
ORV_API void SetCaptureClock(CaptureClock clock);

// The samples of an audio file as mono 16-bit at the rate; false when it
// cannot be read. Local files only.
ORV_API bool DecodeAudioFile(const std::string& path, int sampleRate, std::vector<int16_t>& samples);
} // namespace Platform
