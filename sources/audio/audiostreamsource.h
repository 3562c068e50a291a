#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// The capture sample rate (Hz): 48000 at start; the audio scene switches it
// between 12000 and 48000. Capture devices open at it, wave writers label
// their files with it and recordings take it as their stream's rate.
ORV_API extern int s_captureSampleRate;

// A key text for the keystream scrambling of voice, a NUL-terminated
// string: the setting "audioEncryptionKey" until the host sets one. A
// session's voices never use it: they travel encrypted under the session's
// own voice key (VoiceCipher). Never logged.
ORV_API extern const char* s_audioEncryptionKey;
// The key now in use (see above); never null.
ORV_API const char* GetAudioEncryptionKey();
// Copies the host's key; null is refused (false) and the key stays.
ORV_API bool SetAudioEncryptionKey(const char* key);

// The device selector calls this whenever it destroys an OpenAL context: the
// sources made before then are gone with it.
ORV_API void NoteAudioContextDestroyed();

// A queue-fed OpenAL source with a fixed pool of eight buffers. Lives in the
// OpenAL context that was current when it was made, and is used only on the
// thread that owns it.
class ORV_API AudioStreamSource
{
public:
    static constexpr int k_bufferCount = 8;
    // How long before its time a streamed chunk goes to a source that is
    // still playing: queued only when due, every chunk would find the source
    // run dry by the frame's lateness and the device's own buffering, and
    // the sound would stutter.
    static constexpr double k_playAheadSeconds = 0.2;

    AudioStreamSource();
    ~AudioStreamSource();
    AudioStreamSource(const AudioStreamSource&) = delete;
    AudioStreamSource& operator=(const AudioStreamSource&) = delete;

    // Fills a free buffer, queues it and starts the source when it is not
    // playing. With no free buffer the data is dropped.
    void QueueBuffer(const void* data, int bytes, int frequency, int format);
    // Takes the buffers the source has played back into the free list.
    void RecycleBuffers();
    // Its context is gone and took the source and buffers with it: the names
    // are dropped without touching OpenAL, where they may name another
    // context's objects now.
    void Forget();
    // Made before the last context was destroyed: its names are no longer
    // its own. Such a source forgets them instead of deleting them.
    bool IsStale() const;

    // The point when "useSpatialAudio" is on, else the origin.
    void SetPosition(const glm::vec3& position);
    void SetDirection(const glm::vec3& direction);
    void SetGain(float gain);
    float GetGain() const;

    // Playing, with buffers queued that it has not played through yet.
    bool HoldsSound() const;

    uint32_t GetSource() const { return m_source; }
    size_t GetFreeBufferCount() const { return m_freeBuffers.size(); }

private:
    std::vector<uint32_t> m_freeBuffers;
    uint32_t m_source = 0;
    uint64_t m_generation = 0;
};
