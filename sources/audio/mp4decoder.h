#pragma once

// The video decoder. Only what the engine calls so far.
class MP4Decoder
{
public:
    bool GetIsPlaying() const
    {
        // pending: audio
        return false;
    }
    void Play()
    {
        // pending: audio
    }
    void Stop()
    {
        // pending: audio
    }
    // Hands decoded frames on (main thread).
    void Update(double)
    {
        // pending: audio
    }
};
