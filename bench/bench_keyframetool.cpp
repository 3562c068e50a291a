// The key frame tool's menu in a running engine (its window under Xvfb,
// llvmpipe) on a converted 16 x 14 x 12 volume with 200 key frames. Printed:
// Refresh with nothing changed (the markers kept) and the operator-new calls
// over those refreshes, and, as the baseline measured in the same run, the
// forced rebuild of the 200 markers.
// Usage: bench_keyframetool [refreshes, default 10000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

double Microseconds(Clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
} // namespace

int main(int argc, char** argv)
{
    const int refreshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_keyframetool: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const fs::path top = fs::temp_directory_path() / ("bench_keyframetool_" + std::to_string(::getpid()));
    fs::create_directories(top / "home");
    fs::create_directories(top / "programdata");
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(variable, (top / "home").c_str(), 1);
    setenv("ORVANE_PROGRAM_DATA", (top / "programdata").c_str(), 1);
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    if (chdir(top.c_str()) != 0)
        return 1;
    const std::string tif = (top / "volume.tif").string();
    const std::string orv = (top / "out" / "volume.orv").string();
    const std::string make = "/usr/bin/python3 -c " +
                             Quote("import sys, numpy as np, tifffile\n"
                                   "z, y, x = np.mgrid[0:12, 0:14, 0:16]\n"
                                   "tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200)"
                                   ".astype(np.uint8))\n") +
                             " " + Quote(tif) + " && " + Quote(ORV_HOST_PATH) + " convert " + Quote(tif) + " -o " +
                             Quote(orv) + " > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "bench_keyframetool: the volume could not be converted\n");
        return 1;
    }

    int status = 1;
    {
        ExecutionDriver driver;
        driver.SetShowSplash(false);
        if (driver.Initialize(false) != 0)
        {
            std::fprintf(stderr, "bench_keyframetool: the engine did not start\n");
            return 1;
        }
        driver.Update();
        ovApplication* app = driver.GetApp();
        Core* core = app->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        if (!app->OpenProjectByPath(orv))
        {
            std::fprintf(stderr, "bench_keyframetool: the project did not open\n");
            return 1;
        }
        for (int i = 0; i < 3; ++i)
            driver.Update();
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
        const double rebuild = Microseconds(rebuildStart) / warm;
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
        const double refresh = Microseconds(refreshStart) / refreshes;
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
