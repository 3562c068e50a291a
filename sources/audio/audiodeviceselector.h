#pragma once

#include <string>
#include <vector>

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
    std::string GetCurrentOutputDeviceName() const
    {
        // pending: audio
        return std::string();
    }
    // The names of the devices the system offers now.
    std::vector<std::string> GetAvailableInputDeviceNames() const
    {
        // pending: audio
        return std::vector<std::string>();
    }
    std::vector<std::string> GetAvailableOutputDeviceNames() const
    {
        // pending: audio
        return std::vector<std::string>();
    }
    // Switches to the device of that name; false when there is none.
    bool SetInputDevice(const std::string&)
    {
        // pending: audio
        return false;
    }
    bool SetOutputDevice(const std::string&)
    {
        // pending: audio
        return false;
    }
};
