#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"

class ovApplication;

// Receives one captured frame of the given size through its callback (main
// thread).
class CaptureReciever
{
public:
    CaptureReciever(const glm::ivec2& size, bool alpha, std::function<void(Raster&)> callback)
        : m_size(size), m_alpha(alpha), m_callback(std::move(callback))
    {
    }
    glm::ivec2 GetSize() const { return m_size; }
    bool GetHasAlpha() const { return m_alpha; }
    void Receive(Raster& image)
    {
        if (m_callback)
            m_callback(image);
    }

private:
    glm::ivec2 m_size;
    bool m_alpha;
    std::function<void(Raster&)> m_callback;
};

// A receiver for one picture of that size; the capture manager lets it go
// after the first frame.
class ImageCaptureReceiver : public CaptureReciever
{
public:
    using CaptureReciever::CaptureReciever;
};

// Screenshots, thumbnails and video captures. Only what the engine calls so far.
class CaptureManager
{
public:
    void Update(float)
    {
        // pending: capture
    }

    // Renders a due capture off screen.
    void DoOffScreenRender(ovApplication*)
    {
        // pending: capture
    }

    void OnScreenRenderDone(ovApplication*)
    {
        // pending: capture
    }

    bool GetIsThumbnailCapture() const
    {
        // pending: capture
        return false;
    }

    bool GetIsSeekThumbnailCapture() const
    {
        // pending: capture
        return false;
    }

    // The next captured view goes to receiver.
    void SetReciever(std::shared_ptr<CaptureReciever>)
    {
        // pending: capture
    }

    void SetIsThumbnailCapture(bool)
    {
        // pending: capture
    }
    // The picture captured last.
    Raster GetLastRaster() const
    {
        // pending: capture
        return Raster();
    }
};
