// The region tool's menu in a running engine (its window under Xvfb,
// llvmpipe) on a converted 16 x 14 x 12 volume with 100 saved regions.
// Printed: the menu's per-frame Update (no refresh asked), one RefreshMenu
// that rebuilds the 100 rows, and, as the baseline measured in the same run,
// loading "RoiToolMenu.xml" with the GUI loader and laying it out once.
// Usage: bench_roimenu [frames, default 2000]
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
#include "foundation/roimanager/roimanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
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
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_roimenu: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const fs::path top = fs::temp_directory_path() / ("bench_roimenu_" + std::to_string(::getpid()));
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
        std::fprintf(stderr, "bench_roimenu: the volume could not be converted\n");
        return 1;
    }

    int status = 1;
    {
        ExecutionDriver driver;
        driver.SetShowSplash(false);
        if (driver.Initialize(false) != 0)
        {
            std::fprintf(stderr, "bench_roimenu: the engine did not start\n");
            return 1;
        }
        driver.Update();
        ovApplication* app = driver.GetApp();
        Core* core = app->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        if (!app->OpenProjectByPath(orv))
        {
            std::fprintf(stderr, "bench_roimenu: the project did not open\n");
            return 1;
        }
        for (int i = 0; i < 3; ++i)
            driver.Update();
        VoxelProject* project = core->GetCurrentProject();
        ROIManager* roi = project ? project->GetROIManager() : nullptr;
        menus->SetIsMenuOpen(true, true);
        menus->SetTool(true, "RoiTool");
        driver.Update();
        const std::shared_ptr<Toolchain> tools = menus->GetToolchain();
        const std::shared_ptr<Tool> tool = tools ? tools->GetActiveTool(true) : nullptr;
        RoiToolMenuHandler* handler = tool ? tool->GetComponent<RoiToolMenuHandler>() : nullptr;
        if (!roi || !handler || !handler->GetMenuRoot())
        {
            std::fprintf(stderr, "bench_roimenu: the region tool's menu is not up\n");
            return 1;
        }
        const std::pair<glm::vec3, glm::vec3> box = project->GetTransformation()->GetBoundingBox();
        for (int i = 0; i < 100; ++i)
        {
            const float f = 0.3f + 0.005f * static_cast<float>(i);
            roi->SetRoiBB(box.first * f, box.second * f, true);
            roi->SaveRoiMeta(false);
        }
        roi->SetAreMenusDirty(false, false);

        const Clock::time_point refreshStart = Clock::now();
        handler->RefreshMenu();
        const double refresh = Microseconds(refreshStart);
        GUIElement* list = handler->GetMenuRoot()->FindElement("roi_list_container");
        const size_t rows = list ? list->GetChildren().size() : 0;

        roi->SetAreMenusDirty(false, false);
        const Clock::time_point updateStart = Clock::now();
        for (int i = 0; i < frames; ++i)
            handler->Update(1.0f / 90.0f);
        const double update = Microseconds(updateStart) / frames;
        const int refreshes = handler->GetRefreshCount();

        const Clock::time_point loadStart = Clock::now();
        std::unique_ptr<GUIElement> loaded(GUILoader::GetInstance()->LoadDOC("RoiToolMenu.xml"));
        const double load = Microseconds(loadStart);
        const Clock::time_point layoutStart = Clock::now();
        if (loaded)
            loaded->Layout(core->GetVirtualDisplay()->GetSurface(4), 0.0f, true);
        const double layout = Microseconds(layoutStart);

        std::printf("Region tool menu, 100 saved regions (%zu rows listed):\n", rows);
        std::printf("  Update per frame, no refresh asked: %9.2f us (over %d frames; %d refreshes in all)\n", update,
                    frames, refreshes);
        std::printf("  one RefreshMenu with the rows:      %9.1f us\n", refresh);
        std::printf("  baseline GUILoader::LoadDOC:        %9.1f us\n", load);
        std::printf("  baseline layout of the loaded menu: %9.1f us\n", layout);
        status = rows == 100 && loaded ? 0 : 1;
    }
    fs::remove_all(top);
    return status;
}
