#pragma once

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
    bool GetIsCapturing() const
    {
        // pending: keyframes
        return false;
    }
    bool GetIsCapturingPreview() const
    {
        // pending: keyframes
        return false;
    }
    // Drops the key frames the user recorded for the closing project.
    void ResetUserKeyFrames()
    {
        // pending: keyframes
    }
    bool GetShouldStartCapture() const
    {
        // pending: keyframes
        return false;
    }
};
