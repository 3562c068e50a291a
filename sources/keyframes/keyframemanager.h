#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "keyframes/itrack.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class CaptureReciever;
class Core;
class InteractivePoint;
class VoxelProject;
namespace QX
{
class Texture;
}

// The key-frame clock, the intro sequence (track 0) and the user's sequence
// (track 1): plays them, records them into a video and raises the rendering
// quality for the length of a capture. Main thread only.
class ORV_API KeyFrameManager
{
public:
    static constexpr int k_introTrack = 0;
    static constexpr int k_userTrack = 1;
    static constexpr int32_t k_minTotalTime = 10000;
    static constexpr int k_previewWidth = 640;
    static constexpr int k_previewHeight = 360;
    static constexpr int k_previewBorder = 12;

    // core may be null (no drawing, no projects, no capture): the clock and
    // the tracks' keys still work.
    explicit KeyFrameManager(Core* core);
    ~KeyFrameManager();
    KeyFrameManager(const KeyFrameManager&) = delete;
    KeyFrameManager& operator=(const KeyFrameManager&) = delete;

    // Binds a project's store to the user track only.
    void InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db);
    // One frame of dt seconds.
    void Update(float dt);

    int32_t GetTime() const { return m_time; }
    int32_t GetLastTime() const { return m_lastTime; }
    int32_t GetTotalTime() const { return m_totalTime; }
    // The end of the tracks in play: the user's, and the intro's while it
    // plays; 0 at least.
    int32_t GetEndTime() const;
    // Ignored for a negative time.
    void SetTime(int32_t time, bool apply);
    void JumpTimeToKeyFrame(int track, bool forward);
    // Moves the key under the clock by newTime - time, and the keys after it.
    void SetTimeAndMoveKeyFrame(int track, int32_t newTime);
    std::pair<int32_t, int32_t> GetKeyFrameTime(int track) const { return m_tracks[track]->GetKeyFrameTime(m_time); }
    std::shared_ptr<ITrack> GetKeyFrameTrack(int track) const { return m_tracks[track]; }
    void DeleteCurrentKeyFrame(int track);
    void DeleteAllKeyFrames();
    // Drops the user's keys from memory for the closing bound project and
    // unbinds its store; what is stored stays.
    void ResetUserKeyFrames();
    // Starts recording the user sequence into an MP4 file; while a placed
    // key's preview shot is pending, once it has been taken. path: the file
    // without ".mp4"; empty, the date and time in the project's folder of
    // the user's videos. False, with the reason logged, when the recording
    // cannot start (its folder cannot be made, no capture to record with).
    bool RecordMP4(const std::string& path = std::string());
    bool GetIsExportQueued() const { return m_exportQueued; }
    void SetIsCapturing(bool capturing);
    bool GetIsCapturing() const { return m_isCapturing; }
    void SaveStrideAndFoveation(VoxelProject* project);
    void RecoverStrideAndFoveation(VoxelProject* project);
    void ResetCameraTransformation();
    glm::vec3 GetRotationDirection() const;
    // Empty until a preview image has arrived.
    std::shared_ptr<QX::Texture> GetPreviewTexture() const;
    // The preview image's upload (main thread, OpenGL).
    void UpdatePreviewTexture();

    // The project's name as one folder of the videos folder (empty: none).
    static std::string VideoFolderName(std::string projectName);

    bool GetPlayIntroSequence() const { return m_playIntroSequence; }
    void SetPlayIntroSequence(bool play);
    bool GetPlayKeyFrameSequence() const { return m_playKeyFrameSequence; }
    void SetPlayKeyFrameSequence(bool play);
    bool GetShouldStartCapture() const { return m_shouldStartCapture; }
    void SetShouldStartCapture(bool start) { m_shouldStartCapture = start; }
    bool GetIsCapturingPreview() const { return m_isCapturingPreview; }
    void SetIsCapturingPreview(bool capturing) { m_isCapturingPreview = capturing; }
    bool GetUsePrevCamera() const { return m_usePrevCamera; }
    void SetUsePrevCamera(bool use) { m_usePrevCamera = use; }
    bool GetAreKeyFramesActive() const { return m_areKeyFramesActive; }
    void SetAreKeyFramesActive(bool active) { m_areKeyFramesActive = active; }
    void SetAreMenusDirty(bool first, bool second);
    std::pair<bool, bool> GetAreMenusDirty() const { return {m_areMenusDirty[0], m_areMenusDirty[1]}; }
    void SetShowRotationHandle(bool show);
    void SetLastAddedCameraTransform(const glm::mat4& camera) { m_lastAddedCameraTransform = camera; }
    glm::mat4 GetLastAddedCameraTransform() const { return m_lastAddedCameraTransform; }
    float GetSavedQuality(int slot) const { return m_savedQuality[slot]; }

private:
    void UpdateTotalTime();
    void UpdateProjectFrames();
    void ApplyPlaying(int32_t time);
    void UpdateRotationHandle();

    Core* m_core;
    std::shared_ptr<ProjectIO::DBAccessor> m_db;
    std::array<std::shared_ptr<ITrack>, 2> m_tracks;
    bool m_playIntroSequence = false;
    bool m_playKeyFrameSequence = false;
    bool m_shouldStartCapture = false;
    bool m_isCapturing = false;
    bool m_isCapturingPreview = false;
    // The preview shot's receiver, installed once per shot.
    std::weak_ptr<CaptureReciever> m_previewReceiver;
    bool m_exportQueued = false;
    std::string m_queuedExportPath;
    bool m_previewValid = false;
    bool m_usePrevCamera = false;
    bool m_areKeyFramesActive = false;
    int32_t m_time = 0;
    int32_t m_lastTime = 0;
    int32_t m_totalTime = k_minTotalTime;
    float m_timeFraction = 0.0f;
    glm::mat4 m_lastAddedCameraTransform = glm::mat4(1.0f);
    float m_savedQuality[2] = {-1.0f, -1.0f};
    bool m_savedFoveated[2] = {false, false};
    bool m_areMenusDirty[2] = {false, false};
    std::shared_ptr<InteractivePoint> m_rotationHandle;
    std::shared_ptr<QX::Texture> m_pivotLabelTexture;
    std::shared_ptr<QX::Texture> m_previewTexture;
    Raster m_previewBorder;
    glm::ivec2 m_pivotLabelSize = glm::ivec2(0);
    bool m_pivotLabelMade = false;
    bool m_handleWasGrabbed = false;
    bool m_showRotationHandle = false;
    // The capture's quality steps ran for the capture under way.
    bool m_qualityRaised = false;
};
