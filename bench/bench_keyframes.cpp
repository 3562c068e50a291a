// Playing a key-frame sequence with 50 world-state keys, measured in one run:
// one frame's blend (the track's value at the frame's time) and, on a running
// engine with a small volume project open (needs $DISPLAY, Xvfb), one frame's
// apply (the blend copied into the live state with the viewpoint, the
// octree's head and the cut-plane flags, as during an export), both next to
// one plain copy (Clone) of the world state that the apply replaces.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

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

// A closed project of one 4 x 4 x 4 block of zeros under folder; its block
// file, or empty.
std::string WriteSmallProject(const std::string& folder)
{
    ProjectIO::Project made = ProjectIO::CreateProject(folder, "keys");
    const glm::ivec3 block(4);
    made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, block, 1, 0);
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel), block);
    const uint64_t w = raster.GetDataSize();
    if (!made.AddBlock(raster, 0, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false))
        return std::string();
    made.FinilizeConversion();
    const bool done = made.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
    made.Close();
    return done ? folder + "/keys/keys.orv" : std::string();
}

// One frame's apply on a running engine, in seconds per frame; 0 without one.
double ApplySeconds(const std::string& folder, const std::shared_ptr<ProjectIO::DBAccessor>& db, int frames)
{
    if (!std::getenv("DISPLAY"))
    {
        std::printf("No $DISPLAY: no apply figures (run under xvfb-run).\n");
        return 0.0;
    }
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::printf("The engine did not start: no apply figures.\n");
        return 0.0;
    }
    Core* core = driver->GetApp()->GetCore();
    const std::string path = WriteSmallProject(folder);
    auto* project = new VoxelProject(core, false);
    project->Init();
    project->SetIsCurrent(true);
    core->SetProject(project);
    project->OpenProjectFile(path.c_str(), false, true);
    if (!project->IsOpen())
    {
        std::printf("The project did not open: no apply figures.\n");
        return 0.0;
    }
    project->LoadFirstFrame();
    WorldStateTrack track(core);
    track.InjectDB(db);
    // As during an export: the viewpoint follows the keys.
    KeyFrameManager* manager = core->GetKeyFrameManager();
    manager->SetIsCapturing(true);
    int32_t time = 0;
    const double seconds = OrvBench::BestSeconds(
        [&] {
            for (int f = 0; f < frames; ++f)
            {
                time = (time + 167) % 100000;
                track.ApplyAtTime(time);
            }
        },
        5) / frames;
    const glm::vec4 head = core->GetWorldState()->GetGlobalRecord()->HeadTransform[0][3];
    const bool took = head == track.Evaluate(time).GetGlobalRecord()->HeadTransform[0][3];
    manager->SetIsCapturing(false);
    core->SetProject(nullptr);
    if (!took)
        std::printf("The live state does not hold the applied value: no apply figures.\n");
    return took ? seconds : 0.0;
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
    const std::string projectFolder = folder + "_project";
    std::filesystem::remove_all(projectFolder);
    std::filesystem::create_directories(projectFolder);
    const double apply = ApplySeconds(projectFolder, db, frames);
    std::printf("One frame with 50 world-state keys (us):\n");
    std::printf("world-state Clone (baseline)   %9.1f\n", copy * 1e6);
    std::printf("Evaluate                       %9.1f (%.1fx)\n", blend * 1e6, blend / copy);
    if (apply > 0.0)
        std::printf("ApplyAtTime                    %9.1f (%.1fx)\n", apply * 1e6, apply / copy);
    db->Close();
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(projectFolder);
    return 0;
}
