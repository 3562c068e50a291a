// Key-frame tracks as a project's store holds them: the input as both stored
// items, bound through InjectDB, then evaluated and drawn at several times.
// An item that does not read leaves an empty track; nothing may throw.
#include <cstdint>
#include <memory>
#include <string>

#include <leveldb/options.h>

#include "fuzzsupport.h"
#include "keyframes/cameravaluetrack.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/worldstatetrack.h"

namespace
{
std::shared_ptr<ProjectIO::DBAccessor> g_keyFrameStore;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    g_keyFrameStore = std::make_shared<ProjectIO::DBAccessor>();
    const std::string folder = OrvFuzz::FreshFolder("store");
    g_keyFrameStore->SetPath(std::wstring(folder.begin(), folder.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    OrvFuzz::Require(g_keyFrameStore->Open(options));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string experiment = g_keyFrameStore->GetExperiment();
    g_keyFrameStore->PutRaw(KeyFrameStore::RawKey(experiment, KeyFrameStore::k_cameraItem), input);
    g_keyFrameStore->PutRaw(KeyFrameStore::RawKey(experiment, KeyFrameStore::k_worldStateItem), input);
    CameraValueTrack camera(nullptr);
    WorldStateTrack states(nullptr);
    camera.InjectDB(g_keyFrameStore);
    states.InjectDB(g_keyFrameStore);
    for (int32_t time : {-5, 0, 1, 99, 1000, 2500, 100000, 2147483000})
    {
        camera.Evaluate(time);
        states.Evaluate(time);
        states.DrawKeyFrames(time);
        camera.GetKeyFrameTime(time);
        states.GetKeyFrameTime(time);
    }
    OrvFuzz::Require(camera.GetKeyFrames().size() < 1u << 24);
    camera.GetEndTime();
    states.GetEndTime();
    return 0;
}
