#include "audio/audioscene.h"
#include "audio/voiceactivitydetector.h"

#include <cmath>
#include <cstring>

#include <AL/al.h>
#include <AL/alc.h>
#include <glm/geometric.hpp>

#include "audio/audiodeviceselector.h"
#include "audio/audiorecorder.h"
#include "audio/audiostreamsource.h"
#include "audio/wavewriter.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "platform/audio/microphone.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"

namespace
{
constexpr int k_lowCaptureRate = 12000;
constexpr int k_highCaptureRate = 48000;
// A source this close to the listener sits on the listener: no direction.
constexpr float k_onListener = 0.1f;

bool NarrationActive(const NarrationPlayer* narration)
{
    const int state = narration ? narration->GetState() : 0;
    return state == 2 || state == 3;
}

bool StudioCameraOn(const Core* core)
{
    const DroneCamera* drone = core->GetDroneCamera();
    return drone && drone->GetIsDroneEnabled();
}
} // namespace

void SetConfigFloatAndSave(const char* name, float value)
{
    // The setter saves and then calls the change callback.
    ConfigManager::SetFloatVariable(name, value);
}

AudioScene::AudioScene(Core* core) : m_core(core)
{
    // A scene starts outside a session, whatever rate an earlier scene of
    // the process ended at; the selector opens the microphone at this one.
    s_captureSampleRate = k_highCaptureRate;
    m_deviceSelector = std::make_shared<AudioDeviceSelector>();
    m_captureBuffer.reset(new AudioBuffer());
    CreateSources();
    if (Platform::CaptureDevice* microphone = m_deviceSelector->GetCurrentInputDevice())
        microphone->Start();
    if (m_core && m_core->GetTorchMode())
        m_voiceDetector.reset(new VoiceActivityDetector());
}

AudioScene::~AudioScene()
{
    m_voiceDetector.reset();
    DropSources(false);
    m_captureBuffer.reset();
    m_deviceSelector.reset();
}

void AudioScene::CreateSources()
{
    if (!m_deviceSelector->GetCurrentOutputContext())
        return;
    for (std::unique_ptr<AudioStreamSource>& source : m_userSources)
        source.reset(new AudioStreamSource());
    m_toneSource.reset(new AudioStreamSource());
}

void AudioScene::DropSources(bool contextGone)
{
    if (m_toneSource && contextGone)
        m_toneSource->Forget();
    m_toneSource.reset();
    for (std::unique_ptr<AudioStreamSource>& source : m_userSources)
    {
        if (source && contextGone)
            source->Forget();
        source.reset();
    }
}

AudioStreamSource* AudioScene::GetUserSource(int slot) const
{
    return slot >= 0 && slot < k_userSlots ? m_userSources[slot].get() : nullptr;
}

bool AudioScene::ValidSlot(int slot, const char* operation)
{
    if (slot >= 0 && slot < k_userSlots)
        return true;
    Print(PRINT_WARNING, "AudioScene::%s: user slot %d is not one of 0 to 31\n", operation, slot);
    return false;
}

void AudioScene::Update(float seconds)
{
    m_sceneClock += static_cast<double>(seconds);
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (m_deviceSelector->GetIsContextDirty())
    {
        // The old context took its sources with it.
        DropSources(true);
        CreateSources();
        if (narration)
            narration->ResetAudioSource();
        m_deviceSelector->SetIsContextDirty(false);
    }
    const bool narrationActive = NarrationActive(narration);
    Capture(narrationActive);
    if (!m_core)
        return;

    // The slot field.
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = world ? world->GetGlobalRecord() : nullptr;
    if (!client || !record)
        return;
    if (m_toneSource)
        m_toneSource->RecycleBuffers();
    const bool studio = StudioCameraOn(m_core);
    if (!client->IsActiveState() && !narrationActive)
    {
        m_previousSlots = 0;
        if (!studio)
            return;
    }
    const uint32_t current = client->GetClientSlots();
    const uint32_t previous = m_previousSlots != 0 ? m_previousSlots : current;
    m_previousSlots = current;
    if (narration && (narration->GetIsRedubbingAudio() ||
                      (narrationActive && narration->GetNarrationFormatVersion() > 1)))
    {
        // The narration's own track plays instead.
        m_userAmplitudes[0] = record->UserAudioBufferMeans[0];
        return;
    }

    // Each slot.
    SlotInputs in;
    in.ownSlot = client->GetUserId();
    in.narrationActive = narrationActive;
    in.connected = client->GetState() == MultiplayerClient::Connected;
    in.currentSlots = current;
    in.previousSlots = previous;
    in.studioCamera = studio;
    for (int j = 0; j < k_userSlots; ++j)
    {
        in.slot = j;
        const SlotRoute route = RouteSlot(in);
        glm::mat4 head = record->HeadTransform[j];
        if (route.leaveTone)
        {
            m_heardSlots &= ~(1u << j);
            PlaceTone(head);
            QueueTone(true);
        }
        if (!route.play)
            continue;
        PlaySlot(j, route.silent, head);
        if (route.joinTone)
        {
            m_heardSlots &= ~(1u << j);
            PlaceTone(head);
            QueueTone(false);
        }
    }
}

void AudioScene::Capture(bool narrationActive)
{
    Platform::CaptureDevice* device = m_deviceSelector->GetCurrentInputDevice();
    if (!device)
    {
        m_captureAmplitude = 0;
        return;
    }
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    const bool connected = client && client->GetState() == MultiplayerClient::Connected;
    if (connected != m_lowRateCapture)
    {
        // A session hears 12 kHz voices: the same microphone opens again at
        // that rate.
        m_lowRateCapture = connected;
        s_captureSampleRate = connected ? k_lowCaptureRate : k_highCaptureRate;
        const std::string name = device->GetName();
        m_deviceSelector->SetInputDevice(name);
        device = m_deviceSelector->GetCurrentInputDevice();
        if (!device)
        {
            m_captureAmplitude = 0;
            return;
        }
    }
    AudioRecorder* recorder = m_core ? m_core->GetAudioRecorder() : nullptr;
    WaveWriter* writer = m_core ? m_core->GetWaveWriter() : nullptr;
    AudioBuffer& chunk = *m_captureBuffer;
    // Exactly one chunk waiting stays for the next frame.
    while (device->GetAvailableSamples() > k_audioBufferSamples)
    {
        const bool recording = narration && narration->GetState() == 1;
        const bool studio = m_core && StudioCameraOn(m_core);
        m_captureAmplitude = 0;
        device->ReadSamples(chunk.buffer, k_audioBufferSamples);
        m_captureAmplitude = MeanAmplitude(chunk.buffer);
        chunk.timestamp = m_sceneClock;
        if (m_voiceDetector)
            m_voiceDetector->Process(chunk, static_cast<float>(m_sceneClock));
        if (client && (connected || recording || studio))
            client->UpdateAudioBuffer(chunk.buffer, k_audioBufferBytes, m_sceneClock);
        else if (narrationActive && narration->GetIsRedubbingAudio())
            narration->UpdateAudioBuffer(chunk.buffer, k_audioBufferBytes, m_sceneClock);
        if (recorder && recorder->m_state == 1)
            recorder->WriteSamples(chunk.buffer, k_audioBufferBytes);
        if (writer && writer->m_state == 1)
            writer->Append(chunk.buffer, k_audioBufferBytes);
    }
}

void AudioScene::PlaySlot(int slot, bool silent, glm::mat4& head)
{
    AudioStreamSource* source = m_userSources[slot].get();
    StateSync::WorldState* world = m_core->GetWorldState();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    if (source)
        source->RecycleBuffers();
    if (world->IsMirrorModeEnabled())
        GetSeatTransform(head, slot, client->GetUserId(), m_core->GetRoom());
    glm::vec3 position(head[3]);
    const glm::vec3 direction = -glm::vec3(head[2]);
    if (const QX::VRWorldTransform* vr = m_core->GetVRWorldTransform())
    {
        const glm::vec3 pivot = vr->GetHeadInWorld();
        if (glm::distance(position, pivot) < k_onListener)
            position = pivot;
    }
    if (source)
    {
        source->SetPosition(position);
        source->SetDirection(direction);
    }

    const char* entry = world->GetUserAudioEntry(slot);
    if (!entry)
        return;
    // Every block received since the last frame plays, in order; silent
    // passes leave them queued. Without any, the entry as it stands.
    char received[StateSync::WorldState::k_userAudioEntrySize];
    if (!silent)
        while (world->TakeReceivedUserAudio(slot, received))
            PlayEntry(slot, silent, received, source);
    PlayEntry(slot, silent, entry, source);
}

void AudioScene::PlayEntry(int slot, bool silent, const char* entry, AudioStreamSource* source)
{
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = world->GetGlobalRecord();
    // On the stack: nothing is allocated per chunk.
    AudioBuffer chunk;
    std::memcpy(chunk.buffer, entry, k_audioBufferBytes);
    std::memcpy(&chunk.timestamp, entry + StateSync::WorldState::k_userAudioSampleBytes, sizeof(double));
    if (std::isnan(chunk.timestamp) || std::isnan(m_lastChunkTimes[slot]) ||
        chunk.timestamp == m_lastChunkTimes[slot])
        return;
    const int32_t published = record->UserAudioBufferMeans[slot];
    m_userAmplitudes[slot] = published != 0 ? published : MeanAmplitude(chunk.buffer);
    if (silent)
        return;
    m_lastChunkTimes[slot] = chunk.timestamp;
    const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    if (source && !(keyFrames && keyFrames->GetIsCapturing()))
        source->QueueBuffer(chunk.buffer, k_audioBufferBytes, k_playbackRate, AL_FORMAT_MONO16);
    if (CaptureManager* capture = m_core->GetCaptureManager())
        capture->PushAudioBuffer(reinterpret_cast<const uint8_t*>(chunk.buffer), k_audioBufferBytes);
    if (m_userAmplitudes[slot] > 0 && !(m_heardSlots & (1u << slot)))
    {
        m_heardSlots |= 1u << slot;
        Print(PRINT_INFO, "Audio: hearing user slot %d\n", slot);
    }
}

void AudioScene::PlaceTone(const glm::mat4& head)
{
    if (!m_toneSource)
        return;
    m_toneSource->SetPosition(glm::vec3(head[3]));
    m_toneSource->SetDirection(-glm::vec3(head[2]));
}

void AudioScene::QueueTone(bool leaving)
{
    int16_t samples[k_toneSamples];
    MakeJoinLeaveTone(leaving, samples);
    if (m_toneSource)
        m_toneSource->QueueBuffer(samples, static_cast<int>(sizeof samples), k_playbackRate, AL_FORMAT_MONO16);
}

void AudioScene::QueueCommandTone()
{
    int16_t samples[k_commandToneSamples];
    MakeCommandTone(samples);
    if (m_toneSource)
        m_toneSource->QueueBuffer(samples, static_cast<int>(sizeof samples), k_playbackRate, AL_FORMAT_MONO16);
}

void AudioScene::SetGlobalGain(float gain)
{
    if (m_deviceSelector->GetCurrentOutputContext())
        alListenerf(AL_GAIN, gain);
    SetConfigFloatAndSave("globalAudioGain", gain);
}

float AudioScene::GetGlobalGain() const
{
    if (!m_deviceSelector->GetCurrentOutputContext())
        return ConfigManager::GetFloatVariable("globalAudioGain");
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void AudioScene::SetListenerPosition(const glm::vec3& position)
{
    if (!m_deviceSelector->GetCurrentOutputContext())
        return;
    const glm::vec3 at = ConfigManager::GetBoolVariable("useSpatialAudio") ? position : glm::vec3(0.0f);
    alListener3f(AL_POSITION, at.x, at.y, at.z);
}

void AudioScene::SetListenerOrientation(const glm::vec3& at, const glm::vec3& up)
{
    if (!m_deviceSelector->GetCurrentOutputContext())
        return;
    ALfloat values[6] = {0, 0, 0, 0, 0, 0};
    if (ConfigManager::GetBoolVariable("useSpatialAudio"))
    {
        values[0] = at.x;
        values[1] = at.y;
        values[2] = at.z;
        values[3] = up.x;
        values[4] = up.y;
        values[5] = up.z;
    }
    alListenerfv(AL_ORIENTATION, values);
}

int32_t AudioScene::GetUserAmplitude(int slot) const
{
    return ValidSlot(slot, "GetUserAmplitude") ? m_userAmplitudes[slot] : 0;
}

void AudioScene::SetUserGain(int slot, float gain)
{
    if (ValidSlot(slot, "SetUserGain") && m_userSources[slot])
        m_userSources[slot]->SetGain(gain);
}

float AudioScene::GetUserGain(int slot) const
{
    if (!ValidSlot(slot, "GetUserGain") || !m_userSources[slot])
        return 0.0f;
    return m_userSources[slot]->GetGain();
}

bool AudioScene::GetIsVoiceDetected() const
{
    return m_voiceDetector && m_voiceDetector->GetIsVoiceDetected();
}
