// An opacity drag on the transfer-function menu of a running engine (its
// window under Xvfb, llvmpipe), on a converted 32^3 8-bit project with 40
// opacity and 4 colour points: "dragHistogram" events at 60 per second for
// the given seconds and the release, each followed by the menu's tick.
// Printed: the time per event and the menu's element count before and after
// the drag (a drag redraws through uniforms only), next to the baseline
// measured in the same run: bare glUniform4fv and glUniform2fv uploads of
// the same arrays (256 colours, the anchors) into the histogram's program.
// Usage: bench_transferfunction [seconds of drag, default 2]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "benchsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxshader/qxshader.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using OrvBench::MicrosecondsSince;

// Recurses through the unique_ptr children, counting the element itself and its whole subtree; a
// null element counts 0, so a missing root needs no check here. A root with two leaf children
// gives 3.
size_t CountElements(const GUIElement* element)
{
    size_t count = element ? 1 : 0;
    if (element)
        for (const std::unique_ptr<GUIElement>& child : element->GetChildren())
            count += CountElements(child.get());
    return count;
}
} // namespace

int main(int argc, char** argv)
{
    // atof returns 0 for text that is no number, so the clamp turns such an argument into 0.1 s,
    // which still makes 6 events.
    const float seconds = argc > 1 ? std::max(0.1f, static_cast<float>(std::atof(argv[1]))) : 2.0f;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_transferfunction: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const fs::path top = OrvBench::EngineBenchFolder("bench_transferfunction", ORV_RESOURCE_FOLDER);
    // An empty folder name skips the conversion, so both failures end as an empty orv and share
    // the one check below.
    const std::string orv = top.empty() ? std::string() : OrvBench::EightBitProject(top, "drag", 32, ORV_HOST_PATH);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_transferfunction: the project could not be made\n");
        return 1;
    }

    // Stays 1 on each path that does not reach the final comparison of the element counts.
    int status = 1;
    {
        // The inner block ends the driver's life before the project folder is deleted at the
        // bottom.
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_transferfunction", driver))
            return 1;
        driver.BringForeground();
        Core* core = driver.GetApp()->GetCore();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        driver.GetApp()->OpenProjectByPath(orv, std::string());
        for (int i = 0; i < 3; ++i)
            driver.Update();
        VoxelProject* project = core->GetCurrentProject();
        TransferFunction* tf = project ? project->GetRenderSchemes()->GetTransferFunction() : nullptr;
        if (tf)
        {
            std::vector<TransferFunction::OpacityPoint> opacity;
            // The points are evenly spaced from 0 to 1 and their opacity cycles through 0, 0.25,
            // 0.5, 0.75 and 1: i = 7 gives (0.179, 0.5).
            for (int i = 0; i < 40; ++i)
                opacity.emplace_back(static_cast<float>(i) / 39.0f, static_cast<float>(i % 5) / 4.0f);
            tf->SetPoints({{0.0f, glm::vec3(0.0f)}, {0.3f, glm::vec3(1, 0, 0)}, {0.7f, glm::vec3(1, 1, 0)},
                           {1.0f, glm::vec3(1.0f)}},
                          opacity);
            // Pushed only after SetPoints, so the menu opens on a function that already has its 40
            // points.
            menus->PushState<TransferFunctionMenuState>();
        }
        // If nothing was pushed or another state is in front, the cast gives null, and the null
        // runs on through histogram and program to the single check below.
        auto* menu = dynamic_cast<TransferFunctionMenuState*>(menus->GetFrontState());
        GUIElement* histogram = menu && menu->GetRoot() ? menu->GetRoot()->FindElement("TransferFunctionHistogram")
                                                        : nullptr;
        Shader* program = histogram && histogram->GetRenderProxy().GetMaterial()
                              ? histogram->GetRenderProxy().GetMaterial()->GetShader()
                              : nullptr;
        if (!program)
            std::fprintf(stderr, "bench_transferfunction: no transfer-function menu with its histogram\n");
        else
        {
            // One tick before the first count and before the clock, so work left over from opening
            // the menu falls into neither.
            menus->OnTick(1.0f / 60.0f, nullptr);
            const int events = static_cast<int>(seconds * 60.0f);
            const size_t before = CountElements(menu->GetRoot());
            // The drag holds the point at (0.5, 0.5) and moves it across.
            const glm::vec2 c = histogram->m_center;
            const glm::vec2 h = histogram->m_halfSize;
            QX::BasicEvents::GUIAction action;
            action.m_action = "dragHistogram";
            double menuTime = 0.0;
            // The bound is inclusive: passes 0 to events - 1 are the drag and the last one is the
            // release, hence the division by events + 1 (121 for the default 2 s).
            for (int i = 0; i <= events; ++i)
            {
                // Runs from 0.5 to 0.8 of the histogram's width; pass 60 of 120 gives 0.65.
                const float x = 0.5f + 0.3f * static_cast<float>(i) / static_cast<float>(std::max(events, 1));
                // Turns the fraction into the menu's coordinates, from the left edge over the full
                // width: with centre 0.2 and half width 0.1, x = 0.8 becomes 0.1 + 0.16 = 0.26.
                action.m_value = c.x - h.x + 2.0f * h.x * x;
                action.m_value2 = c.y;
                action.m_isOngoing = i < events;
                const auto start = Clock::now();
                core->GetEventManager()->Dispatch(action, 1);
                menus->OnTick(1.0f / 60.0f, nullptr);
                menuTime += MicrosecondsSince(start);
            }
            // Drains the GL work the drag queued, so that it does not run into the baseline's
            // timings.
            glFinish();
            const size_t after = CountElements(menu->GetRoot());

            // The uploads below take the address of element 0, so this table and the anchors must
            // not be empty.
            const std::vector<glm::vec4>& colours = menu->GetColorTable();
            std::vector<glm::vec2> anchors;
            for (const TransferFunction::OpacityPoint& point : tf->GetOpacityPoints())
                anchors.emplace_back(point.first, point.second);
            // The location of element 0 is enough: the array uploads fill the elements that follow
            // it, up to the count passed.
            const GLint colourLocation = program->GetUniform("u_colors[0]").location;
            const GLint anchorLocation = program->GetUniform("u_opacityAnchors[0]").location;
            // glUniform calls write to the program in use, so this must come before the loop.
            program->Use();
            double loopTime = 0.0;
            for (int i = 0; i <= events; ++i)
            {
                const auto start = Clock::now();
                glUniform4fv(colourLocation, static_cast<GLsizei>(colours.size()), glm::value_ptr(colours[0]));
                glUniform2fv(anchorLocation, static_cast<GLsizei>(anchors.size()), glm::value_ptr(anchors[0]));
                loopTime += MicrosecondsSince(start);
            }
            glFinish();
            std::printf("Opacity drag, %.1f s at 60 events/s (%d events and the release), 40 opacity points:\n",
                        static_cast<double>(seconds), events);
            std::printf("  menu action + tick: %8.1f us per event; GUI elements %zu before, %zu after\n",
                        menuTime / (events + 1), before, after);
            std::printf("  baseline (bare uniform uploads of the same arrays): %8.1f us per event\n",
                        loopTime / (events + 1));
            // Only the element count decides the result; the timings are printed and not judged.
            status = after == before ? 0 : 1;
        }
    }
    fs::remove_all(top);
    return status;
}
