// The settings menu: a tab switch (the shown list moved, the tab's values
// read and its actions bound again) next to opening the menu afresh (the
// eight GUI files loaded again, the General tab built) and closing it,
// measured in the same run on a hidden window's context.
// Usage: bench_settings [rounds, default 30]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "benchgl.h"
#include "benchwindow.h"
#include "engine/core.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/toolchain.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_settings", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");

    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        MenuStateMachine* menus = core.GetMenuStateMachine();
        menus->PushState<IdleMenuState>();
        menus->SetToolchain(std::make_shared<Toolchain>());

        // Opening afresh: push (loads and builds), pop, and the tick that
        // deletes the popped state.
        const auto reopen = [&] {
            menus->PushState<ConfigMenuState>();
            menus->PopState();
            menus->OnTick(0.016f, nullptr);
        };
        ConfigMenuState* settings = menus->PushState<ConfigMenuState>();
        const char* const tabs[] = {"button_octreeTab", "button_generalTab"};
        int next = 0;
        const auto switchTab = [&] {
            QX::BasicEvents::GUIAction event;
            event.m_action = tabs[next];
            next = 1 - next;
            settings->OnEvent(event);
        };
        switchTab();
        const double ours = OrvBench::MedianMilliseconds(rounds, switchTab);
        const size_t bound = settings->GetActionTable().size();
        menus->PopState();
        menus->OnTick(0.016f, nullptr);
        reopen();
        const double baseline = OrvBench::MedianMilliseconds(rounds, reopen);
        std::printf("settings menu, %d rounds (median)\n", rounds);
        std::printf("  baseline: open afresh and close  %8.3f ms\n", baseline);
        std::printf("  tab switch (Rendering / General) %8.3f ms\n", ours);
        if (bound != 27 && bound != 35)
        {
            std::fprintf(stderr, "bench_settings: the tabs did not load (%zu actions bound)\n", bound);
            status = 1;
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
