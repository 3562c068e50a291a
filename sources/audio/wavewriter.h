#pragma once

#include <string>

// The microphone recorder's wave file writer. Only what the engine calls so
// far.
class WaveWriter
{
public:
    // Empties the buffer of recorded samples.
    void ClearSamples()
    {
        // pending: audio
    }
    // From here on microphone samples are appended to the buffer.
    void StartRecording()
    {
        // pending: audio
    }
    void StopRecording()
    {
        // pending: audio
    }
    // Where the buffer is written: the path (".wav" appended) and the file
    // mode.
    void SetOutputFile(const std::string&, int)
    {
        // pending: audio
    }
};
