#pragma once

#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/screenbuffersizes.h"
#include "foundation/voxels/raster/raster.h"

class Core;
class CaptureReciever;
class ImageDisplay;

namespace QX
{
class FrameBuffer;
class SceneNode;
} // namespace QX

// The studio camera: a camera model floating in the room that looks at the
// presenter (or the data), drives the engine camera while it is on and
// films off screen through the capture manager; its last picture shows on
// a small mirror standing on the model. Main thread only.
class DroneCamera
{
public:
    explicit DroneCamera(Core* core);
    // Keeps the position in "lastDronePosition".
    ~DroneCamera();
    DroneCamera(const DroneCamera&) = delete;
    DroneCamera& operator=(const DroneCamera&) = delete;

    void Update(float = 0.0f);

    // Off from construction. While on, the audio scene sends the
    // microphone to the session and reads the other users' voices.
    bool GetIsDroneEnabled() const { return m_isEnabled; }
    // On installs a new receiver; off takes it from the capture manager
    // unless key frames are being captured. Nothing while key frames are
    // captured and the camera is off.
    void SetDroneEnabled(bool enabled);
    // The next update enables the camera and does nothing else.
    void SetShouldEnableDrone() { m_enableRequested = true; }

    // Moves the teleprompter with the camera, keeping it where the camera
    // sees it.
    void SetDronePosition(const glm::vec3& position);
    const glm::vec3& GetDronePosition() const { return m_position; }
    // 0 the user's head, 1 the open project's centre.
    void SetFocusMode(int mode);
    int GetFocusMode() const { return m_focusMode; }
    void SetFocusPoint(const glm::vec3& point) { m_focusPoint = point; }
    const glm::vec3& GetFocusPoint() const { return m_focusPoint; }
    // Columns left, up, forward and the position.
    glm::mat4 GetTransform() const;

    void SetCaptureSize(const QX::ScreenBufferSizes& sizes);
    const QX::ScreenBufferSizes& GetCaptureSize() const { return m_captureSize; }
    // The receiver the camera films through, kept after it goes off.
    std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_receiver; }

    // The application draws the presenter's own avatar mesh.
    bool GetShouldDrawAvatarMesh() const { return m_shouldDrawAvatarMesh; }
    float GetAvatarMouthOpen() const { return m_avatarMouthOpen; }
    // The model's root; visible while the camera is on and the viewer is
    // not at it.
    QX::SceneNode* GetNode() const { return m_model.get(); }
    bool GetIsViewerNear() const { return m_viewerNear; }
    // The mirror, owned with the other displays by the image render.
    std::shared_ptr<ImageDisplay> GetMirror() const;

    // The mirror shows the raster (R8, RGB8 or RGBA8; R8 as grey); the
    // update passes the capture manager's last one. Nothing for another.
    void SetMirrorPicture(Raster raster);

    std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
    void SetAreMenusDirty(const std::pair<bool, bool>& dirty) { m_areMenusDirty = dirty; }

private:
    bool IsCapturingKeyFrames() const;
    int NarrationState() const;
    void UpdateAvatar(bool playing, int clientState, bool recording, const glm::mat4& recordedHead);

    Core* m_core;
    glm::vec3 m_position = glm::vec3(0.0f);
    glm::vec3 m_focusPoint = glm::vec3(0.0f, 0.0f, 2.0f);
    glm::vec3 m_savedFocusPoint = glm::vec3(0.0f, 0.0f, 2.0f);
    glm::vec3 m_savedPosition = glm::vec3(0.0f);
    int m_focusMode = 0;
    bool m_isEnabled = false;
    float m_avatarMouthOpen = 0.0f;
    bool m_captureSizeChanged = false;
    bool m_viewerNear = false;
    bool m_enableRequested = false;
    bool m_shouldDrawAvatarMesh = false;
    std::pair<bool, bool> m_areMenusDirty{true, true};
    QX::ScreenBufferSizes m_captureSize{0, 0, 0, 0};
    std::shared_ptr<CaptureReciever> m_receiver;
    std::unique_ptr<QX::FrameBuffer> m_mirrorFrameBuffer;
    std::unique_ptr<QX::SceneNode> m_model;
};
