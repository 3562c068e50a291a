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
};
