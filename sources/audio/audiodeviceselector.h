#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

struct ALCcontext_struct;

namespace Platform
{
class CaptureDevice;
}

// The names of a device list as OpenAL gives it (NUL-terminated names ended
// by an empty one), in its order; null or an empty block gives none.
ORV_API std::vector<std::string> SplitDeviceList(const char* block);

// The engine's two audio endpoints: the output device with its context and
// the microphone. The audio scene owns the one selector. After an output
// switch the context is dirty until the scene has rebuilt its sources in
// the new one. Main thread only.
class ORV_API AudioDeviceSelector
{
public:
    // Opens the default endpoints, then the configured ones that are listed
    // ("defaultAudioInput", "defaultAudioOutput"). Without any output device
    // there is no context and the scene plays nothing.
    AudioDeviceSelector();
    ~AudioDeviceSelector();
    AudioDeviceSelector(const AudioDeviceSelector&) = delete;
    AudioDeviceSelector& operator=(const AudioDeviceSelector&) = delete;

    std::vector<std::string> GetAvailableInputDeviceNames() const;
    std::vector<std::string> GetAvailableOutputDeviceNames() const;
    // Without a microphone, the first name of the input list.
    std::string GetCurrentInputDeviceName() const;
    std::string GetCurrentOutputDeviceName() const;
    std::string GetDefaultInputDeviceName() const;
    std::string GetDefaultOutputDeviceName() const;

    // Reopens the microphone by name at the capture rate in force and starts
    // it. False, and no microphone at all, when it cannot be opened.
    bool SetInputDevice(const std::string& name);
    // Replaces the output device and its context; false, and nothing
    // changed, when the named device cannot be opened.
    bool SetOutputDevice(const std::string& name);

    bool GetIsContextDirty() const { return m_isContextDirty; }
    void SetIsContextDirty(bool dirty) { m_isContextDirty = dirty; }

    // May be null.
    Platform::CaptureDevice* GetCurrentInputDevice() const { return m_captureDevice.get(); }
    // Null while no output device could be opened.
    ALCcontext_struct* GetCurrentOutputContext() const { return m_context; }

private:
    void ReplaceOutput(const char* name);
    bool ReplaceOutputDevice(const char* name);

    ALCcontext_struct* m_context = nullptr;
    std::unique_ptr<Platform::CaptureDevice> m_captureDevice;
    bool m_isContextDirty = false;
};
