/*
 * Turns device names and settings into open OpenAL and capture handles, and keeps one of each at
 * most. Construction opens the system defaults first and then tries the configured names, so a
 * setting whose device is not listed leaves the default in use. Output switches run through
 * ReplaceOutputDevice, which tears down the old context and raises the dirty flag for the owner to
 * act on. The device itself is not stored: it is asked back from m_context whenever it is needed.
 */
#include "audio/audiodeviceselector.h"

#include <algorithm>
#include <cstring>

#include <AL/al.h>
#include <AL/alc.h>

#include "audio/audiostreamsource.h"
#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "platform/audio/microphone.h"

namespace
{
// One chunk of the audio scene: the capture buffer holds one.
constexpr int k_captureBufferSamples = 1354;

// Exact, case-sensitive comparison, so a configured name must match the listed spelling in full.
bool DeviceListed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// OpenAL may answer a name query with null, which std::string must not be built from.
std::string DeviceText(const ALCchar* text)
{
    return text ? std::string(text) : std::string();
}
} // namespace

std::vector<std::string> SplitDeviceList(const char* block)
{
    std::vector<std::string> names;
    if (!block)
        return names;
    // For "A\0BC\0\0" the pointer moves 2 bytes to "BC", then 3 more to the empty name, where the
    // loop ends with two names.
    for (const char* name = block; *name; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

AudioDeviceSelector::AudioDeviceSelector()
{
    ReplaceOutput(nullptr);
    if (!m_context)
        Print(PRINT_WARNING, "No audio output device could be opened; the engine plays no sound\n");
    m_captureDevice = Platform::OpenCaptureDevice(nullptr, s_captureSampleRate, k_captureBufferSamples);

    const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
    const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
    if (DeviceListed(GetAvailableInputDeviceNames(), input))
    {
        // The default microphone is let go before the configured one opens, since both may be the
        // same device. If that open fails, no microphone remains.
        m_captureDevice.reset();
        m_captureDevice = Platform::OpenCaptureDevice(input.c_str(), s_captureSampleRate, k_captureBufferSamples);
        if (m_captureDevice)
            m_captureDevice->Start();
    }
    // Success here also sets m_isContextDirty, so the flag can be up as soon as the constructor
    // returns.
    if (DeviceListed(GetAvailableOutputDeviceNames(), output))
        ReplaceOutputDevice(output.c_str());
}

AudioDeviceSelector::~AudioDeviceSelector()
{
    if (m_context)
    {
        // Read while the context still exists, as it is the only way back to the device. The order
        // below matters too: a context must not be current when destroyed, and a device closes
        // only once its contexts are gone.
        ALCdevice* device = alcGetContextsDevice(m_context);
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        NoteAudioContextDestroyed();
        if (device)
            alcCloseDevice(device);
    }
    m_captureDevice.reset();
}

std::vector<std::string> AudioDeviceSelector::GetAvailableInputDeviceNames() const
{
    // The temporary block lives to the end of the statement, by which time the names have been
    // copied.
    return SplitDeviceList(Platform::GetCaptureDeviceListBlock().c_str());
}

std::vector<std::string> AudioDeviceSelector::GetAvailableOutputDeviceNames() const
{
    return SplitDeviceList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
}

std::string AudioDeviceSelector::GetCurrentInputDeviceName() const
{
    if (m_captureDevice)
        return m_captureDevice->GetName();
    // As OpenAL answers without a device: the list's first name.
    const std::vector<std::string> names = GetAvailableInputDeviceNames();
    return names.empty() ? std::string() : names.front();
}

std::string AudioDeviceSelector::GetCurrentOutputDeviceName() const
{
    ALCdevice* device = m_context ? alcGetContextsDevice(m_context) : nullptr;
    if (!device)
    {
        const std::vector<std::string> names = GetAvailableOutputDeviceNames();
        return names.empty() ? std::string() : names.front();
    }
    return DeviceText(alcGetString(device, ALC_ALL_DEVICES_SPECIFIER));
}

std::string AudioDeviceSelector::GetDefaultInputDeviceName() const
{
    return Platform::GetDefaultCaptureDeviceName();
}

std::string AudioDeviceSelector::GetDefaultOutputDeviceName() const
{
    return DeviceText(alcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER));
}

bool AudioDeviceSelector::SetInputDevice(const std::string& name)
{
    // The old device goes first: a device may not be open twice.
    m_captureDevice.reset();
    m_captureDevice = Platform::OpenCaptureDevice(name.c_str(), s_captureSampleRate, k_captureBufferSamples);
    if (!m_captureDevice)
        return false;
    m_captureDevice->Start();
    return true;
}

bool AudioDeviceSelector::SetOutputDevice(const std::string& name)
{
    return ReplaceOutputDevice(name.c_str());
}

// Starts the output when there is no earlier context to tear down; m_context stays null if either
// step fails.
void AudioDeviceSelector::ReplaceOutput(const char* name)
{
    ALCdevice* device = alcOpenDevice(name);
    if (!device)
        return;
    m_context = alcCreateContext(device, nullptr);
    if (!m_context)
    {
        alcCloseDevice(device);
        return;
    }
    alcMakeContextCurrent(m_context);
    alcProcessContext(m_context);
    // The stored loudness holds from the start, as the settings show it.
    alListenerf(AL_GAIN, ConfigManager::GetFloatVariable("globalAudioGain"));
}

bool AudioDeviceSelector::ReplaceOutputDevice(const char* name)
{
    // Opened before the old output is touched, so a name that cannot be opened leaves the current
    // sound running.
    ALCdevice* device = alcOpenDevice(name);
    if (!device)
        return false;
    if (m_context)
    {
        ALCdevice* old = alcGetContextsDevice(m_context);
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        NoteAudioContextDestroyed();
        if (old)
            alcCloseDevice(old);
        m_context = nullptr;
    }
    m_context = alcCreateContext(device, nullptr);
    if (!m_context)
    {
        // The old context is gone already: the scene rebuilds into none.
        alcCloseDevice(device);
        m_isContextDirty = true;
        return false;
    }
    // Must come before the gain is set, because listener calls act on the current context.
    alcMakeContextCurrent(m_context);
    alcProcessContext(m_context);
    m_isContextDirty = true;
    // A fresh context starts at gain 1.
    alListenerf(AL_GAIN, ConfigManager::GetFloatVariable("globalAudioGain"));
    return true;
}
