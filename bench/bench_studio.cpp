// The studio's per-frame work on a running engine with the scripted headset
// (needs $DISPLAY, Xvfb with llvmpipe), in microseconds a frame, each beside
// a baseline measured in the same run:
// - the podium's update and drawing (its eighteen buttons, seventeen of
//   them instances of the button model) beside eighteen spheres queued and
//   drawn by the geometry renderer;
// - the image render's update of 50 displays beside the geometry renderer
//   queueing the same 50 planes directly.
//
//   bench_studio [frames (200)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <epoxy/gl.h>

#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"
#include "studio/podium.h"
#include "vrselector/vrselector.h"

namespace
{
using Clock = std::chrono::steady_clock;

// The clock is read inside the call, so a caller that wants GPU work counted calls glFinish just
// before it. The result is a mean: 200 frames in 0.5 s give 2500 us.
double MicrosecondsPerFrame(Clock::time_point since, int frames)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count() / frames;
}
} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and the lower bound of 1 keeps the divisions by
    // frames defined; "bench_studio abc" times one frame.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // A machine without a display ends with status 0, so it does not count as a failed run, while
    // an engine or headset that does not start ends with 1.
    if (!std::getenv("DISPLAY"))
    {
        std::printf("No $DISPLAY: no studio figures (run under xvfb-run).\n");
        return 0;
    }
    // Set before the driver is created; the last argument replaces a value already in the
    // environment.
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    // Declared ahead of the render list and the displays, so it is destroyed after them when main
    // returns.
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::printf("The engine did not start: no studio figures.\n");
        return 1;
    }
    ovApplication* app = driver->GetApp();
    Core* core = app->GetCore();
    // Registered before the OpenVR state is requested below, so that the scripted device can stand
    // in for a real headset.
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    if (!core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR))
    {
        std::printf("The scripted headset did not start: no studio figures.\n");
        return 1;
    }
    driver->Update();
    QX::Camera& camera = *core->GetCamera();
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    QX::RenderList list;

    Podium* podium = core->GetPodium();
    podium->SetIsEnabled(true);
    // One update and draw outside the clock keeps first-use work out of the figure, and glFinish
    // then drains what it queued.
    podium->Update(0.016f);
    podium->NonGUIDraw(list);
    glFinish();
    Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        // Both podium loops clear and draw the geometry renderer, so that cost is in both figures
        // and the difference comes from what is queued and drawn between the two calls.
        geometry->Clear(false);
        podium->Update(0.016f);
        podium->NonGUIDraw(list);
        geometry->Draw(camera);
    }
    // GL calls can return before their work is done, so the wait belongs inside the timed span.
    glFinish();
    const double ours = MicrosecondsPerFrame(start, frames);
    start = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        geometry->Clear(false);
        // The spheres stand in a row 0.05 apart, from x = 0 to 17 * 0.05 = 0.85.
        for (int b = 0; b < 18; ++b)
            geometry->AddVertex(glm::vec3(0.05f * static_cast<float>(b), 1.0f, 1.2f), 0.03f, glm::ivec4(222, 49, 132, 255));
        geometry->EndSpheres();
        geometry->Draw(camera);
    }
    glFinish();
    const double spheres = MicrosecondsPerFrame(start, frames);
    std::printf("Podium, a frame (us):\n");
    std::printf("18 spheres by the geometry renderer (baseline) %10.1f\n", spheres);
    std::printf("Podium::Update and NonGUIDraw                  %10.1f\n", ours);
    podium->SetIsEnabled(false);

    ImageRender* render = core->GetImageRender();
    std::vector<ImageDisplayPtr> displays;
    // The displays differ only in x, from 0 to 49 * 0.02 = 0.98. They have no texture, just a
    // size, so no image is loaded.
    for (int d = 0; d < 50; ++d)
    {
        ImageDisplayPtr display = std::make_shared<ImageDisplay>();
        display->SetTexture(nullptr, glm::vec2(1920, 1080));
        display->CreateInteractiveObject(true);
        display->SetPosition(glm::vec3(0.02f * static_cast<float>(d), 1.0f, 1.2f));
        render->AddDisplay(display);
        // This second reference lets the baseline read the same displays and lets the end of main
        // remove each one.
        displays.push_back(display);
    }
    render->SetKindActive(0, true);
    // Neither of the two display loops draws or calls glFinish, so these figures hold the time
    // spent in the calls themselves and not a wait for the GPU.
    start = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        geometry->Clear(false);
        render->Update(0.016f);
    }
    const double update = MicrosecondsPerFrame(start, frames);
    start = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        geometry->Clear(false);
        for (const ImageDisplayPtr& display : displays)
        {
            // Computed anew in each frame, so the baseline pays for finding the corners as well as
            // for queueing them.
            const ImageDisplayQuad quad = ComputeImageDisplayQuad(*display);
            for (size_t k = 0; k < 3; ++k)
                geometry->AddVertex(quad.corners[k], 0.01f, glm::ivec4(255));
            geometry->SetQuadTexture(nullptr, glm::ivec2(0), glm::ivec2(0));
            geometry->EndPlanes();
        }
    }
    const double planes = MicrosecondsPerFrame(start, frames);
    std::printf("\n50 image displays, a frame (us):\n");
    std::printf("50 planes queued directly (baseline)           %10.1f\n", planes);
    std::printf("ImageRender::Update                            %10.1f\n", update);
    // The displays, the headset state and the maker are undone in this order while the engine
    // still exists; the driver goes only at the return.
    for (const ImageDisplayPtr& display : displays)
        render->RemoveDisplay(display);
    core->GetVRSelector()->TrySetState(0);
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
    return 0;
}
