// The key frame tool's menu in a running engine (its window under Xvfb,
// llvmpipe) on a converted 16 x 14 x 12 volume with 200 key frames. Printed:
// Refresh with nothing changed (the markers kept) and the operator-new calls
// over those refreshes, and, as the baseline measured in the same run, the
// forced rebuild of the 200 markers.
// Usage: bench_keyframetool [refreshes, default 10000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "common/allocationwatch.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using OrvBench::MicrosecondsSince;
} // namespace

int main(int argc, char** argv)
{
    const int refreshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_keyframetool: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const fs::path top = OrvBench::EngineBenchFolder("bench_keyframetool", ORV_RESOURCE_FOLDER, true);
    const std::string orv = OrvBench::ToolMenuProject(top, ORV_HOST_PATH);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_keyframetool: the volume could not be converted\n");
        return 1;
    }

    int status = 1;
    {
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_keyframetool", driver))
            return 1;
        driver.Update();
        if (!OrvBench::OpenProject("bench_keyframetool", driver, orv))
            return 1;
        ovApplication* app = driver.GetApp();
        Core* core = app->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        menus->SetIsMenuOpen(true, true);
        menus->SetTool(true, "KeyFrameTool");
        driver.Update();
        const std::shared_ptr<Toolchain> tools = menus->GetToolchain();
        const std::shared_ptr<Tool> tool = tools ? tools->GetActiveTool(true) : nullptr;
        KeyFrameToolMenuHandler* handler = tool ? tool->GetComponent<KeyFrameToolMenuHandler>() : nullptr;
        KeyFrameManager* keys = core->GetKeyFrameManager();
        if (!keys || !handler || !handler->GetMenuRoot())
        {
            std::fprintf(stderr, "bench_keyframetool: the key frame tool's menu is not up\n");
            return 1;
        }
        const std::shared_ptr<ITrack> track = keys->GetKeyFrameTrack(1);
        keys->SetAreKeyFramesActive(true);
        for (int i = 0; i < 200; ++i)
        {
            keys->SetTime(i * 500, false);
            track->AddKeyFrame(i * 500, 200, true);
        }
        // On a key frame, the clock where it was: nothing asks for a rebuild.
        keys->SetTime(50000, false);
        keys->SetTime(50000, false);
        keys->SetAreMenusDirty(true, true);
        handler->Refresh();

        const int warm = 10;
        const Clock::time_point rebuildStart = Clock::now();
        for (int i = 0; i < warm; ++i)
            handler->RebuildTimeline(keys->GetTotalTime(), true);
        const double rebuild = MicrosecondsSince(rebuildStart) / warm;
        GUIElement* timeline = handler->GetMenuRoot()->FindElement("keyframe_timeline");
        size_t markers = 0;
        if (timeline)
            for (const auto& child : timeline->GetChildren())
                markers += child->GetName().rfind("keyframe_event_", 0) == 0 &&
                                   child->GetName().find("_background") == std::string::npos
                               ? 1
                               : 0;

        handler->Refresh();
        const uint64_t rebuildsBefore = handler->GetRebuildCount();
        const uint64_t allocationsBefore = OrvTest::AllocationCount();
        const Clock::time_point refreshStart = Clock::now();
        for (int i = 0; i < refreshes; ++i)
            handler->Refresh();
        const double refresh = MicrosecondsSince(refreshStart) / refreshes;
        const uint64_t allocations = OrvTest::AllocationCount() - allocationsBefore;
        const uint64_t rebuilds = handler->GetRebuildCount() - rebuildsBefore;

        std::printf("Key frame tool menu, 200 key frames (%zu markers):\n", markers);
        std::printf("  Refresh, nothing changed:       %9.2f us (over %d; %llu rebuilds, %llu allocations)\n",
                    refresh, refreshes, static_cast<unsigned long long>(rebuilds),
                    static_cast<unsigned long long>(allocations));
        std::printf("  baseline forced RebuildTimeline: %9.1f us\n", rebuild);
        status = markers == 200 && rebuilds == 0 ? 0 : 1;
    }
    fs::remove_all(top);
    return status;
}
