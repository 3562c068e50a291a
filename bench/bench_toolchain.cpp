// The tool chain's per-event and per-frame paths next to what they replace
// or build on: Tool::GetComponent<T> and Tool::Dispatch over five components
// next to a std::map look-up by class name; 1,000 frames of
// DefaultToolScene::Draw of a controller with six moving parts (a trigger
// held, the stick turning) next to RenderList::Draw of the same tree.
// Allocations after warm-up are counted through a replaced operator new
// (none expected besides the render list's own storage, which keeps its
// capacity). Run under xvfb-run -a.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <pugixml.hpp>

#include "common/allocationwatch.h"
#include "benchwindow.h"
#include "configsettings/configmanager.h"
#include "materialmanager/materialfactory.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/defaulttoolmenuaction.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/locomotion/teleportcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"

namespace
{
// All three loops in BenchLookups run this many rounds. The first two make two look-ups a round,
// so their figures divide by 4,000,000, while Dispatch divides by 2,000,000 events.
constexpr int kLookups = 2000000;
constexpr int kFrames = 1000;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// steady_clock never goes back, so a change of the system time during a run cannot distort or
// negate a figure.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// BenchLookups creates one component per name, in this order. The Dispatch line it prints states
// "5 components (3 always, 2 queued)" as fixed text, so a change to this list has to be carried
// over there.
const char* const kComponents[] = {"DefaultToolDevices", "LinePointerComponent", "DefaultToolMenuAction",
                                   "DefaultToolObjectMover", "TeleportComponent"};

// Times the typed look-up, the map look-up and Dispatch on one tool, so all three work on the same
// five component objects.
void BenchLookups()
{
    Tool tool(nullptr, "bench");
    std::map<std::string, std::shared_ptr<ToolComponent>> byName;
    for (const char* name : kComponents)
    {
        ToolchainClassRegistry::Create(&tool, name);
        // Takes the component just created from the end of the slot list. This has to happen right
        // after each Create and before SortComponents, because back() must still be the object
        // that belongs to this name.
        byName[name] = tool.GetComponentSlots().back();
    }
    // Two of the five components become queued, with priorities 100 and 20, and the other three
    // keep the mode they were created with. Modes and priorities are set before SortComponents so
    // that the sort sees their final values.
    tool.GetComponent<DefaultToolMenuAction>()->SetInputMode(TOOL_INPUT_QUEUE);
    tool.GetComponent<DefaultToolMenuAction>()->SetPriority(100);
    tool.GetComponent<TeleportComponent>()->SetInputMode(TOOL_INPUT_QUEUE);
    tool.GetComponent<TeleportComponent>()->SetPriority(20);
    tool.SortComponents();

    // Collects the pointers found by both look-up loops. Without a use of the results the
    // optimiser could drop the look-ups and the loops would time nothing.
    uintptr_t sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookups; ++i)
        sink += reinterpret_cast<uintptr_t>(tool.GetComponent<TeleportComponent>()) ^
                reinterpret_cast<uintptr_t>(tool.GetComponent<LinePointerComponent>());
    const double ours = Seconds(start);
    // The keys are built before the clock starts, so the map is charged for the search and not for
    // making strings from literals. Both names are in kComponents, which is why find() is
    // dereferenced without a test.
    const std::string names[] = {"TeleportComponent", "LinePointerComponent"};
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookups; ++i)
        sink += reinterpret_cast<uintptr_t>(byName.find(names[0])->second.get()) ^
                reinterpret_cast<uintptr_t>(byName.find(names[1])->second.get());
    const double map = Seconds(start);
    std::printf("GetComponent<T>, 2 per round, %d rounds: %.2f ns per look-up; std::map by name: %.2f ns (%.1fx)\n",
                kLookups, ours * 1e9 / (2.0 * kLookups), map * 1e9 / (2.0 * kLookups), map / ours);

    // Dispatch takes a shared_ptr, but the tool lives on the stack. The empty deleter keeps the
    // pointer from deleting it, and being declared later, the pointer goes away before the tool
    // does. Its control block is allocated before the count is read below, so it does not appear
    // in the result.
    std::shared_ptr<Tool> shared(&tool, [](Tool*) {});
    const uint64_t before = OrvTest::AllocationCount();
    int answered = 0;
    start = std::chrono::steady_clock::now();
    // Each round counts as 1 when Dispatch returns true. The sum is printed as "answered", which
    // also keeps the calls from being dropped as unused.
    for (int i = 0; i < kLookups; ++i)
        answered += Tool::Dispatch(shared, [](const std::shared_ptr<ToolComponent>& component) {
            return component->OnButtonPress(nullptr, nullptr, 4);
        }) ? 1 : 0;
    const double dispatch = Seconds(start);
    // Seconds become nanoseconds per event: a loop of 0.1 s gives 0.1 * 1e9 / 2,000,000 = 50 ns.
    std::printf("Dispatch over 5 components (3 always, 2 queued): %.2f ns per event, %llu allocations in %d events "
                "(answered %d)\n",
                dispatch * 1e9 / kLookups, static_cast<unsigned long long>(OrvTest::AllocationCount() - before), kLookups,
                answered);
    // Makes the output depend on sink, so the compiler has to compute it. At worst this adds an
    // empty line.
    if (sink == 42)
        std::printf("\n");
}

// The five moving parts of the shipped Oculus controller, in Toolchain.xml's form,
// and a display turned by the second axis.
const char* const kScene = R"(<component class="DefaultToolScene"><handlePrimary>
<parameter name="oculusModelRight" value="models/Controllers/OculusRight.bdae" type="string"/>
<parameter name="oculusModelLeft" value="models/Controllers/OculusLeft.bdae" type="string"/>
<MovingParts>
<part><parameter name="node" value="trigger" type="string"/><parameter name="scale" value="0.3" type="float"/>
<parameter name="transformType" value="rotate" type="string"/><parameter name="input" value="buttonTrigger" type="string"/>
<parameter name="axis" value="1 0 0" type="vec3"/></part>
<part><parameter name="node" value="grip" type="string"/><parameter name="scale" value="0.002" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="buttonGrip" type="string"/>
<parameter name="axis" value="0 1 0" type="vec3"/></part>
<part><parameter name="node" value="menu_button" type="string"/><parameter name="scale" value="0.0015" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="buttonMenu" type="string"/>
<parameter name="axis" value="0 -1 0" type="vec3"/></part>
<part><parameter name="node" value="trackpad" type="string"/><parameter name="scale" value="0.001" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="buttonTouchpad" type="string"/>
<parameter name="axis" value="0 -1 0" type="vec3"/></part>
<part><parameter name="node" value="stick" type="string"/><parameter name="scale" value="0.004" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="axis0" type="string"/>
<parameter name="axis_x" value="1 0 0" type="vec3"/><parameter name="axis_y" value="0 0 -1" type="vec3"/></part>
<part><parameter name="node" value="display" type="string"/><parameter name="scale" value="0.1" type="float"/>
<parameter name="transformType" value="rotate" type="string"/><parameter name="input" value="axis1" type="string"/>
<parameter name="axis" value="0 0 1" type="vec3"/></part>
</MovingParts></handlePrimary></component>)";

// Returns false when there is no window or no model, which main turns into exit code 1. The window
// comes first because the GL calls further down need its context.
bool BenchDraw()
{
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_toolchain", kWidth, kHeight);
    if (!window)
        return false;
    QX::FileSystem::AddResourcesSearchPath(ORV_BENCH_RESOURCES);
    QX::FileSystem::AddResourcesSearchPath(ORV_BENCH_GENERATED);
    ConfigManager::LoadConfig();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    MaterialFactory materials;
    materials.LoadMaterialList();

    Tool tool(nullptr, "bench");
    // The cast is unchecked, so the class name passed to the registry and the type named here must
    // stay in step.
    auto* scene = static_cast<DefaultToolScene*>(ToolchainClassRegistry::Create(&tool, "DefaultToolScene"));
    pugi::xml_document document;
    document.load_string(kScene);
    scene->ReadParameters(document.child("component"));
    scene->SetMaterialFactory(&materials);
    scene->Init(true);
    // The plain RenderList runs hand this node's raw pointer straight to AddNode, so a null handle
    // has to be ruled out before any frame is drawn.
    if (!scene->GetHandle())
    {
        std::fprintf(stderr, "bench_toolchain: the controller model did not load\n");
        return false;
    }
    auto controller = std::make_shared<ScriptedController>("right", 2);
    tool.SetController(controller);
    // Set once and left on for all runs. The frame loop changes the two axes and nothing else on
    // the controller.
    controller->SetButtonBits(QX::VR::BUTTON_TRIGGER, 3, true);

    QX::Camera camera;
    // The eye is sqrt(0.09 + 0.09 + 0.04), about 0.47 units, from the target at the origin, well
    // between the near plane at 0.05 and the far plane at 10.
    camera.SetPosition(glm::vec3(0.3f, -0.3f, 0.2f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetUp(glm::vec3(0, 0, 1));
    camera.SetNearFar(0.05f, 10.0f);
    // The cast comes before the division: 320 / 240 gives 1.33, where integer division would give
    // 1 and stretch the picture.
    camera.SetFieldOfView(40.0f, static_cast<float>(kWidth) / kHeight);
    camera.UpdateProjection();
    camera.UpdateViewMatrix();
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);

    QX::RenderList list;
    // Runs the same frames through either path, chosen by ours, and returns the elapsed seconds.
    // Both paths share one list, one camera and the same axis calls, so the difference between two
    // results comes from the drawing path.
    auto frames = [&](bool ours, uint64_t& allocations) {
        // These untimed frames absorb one-off costs, such as growing the list's storage, before
        // the counters are read.
        for (int warm = 0; warm < 20; ++warm)
            ours ? scene->Draw(list, camera) : list.AddNode(scene->GetHandle().get()).Draw(camera);
        // Waits for the warm-up's GL commands to finish, otherwise their remaining work would be
        // charged to the timed frames.
        glFinish();
        const uint64_t before = OrvTest::AllocationCount();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Advances 0.05 radians a frame, reaching 49.95 in the last one, or nearly eight
            // turns. Axis 0 follows the unit circle from (0, 1), and axis 1 swings between -1 and
            // 1.
            const float t = static_cast<float>(frame) * 0.05f;
            controller->SetAxis(0, std::sin(t), std::cos(t));
            controller->SetAxis(1, std::cos(t), 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (ours)
                scene->Draw(list, camera);
            else
                list.AddNode(scene->GetHandle().get()).Draw(camera);
        }
        // GL calls may return before their work is done, so the clock is read after this wait and
        // covers the drawing itself.
        glFinish();
        // Read before the pixel buffer below is allocated, so that buffer is not counted as an
        // allocation of the frames.
        allocations = OrvTest::AllocationCount() - before;
        const double seconds = Seconds(start);
        // What the last frame drew, so a figure without pixels is seen as such.
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        size_t drawn = 0;
        // Steps over RGBA pixels and counts one when red, green or blue is not zero; alpha is
        // ignored. The background counts as empty because GL's default clear colour is black. The
        // most it can report is 320 * 240 = 76,800.
        for (size_t i = 0; i < pixels.size(); i += 4)
            drawn += (pixels[i] | pixels[i + 1] | pixels[i + 2]) ? 1 : 0;
        std::printf("  (%zu pixels drawn in the last frame)\n", drawn);
        return seconds;
    };
    uint64_t ourAllocations = 0;
    uint64_t baseAllocations = 0;
    const double base = frames(false, baseAllocations);
    const double ours = frames(true, ourAllocations);
    // With 1,000 frames the milliseconds per frame equal the total in seconds: a run of 0.5 s
    // prints 0.500.
    std::printf("DefaultToolScene::Draw, 6 moving parts: %.3f ms per frame, %llu allocations in %d frames\n",
                ours * 1e3 / kFrames, static_cast<unsigned long long>(ourAllocations), kFrames);
    std::printf("RenderList::Draw of the same tree:      %.3f ms per frame, %llu allocations in %d frames\n",
                base * 1e3 / kFrames, static_cast<unsigned long long>(baseAllocations), kFrames);
    // The highlight stays on from here, so this run comes after the two plain ones, which must not
    // include its cost.
    scene->SetHighlighted(true);
    uint64_t highlightAllocations = 0;
    const double highlighted = frames(true, highlightAllocations);
    std::printf("DefaultToolScene::Draw, highlighted:    %.3f ms per frame, %llu allocations in %d frames\n",
                highlighted * 1e3 / kFrames, static_cast<unsigned long long>(highlightAllocations), kFrames);
    glfwDestroyWindow(window);
    return true;
}
} // namespace

int main()
{
    // Needs no window, so its figures are printed even when BenchDraw fails for want of a display.
    BenchLookups();
    return BenchDraw() ? 0 : 1;
}
