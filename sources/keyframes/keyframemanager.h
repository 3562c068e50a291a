#pragma once

#include <utility>

#include <glm/mat4x4.hpp>

#include "projectfileio/metadata/dbaccessor.h"

class VoxelProject;

// A track's key frames.
class ITrack
{
public:
    virtual ~ITrack() = default;
    // Adds a key frame of the track's current value at the time (the two
    // values of KeyFrameManager::GetKeyFrameTime).
    virtual void AddKeyFrame(int, int, bool)
    {
        // pending: keyframes
    }
};

// One track of key frames. Only what the engine calls so far.
class KeyFrameTrack : public ITrack
{
public:
    // Records the track's value at the key-frame time.
    void Update(const std::pair<int, int>&)
    {
        // pending: keyframes
    }
};

// Key-frame camera paths and their capture. Only what the engine calls so far.
class KeyFrameManager
{
public:
    void ResetCameraTransformation()
    {
        // pending: keyframes
    }
    void SetAreKeyFramesActive(bool)
    {
        // pending: keyframes
    }
    void RecordMP4()
    {
        // pending: keyframes
    }
    void SetPlayIntroSequence(bool)
    {
        // pending: keyframes
    }
    // Drops the key frames the user recorded for the closing project.
    void ResetUserKeyFrames()
    {
        // pending: keyframes
    }
    // The key-frame clock and its end, in milliseconds.
    int GetCurrentTime() const
    {
        // pending: keyframes
        return 0;
    }
    int GetEndTime() const
    {
        // pending: keyframes
        return 0;
    }
    void SetTime(int, bool)
    {
        // pending: keyframes
    }
    void SetAreMenusDirty(bool)
    {
        // pending: keyframes
    }
    bool GetPlayIntroSequence() const
    {
        // pending: keyframes
        return false;
    }
    bool GetIsPlaying() const
    {
        // pending: keyframes
        return false;
    }
    void Update(float)
    {
        // pending: keyframes
    }
    glm::mat4 GetLastAddedCameraTransform() const
    {
        // pending: keyframes
        return glm::mat4(1.0f);
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: keyframes
    }
    // Remembers stride and foveation to restore after a capture.
    void SaveStrideAndFoveation(VoxelProject*)
    {
        // pending: keyframes
    }
    // The capture flags, set by the exports and the capture manager.
    bool GetIsCapturing() const { return m_isCapturing; }
    void SetIsCapturing(bool capturing)
    {
        m_isCapturing = capturing;
        // pending: keyframes (the capture's quality steps)
    }
    bool GetIsCapturingPreview() const { return m_isCapturingPreview; }
    void SetIsCapturingPreview(bool capturing) { m_isCapturingPreview = capturing; }
    bool GetShouldStartCapture() const { return m_shouldStartCapture; }
    void SetShouldStartCapture(bool start) { m_shouldStartCapture = start; }
    // Puts back what SaveStrideAndFoveation kept.
    void RecoverStrideAndFoveation(VoxelProject*)
    {
        // pending: keyframes
    }
    bool GetAreKeyFramesActive() const
    {
        // pending: keyframes
        return false;
    }
    // The key-frame time of a track; (-1, -1) for none.
    std::pair<int, int> GetKeyFrameTime(int) const
    {
        // pending: keyframes
        return std::make_pair(-1, -1);
    }
    KeyFrameTrack* GetKeyFrameTrack(int)
    {
        // pending: keyframes
        return nullptr;
    }

private:
    bool m_isCapturing = false;
    bool m_isCapturingPreview = false;
    bool m_shouldStartCapture = false;
};
