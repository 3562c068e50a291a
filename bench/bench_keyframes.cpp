// Playing a key-frame sequence: one frame's blend and apply with 50
// world-state keys, next to one plain copy (Clone) of the world state that
// the frame's apply replaces, measured in the same run.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/worldstatetrack.h"

namespace
{
using StateSync::WorldState;

WorldState Key(int i)
{
    WorldState s;
    s.Reset();
    WorldState::GlobalRecord& r = *s.GetGlobalRecord();
    r.ProjectTransformation = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(i, 0, 0)), 0.1f * i,
                                          glm::vec3(0, 0, 1));
    r.HeadTransform[0] = glm::translate(glm::mat4(1.0f), glm::vec3(0, i, 1));
    r.Cutplanes[0] = glm::vec4(0, 0, 1, 0.01f * i);
    r.RotationCount = i % 3;
    r.RotationDirection = glm::vec3(0, 0, 1);
    s.SetSlot(WorldState::ShaderUniforms, std::string("{\"gain\": \"") + std::to_string(i) + " 1\", \"u\": \"0.5\"}");
    std::vector<std::pair<float, glm::vec3>> colours(8, {0.1f * static_cast<float>(i % 10), glm::vec3(0.5f)});
    s.SetSlot(WorldState::TransferFunctionColors, colours);
    return s;
}
} // namespace

int main()
{
    const std::string folder = std::filesystem::temp_directory_path() / "bench_keyframes_store";
    std::filesystem::remove_all(folder);
    auto db = std::make_shared<ProjectIO::DBAccessor>();
    db->SetPath(std::wstring(folder.begin(), folder.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    if (!db->Open(options))
        return 1;
    std::map<int32_t, WorldStateKey> keys;
    for (int i = 0; i < 50; ++i)
    {
        WorldStateKey key;
        key.state = Key(i);
        key.hold = 200;
        keys.emplace(i * 2000, std::move(key));
    }
    db->PutRaw(KeyFrameStore::RawKey(db->GetExperiment(), KeyFrameStore::k_worldStateItem),
               KeyFrameStore::WriteWorldStateKeys(keys));
    WorldStateTrack track(nullptr);
    track.InjectDB(db);

    const int frames = 600;
    int32_t time = 0;
    WorldState applied;
    const double blend = OrvBench::BestSeconds(
        [&] {
            for (int f = 0; f < frames; ++f)
            {
                // Frames walk through blends (after each hold) and holds.
                time = (time + 167) % 100000;
                applied = track.Evaluate(time);
            }
        },
        5) / frames;
    const WorldState live = Key(7);
    const double copy = OrvBench::BestSeconds(
        [&] {
            for (int f = 0; f < frames; ++f)
                applied = live.Clone();
        },
        5) / frames;
    std::printf("Evaluate (50 keys)  %9.1f us/frame   world-state Clone %9.1f us (%.1fx)\n", blend * 1e6, copy * 1e6,
                blend / copy);
    db->Close();
    std::filesystem::remove_all(folder);
    return 0;
}
