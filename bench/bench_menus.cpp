// The menu state machine's share of a frame with every panel shown (main
// view, navigation bar, tool bars, tool menus, podium, prompt, tool list,
// wrist menu of four channels): OnTick and OnUIPreRender over idle panels
// (kept, not drawn again) and with every panel changed each frame (drawn
// again, after their fingerprints), next to laying out and drawing the same
// trees directly into the same views, measured in the same run on a hidden
// window's context.
// Usage: bench_menus [frames, default 30]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchwindow.h"
#include "engine/core.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_menus", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");

    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        MenuStateMachine* menus = core.GetMenuStateMachine();
        VirtualDisplay* display = core.GetVirtualDisplay();
        menus->PushState<IdleMenuState>();
        menus->SetToolchain(std::make_shared<Toolchain>());
        menus->OnMenuButton();
        menus->ReloadWristMenu(4, false);
        menus->ShowPrompt("Delete the surface?", "Surfaces", "Delete", "Keep", "", [] {}, [] {}, nullptr);
        for (int view = 0; view <= 9; ++view)
            display->SetViewVisible(view, true);

        const auto machine = [&] {
            menus->OnTick(0.016f, nullptr);
            menus->OnUIPreRender();
        };
        // The same trees laid out and drawn by hand, view by view.
        const auto direct = [&] {
            for (int view = 0; view <= 9; ++view)
            {
                GUIElement* root = menus->GetViewRoot(view);
                if (!root)
                    continue;
                root->Layout(display->GetSurface(view), 0.016f, true);
                display->Bind(view);
                root->Draw(display->GetProjectionMatrix(view), true);
                TextEngine::GetInstance()->Flush();
                display->UnBind();
            }
            glFinish();
        };
        machine();
        direct();
        const double baseline = OrvBench::MedianMilliseconds(frames, direct);
        const double ours = OrvBench::MedianMilliseconds(frames, [&] {
            machine();
            glFinish();
        });
        // The clear colour is part of every panel's fingerprint: alternating
        // it changes them all.
        int flips = 0;
        const double changed = OrvBench::MedianMilliseconds(frames, [&] {
            const float grey = (++flips % 2) ? 0.0f : 1.0f / 255.0f;
            glClearColor(grey, grey, grey, 0.0f);
            machine();
            glFinish();
        });
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        int shown = 0;
        for (int view = 1; view <= 9; ++view)
            shown += menus->GetViewRoot(view) != nullptr;
        std::printf("menus, every panel shown (%d panels), %d frames (median)\n", shown, frames);
        std::printf("  baseline: lay out and draw the trees %8.3f ms\n", baseline);
        std::printf("  OnTick + OnUIPreRender, idle         %8.3f ms\n", ours);
        std::printf("  OnTick + OnUIPreRender, all changed  %8.3f ms\n", changed);
        if (shown != 9)
        {
            std::fprintf(stderr, "bench_menus: a panel file was not loaded\n");
            status = 1;
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
