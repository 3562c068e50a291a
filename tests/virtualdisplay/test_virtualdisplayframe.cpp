// The frame loop's share in a running engine: the object scene's orphans
// swept and the display placed by each update, the instanced spheres
// cleared after the frame is drawn, and the prompt's ground as a headset's
// eye and the window's mirror of it show it.
#include <gtest/gtest.h>

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "../engine/enginetestsupport.h"
#include "vdtestsupport.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/roommanager.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxcamera.h"
#include "virtualdisplay/virtualdisplay.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"

#include <epoxy/gl.h>

#include <chrono>
#include <thread>

#include "taskmanager/taskmanager.h"

TEST(VirtualDisplayFrame, UpdateSweepsOrphansAndPlacesTheDisplayDrawAllClearsTheSpheres)
{
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_TRUE(driver);
    ovApplication* app = driver->GetApp();
    Core* core = app->GetCore();
    ObjectScene* scene = core->GetObjectScene();
    VirtualDisplay* display = core->GetVirtualDisplay();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(display, nullptr);
    // Both displays filed their handles in "Default" (beside the wrist
    // menu's items, the tablet, the key frames' rotation handle and the
    // podium's handles for the desk, the teleprompter and the studio camera).
    const std::vector<InteractiveObjectPtr> group = scene->GetGroup("Default");
    ASSERT_NE(std::find(group.begin(), group.end(), display->GetHandleObject()), group.end());
    const auto handles = std::count_if(group.begin(), group.end(), [](const InteractiveObjectPtr& object) {
        return std::dynamic_pointer_cast<InteractivePoint>(object) &&
               !std::dynamic_pointer_cast<FixedInteractivePoint>(object);
    });
    ASSERT_EQ(handles, 6);
    EXPECT_FALSE(display->GetHandleObject()->m_enabled) << "not placed yet";
    EXPECT_TRUE(display->IsResetPending());

    auto kept = std::make_shared<InteractivePoint>();
    scene->AddObject(kept, "Default");
    scene->AddObject(std::make_shared<InteractivePoint>(), "Default");
    app->Update(0.016f);
    EXPECT_EQ(scene->GetGroup("Default").size(), group.size() + 1)
        << "the orphan is gone, the engine's objects and the owned point stay";
    EXPECT_FALSE(display->IsResetPending());
    EXPECT_TRUE(display->GetHandleObject()->m_enabled);
    // The display stands 1.25 m along the camera's gaze, 0.1 m lower.
    const QX::Camera* camera = core->GetCamera();
    const glm::vec3 expected = camera->GetPosition() + 1.25f * camera->GetDirection() - glm::vec3(0, 0, 0.1f);
    EXPECT_LT(glm::distance(glm::vec3(display->GetDisplayMatrix()[3]), expected), 1e-4f);

    PrimativeMeshRenderer* spheres = core->GetInstancedMeshRenderer();
    ASSERT_NE(spheres, nullptr);
    spheres->AddInstance(glm::mat4(1.0f), glm::vec4(1.0f));
    EXPECT_EQ(spheres->GetInstanceCount(), 1);
    app->DrawAll();
    EXPECT_EQ(spheres->GetInstanceCount(), 0);
    driver.reset();
}

// A dark ground of (18, 24, 33) on the prompt's panel, opaque, as the
// headset shows it: in eye 0's image and in the window that mirrors it.
// numpy makes the colour linear (power 2.2) as the render proxy does; the
// eye holds it sRGB-encoded, and so must the window: within 2 of that in
// every channel, where eight linear bits on the way would lose the shades
// (24 comes back as 13).
TEST(VirtualDisplayFrame, ThePromptsGroundKeepsItsShadesInTheEyeAndTheMirror)
{
    constexpr int kSide = 240;
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_TRUE(driver);
    ovApplication* app = driver->GetApp();
    Core* core = app->GetCore();
    app->SetScreenViewportSize(QX::ScreenBufferSizes{kSide, kSide, kSide, kSide});
    ConfigManager::SetBoolVariable("FXAA", false);
    ASSERT_TRUE(core->GetVRSelector()->TrySetState(3));
    auto* headset = dynamic_cast<ScriptedVR*>(core->GetVRSelector()->GetVR().get());
    ASSERT_NE(headset, nullptr);
    ASSERT_TRUE(headset->SetEyeSize(kSide, kSide));
    // The headset's first frame puts the viewer back; the panel is placed
    // where the scripted head looks in the runtime's room.
    app->Update(0.016f);
    core->GetVRWorldTransform()->SetAngle(0.0f);
    core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
    app->Update(0.016f);
    VirtualDisplay* display = core->GetVirtualDisplay();
    display->ResetPosition(true, true);
    MenuStateMachine* menus = core->GetMenuStateMachine();
    ASSERT_TRUE(menus->ShowPrompt("", "", "Delete", "Keep", "", [] {}, [] {}, nullptr));
    menus->GetPromptRoot()->GetRenderProxy().SetColor(glm::vec4(18.0f, 24.0f, 33.0f, 255.0f) / 255.0f);
    // The panel alone: the meeting room behind it would show through its edges.
    core->GetRoom()->SetRoomVisibleState(false);
    ASSERT_TRUE(VDTest::PlacePrompt(*display));
    app->Update(0.016f);
    // The panel alone: the hands' tools draw their lines at the controllers,
    // which the scripted headset holds in front of it.
    core->GetGeometryRenderer()->Clear(false);
    app->DrawAll();
    headset->GetEyeTexture(0)->Bind(0);
    const OrvTest::Pixels<uint8_t> eye = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    headset->GetEyeTexture(0)->Unbind();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    const OrvTest::Pixels<uint8_t> window = OrvTest::ReadRGBA(0, 0, kSide, kSide);
    ConfigManager::SetBoolVariable("FXAA", true);
    driver.reset();
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
    ASSERT_EQ(eye.width, kSide);
    ASSERT_EQ(eye.height, kSide);

    const std::string folder = OrvTest::MakeScratchDir("promptshades");
    OrvTest::WriteNpy(folder + "/eye.npy", eye);
    OrvTest::WriteNpy(folder + "/mirror.npy", window);
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import sys
import numpy as np
folder, side = sys.argv[1], int(sys.argv[2])
linear = (np.array([18, 24, 33]) / 255.0) ** 2.2
expected = np.round(255 * np.where(linear <= 0.0031308, linear * 12.92, 1.055 * linear ** (1 / 2.4) - 0.055))
problems = []
for name in ('eye', 'mirror'):
    shown = np.load('%s/%s.npy' % (folder, name))[:, :, :3]
    # The middle of the panel: neither text nor buttons.
    patch = shown[side // 2 - 4:side // 2 + 4, side // 2 - 4:side // 2 + 4].reshape(-1, 3).astype(int)
    worst = np.abs(patch - expected).max()
    print(name, 'shows e.g.', patch[0], 'for', expected, 'worst', worst)
    if worst > 2:
        problems.append(name)
sys.exit(1 if problems else 0)
)",
                                                              {folder, std::to_string(kSide)});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}
