#include "common/menudriver.h"
#include "common/testsupport.h"

#include <cmath>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace MenuTest
{
glm::vec4 StoredColour(const glm::vec4& colour)
{
    QX::RenderProxy proxy;
    proxy.SetColor(colour);
    return proxy.GetColor();
}

void ExpectMenuFile(const std::string& menusFolder, const std::string& file, const std::vector<const char*>& elements)
{
    const std::string path = menusFolder + "/" + file;
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(path)).exitCode, 0) << file;
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC(file));
    ASSERT_NE(root, nullptr) << file;
    for (const char* name : elements)
        EXPECT_NE(root->FindElement(name), nullptr) << file << " " << name;
}

bool ElementPoint(Core* core, int view, const std::string& name, glm::vec3& point, const glm::vec2& offset)
{
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
    GUIElement* root = menus ? menus->GetViewRoot(view) : nullptr;
    GUIElement* element = root ? root->FindElement(name) : nullptr;
    if (!element || !display || !display->IsViewVisible(view))
        return false;
    // The cursor's x runs over the view's aspect, its y over -1 to 1.
    const glm::vec2 gui = element->m_center + offset * element->m_halfSize;
    const float aspect = display->GetAspect(view);
    point = display->GetViewPoint(view, glm::vec2(aspect > 0.0f ? gui.x / aspect : gui.x, gui.y));
    return true;
}

bool Pointer::Click(int view, const std::string& name)
{
    if (!Aim(view, name))
        return false;
    Frame();
    Press();
    Frame();
    Release();
    Frame();
    return true;
}

bool Pointer::Drag(int view, const std::string& name, const glm::vec2& from, const glm::vec2& to, int steps)
{
    if (!Aim(view, name, from))
        return false;
    Frame();
    Press();
    Frame();
    for (int i = 1; i <= steps; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        if (!Aim(view, name, from + (to - from) * t))
            return false;
        Frame();
    }
    Release();
    Frame();
    return true;
}

// --- the mouse -----------------------------------------------------------------

bool LaserPointer::Aim(int view, const std::string& name, const glm::vec2& offset)
{
    Core* core = m_driver->GetApp()->GetCore();
    glm::vec3 point;
    if (!ElementPoint(core, view, name, point, offset))
        return false;
    int width = 0;
    int height = 0;
    glfwGetWindowSize(glfwGetCurrentContext(), &width, &height);
    const QX::Camera* camera = core->GetCamera();
    const glm::vec4 clip = camera->GetProjectionMatrix() * camera->GetViewMatrix() * glm::vec4(point, 1.0f);
    if (!(clip.w > 0.0f))
        return false;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    if (std::fabs(ndc.x) > 1.0f || std::fabs(ndc.y) > 1.0f)
        return false;
    QX::BasicEvents::OnMouseMoveEvent move;
    move.m_x = (ndc.x + 1.0f) * 0.5f * static_cast<float>(width);
    // The laser goes through the middle of the pixel row.
    move.m_y = (1.0f - ndc.y) * 0.5f * static_cast<float>(height) - 0.5f;
    move.m_width = width;
    move.m_height = height;
    m_driver->GetApp()->OnMouseMove(move);
    return true;
}

void LaserPointer::Press()
{
    QX::BasicEvents::OnMouseButtonEvent press;
    press.m_button = QX::KEY_MOUSE_LEFT;
    press.m_action = QX::KEY_ACTION_PRESS;
    m_driver->GetApp()->OnMousePressed(press);
}

void LaserPointer::Release()
{
    QX::BasicEvents::OnMouseButtonEvent release;
    release.m_button = QX::KEY_MOUSE_LEFT;
    release.m_action = QX::KEY_ACTION_RELEASE;
    m_driver->GetApp()->OnMousePressed(release);
}

void LaserPointer::Frame()
{
    m_driver->Update();
}

// --- a scripted hand -----------------------------------------------------------

ControllerPointer::ControllerPointer(ExecutionDriver* driver, std::shared_ptr<ScriptedVR> vr, int hand,
                                     const glm::vec3& position)
    : m_driver(driver), m_vr(std::move(vr)), m_hand(hand), m_position(position)
{
    // The display knows the hands by their controllers: right primary.
    Core* core = m_driver->GetApp()->GetCore();
    core->GetVirtualDisplay()->SetControllers(m_vr->GetHand(VRScript::HAND_RIGHT), m_vr->GetHand(VRScript::HAND_LEFT));
}

bool ControllerPointer::Aim(int view, const std::string& name, const glm::vec2& offset)
{
    Core* core = m_driver->GetApp()->GetCore();
    glm::vec3 target;
    if (!ElementPoint(core, view, name, target, offset))
        return false;
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::mat3 tilt(QX::VR::k_pointerTilt);
    glm::quat orientation(1.0f, 0.0f, 0.0f, 0.0f);
    // Turns the hand by the world rotation that takes its ray onto the
    // target, expressed in the hand's own frame; the origin moves a little
    // with the turn, so a few rounds settle it.
    for (int round = 0; round < 8; ++round)
    {
        if (!m_vr->SetHandPose(m_hand, m_position, orientation))
        {
            ADD_FAILURE() << "the scripted hand " << m_hand << " cannot be posed";
            return false;
        }
        m_vr->Update(1.0f / 90.0f);
        std::shared_ptr<ScriptedController> hand = m_vr->GetHand(m_hand);
        const glm::vec3 origin = world->LocalToWorld(hand->GetPointerOrigin());
        const glm::mat3 pointer(world->RotateToWorld(hand->GetPointerOrientation()));
        const glm::vec3 ray = -glm::normalize(pointer[2]);
        const glm::vec3 wanted = glm::normalize(target - origin);
        m_orientation = orientation;
        if (glm::dot(ray, wanted) > 0.9999999f)
            return true;
        const glm::mat3 turn = glm::mat3_cast(glm::rotation(ray, wanted));
        const glm::mat3 frame = pointer * glm::inverse(tilt);
        orientation = glm::normalize(orientation * glm::quat_cast(glm::inverse(frame) * turn * frame));
    }
    return true;
}

bool ControllerPointer::MoveTo(const glm::vec3& position)
{
    m_position = position;
    return m_vr->SetHandPose(m_hand, m_position, m_orientation);
}

void ControllerPointer::Press()
{
    m_vr->SetPressed(m_hand, QX::VR::BUTTON_TRIGGER, true);
}

void ControllerPointer::Release()
{
    m_vr->SetPressed(m_hand, QX::VR::BUTTON_TRIGGER, false);
}

void ControllerPointer::Frame()
{
    // The hand's active tool hit-tests its pointer and presses the menus.
    m_driver->Update();
}

// --- the session ---------------------------------------------------------------

void MenuSession::SetUp()
{
    m_driver = EngineTest::StartWithWindow(m_torchMode);
    ASSERT_NE(m_driver, nullptr);
    m_app = m_driver->GetApp();
    m_core = m_app->GetCore();
    // The anti-aliasing pass over each frame makes nine filtered sRGB reads
    // a pixel: in the software rasteriser a quarter of the sessions' drawing
    // time, and no session looks at edges. Its own tests keep it.
    m_antiAliased = ConfigManager::GetBoolVariable("FXAA");
    ConfigManager::SetBoolVariable("FXAA", false);
    // Multisampled eyes cost the software rasteriser about a third of a
    // session's time, and their first frame compiles the resolving blit,
    // which the driver's shader cache never keeps: off before the first frame
    // makes the eyes. The headset's own tests draw them multisampled.
    m_multisampled = ConfigManager::GetBoolVariable("MSAA");
    ConfigManager::SetBoolVariable("MSAA", false);
    m_driver->BringForeground();
    m_driver->Update();
}

void MenuSession::TearDown()
{
    if (m_core)
    {
        ConfigManager::SetBoolVariable("FXAA", m_antiAliased);
        ConfigManager::SetBoolVariable("MSAA", m_multisampled);
    }
    m_driver.reset();
}

void MenuSession::Tap(int key)
{
    for (int action : {QX::KEY_ACTION_PRESS, QX::KEY_ACTION_RELEASE})
    {
        QX::BasicEvents::OnKeyEvent event;
        event.m_key = key;
        event.m_action = action;
        m_app->OnKeyPressed(event);
    }
}

void ToolSession::SetUp()
{
    MenuSession::SetUp();
    if (HasFatalFailure())
        return;
    // In the headset the volume is drawn into a square target of its own
    // (1024 texels a side by default) whatever the eyes' size: that pass was
    // two thirds of a session's time in the software rasteriser.
    m_volumeTargetSize = ConfigManager::GetIntVariable("voxel_render_target_size");
    ConfigManager::SetIntVariableInMemory("voxel_render_target_size", 160);
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    ASSERT_TRUE(m_core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR));
    m_vr = std::dynamic_pointer_cast<ScriptedVR>(m_core->GetVRSelector()->GetVR());
    ASSERT_NE(m_vr, nullptr);
    // The room where the runtime's space is: no turn, no offset.
    m_core->GetVRWorldTransform()->SetAngle(0.0f);
    m_core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
    m_menus = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    m_tools = m_menus->GetToolchain();
    ASSERT_NE(m_tools, nullptr);
}

void ToolSession::TearDown()
{
    if (m_core)
        m_core->GetVRSelector()->TrySetState(0);
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
    ConfigManager::SetIntVariableInMemory("voxel_render_target_size", m_volumeTargetSize);
    m_tools.reset();
    m_vr.reset();
    MenuSession::TearDown();
}

VoxelProject* MenuSession::OpenProject(const std::string& path)
{
    VoxelProject* voxels = new VoxelProject(m_core, false);
    voxels->Init();
    voxels->SetIsCurrent(true);
    m_core->SetProject(voxels);
    voxels->ResetFrameHz();
    voxels->OpenProjectFile(path.c_str(), false, true);
    if (!voxels->IsOpen())
        return nullptr;
    voxels->LoadFirstFrame();
    return voxels;
}

void MenuSession::Frames(int count)
{
    for (int i = 0; i < count; ++i)
        m_driver->Update();
}
} // namespace MenuTest
