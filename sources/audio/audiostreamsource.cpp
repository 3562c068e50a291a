#include "audio/audiostreamsource.h"

#include <algorithm>
#include <string>

#include <AL/al.h>

#include "configsettings/configmanager.h"

int s_captureSampleRate = 48000;
const char* s_audioEncryptionKey = nullptr;

namespace
{
std::string& KeyStore()
{
    static std::string key;
    return key;
}
bool s_hostSetKey = false;
// Contexts destroyed so far (main thread only).
uint64_t s_destroyedContexts = 0;
} // namespace

void NoteAudioContextDestroyed()
{
    ++s_destroyedContexts;
}

const char* GetAudioEncryptionKey()
{
    if (!s_hostSetKey)
    {
        KeyStore() = ConfigManager::GetStringVariable("audioEncryptionKey");
        s_audioEncryptionKey = KeyStore().c_str();
    }
    return s_audioEncryptionKey;
}

bool SetAudioEncryptionKey(const char* key)
{
    if (!key)
        return false;
    KeyStore() = key;
    s_audioEncryptionKey = KeyStore().c_str();
    s_hostSetKey = true;
    return true;
}

AudioStreamSource::AudioStreamSource() : m_generation(s_destroyedContexts)
{
    ALuint source = 0;
    alGenSources(1, &source);
    m_source = source;
    ALuint buffers[k_bufferCount] = {};
    alGenBuffers(k_bufferCount, buffers);
    m_freeBuffers.assign(buffers, buffers + k_bufferCount);
    alSourcef(m_source, AL_GAIN, 1.0f);
    alSourcef(m_source, AL_MAX_GAIN, 1.0f);
    // Direction only: voices do not fade with distance.
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
}

AudioStreamSource::~AudioStreamSource()
{
    if (IsStale())
        Forget();
    if (m_source == 0 && m_freeBuffers.empty())
        return;
    RecycleBuffers();
    // A source still playing holds its queued buffers: stop it so that they
    // come back and can be deleted with the rest.
    alSourceStop(m_source);
    RecycleBuffers();
    if (!m_freeBuffers.empty())
        alDeleteBuffers(static_cast<ALsizei>(m_freeBuffers.size()), m_freeBuffers.data());
    alDeleteSources(1, &m_source);
}

void AudioStreamSource::QueueBuffer(const void* data, int bytes, int frequency, int format)
{
    if (m_freeBuffers.empty())
        return;
    const ALuint buffer = m_freeBuffers.front();
    m_freeBuffers.erase(m_freeBuffers.begin());
    alBufferData(buffer, format, data, bytes, frequency);
    alSourceQueueBuffers(m_source, 1, &buffer);
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(m_source);
}

void AudioStreamSource::Forget()
{
    m_freeBuffers.clear();
    m_source = 0;
}

bool AudioStreamSource::HoldsSound() const
{
    ALint state = 0;
    ALint queued = 0;
    ALint processed = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    return state == AL_PLAYING && queued > processed;
}

bool AudioStreamSource::IsStale() const
{
    return m_generation != s_destroyedContexts;
}

void AudioStreamSource::RecycleBuffers()
{
    alGetError();
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    if (alGetError() != AL_NO_ERROR || processed < 1)
        return;
    // A source holds at most its own eight: nothing is allocated per chunk.
    ALuint buffers[k_bufferCount];
    const ALsizei count = std::min<ALsizei>(processed, k_bufferCount);
    alSourceUnqueueBuffers(m_source, count, buffers);
    m_freeBuffers.insert(m_freeBuffers.end(), buffers, buffers + count);
}

void AudioStreamSource::SetPosition(const glm::vec3& position)
{
    const glm::vec3 at = ConfigManager::GetBoolVariable("useSpatialAudio") ? position : glm::vec3(0.0f);
    alSource3f(m_source, AL_POSITION, at.x, at.y, at.z);
}

void AudioStreamSource::SetDirection(const glm::vec3& direction)
{
    alSource3f(m_source, AL_DIRECTION, direction.x, direction.y, direction.z);
}

void AudioStreamSource::SetGain(float gain)
{
    alSourcef(m_source, AL_GAIN, gain);
}

float AudioStreamSource::GetGain() const
{
    ALfloat gain = 0.0f;
    alGetSourcef(m_source, AL_GAIN, &gain);
    return gain;
}
