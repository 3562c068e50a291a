// The tablet's frame (its update, one GUI render into its 780 x 520 screen
// and the model drawn for two eyes) on the whiteboard tab after 10, 1,000
// and 10,000 shared strokes were handed in, next to the same frame on the
// histogram tab, measured in the same run on a hidden window's context. The
// frame that takes a list in draws its new strokes; later frames draw none.
// Usage: bench_tablet [frames, default 30]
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
#include "interactiveobject/tablet/tablet.h"
#include "orvbuildsettings.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Time(const std::function<void()>& step)
{
    const Clock::time_point start = Clock::now();
    step();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<WhiteboardStroke> Strokes(size_t count)
{
    std::vector<WhiteboardStroke> strokes(count);
    for (size_t i = 0; i < count; ++i)
    {
        const int x = static_cast<int>((i * 37) % 640);
        const int y = static_cast<int>((i * 53) % 384);
        strokes[i].start = glm::ivec2(x, y);
        strokes[i].end = glm::ivec2((x + 9) % 640, (y + 5) % 384);
        strokes[i].colour = glm::ivec4(255, 128, 0, 255);
    }
    return strokes;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_tablet", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");

    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        Tablet* tablet = core.GetTablet();
        QX::Camera* camera = core.GetCamera();
        camera->SetPosition(glm::vec3(0.2f, -0.6f, 0.15f));
        camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
        camera->SetNearFar(0.05f, 50.0f);
        camera->SetFieldOfView(90.0f, 320.0f / 240.0f);
        camera->UpdateProjection();
        tablet->SetVisible(true);
        auto frame = [&] {
            tablet->Update(0.016f);
            tablet->PreDrawGUI();
            for (int eye = 0; eye < 2; ++eye)
                tablet->Draw();
        };
        tablet->ResetTabs();
        tablet->SetTab("Histogram");
        frame();
        const double histogram = OrvBench::MedianMilliseconds(frames, frame);
        std::printf("tablet frame (update, one GUI render, two eyes), %d frames (median)\n", frames);
        std::printf("  baseline: histogram tab            %8.3f ms\n", histogram);
        tablet->ResetTabs();
        tablet->SetTab("Whiteboard");
        for (size_t count : {size_t(10), size_t(1000), size_t(10000)})
        {
            tablet->ClearWhiteboard();
            // A fresh list: the tablet starts over from a cleared board.
            tablet->DrawSharedStrokes(std::vector<WhiteboardStroke>());
            const std::vector<WhiteboardStroke> strokes = Strokes(count);
            const double first = Time([&] {
                tablet->DrawSharedStrokes(strokes);
                frame();
            });
            const double steady = OrvBench::MedianMilliseconds(frames, [&] {
                tablet->DrawSharedStrokes(strokes);
                frame();
            });
            std::printf("  whiteboard tab, %5zu strokes: first %9.3f ms, then %8.3f ms\n", count, first, steady);
        }
        if (!tablet->GetRoot())
        {
            std::fprintf(stderr, "bench_tablet: TabletMenu.xml was not loaded\n");
            status = 1;
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
