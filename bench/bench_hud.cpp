// The head-up display's share of a frame (PreDrawGUI and Draw) idle and with
// a message and a text up, next to a clear of a 1920 x 1080 frame buffer and
// its blit to the window, measured in the same run on a hidden window's
// context. Times in microseconds per frame.
// Usage: bench_hud [frames, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchwindow.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
// Median microseconds of a step, timed until the GPU is done.
double Median(int frames, const std::function<void()>& step)
{
    return 1000.0 * OrvBench::MedianMilliseconds(frames, step);
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_hud", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");

    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        HUD hud(&core);
        hud.Init(1920, 1080, 50, 50);
        if (!hud.GetRoot())
            std::fprintf(stderr, "bench_hud: HUDTemplate.xml was not loaded\n");
        status = hud.GetRoot() ? 0 : 1;
        GeometryRenderer* renderer = core.GetGeometryRenderer();
        auto frame = [&] {
            hud.Update(0.016f);
            hud.PreDrawGUI();
            hud.Draw();
            renderer->Clear(false);
        };

        QX::FrameBuffer target;
        target.Create(1920, 1080, true, true, true, true);
        const double baseline = Median(frames, [&] {
            target.Bind();
            glViewport(0, 0, 1920, 1080);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, 1920, 1080, 0, 0, 320, 240, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        });
        frame();
        const double idle = Median(frames, frame);
        hud.ShowTimedMessage("Check Firewall (TCP)", 1000000000);
        hud.ShowText("Recording saved", 1000000000, 0);
        frame();
        const double shown = Median(frames, frame);
        std::printf("head-up display per frame (PreDrawGUI and Draw), %d frames (median)\n", frames);
        std::printf("  baseline: clear and blit of 1920 x 1080  %10.1f us\n", baseline);
        std::printf("  idle                                     %10.1f us\n", idle);
        std::printf("  a message and a text up                  %10.1f us\n", shown);
        std::printf("  panel redraws: %llu\n", static_cast<unsigned long long>(hud.GetRedrawCount()));
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
