#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class Core;

// What a capture wants from the capture manager: the frame size, how and
// when it is rendered, and where the frames and the sound go. All calls come
// from the main thread.
// Exported: hosts hold the receiver and call through it.
class ORV_API CaptureReciever
{
public:
    virtual ~CaptureReciever() = default;

    // Once per frame, after the timeline step, with the frame time in seconds.
    virtual void Update(float dt) = 0;
    // A rendered frame; an empty raster is a frame counted without an image.
    virtual void PushFrame(Raster frame) = 0;
    // Signed 16-bit little-endian mono samples to go with the frames.
    virtual void PushAudioBuffer(const uint8_t* bytes, int byteCount);
    virtual bool IsFrameNeeded() = 0;
    virtual bool IsDone() = 0;
    // True: rendered off screen at GetSize; false: the window's frame.
    virtual bool IsOffscreen() = 0;
    virtual glm::ivec2 GetSize() = 0;
    virtual bool IsAlphaNeeded() = 0;
    // Media time in seconds of the next frame expected; -1 for none.
    virtual float GetNextFrameTime() = 0;
    // The end of the capture, in the receiver's own unit.
    virtual void SetEndTime(int endTime);
    // What the capture records stopped before its end: the capture ends now,
    // with a line giving the reason, and a video export keeps no video.
    virtual void Abandon(const std::string& reason);
    // Vertical field of view in degrees of an ordinary off-screen render.
    virtual float GetFOV();
    virtual bool NeedsWhisper();
    virtual void SetNeedsWhisper(bool needsWhisper);
    // The file the receiver writes; empty for none.
    virtual std::string GetFilePath();
    // Around an off-screen render.
    virtual void PreRender(Core* core);
    virtual void PostRender(Core* core);
};

// The studio camera's continuous receiver: frames are read back through the
// capture manager's last frame, so the frames themselves are dropped.
class StudioCameraReceiver : public CaptureReciever
{
public:
    explicit StudioCameraReceiver(glm::ivec2 size) : m_size(size) {}

    void Update(float) override {}
    void PushFrame(Raster) override {}
    bool IsFrameNeeded() override { return true; }
    bool IsDone() override { return m_isDone; }
    bool IsOffscreen() override { return true; }
    glm::ivec2 GetSize() override { return m_size; }
    bool IsAlphaNeeded() override { return false; }
    float GetNextFrameTime() override { return -1.0f; }
    float GetFOV() override { return 75.0f; }

    virtual void SetSize(glm::ivec2 size) { m_size = size; }
    virtual void ClearDone() { m_isDone = false; }
    virtual void MarkDone() { m_isDone = true; }

private:
    glm::ivec2 m_size;
    bool m_isDone = false;
};

// One frame handed to a callback (thumbnails, previews, photos); the capture
// manager lets the receiver go at its next update.
class SingleFrameCaptureReceiver : public CaptureReciever
{
public:
    // Switches the projects to their finest blocks around a photo (on) and
    // back (off). The capture manager, which knows the projects, installs it.
    using HighResSwitch = void (*)(Core*, bool);

    // callback must not be empty.
    SingleFrameCaptureReceiver(glm::ivec2 size, bool alphaNeeded, std::function<void(Raster)> callback);

    void Update(float) override {}
    // Calls the callback with the frame, then the receiver is done.
    void PushFrame(Raster frame) override;
    bool IsFrameNeeded() override { return true; }
    bool IsDone() override { return m_isDone; }
    bool IsOffscreen() override { return true; }
    glm::ivec2 GetSize() override { return m_size; }
    bool IsAlphaNeeded() override { return m_isAlphaNeeded; }
    float GetNextFrameTime() override { return -1.0f; }
    void PreRender(Core* core) override;
    void PostRender(Core* core) override;

    static void SetHighResSwitch(HighResSwitch highResSwitch);

private:
    bool m_isDone = false;
    glm::ivec2 m_size;
    bool m_isAlphaNeeded;
    std::function<void(Raster)> m_callback;
};
