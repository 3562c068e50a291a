// The controllers' button labels of a running engine (its window under
// Xvfb, llvmpipe) with the scripted headset as an Oculus in the OpenVR
// state: both hands' ControllerLabelManager::Update per frame with warm
// panel caches (eight two-line panels and two icons per hand), next to the
// baseline measured in the same run: the same frames with every panel
// rendered again each frame (each hand's tool alternates, which empties its
// cache). The geometry renderer is emptied after each frame and not drawn,
// so only the labels' own work is timed.
// Usage: bench_buttonlabels [frames, default 300]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <epoxy/gl.h>

#include "benchsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "toolchain/controllerlabelmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vrselector/vrselector.h"

namespace
{
using Clock = std::chrono::steady_clock;

using OrvBench::MicrosecondsSince;
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_buttonlabels: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const std::filesystem::path top = OrvBench::EngineBenchFolder("bench_buttonlabels", ORV_RESOURCE_FOLDER);
    if (top.empty())
        return 1;
    int status = 1;
    {
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_buttonlabels", driver))
            return 1;
        driver.BringForeground();
        Core* core = driver.GetApp()->GetCore();
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
        const bool started = core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR);
        const auto vr = std::dynamic_pointer_cast<ScriptedVR>(core->GetVRSelector()->GetVR());
        if (started && vr)
        {
            vr->SetHardwareType(VR_HARDWARE_OCULUS);
            vr->SetHandPose(VRScript::HAND_LEFT, glm::vec3(-0.3f, 1.0f, -0.2f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
            vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(0.3f, 1.0f, -0.2f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
        for (int i = 0; i < 5; ++i)
            driver.Update();
        const std::shared_ptr<Toolchain> tools = core->GetMenuStateMachine()->GetToolchain();
        ControllerLabelManager* labels = tools ? tools->GetLabelManager() : nullptr;
        GeometryRenderer* geometry = core->GetGeometryRenderer();
        const VRHandControllerPtr hands[2] = {tools ? tools->GetSecondaryController() : nullptr,
                                              tools ? tools->GetPrimaryController() : nullptr};
        std::shared_ptr<Tool> active[2];
        std::shared_ptr<Tool> other[2];
        for (int hand = 0; hand < 2 && tools; ++hand)
        {
            active[hand] = tools->GetActiveTool(hand == 1);
            const std::string name = active[hand] && active[hand]->GetName() == "CountingTool" ? "MeasuringTool"
                                                                                              : "CountingTool";
            ToolFactory* factory = tools->GetToolFactory();
            other[hand] = hand == 1 ? factory->GetPrimaryTool(name) : factory->GetSecondaryTool(name);
            if (other[hand])
            {
                other[hand]->SetController(hands[hand]);
                other[hand]->SetPrimary(hand == 1);
            }
        }
        if (!labels || !hands[0] || !hands[1] || !active[0] || !active[1] || !other[0] || !other[1])
            std::fprintf(stderr, "bench_buttonlabels: no scripted hands with tools\n");
        else
        {
            // One frame of both hands' labels; alternate: a tool change per hand
            // first, so every panel is rendered again.
            const auto run = [&](bool alternate) {
                const size_t renders = labels->GetPanelRenderCount();
                glFinish();
                const auto start = Clock::now();
                for (int frame = 0; frame < frames; ++frame)
                {
                    for (int hand = 0; hand < 2; ++hand)
                        labels->Update(hands[hand], alternate && frame % 2 ? other[hand] : active[hand]);
                    geometry->Clear(false);
                }
                glFinish();
                const double perFrame = MicrosecondsSince(start) / frames;
                return std::make_pair(perFrame, labels->GetPanelRenderCount() - renders);
            };
            run(false);
            const auto warm = run(false);
            const auto cold = run(true);
            std::printf("Button labels of both hands, Oculus panels, %d frames:\n", frames);
            std::printf("  warm caches:              %9.1f us per frame, %zu panels rendered\n", warm.first,
                        warm.second);
            std::printf("  every panel every frame:  %9.1f us per frame, %zu panels rendered (%.1fx)\n", cold.first,
                        cold.second, cold.first / std::max(warm.first, 1e-3));
            status = 0;
        }
        core->GetVRSelector()->TrySetState(0);
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
    }
    std::filesystem::remove_all(top);
    return status;
}
