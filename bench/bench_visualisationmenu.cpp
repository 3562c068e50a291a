// A brightness drag on the visualisation menu of a running engine (its
// window under Xvfb, llvmpipe), on a converted 64^3 8-bit project: 2 s of
// "slider_action" events at 60 per second and the final one, each followed
// by the menu's tick of 1/60 s. Printed: the time per event, the uniform
// shares, the release recomputes (histogram and colocalisation), and the
// menu's elements made during the drag; next to the baseline measured in the
// same run: a loop that sets the same parameter and applies the render
// (program current, every uniform set) directly.
// Usage: bench_visualisationmenu [seconds of drag, default 2]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <epoxy/gl.h>

#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clock is read inside the call, so the result covers everything up to that moment; the double
// keeps fractions of a microsecond.
double Microseconds(Clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// Counts the element itself and, by recursion, all its descendants: a root with two childless
// children gives 3. A null pointer counts as 0.
size_t CountElements(const GUIElement* element)
{
    if (!element)
        return 0;
    size_t count = 1;
    for (const std::unique_ptr<GUIElement>& child : element->GetChildren())
        count += CountElements(child.get());
    return count;
}

// Makes one shell word of the text, so newlines, spaces and parentheses reach the program
// unchanged. Inside single quotes only the quote itself is special, so each one closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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
    // atof gives 0 for an argument that is no number, which the clamp raises to 0.1 s. That still
    // makes 6 events, so value() below does not divide by zero.
    const float seconds = argc > 1 ? std::max(0.1f, static_cast<float>(std::atof(argv[1]))) : 2.0f;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_visualisationmenu: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    // A home of its own: nothing of the user's configuration or library.
    const fs::path top = fs::temp_directory_path() / ("bench_visualisationmenu_" + std::to_string(::getpid()));
    fs::create_directories(top / "home");
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(variable, (top / "home").c_str(), 1);
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    if (chdir(top.c_str()) != 0)
        return 1;
    const std::string tiff = (top / "drag.tif").string();
    const std::string orv = (top / "drag.orv").string();
    // With -c, the path after the program is sys.argv[1]. The voxels are a wrapped ramp: x = 10, y
    // = 20, z = 30 gives 30 + 100 + 210 = 340, stored as 340 % 256 = 84.
    const std::string make = "/usr/bin/python3 -c " +
                             Quote("import sys, numpy as np, tifffile\n"
                                   "z, y, x = np.mgrid[0:64, 0:64, 0:64]\n"
                                   "tifffile.imwrite(sys.argv[1], ((x * 3 + y * 5 + z * 7) % 256).astype(np.uint8))\n") +
                             " " + Quote(tiff);
    // The order matters: the converter reads the TIFF, so it is started only when python has
    // succeeded.
    if (std::system(make.c_str()) != 0 ||
        std::system((Quote(ORV_HOST_PATH) + " convert " + Quote(tiff) + " -o " + Quote(orv) + " >/dev/null 2>&1")
                        .c_str()) != 0)
    {
        std::fprintf(stderr, "bench_visualisationmenu: the project could not be made\n");
        return 1;
    }

    // Stays 1 unless the measurement gets printed. The block below ends the driver's life before
    // the folder it works in is removed.
    int status = 1;
    {
        ExecutionDriver driver;
        driver.SetShowSplash(false);
        if (driver.Initialize(false) != 0)
        {
            std::fprintf(stderr, "bench_visualisationmenu: the engine did not start\n");
            return 1;
        }
        driver.BringForeground();
        ovApplication* app = driver.GetApp();
        Core* core = app->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        app->OpenProjectByPath(orv, std::string());
        for (int i = 0; i < 3; ++i)
            driver.Update();
        DenseVoxelActionMenuState* menu = menus->GetDenseVoxelActionMenuState();
        VoxelProject* project = core->GetCurrentProject();
        // A missing project or render is passed on as null, so the one test of brightness below
        // covers all three.
        RenderSchemes::Render* render = project ? project->GetRenderSchemes()->GetCurrentRender() : nullptr;
        RenderSchemes::Render::FloatParameter* brightness = render ? render->FindFloatParameter("Brightness") : nullptr;
        if (!menu || !brightness)
            std::fprintf(stderr, "bench_visualisationmenu: no visualisation menu with a brightness slider\n");
        else
        {
            const int events = static_cast<int>(seconds * 60.0f);
            // A straight ramp from -1 to 1.5: with 120 events, i = 0 gives -1, i = 60 gives 0.25
            // and i = 120 gives 1.5, so no two events carry the same value.
            const auto value = [&](int i) { return -1.0f + 2.5f * static_cast<float>(i) / static_cast<float>(events); };
            // A quiet while first: the drag's first event is shared.
            for (int i = 0; i < 30; ++i)
                menus->OnTick(1.0f / 60.0f, nullptr);
            // These counters may already have run up before the drag, so their values here are
            // subtracted when printing.
            const int shares = menu->GetUniformShareCount();
            const int recomputes = menu->GetReleaseRecomputeCount();
            // Kept only to compare addresses after the drag, not to be dereferenced then, since
            // the panel may have been replaced.
            const GUIElement* panel = menu->GetRoot()->FindElement("RootAutoGeneratedSliders");
            const size_t elements = CountElements(menu->GetRoot());
            QX::BasicEvents::GUIAction action;
            action.m_action = "slider_action";
            action.m_argument = "Brightness";
            double menuTime = 0.0;
            // Runs events + 1 times: the last pass is the release, with m_isOngoing false. Its
            // cost is in the sum too, hence the division by events + 1.
            for (int i = 0; i <= events; ++i)
            {
                action.m_value = value(i);
                action.m_isOngoing = i < events;
                const auto start = Clock::now();
                core->GetEventManager()->Dispatch(action, 1);
                menus->OnTick(1.0f / 60.0f, nullptr);
                menuTime += Microseconds(start);
            }
            // Waits for GL work the drag left queued, so that it does not spill into the
            // baseline's times. The wait itself is in neither sum.
            glFinish();
            const bool samePanel = menu->GetRoot()->FindElement("RootAutoGeneratedSliders") == panel;
            // Signed, since the tree may also shrink and a size_t difference would then wrap.
            const long made = static_cast<long>(CountElements(menu->GetRoot())) - static_cast<long>(elements);

            double loopTime = 0.0;
            for (int i = 0; i <= events; ++i)
            {
                const auto start = Clock::now();
                // The same values in the same number of steps as the drag, so the two averages
                // compare directly.
                brightness->value = value(i);
                render->Apply();
                loopTime += Microseconds(start);
            }
            glFinish();
            std::printf("Brightness drag, %.1f s at 60 events/s (%d events and the release), 64^3 8-bit project:\n",
                        static_cast<double>(seconds), events);
            std::printf("  menu action + tick: %8.1f us per event; %d uniform shares, %d histogram and "
                        "colocalisation passes, %ld elements made, slider panel %s\n",
                        menuTime / (events + 1), menu->GetUniformShareCount() - shares,
                        menu->GetReleaseRecomputeCount() - recomputes, made, samePanel ? "kept" : "rebuilt");
            std::printf("  baseline (set the parameter, apply the render): %8.1f us per event\n",
                        loopTime / (events + 1));
            status = 0;
        }
    }
    fs::remove_all(top);
    return status;
}
