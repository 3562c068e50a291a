#pragma once

#include <memory>

#include "engine/screenbuffersizes.h"

class DroneCaptureReceiver;

namespace QX
{
class SceneNode;
}

// The studio camera. Only what the engine calls so far.
class DroneCamera
{
public:
    void SetCaptureSize(const QX::ScreenBufferSizes&)
    {
        // pending: dronecamera
    }
    // The receiver the camera films through while it is on.
    std::shared_ptr<DroneCaptureReceiver> GetCaptureReceiver() const
    {
        // pending: dronecamera
        return nullptr;
    }
    // Off from construction. While on, the audio scene sends the
    // microphone to the session and reads the other users' voices.
    bool GetIsDroneEnabled() const { return m_isEnabled; }
    void SetDroneEnabled(bool enabled) { m_isEnabled = enabled; }
    void Update(float)
    {
        // pending: dronecamera
    }
    // The studio camera films the presenter's avatar.
    bool GetShouldDrawAvatarMesh() const
    {
        // pending: dronecamera
        return false;
    }
    float GetAvatarMouthOpen() const
    {
        // pending: dronecamera
        return 0.0f;
    }
    // The camera model shown in the room; null while hidden.
    QX::SceneNode* GetVisibleCameraNode() const
    {
        // pending: dronecamera
        return nullptr;
    }

private:
    bool m_isEnabled = false;
};
