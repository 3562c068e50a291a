// One frame of the audio scene in a session where 31 other users speak: each
// slot's chunk (in the clear: the session client decrypted it on the way in)
// copied out of the world state, measured, queued on its OpenAL source (the
// wave back end, into /dev/null) and pushed to capture; time and operator-new
// calls per frame, next to a plain copy of the same 31 chunks and to that copy
// with the keystream XOR the frame did while voices travelled scrambled.
// Needs $DISPLAY (Xvfb) for the engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <AL/al.h>

#include "audio/audioscene.h"
#include "audio/audiostreamsource.h"
#include "benchsupport.h"
#include "clientprobe.h"
#include "common/allocationwatch.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "statesync/worldstate.h"

int main()
{
    if (!std::getenv("DISPLAY"))
    {
        std::printf("No $DISPLAY: run under xvfb-run -a.\n");
        return 0;
    }
    const char* conf = "/tmp/bench_audioscene_alsoft.conf";
    if (FILE* f = std::fopen(conf, "w"))
    {
        std::fputs("[general]\ndrivers=wave\nchannels=stereo\n[wave]\nfile=/dev/null\n", f);
        std::fclose(f);
    }
    setenv("ALSOFT_CONF", conf, 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    unsetenv("ORVANE_MICROPHONE");
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::printf("The engine did not start.\n");
        return 1;
    }
    Core* core = driver->GetApp()->GetCore();
    AudioScene* scene = core->GetAudioScene();
    StateSync::WorldState* world = core->GetWorldState();
    if (!scene->GetToneSource())
    {
        std::printf("No audio output: no figures.\n");
        return 1;
    }
    MultiplayerClientProbe::Enter(*core->GetMultiplayerClient(), MultiplayerClient::Connected, 0, false);
    MultiplayerClientProbe::SetSlots(*core->GetMultiplayerClient(), 0xFFFFFFFFu);
    std::vector<char> entry(StateSync::WorldState::k_userAudioEntrySize, 0);
    for (size_t i = 0; i < AudioScene::k_audioBufferBytes; ++i)
        entry[i] = static_cast<char>(i * 7);

    const int frames = 2000;
    double stamp = 1.0;
    // Every frame a new chunk per slot; the sources are emptied between
    // frames so that nothing is dropped for want of a buffer.
    const auto frame = [&] {
        stamp += 1.0;
        for (int j = 1; j < 32; ++j)
        {
            std::memcpy(entry.data() + StateSync::WorldState::k_userAudioSampleBytes, &stamp, sizeof stamp);
            world->SetUserAudioEntry(j, entry.data());
        }
        scene->Update(0.011f);
        for (int j = 1; j < 32; ++j)
        {
            AudioStreamSource* source = scene->GetUserSource(j);
            alSourceStop(source->GetSource());
            source->RecycleBuffers();
        }
    };
    for (int i = 0; i < 20; ++i)
        frame();
    const uint64_t before = OrvTest::AllocationCount();
    const double sceneSeconds = OrvBench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i)
            frame();
    }) / frames;
    const double allocations = static_cast<double>(OrvTest::AllocationCount() - before) / (3.0 * frames);

    // The baseline: the bytes the frame moves, copied.
    std::vector<char> copy(31 * AudioScene::k_audioBufferBytes);
    volatile char sink = 0;
    const double plainSeconds = OrvBench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i)
            for (int j = 0; j < 31; ++j)
            {
                char* at = copy.data() + j * AudioScene::k_audioBufferBytes;
                std::memcpy(at, entry.data(), AudioScene::k_audioBufferBytes);
                sink = sink ^ at[AudioScene::k_audioBufferBytes - 1];
            }
    }) / frames;
    // And what descrambling them with the keystream took, which the frame
    // did while the voices travelled scrambled.
    const char* key = GetAudioEncryptionKey();
    const double scrambledSeconds = OrvBench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i)
            for (int j = 0; j < 31; ++j)
            {
                char* at = copy.data() + j * AudioScene::k_audioBufferBytes;
                std::memcpy(at, entry.data(), AudioScene::k_audioBufferBytes);
                QX::KeystreamScrambler::ApplyWithKey(at, AudioScene::k_audioBufferBytes, key);
            }
    }) / frames;
    std::printf("audio scene update, 31 speaking slots: %.1f us per frame, %.2f allocations per frame\n",
                sceneSeconds * 1e6, allocations);
    std::printf("baseline, copy of the 31 chunks: %.1f us per frame (%.1fx)\n", plainSeconds * 1e6,
                sceneSeconds / plainSeconds);
    std::printf("baseline, copy and keystream XOR of the 31 chunks: %.1f us per frame (%.1fx)\n",
                scrambledSeconds * 1e6, sceneSeconds / scrambledSeconds);
    return 0;
}
