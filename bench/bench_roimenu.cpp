// The region tool's menu in a running engine (its window under Xvfb,
// llvmpipe) on a converted 16 x 14 x 12 volume with 100 saved regions.
// Printed: the menu's per-frame Update (no refresh asked), one RefreshMenu
// that rebuilds the 100 rows, and, as the baseline measured in the same run,
// loading "RoiToolMenu.xml" with the GUI loader and laying it out once.
// Usage: bench_roimenu [frames, default 2000]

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
using OrvBench::MicrosecondsSince;
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_roimenu: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const fs::path top = OrvBench::EngineBenchFolder("bench_roimenu", ORV_RESOURCE_FOLDER, true);
    const std::string orv = OrvBench::ToolMenuProject(top, ORV_HOST_PATH);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_roimenu: the volume could not be converted\n");
        return 1;
    }

    int status = 1;
    {
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_roimenu", driver))
            return 1;
        driver.Update();
        if (!OrvBench::OpenProject("bench_roimenu", driver, orv))
            return 1;
        ovApplication* app = driver.GetApp();
        Core* core = app->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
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
        const double refresh = MicrosecondsSince(refreshStart);
        GUIElement* list = handler->GetMenuRoot()->FindElement("roi_list_container");
        const size_t rows = list ? list->GetChildren().size() : 0;

        roi->SetAreMenusDirty(false, false);
        const Clock::time_point updateStart = Clock::now();
        for (int i = 0; i < frames; ++i)
            handler->Update(1.0f / 90.0f);
        const double update = MicrosecondsSince(updateStart) / frames;
        const int refreshes = handler->GetRefreshCount();

        const Clock::time_point loadStart = Clock::now();
        std::unique_ptr<GUIElement> loaded(GUILoader::GetInstance()->LoadDOC("RoiToolMenu.xml"));
        const double load = MicrosecondsSince(loadStart);
        const Clock::time_point layoutStart = Clock::now();
        if (loaded)
            loaded->Layout(core->GetVirtualDisplay()->GetSurface(4), 0.0f, true);
        const double layout = MicrosecondsSince(layoutStart);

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
