// The audio scene in a running engine (Xvfb), on OpenAL Soft's wave back end
// with the WAV microphone on a clock the test moves: the capture's chunks
// against numpy and python's wave, the rate that follows the session, the
// per-slot playback from a world state the test fills (the chunks in the
// clear, as the session client leaves them), the tones, gains and slot
// bounds, and on a
// stereo device the side a voice is heard on.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/audiodeviceselector.h"
#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "audio/audiostreamsource.h"
#include "audio/wavewriter.h"
#include "taskmanager/taskmanager.h"
#include "audiotestsupport.h"
#include "clientprobe.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "enginetestsupport.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/audio/microphone.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

namespace
{
using Entry = std::vector<char>;

int Queued(const AudioStreamSource* source)
{
    ALint value = -1;
    alGetSourcei(source->GetSource(), AL_BUFFERS_QUEUED, &value);
    return value;
}

// Waits (at most 3 s) until the source has played what it holds.
bool Drained(const AudioStreamSource* source)
{
    for (int i = 0; i < 300; ++i)
    {
        ALint state = 0;
        alGetSourcei(source->GetSource(), AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Scene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        m_folder = OrvTest::MakeScratchDir("audioscene");
        m_deviceFile = AudioTest::UseWaveOutput(m_channels);
        m_microphone = m_folder + "/mic.wav";
        if (m_speech)
            ASSERT_TRUE(AudioTest::Run("espeak-ng -w " + OrvTest::ShellQuote(m_folder + "/said.wav") +
                                       " 'the nucleus is in the middle of the cell' && sox " +
                                       OrvTest::ShellQuote(m_folder + "/said.wav") + " -r 48000 -b 16 -c 1 " +
                                       OrvTest::ShellQuote(m_microphone) + " pad 0 2"));
        else
            AudioTest::MakeNoise(m_microphone, 3 * 48000, 48000, 11);
        m_samples = AudioTest::ReadSamples(m_microphone);
        AudioTest::UseWavMicrophone(m_microphone);
        // Before the engine starts: the microphone starts with Core.
        m_clock.reset(new AudioTest::ManualCaptureClock());
        m_driver = EngineTest::StartWithWindow(m_torch);
        ASSERT_NE(m_driver, nullptr);
        m_core = m_driver->GetApp()->GetCore();
        m_scene = m_core->GetAudioScene();
        m_client = m_core->GetMultiplayerClient();
        m_world = m_core->GetWorldState();
        ASSERT_NE(m_scene, nullptr);
        ASSERT_EQ(m_core->GetAudioDeviceSelector(), m_scene->GetDeviceSelector());
    }
    void TearDown() override
    {
        m_driver.reset();
        m_clock.reset();
        s_captureSampleRate = 48000;
    }
    // Samples as numpy reads them from a file the engine wrote, as text.
    std::string Python(const std::string& script, const std::vector<std::string>& args)
    {
        const OrvTest::ProcessResult run = OrvTest::RunPython(script, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output;
    }
    // A voice chunk as the session client leaves it in the world state:
    // its plain samples (decrypted on the way in) and its time stamp.
    void PutVoice(int slot, const std::vector<int16_t>& plain, double timestamp, int32_t published)
    {
        const std::string bytes = VoiceBytes(plain);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(AudioScene::k_audioBufferBytes));
        Entry entry(StateSync::WorldState::k_userAudioEntrySize, 0);
        std::memcpy(entry.data(), bytes.data(), bytes.size());
        std::memcpy(entry.data() + StateSync::WorldState::k_userAudioSampleBytes, &timestamp, sizeof timestamp);
        ASSERT_TRUE(m_world->SetUserAudioEntry(slot, entry.data()));
        m_world->GetGlobalRecord()->UserAudioBufferMeans[slot] = published;
    }
    // The chunk as a session delivers it: the UserAudioBuffer item through
    // the item registry.
    void ReceiveVoice(int slot, const std::vector<int16_t>& plain, double timestamp)
    {
        std::string item;
        const auto put = [&item](const auto& value) {
            item.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        put(static_cast<uint32_t>(IStateProcessor::UserAudioBuffer));
        put(static_cast<uint32_t>(slot));
        put(timestamp);
        put(static_cast<uint32_t>(AudioScene::k_audioBufferBytes));
        item += VoiceBytes(plain);
        QX::FileHandle file(new QX::MemoryFileNoCopy(item.data(), item.size()), "");
        ASSERT_TRUE(StateProcessorRegister::ProcessState(m_world, file, false));
    }
    static std::string VoiceBytes(const std::vector<int16_t>& plain)
    {
        return std::string(reinterpret_cast<const char*>(plain.data()), plain.size() * 2);
    }
    std::vector<int16_t> Chunk(size_t from) const
    {
        return std::vector<int16_t>(m_samples.begin() + from, m_samples.begin() + from + AudioScene::k_audioBufferSamples);
    }
    int32_t NumpyMean(const std::vector<int16_t>& chunk)
    {
        const std::string raw = m_folder + "/mean.raw";
        OrvTest::WriteFile(raw, std::string(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 2));
        return std::atoi(
            Python("import sys, numpy as np\nx = np.fromfile(sys.argv[1], '<i2').astype(np.int64)\n"
                   "print(np.abs(x).sum() // len(x))\n",
                   {raw})
                .c_str());
    }

    // OpenAL Soft reads its configuration once a process: CTest runs each
    // case in its own.
    std::string m_channels = "mono";
    // Torch mode (the voice-activity detector) and espeak-ng's speech with
    // 2 s of silence after it for the microphone, instead of noise.
    bool m_torch = false;
    bool m_speech = false;
    std::string m_folder;
    std::string m_deviceFile;
    std::string m_microphone;
    std::vector<int16_t> m_samples;
    std::unique_ptr<AudioTest::ManualCaptureClock> m_clock;
    std::unique_ptr<ExecutionDriver> m_driver;
    Core* m_core = nullptr;
    AudioScene* m_scene = nullptr;
    MultiplayerClient* m_client = nullptr;
    StateSync::WorldState* m_world = nullptr;
};
} // namespace

// Exactly one chunk waiting stays; one sample more is taken. Every chunk, in
// order, reaches the recorder and the wave writer (python's wave reads both
// files), its loudness is numpy's integer mean of |x|, and with the studio
// camera on the session's slot 0 gets it stamped with the scene clock.
TEST_F(Scene, CaptureHandsEveryChunkOnInOrder)
{
    const int chunk = AudioScene::k_audioBufferSamples;
    WaveWriter* writer = m_core->GetWaveWriter();
    AudioRecorder* recorder = m_core->GetAudioRecorder();
    EXPECT_FALSE(m_core->GetDroneCamera()->GetIsDroneEnabled());
    writer->SetPath(m_folder + "/writer.wav", QX::Location::WorkingDir);
    writer->Start();
    ASSERT_TRUE(recorder->StartRecording(m_folder + "/recorder", 1));

    m_clock->Advance(chunk, 48000);
    m_scene->Update(0.25f);
    EXPECT_EQ(writer->GetChunkCount(), 0u);
    EXPECT_EQ(m_scene->GetCaptureAmplitude(), 0);
    m_clock->Advance(1, 48000);
    m_scene->Update(0.25f);
    EXPECT_EQ(writer->GetChunkCount(), 1u);
    EXPECT_EQ(m_scene->GetCaptureAmplitude(), NumpyMean(Chunk(0)));
    EXPECT_EQ(*m_scene->GetCaptureAmplitudePtr(), m_scene->GetCaptureAmplitude());

    // Alone the session takes the microphone only for the studio camera.
    m_core->GetDroneCamera()->SetDroneEnabled(true);
    m_clock->Advance(5 * chunk, 48000);
    m_scene->Update(0.125f);
    EXPECT_EQ(writer->GetChunkCount(), 6u) << "all that is due within the frame";
    EXPECT_EQ(m_scene->GetCaptureAmplitude(), NumpyMean(Chunk(5 * chunk)));
    const char* entry = m_world->GetUserAudioEntry(0);
    ASSERT_NE(entry, nullptr);
    double stamp = -1.0;
    std::memcpy(&stamp, entry + StateSync::WorldState::k_userAudioSampleBytes, sizeof stamp);
    EXPECT_EQ(stamp, 0.625);
    EXPECT_EQ(m_scene->GetSceneClock(), 0.625);
    EXPECT_EQ(std::memcmp(entry, Chunk(5 * chunk).data(), AudioScene::k_audioBufferBytes), 0);
    EXPECT_EQ(m_world->GetGlobalRecord()->UserAudioBufferMeans[0], NumpyMean(Chunk(5 * chunk)));
    EXPECT_FALSE(m_scene->GetIsVoiceDetected()) << "no detector outside torch mode, however loud";

    writer->Stop();
    ASSERT_TRUE(writer->Write());
    recorder->StopRecording();
    const std::string mic = m_folder + "/mic.wav";
    const std::string heard = Python(R"(
import sys, wave, numpy as np
def read(path):
    w = wave.open(path, 'rb')
    return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), '<i2')
rate, mic = read(sys.argv[1])
for path in sys.argv[2:]:
    r, s = read(path)
    print(r, len(s), int(np.array_equal(s, mic[:len(s)])))
)",
                                     {mic, m_folder + "/writer.wav", m_folder + "/recorder.wav"});
    EXPECT_EQ(heard, "48000 8124 1\n48000 8124 1\n");
}

// Connected, the same microphone opens again once at 12000 Hz (a wave
// writer started then says so); disconnected, at 48000 Hz again. A second
// reopen would lose the samples waiting.
TEST_F(Scene, TheCaptureRateFollowsTheSession)
{
    const int chunk = AudioScene::k_audioBufferSamples;
    AudioDeviceSelector* devices = m_scene->GetDeviceSelector();
    EXPECT_EQ(s_captureSampleRate, 48000);
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Connected, 1, false);
    m_scene->Update(0.01f);
    EXPECT_EQ(s_captureSampleRate, 12000);
    ASSERT_NE(devices->GetCurrentInputDevice(), nullptr);
    EXPECT_EQ(devices->GetCurrentInputDeviceName(), "WAV: mic.wav");

    WaveWriter* writer = m_core->GetWaveWriter();
    writer->SetPath(m_folder + "/low.wav", QX::Location::WorkingDir);
    writer->Start();
    m_clock->Advance(chunk + 700, 12000);
    m_scene->Update(0.01f);
    EXPECT_EQ(writer->GetChunkCount(), 1u);
    m_clock->Advance(chunk - 690, 12000);
    m_scene->Update(0.01f);
    EXPECT_EQ(writer->GetChunkCount(), 2u) << "the microphone was opened again";
    writer->Stop();
    ASSERT_TRUE(writer->Write());
    EXPECT_EQ(Python("import sys, wave\nprint(wave.open(sys.argv[1], 'rb').getframerate())\n",
                     {m_folder + "/low.wav"}),
              "12000\n");

    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Disconnected, -1, false);
    m_scene->Update(0.01f);
    EXPECT_EQ(s_captureSampleRate, 48000);
    m_clock->Advance(chunk + 1, 48000);
    writer->Clear();
    writer->Start();
    m_scene->Update(0.01f);
    EXPECT_EQ(writer->GetChunkCount(), 1u);
}

// An engine that ends inside a session leaves nothing behind: the next
// engine's scene opens the microphone at 48000 Hz and writes what it hears
// as it is (python's wave and numpy against the microphone's file).
TEST_F(Scene, ASceneAfterASessionCapturesAtItsOwnRate)
{
    const int chunk = AudioScene::k_audioBufferSamples;
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Connected, 1, false);
    m_scene->Update(0.01f);
    ASSERT_EQ(s_captureSampleRate, 12000);
    m_driver.reset();
    m_driver = EngineTest::StartWithWindow(m_torch);
    ASSERT_NE(m_driver, nullptr);
    m_core = m_driver->GetApp()->GetCore();
    m_scene = m_core->GetAudioScene();
    ASSERT_NE(m_scene->GetDeviceSelector()->GetCurrentInputDevice(), nullptr);
    WaveWriter* writer = m_core->GetWaveWriter();
    writer->SetPath(m_folder + "/after.wav", QX::Location::WorkingDir);
    writer->Start();
    m_clock->Advance(2 * chunk + 1, 48000);
    m_scene->Update(0.01f);
    EXPECT_EQ(writer->GetChunkCount(), 2u);
    writer->Stop();
    ASSERT_TRUE(writer->Write());
    EXPECT_EQ(Python(R"(
import sys, wave, numpy as np
def read(path):
    w = wave.open(path, 'rb')
    return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), '<i2')
rate, mic = read(sys.argv[1])
r, s = read(sys.argv[2])
print(r, len(s), int(np.array_equal(s, mic[:len(s)])))
)",
                     {m_microphone, m_folder + "/after.wav"}),
              "48000 " + std::to_string(2 * chunk) + " 1\n");
}

// In a session as slot 1 with slots 1, 2 and 3 present: the first update
// plays no tone, slot 2's chunk plays with its loudness computed,
// the own slot never plays, a repeated time stamp is not replayed, a
// published loudness is kept; slot 3 going plays the leave tone at its head
// and coming back the join tone; with the studio camera a gone slot is read
// for its loudness only, which changes no queue and no time stamp.
TEST_F(Scene, VoicesPlayPerSlot)
{
    const int chunk = AudioScene::k_audioBufferSamples;
    ConfigManager::SetBoolVariable("useSpatialAudio", true);
    StateSync::WorldState::GlobalRecord* record = m_world->GetGlobalRecord();
    for (int j = 1; j <= 3; ++j)
        record->HeadTransform[j] = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f * j, 1.0f, 1.5f));
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Connected, 1, false);
    MultiplayerClientProbe::SetSlots(*m_client, 0b1110);
    PutVoice(1, Chunk(0), 1.0, 0);
    PutVoice(2, Chunk(chunk), 1.0, 0);
    PutVoice(3, Chunk(2 * chunk), 1.0, 0);
    AudioStreamSource* own = m_scene->GetUserSource(1);
    AudioStreamSource* two = m_scene->GetUserSource(2);
    AudioStreamSource* three = m_scene->GetUserSource(3);
    AudioStreamSource* tone = m_scene->GetToneSource();
    ASSERT_TRUE(own && two && three && tone);

    // numpy first: a chunk plays in 113 ms, and the checks of a queue must
    // come before it has.
    const int32_t second = NumpyMean(Chunk(chunk));
    const int32_t fifth = NumpyMean(Chunk(4 * chunk));
    m_scene->Update(0.01f);
    EXPECT_EQ(Queued(tone), 0) << "no tone on joining";
    EXPECT_EQ(Queued(own), 0);
    EXPECT_EQ(Queued(two), 1);
    m_scene->Update(0.01f);
    EXPECT_EQ(two->GetFreeBufferCount(), 7u) << "the same chunk again";
    EXPECT_EQ(m_scene->GetUserAmplitude(2), second);
    EXPECT_EQ(m_scene->GetUserAmplitude(1), 0);
    ALfloat x = 0, y = 0, z = 0;
    alGetSource3f(two->GetSource(), AL_POSITION, &x, &y, &z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(4.0f, 1.0f, 1.5f));
    ASSERT_TRUE(Drained(two));
    PutVoice(2, Chunk(3 * chunk), 2.0, 4321);
    m_scene->Update(0.01f);
    EXPECT_EQ(two->GetFreeBufferCount(), 7u) << "the played one came back, the new one went";
    EXPECT_EQ(m_scene->GetUserAmplitude(2), 4321);

    ASSERT_TRUE(Drained(three));
    m_scene->Update(0.01f);
    ASSERT_EQ(three->GetFreeBufferCount(), 8u);
    // Slot 3 goes: the leave tone at its head.
    MultiplayerClientProbe::SetSlots(*m_client, 0b0110);
    m_core->GetDroneCamera()->SetDroneEnabled(true);
    PutVoice(3, Chunk(4 * chunk), 3.0, 0);
    m_scene->Update(0.01f);
    EXPECT_EQ(Queued(tone), 1);
    alGetSource3f(tone->GetSource(), AL_POSITION, &x, &y, &z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(6.0f, 1.0f, 1.5f));
    EXPECT_EQ(three->GetFreeBufferCount(), 8u) << "read for its loudness only";
    EXPECT_EQ(m_scene->GetUserAmplitude(3), fifth);
    EXPECT_EQ(Queued(own), 0) << "the own slot is read, never played";
    ASSERT_TRUE(Drained(tone));
    m_scene->Update(0.01f);
    ASSERT_EQ(tone->GetFreeBufferCount(), 8u);
    EXPECT_EQ(three->GetFreeBufferCount(), 8u);
    // Back, with the same chunk: the silent passes did not take it, so it
    // plays now, and the join tone sounds.
    m_core->GetDroneCamera()->SetDroneEnabled(false);
    MultiplayerClientProbe::SetSlots(*m_client, 0b1110);
    m_scene->Update(0.01f);
    EXPECT_EQ(three->GetFreeBufferCount(), 7u);
    EXPECT_EQ(Queued(tone), 1);
}

// Chunks that arrive within one frame all play, in their order: a frame
// longer than a chunk loses no voice. A silent pass leaves them queued.
TEST_F(Scene, EveryChunkOfAFramePlays)
{
    const int chunk = AudioScene::k_audioBufferSamples;
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Connected, 1, false);
    MultiplayerClientProbe::SetSlots(*m_client, 0b0110);
    AudioStreamSource* two = m_scene->GetUserSource(2);
    ASSERT_NE(two, nullptr);
    m_scene->Update(0.01f);
    for (int i = 0; i < 3; ++i)
        ReceiveVoice(2, Chunk(i * chunk), 1.0 + i);
    m_scene->Update(0.01f);
    EXPECT_EQ(Queued(two), 3);
    EXPECT_EQ(two->GetFreeBufferCount(), 5u);
    ASSERT_TRUE(Drained(two));
    m_scene->Update(0.01f);
    EXPECT_EQ(two->GetFreeBufferCount(), 8u) << "each chunk played once";
}

// Slot numbers outside 0 to 31 are refused; the application gave slot 0
// gain 1; the global gain is the listener's and is saved.
TEST_F(Scene, GainsAndSlotBounds)
{
    EXPECT_EQ(m_scene->GetUserGain(0), 1.0f);
    m_scene->SetUserGain(5, 0.5f);
    EXPECT_EQ(m_scene->GetUserGain(5), 0.5f);
    for (int slot : {-1, 32, 1000})
    {
        m_scene->SetUserGain(slot, 0.25f);
        EXPECT_EQ(m_scene->GetUserGain(slot), 0.0f) << slot;
        EXPECT_EQ(m_scene->GetUserAmplitude(slot), 0) << slot;
    }
    int changes = 0;
    ConfigManager::SetVariableChangedCallback([&] { ++changes; });
    m_scene->SetGlobalGain(0.75f);
    ConfigManager::SetVariableChangedCallback(nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m_scene->GetGlobalGain(), 0.75f);
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.75f);
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    EXPECT_EQ(Python("import sys, xml.etree.ElementTree as ET\n"
                     "print([e.get('value') for e in ET.parse(sys.argv[1]).getroot() "
                     "if e.get('name') == 'globalAudioGain'][0])\n",
                     {config}),
              "0.750000\n");

    // With "useSpatialAudio" off the listener stays at the origin.
    for (bool spatial : {true, false})
    {
        ConfigManager::SetBoolVariable("useSpatialAudio", spatial);
        m_scene->SetListenerPosition(glm::vec3(1.0f, 2.0f, 3.0f));
        ALfloat x = -1, y = -1, z = -1;
        alGetListener3f(AL_POSITION, &x, &y, &z);
        EXPECT_EQ(glm::vec3(x, y, z), spatial ? glm::vec3(1.0f, 2.0f, 3.0f) : glm::vec3(0.0f)) << spatial;
    }
}

namespace
{
class StereoScene : public Scene
{
protected:
    StereoScene() { m_channels = "stereo"; }
};
} // namespace

// A voice in a session is louder on the side of the listener it comes from:
// the listener given as the frame loop gives it (the camera's direction as
// the at-vector, (0, 0, 1) up), the voice placed by its head's transform;
// straight ahead, or with "useSpatialAudio" off, both channels are equal.
// numpy takes the side from the geometry (right = at x up) and reads what
// the stereo device played (left first).
TEST_F(StereoScene, AVoiceIsLouderOnTheSideItComesFrom)
{
    struct Row
    {
        glm::vec3 listener;
        glm::vec3 at;
        glm::vec3 voice;
        bool spatial;
    };
    const Row rows[] = {
        {{0.0f, 0.0f, 1.6f}, {0.0f, 1.0f, 0.0f}, {-1.5f, 0.0f, 1.6f}, true},
        {{0.0f, 0.0f, 1.6f}, {0.0f, 1.0f, 0.0f}, {1.5f, 0.5f, 1.6f}, true},
        // A room turned a quarter, as a session's: the listener faces -x.
        {{0.0f, -1.5f, 3.1f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -3.0f, 3.1f}, true},
        {{0.0f, -1.5f, 3.1f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.1f}, true},
        {{2.0f, 2.0f, 1.6f}, {0.0f, -1.0f, 0.0f}, {3.0f, 1.0f, 1.0f}, true},
        {{0.0f, 0.0f, 1.6f}, {0.6f, 0.8f, 0.0f}, {-2.4f, 1.8f, 1.6f}, true},
        {{0.0f, 0.0f, 1.6f}, {0.0f, 1.0f, 0.0f}, {0.0f, 3.0f, 1.6f}, true},
        {{0.0f, 0.0f, 1.6f}, {0.0f, 1.0f, 0.0f}, {-1.5f, 0.0f, 1.6f}, false},
    };
    const glm::vec3 up(0.0f, 0.0f, 1.0f);
    StateSync::WorldState::GlobalRecord* record = m_world->GetGlobalRecord();
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Connected, 1, false);
    MultiplayerClientProbe::SetSlots(*m_client, 0b110);
    m_scene->Update(0.01f);
    AudioStreamSource* voice = m_scene->GetUserSource(2);
    ASSERT_NE(voice, nullptr);
    const glm::vec3 pivot = m_core->GetVRWorldTransform()->GetHeadInWorld();
    // A 500 Hz tone, one chunk a row.
    std::vector<int16_t> tone(AudioScene::k_audioBufferSamples);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 500.0 * i / 12000.0)));
    std::string geometry;
    double stamp = 1.0;
    for (const Row& row : rows)
    {
        ASSERT_GT(glm::distance(row.voice, pivot), 0.5f) << "the voice would sit on the listener";
        ConfigManager::SetBoolVariable("useSpatialAudio", row.spatial);
        m_scene->SetListenerPosition(row.listener);
        m_scene->SetListenerOrientation(row.at, up);
        record->HeadTransform[2] = glm::translate(glm::mat4(1.0f), row.voice);
        PutVoice(2, tone, stamp, 0);
        stamp += 1.0;
        m_scene->Update(0.01f);
        ASSERT_EQ(voice->GetFreeBufferCount(), 7u);
        ASSERT_TRUE(Drained(voice));
        // Silence between the rows tells them apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        m_scene->Update(0.01f);
        char text[200];
        std::snprintf(text, sizeof text, "%g,%g,%g,%g,%g,%g,%g,%g,%g,%d\n", row.listener.x, row.listener.y,
                      row.listener.z, row.at.x, row.at.y, row.at.z, row.voice.x, row.voice.y, row.voice.z,
                      row.spatial ? 1 : 0);
        geometry += text;
    }
    // Closing the device completes its file.
    m_driver.reset();
    OrvTest::WriteFile(m_folder + "/rows.csv", geometry);
    const std::string heard = Python(R"(
import sys, numpy as np
from scipy.io import wavfile
rate, s = wavfile.read(sys.argv[1])
assert s.ndim == 2 and s.shape[1] == 2, s.shape
s = s.astype(float)
rows = np.loadtxt(sys.argv[2], delimiter=',', ndmin=2)
# The rows' sounds: runs of loud 10 ms blocks, apart by 50 ms or more.
block = rate // 100
rms = np.sqrt(np.mean(s[:len(s) // block * block].reshape(-1, block, 2) ** 2, axis=1))
loud = np.nonzero(rms.max(axis=1) > 200)[0]
runs = np.split(loud, np.nonzero(np.diff(loud) > 5)[0] + 1) if len(loud) else []
print(len(runs), len(rows))
up = np.array([0.0, 0.0, 1.0])
for run, row in zip(runs, rows):
    listener, at, voice, spatial = row[0:3], row[3:6], row[6:9], row[9]
    side = np.dot(voice - listener, np.cross(at, up)) if spatial else 0.0
    want = 'left' if side < -1e-6 else 'right' if side > 1e-6 else 'both'
    left, right = np.sqrt(np.mean(rms[run[0]:run[-1] + 1] ** 2, axis=0))
    got = ('left' if left > 2 * right else 'right' if right > 2 * left else
           'both' if abs(left - right) < 0.02 * max(left, right) else 'unclear')
    print(want, got, '%.0f %.0f' % (left, right))
)",
                                     {m_deviceFile, m_folder + "/rows.csv"});
    const std::vector<std::string> lines = OrvTest::SplitLines(heard);
    ASSERT_FALSE(lines.empty());
    const size_t count = sizeof rows / sizeof rows[0];
    ASSERT_EQ(lines[0], std::to_string(count) + " " + std::to_string(count)) << heard;
    ASSERT_EQ(lines.size(), count + 1) << heard;
    for (size_t i = 0; i < count; ++i)
    {
        const std::vector<std::string> words = OrvTest::Words(lines[i + 1]);
        ASSERT_EQ(words.size(), 4u) << lines[i + 1];
        EXPECT_EQ(words[1], words[0]) << "row " << i << ": " << lines[i + 1];
    }
}

// In torch mode the scene's detector hears the speaker: voice while
// espeak-ng speaks, none once the silence after it has lasted two marks.
class SpeakingScene : public Scene
{
protected:
    void SetUp() override
    {
        m_torch = true;
        m_speech = true;
        Scene::SetUp();
    }
};

TEST_F(SpeakingScene, TheDetectorHearsTheMicrophone)
{
    // The detector's model loads through the task pool's completions.
    for (int i = 0; i < 50; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TaskManager::GetInstance()->Update();
    }
    const int chunk = AudioScene::k_audioBufferSamples;
    const double seconds = static_cast<double>(chunk) / 48000.0;
    const size_t speech = m_samples.size() - 2 * 48000;
    int voiced = 0;
    bool heardAfter = false;
    for (size_t at = 0; at + 2 * chunk <= m_samples.size(); at += chunk)
    {
        m_clock->Advance(chunk, 48000);
        m_scene->Update(static_cast<float>(seconds));
        const double time = static_cast<double>(at + chunk) / 48000.0;
        if (at + chunk < speech)
            voiced += m_scene->GetIsVoiceDetected();
        else if (time > static_cast<double>(speech) / 48000.0 + 0.7)
            heardAfter |= m_scene->GetIsVoiceDetected();
    }
    EXPECT_GT(voiced, static_cast<int>(speech / chunk) / 2);
    EXPECT_FALSE(heardAfter);
}
