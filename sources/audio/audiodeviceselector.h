#pragma once

#include <string>

// The choice of microphone and speakers. Only what the engine calls so far.
class AudioDeviceSelector
{
public:
    // The name the system gives the microphone in use.
    std::string GetCurrentInputDeviceName() const
    {
        // pending: audio
        return std::string();
    }
};
