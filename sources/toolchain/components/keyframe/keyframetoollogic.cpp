/*
 * Places key frames on the world-state track and moves the key frame clock from the controller. An
 * accepted trigger press starts a camera preview that Update draws, and the release places the
 * frame. The radial menu's callbacks only toggle, copy or set scroll flags; Update turns those
 * flags and the elapsed time into clock steps. Both ways of adding a frame go through
 * PreparePlacement first. The key frame manager owns the time and the on/off state, and the menu
 * entry is brought in line with it in Update.
 */
#include "toolchain/components/keyframe/keyframetoollogic.h"

#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "keyframes/keyframedrawing.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/components/toolkeyframes.h"
#include "toolchain/tool.h"

namespace
{
const char* const kTurnOff = "Turn Off Key Frames";
const char* const kTurnOn = "Turn On Key Frames";
} // namespace

KeyFrameToolLogic::KeyFrameToolLogic(Tool* tool) : ToolComponent(tool)
{
}

KeyFrameToolLogic::~KeyFrameToolLogic() = default;

KeyFrameManager* KeyFrameToolLogic::Manager() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetKeyFrameManager() : nullptr;
}

RadialMenuBase* KeyFrameToolLogic::Radial() const
{
    // Either kind of radial menu will do; the plain one is preferred when the tool has both, and
    // null means it has neither.
    if (!m_tool)
        return nullptr;
    if (RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>())
        return menu;
    return m_tool->GetComponent<HexaRadialMenuComponent>();
}

void KeyFrameToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    m_previousIcon = ToolIcons::Get("previous_icon.pvr");
    m_captureIcon = ToolIcons::Get("captureButton.pvr");
    // Clearing the flag after loading the icons lets a repeated read fill the menu again with the
    // new ones.
    m_radialFilled = false;
    FillRadialMenu();
}

void KeyFrameToolLogic::FillRadialMenu()
{
    // The radial menu may come later in the tool's list than the logic: the
    // first update fills it then.
    RadialMenuBase* menu = Radial();
    if (m_radialFilled || !menu)
        return;
    // Set only once a menu was found, so Update's call keeps trying until then and returns early
    // afterwards.
    m_radialFilled = true;
    KeyFrameManager* manager = Manager();
    const bool active = manager && manager->GetAreKeyFramesActive();
    menu->SetIcon(RadialDirection::Up, active ? m_hideIcon : m_showIcon);
    menu->SetLabel(RadialDirection::Up, active ? kTurnOff : kTurnOn);
    // The callbacks capture this object, so the menu must not run them after this component is
    // gone.
    menu->SetAction(RadialDirection::Up, RadialEventKind::Select, [this] { ToggleKeyFrames(); });
    menu->SetIcon(RadialDirection::Down, m_captureIcon);
    menu->SetLabel(RadialDirection::Down, "Copy Previous Keyframe");
    menu->SetAction(RadialDirection::Down, RadialEventKind::Select, [this] { CopyPreviousKeyFrame(); });
    // Shared by Leave and Select of both sides. It leaves the accumulator alone, because Enter
    // resets it.
    const auto stop = [this] {
        m_scrollForward = false;
        m_scrollBackward = false;
    };
    menu->SetIcon(RadialDirection::Left, m_previousIcon);
    menu->SetLabel(RadialDirection::Left, "Decrease Place On Timeline");
    menu->SetAction(RadialDirection::Left, RadialEventKind::Enter, [this] {
        m_scrollBackward = true;
        // Update adds time even while nothing scrolls, so the accumulator has to start from zero
        // here. After ten idle seconds the first step would otherwise be 200 steps of 100 ms, a
        // jump of 20 seconds.
        m_scrollAccumulator = 0.0f;
    });
    menu->SetAction(RadialDirection::Left, RadialEventKind::Leave, stop);
    menu->SetAction(RadialDirection::Left, RadialEventKind::Select, stop);
    menu->SetIcon(RadialDirection::Right, m_nextIcon);
    menu->SetLabel(RadialDirection::Right, "Increase Place On Timeline");
    menu->SetAction(RadialDirection::Right, RadialEventKind::Enter, [this] {
        m_scrollForward = true;
        m_scrollAccumulator = 0.0f;
    });
    menu->SetAction(RadialDirection::Right, RadialEventKind::Leave, stop);
    menu->SetAction(RadialDirection::Right, RadialEventKind::Select, stop);
}

void KeyFrameToolLogic::ShowToggleState(bool active)
{
    if (RadialMenuBase* menu = Radial())
    {
        menu->SetIcon(RadialDirection::Up, active ? m_hideIcon : m_showIcon);
        menu->SetLabel(RadialDirection::Up, active ? kTurnOff : kTurnOn);
    }
}

void KeyFrameToolLogic::ToggleKeyFrames()
{
    KeyFrameManager* manager = Manager();
    if (!manager)
        return;
    const bool active = !manager->GetAreKeyFramesActive();
    manager->SetAreKeyFramesActive(active);
    ShowToggleState(active);
}

void KeyFrameToolLogic::RefreshMenu()
{
    // A missing menu is the tool-chain file's fault; the tool works on.
    if (KeyFrameToolMenuHandler* menu = m_tool ? m_tool->GetComponent<KeyFrameToolMenuHandler>() : nullptr)
        menu->Refresh();
}

bool KeyFrameToolLogic::Accepts() const
{
    // Presses, releases and copies are refused during a capture and without a project.
    KeyFrameManager* manager = Manager();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return manager && !manager->GetIsCapturing() && core && core->GetProject();
}

bool KeyFrameToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button != QX::VR::BUTTON_TRIGGER || !Accepts())
        return false;
    m_triggerHeld = true;
    return true;
}

bool KeyFrameToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    // A refused release leaves m_triggerHeld set; Update clears it once the button no longer reads
    // as pressed.
    if (button != QX::VR::BUTTON_TRIGGER || !Accepts())
        return false;
    m_triggerHeld = false;
    PlaceKeyFrame(controller);
    return true;
}

glm::mat4 KeyFrameToolLogic::ControllerPlacement(const QX::VRWorldTransform& world, const glm::mat4& pose)
{
    glm::mat4 m = world.RotateToWorld(pose);
    // The world transform's rotation turns the pose; its position moves it.
    m[3] = glm::vec4(glm::vec3(m[3]) + world.GetPosition(), m[3].w);
    return m;
}

bool KeyFrameToolLogic::PreparePlacement()
{
    KeyFrameManager* manager = Manager();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // Both are checked before anything is changed, so a false return has had no effect.
    if (!manager || !core)
        return false;
    manager->SetAreKeyFramesActive(true);
    if (BaseProject* project = core->GetProject())
        if (BaseProject::ToVoxelProject(project))
            project->ShareProjectSettings();
    // The attached project shares its settings in addition to the core's own project, and without
    // the voxel-project test used above.
    if (VoxelProject* attached = core->GetAttachedProject())
        attached->ShareProjectSettings();
    if (MultiplayerClient* client = core->GetMultiplayerClient())
    {
        client->UpdateRotationCount(0);
        client->UpdateRotationDirection(glm::vec3(0.0f));
        client->UpdateRotationPoint(glm::vec3(0.0f));
    }
    return true;
}

void KeyFrameToolLogic::PlaceKeyFrame(const VRHandControllerPtr& controller)
{
    KeyFrameManager* manager = Manager();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // Success also proves that manager and core are not null, since PreparePlacement fetches and
    // tests the same two; the code below relies on that.
    if (!PreparePlacement())
        return;
    manager->SetIsCapturingPreview(true);
    if (ConfigManager::GetBoolVariable("placeFramesWithControllerTransform") && controller)
    {
        QX::VRWorldTransform* world = core->GetVRWorldTransform();
        StateSync::WorldState* state = core->GetWorldState();
        StateSync::WorldState::GlobalRecord* record = state ? state->GetGlobalRecord() : nullptr;
        if (world && record)
        {
            glm::mat4 pose = controller->GetOrientation();
            pose[3] = glm::vec4(controller->GetPosition(), 1.0f);
            // Written before AddKeyFrame below, so the record already holds the controller's pose
            // when the frame is added. If the world transform or the record is missing, the frame
            // is still added with the head transform left alone.
            record->HeadTransform[0] = ControllerPlacement(*world, pose);
        }
    }
    if (std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(ToolKeyFrames::kWorldStateTrack))
        track->AddKeyFrame(manager->GetTime(), 0, true);
    manager->SetAreMenusDirty(true, true);
    RefreshMenu();
}

void KeyFrameToolLogic::CopyPreviousKeyFrame()
{
    // This is called from the radial menu and not through the button handlers, so it has to ask
    // Accepts itself.
    if (!Accepts() || !PreparePlacement())
        return;
    KeyFrameManager* manager = Manager();
    manager->SetUsePrevCamera(true);
    manager->SetIsCapturingPreview(true);
    if (std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(ToolKeyFrames::kWorldStateTrack))
        track->AddKeyFrame(manager->GetTime(), 0, true);
    manager->SetAreMenusDirty(true, true);
}

int KeyFrameToolLogic::ScrollStep(float& accumulator, bool forward, bool backward)
{
    // Time must exceed 50 ms before anything moves. With 0.12 s forward, 0.12 * 20 = 2.4 gives n =
    // 2, the result is 200 ms and about 0.02 s stays for later calls. If both flags are set,
    // forward wins.
    if (!(forward || backward) || !(accumulator > kStepSeconds))
        return 0;
    const int n = static_cast<int>(accumulator * 20.0f);
    accumulator -= static_cast<float>(n) * kStepSeconds;
    return (forward ? kStepMs : -kStepMs) * n;
}

bool KeyFrameToolLogic::PreviewPose(const VRHandControllerPtr& controller, glm::vec3& position,
                                    glm::quat& orientation) const
{
    // The tool and, with controller placement on, the controller are used unchecked, so the caller
    // must make sure that they exist.
    Core* core = m_tool->GetCore();
    QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    if (!world)
        return false;
    if (ConfigManager::GetBoolVariable("placeFramesWithControllerTransform"))
    {
        glm::mat4 pose = controller->GetOrientation();
        pose[3] = glm::vec4(controller->GetPosition(), 1.0f);
        glm::mat4 m = ControllerPlacement(*world, pose);
        position = glm::vec3(m[3]);
        // The position has to be read before this clears the translation column.
        m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        orientation = glm::quat_cast(m);
    }
    else
    {
        // Without controller placement the preview shows the head's pose.
        position = world->GetHeadInWorld();
        orientation = glm::quat_cast(world->GetRotatedDeviceMatrix());
    }
    return true;
}

void KeyFrameToolLogic::Update(float seconds)
{
    FillRadialMenu();
    KeyFrameManager* manager = Manager();
    if (!manager)
        return;
    // Key frames can also be switched on by a placement, not just by the toggle, so the menu entry
    // follows the manager's state here.
    if (m_keyFramesActive != manager->GetAreKeyFramesActive())
    {
        m_keyFramesActive = manager->GetAreKeyFramesActive();
        ShowToggleState(m_keyFramesActive);
    }
    // A menu that closes without its highlight leaving (the tip moved away
    // from it) highlights nothing: the clock stops.
    RadialMenuBase* menu = Radial();
    // Must run before the step is computed, or a closed menu would move the clock once more.
    if ((m_scrollForward || m_scrollBackward) && menu && !menu->IsOpen())
    {
        m_scrollForward = false;
        m_scrollBackward = false;
    }
    m_scrollAccumulator += seconds;
    const int step = ScrollStep(m_scrollAccumulator, m_scrollForward, m_scrollBackward);
    const int32_t t = manager->GetTime() + step;
    // The time is set on each update, even with a step of 0; in move mode the key frame is taken
    // along with it.
    if (m_moveKeyFrame)
        manager->SetTimeAndMoveKeyFrame(ToolKeyFrames::kWorldStateTrack, t);
    else
        manager->SetTime(t, false);
    if (step != 0)
        RefreshMenu();

    const VRHandControllerPtr controller = m_tool->GetController();
    const bool pressed = controller && (controller->GetButton(QX::VR::BUTTON_TRIGGER) & QX::VR::k_buttonPressed) != 0;
    // The preview needs an accepted press as well as a button that is still down. Otherwise the
    // flag is dropped, so a trigger held through a refused press shows no preview.
    if (pressed && m_triggerHeld)
    {
        glm::vec3 position(0.0f);
        glm::quat orientation(1.0f, 0.0f, 0.0f, 0.0f);
        if (PreviewPose(controller, position, orientation))
            DrawCameraGlyph(m_tool->GetCore(), position, orientation, glm::ivec3(200, 200, 200), "");
    }
    else
        m_triggerHeld = false;
}
