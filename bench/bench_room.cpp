// The meeting room's chairs on a running engine (needs $DISPLAY, Xvfb with
// llvmpipe), measured in one run: twelve chairs around the round table drawn
// as the room draws them, instanced (one draw per part of the chair for all
// twelve), beside the same twelve drawn one chair at a time (one draw per
// part and chair) through the same shaders: ms per frame of the chairs
// alone (glFinish after each), best of 3 runs of the frames, with the draw
// calls of a frame.
//
//   bench_room [frames (200)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "benchsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"

namespace
{
// Draw calls of one frame of the step.
int DrawCalls(const std::function<void()>& step)
{
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    counter->Update(0.0f);
    step();
    counter->Update(0.0f);
    return counter->GetDrawCalls();
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_room: no $DISPLAY (run it under xvfb-run -a)\n");
        return 1;
    }
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::fprintf(stderr, "bench_room: the engine did not start\n");
        return 1;
    }
    RoomManager* room = driver->GetApp()->GetCore()->GetRoom();
    QX::SceneNode* chair = room->GetChair();
    if (!chair)
    {
        std::fprintf(stderr, "bench_room: the room has no chair model\n");
        return 1;
    }
    room->SetTableSeating(2);
    room->SetChairCount(12);
    room->Update(0.016f);
    const std::vector<glm::mat4> placements = room->GetChairTransforms();
    QX::RenderList list;

    const auto instanced = [&] {
        room->RenderNodes(list);
        glFinish();
    };
    // Each chair on its own: the chair's placements cut down to that one.
    const auto separate = [&] {
        for (const glm::mat4& placement : placements)
        {
            chair->m_localMatrices.assign(1, placement);
            chair->MarkDirty();
            room->RenderNodes(list);
        }
        glFinish();
        chair->m_localMatrices = placements;
        chair->MarkDirty();
    };
    const auto perFrame = [&](const std::function<void()>& step) {
        step();
        return OrvBench::BestSeconds([&] {
                   for (int i = 0; i < frames; ++i)
                       step();
               }) *
               1000.0 / frames;
    };
    const int separateCalls = DrawCalls(separate);
    const int instancedCalls = DrawCalls(instanced);
    const double separateMs = perFrame(separate);
    const double instancedMs = perFrame(instanced);
    std::printf("Twelve office chairs around the round table, %d frames (best of 3):\n", frames);
    std::printf("%-40s %10s %12s\n", "", "draw calls", "ms / frame");
    std::printf("%-40s %10d %12.3f\n", "12 separate draws (baseline)", separateCalls, separateMs);
    std::printf("%-40s %10d %12.3f\n", "instanced, as the room draws them", instancedCalls, instancedMs);
    return 0;
}
