#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

// The spatial audio of the room. Only what the engine calls so far.
class AudioScene
{
public:
    // One captured voice chunk: the unit of capture, of the world state's
    // voice store and of the wave writer. Handed on as a pointer to its
    // samples with the byte count k_audioBufferBytes.
    static constexpr int k_audioBufferSamples = 1354;
    static constexpr int k_audioBufferBytes = k_audioBufferSamples * 2;
    struct AudioBuffer
    {
        int16_t buffer[k_audioBufferSamples];
        double timestamp; // seconds on the capturing engine's scene clock
    };

    void Update(float)
    {
        // pending: audio
    }

    // Where the listener is, in the world.
    void SetListenerPosition(const glm::vec3&)
    {
        // pending: audio
    }

    void SetListenerOrientation(const glm::vec3& /*forward*/, const glm::vec3& /*up*/)
    {
        // pending: audio
    }

    // How loud the local microphone is now (raw amplitude).
    int32_t GetCaptureAmplitude() const
    {
        // pending: audio
        return 0;
    }
    // Where that amplitude is kept, for readers that follow it each frame.
    const int32_t* GetCaptureAmplitudePtr() const
    {
        // pending: audio
        return nullptr;
    }

    // How loud a user slot speaks now (raw amplitude).
    float GetUserAmplitude(int) const
    {
        // pending: audio
        return 0.0f;
    }
    // The room's loudness; also kept in "globalAudioGain".
    void SetGlobalGain(float)
    {
        // pending: audio
    }
    // Plays the speaker test tone.
    void QueueTone(bool)
    {
        // pending: audio
    }
    // The tone that acknowledges the start of a voice command.
    void QueueCommandTone()
    {
        // pending: audio
    }
    // The voice-activity detector hears speech on the microphone now.
    bool GetIsVoiceDetected() const
    {
        // pending: audio
        return false;
    }
};
