#pragma once

#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class AudioDeviceSelector;
class AudioStreamSource;
class Core;
class VoiceActivityDetector;

// The engine's live sound: the output context and the microphone (through
// its device selector), the capture of the microphone in fixed chunks for
// whoever takes them, the voices of the session's other users on one
// positioned source per user slot, and the join, leave and command tones.
// Main thread only.
class ORV_API AudioScene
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
    static constexpr int k_userSlots = 32;
    // Voices and tones play at this rate.
    static constexpr int k_playbackRate = 12000;
    static constexpr int k_toneSamples = 6000;
    static constexpr int k_commandToneSamples = 4500;

    // What one user slot's pass of an update does, from what the update
    // knows of the session. The tones go to the slot's head.
    struct SlotInputs
    {
        int slot = 0;
        int ownSlot = -1;            // the local user's, -1 without one
        bool narrationActive = false; // a narration plays or is paused
        bool connected = false;
        uint32_t currentSlots = 0;
        uint32_t previousSlots = 0;
        bool studioCamera = false;
    };
    struct SlotRoute
    {
        bool leaveTone = false; // the slot's user left
        bool play = false;      // the slot's chunk is read
        bool silent = false;    // read for its loudness only: no queue, no time stamp
        bool joinTone = false;  // the slot's user joined
        bool operator==(const SlotRoute& o) const
        {
            return leaveTone == o.leaveTone && play == o.play && silent == o.silent && joinTone == o.joinTone;
        }
    };
    static SlotRoute RouteSlot(const SlotInputs& in);
    // The join tone (rising, louder) or the leave tone (falling, fading):
    // k_toneSamples samples at k_playbackRate.
    static void MakeJoinLeaveTone(bool leaving, int16_t* samples);
    // The voice-command chime: two notes, k_commandToneSamples samples.
    static void MakeCommandTone(int16_t* samples);
    // The mean absolute sample of one chunk (integer division).
    static int32_t MeanAmplitude(const int16_t* samples);

    explicit AudioScene(Core* core);
    ~AudioScene();
    AudioScene(const AudioScene&) = delete;
    AudioScene& operator=(const AudioScene&) = delete;

    // One frame: the clock, sources rebuilt after an output switch, the
    // microphone's chunks handed on, the users' voices and tones.
    void Update(float seconds);

    // Where the listener is, in the world; the origin with "useSpatialAudio"
    // off.
    void SetListenerPosition(const glm::vec3& position);
    void SetListenerOrientation(const glm::vec3& at, const glm::vec3& up);

    // How loud the local microphone is now (mean absolute sample).
    int32_t GetCaptureAmplitude() const { return m_captureAmplitude; }
    // Where that amplitude is kept, for readers that follow it each frame.
    const int32_t* GetCaptureAmplitudePtr() const { return &m_captureAmplitude; }

    // A user slot (0 to 31): its voice's loudness and its source's gain.
    // Another slot is refused with a warning; the getters answer 0.
    int32_t GetUserAmplitude(int slot) const;
    void SetUserGain(int slot, float gain);
    float GetUserGain(int slot) const;

    // The listener's gain, also kept in "globalAudioGain".
    void SetGlobalGain(float gain);
    float GetGlobalGain() const;

    // The join (false) or leave (true) tone; the settings' speaker test
    // plays the leave tone.
    void QueueTone(bool leaving);
    // The tone that acknowledges the start of a voice command.
    void QueueCommandTone();

    // The voice-activity detector hears speech on the microphone now.
    bool GetIsVoiceDetected() const;

    AudioDeviceSelector* GetDeviceSelector() const { return m_deviceSelector.get(); }
    // Seconds: every frame time Update was given.
    double GetSceneClock() const { return m_sceneClock; }
    // Null while there is no output context.
    AudioStreamSource* GetUserSource(int slot) const;
    AudioStreamSource* GetToneSource() const { return m_toneSource.get(); }

private:
    void CreateSources();
    void DropSources(bool contextGone);
    void Capture(bool narrationActive);
    void PlaySlot(int slot, bool silent, glm::mat4& head);
    // One block of the slot's (an entry of the world state's voice store).
    void PlayEntry(int slot, bool silent, const char* entry, AudioStreamSource* source);
    void PlaceTone(const glm::mat4& head);
    static bool ValidSlot(int slot, const char* operation);

    Core* m_core = nullptr;
    double m_sceneClock = 0.0;
    std::shared_ptr<AudioDeviceSelector> m_deviceSelector;
    std::unique_ptr<AudioBuffer> m_captureBuffer;
    std::unique_ptr<AudioStreamSource> m_userSources[k_userSlots];
    std::unique_ptr<AudioStreamSource> m_toneSource;
    // In torch mode only.
    std::unique_ptr<VoiceActivityDetector> m_voiceDetector;
    int32_t m_userAmplitudes[k_userSlots] = {};
    double m_lastChunkTimes[k_userSlots] = {};
    int32_t m_captureAmplitude = 0;
    uint32_t m_previousSlots = 0;
    bool m_lowRateCapture = false;
    // Slots whose voice was heard since they joined: the log says so once.
    uint32_t m_heardSlots = 0;
};

// Sets a float setting, saves the settings and calls the change callback.
ORV_API void SetConfigFloatAndSave(const char* name, float value);
