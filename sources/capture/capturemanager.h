#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "capture/capturereceiver.h"
#include "foundation/voxels/raster/raster.h"

class Core;
class ovApplication;

// Every picture and video the engine makes of its own scene: at most one
// receiver at a time says what it wants, and the manager renders it, hands
// it over, keeps the last frame and ends the capture when the receiver is
// done. Main thread only.
class CaptureManager
{
public:
    explicit CaptureManager(Core* core = nullptr);
    ~CaptureManager();
    CaptureManager(const CaptureManager&) = delete;
    CaptureManager& operator=(const CaptureManager&) = delete;

    // Before drawing: the end of a finished capture, the timeline of a
    // video export, the receiver's own update.
    void Update(float dt);
    // Renders the receiver's off-screen frame, right before the views.
    void DoOffScreenRender(ovApplication* app);
    // Grabs the window's frame for a receiver that wants it, after drawing.
    void OnScreenRenderDone(ovApplication* app);

    // Replaces the receiver; null ends a capture without its end steps.
    void SetReciever(std::shared_ptr<CaptureReciever> receiver) { m_receiver = std::move(receiver); }
    std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_receiver; }
    // Sound to go with the frames, when a receiver is set.
    void PushAudioBuffer(const uint8_t* bytes, int byteCount)
    {
        if (m_receiver)
            m_receiver->PushAudioBuffer(bytes, byteCount);
    }

    // The frame handed to a receiver last; empty before any.
    Raster GetLastRaster() const { return m_lastRaster; }

    bool GetIsThumbnailCapture() const { return m_isThumbnailCapture; }
    void SetIsThumbnailCapture(bool value) { m_isThumbnailCapture = value; }
    bool GetIsSeekThumbnailCapture() const { return m_isSeekThumbnailCapture; }
    void SetIsSeekThumbnailCapture(bool value) { m_isSeekThumbnailCapture = value; }
    // Kept for the two hands' camera tools.
    std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
    void SetAreMenusDirty(std::pair<bool, bool> value) { m_areMenusDirty = value; }

private:
    // Queues the finished video's uploads for the signed-in user.
    void UploadCapturedVideo();
    // The finest blocks for a photo, or back.
    void SwitchHighRes(Core* core, bool on);
    static void RouteHighRes(Core* core, bool on);

    std::shared_ptr<CaptureReciever> m_receiver;
    Core* m_core;
    Raster m_lastRaster;
    bool m_isThumbnailCapture = false;
    bool m_isSeekThumbnailCapture = false;
    std::pair<bool, bool> m_areMenusDirty{false, false};
};
