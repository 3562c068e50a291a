#include "capture/capturereceiver.h"

#include <atomic>
#include <utility>

#include "logging/logging.h"

void CaptureReciever::PushAudioBuffer(const uint8_t*, int) {}
void CaptureReciever::SetEndTime(int) {}
void CaptureReciever::Abandon(const std::string& reason)
{
    Print(PRINT_ERROR, "The capture ends early: %s", reason.c_str());
    SetEndTime(0);
}
float CaptureReciever::GetFOV()
{
    return 60.0f;
}
bool CaptureReciever::NeedsWhisper()
{
    return false;
}
void CaptureReciever::SetNeedsWhisper(bool) {}
std::string CaptureReciever::GetFilePath()
{
    return std::string();
}
void CaptureReciever::PreRender(Core*) {}
void CaptureReciever::PostRender(Core*) {}

namespace
{
std::atomic<SingleFrameCaptureReceiver::HighResSwitch>& InstalledHighResSwitch()
{
    static std::atomic<SingleFrameCaptureReceiver::HighResSwitch> highResSwitch{nullptr};
    return highResSwitch;
}
} // namespace

SingleFrameCaptureReceiver::SingleFrameCaptureReceiver(glm::ivec2 size, bool alphaNeeded,
                                                       std::function<void(Raster)> callback)
    : m_size(size), m_isAlphaNeeded(alphaNeeded), m_callback(std::move(callback))
{
    if (!m_callback)
        Print(PRINT_ERROR, "A one-frame capture was made without a callback.");
}

void SingleFrameCaptureReceiver::PushFrame(Raster frame)
{
    if (m_callback)
        m_callback(frame);
    m_isDone = true;
}

void SingleFrameCaptureReceiver::PreRender(Core* core)
{
    if (const HighResSwitch highResSwitch = InstalledHighResSwitch().load())
        highResSwitch(core, true);
}

void SingleFrameCaptureReceiver::PostRender(Core* core)
{
    if (const HighResSwitch highResSwitch = InstalledHighResSwitch().load())
        highResSwitch(core, false);
}

void SingleFrameCaptureReceiver::SetHighResSwitch(HighResSwitch highResSwitch)
{
    InstalledHighResSwitch().store(highResSwitch);
}
