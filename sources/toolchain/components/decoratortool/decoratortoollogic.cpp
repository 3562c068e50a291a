/*
 * Turns trigger, grip and touchpad input into arrows, boxes and deletions in the current project.
 * A state machine holds the mode and whether a decoration is started: one trigger press sets the
 * start point, and the release of a later short press places the result. Update runs the hold
 * timer, marks what the tip touches in delete mode and repairs a missed grip release. The scene
 * shows the previews and cursors, while the menu handler and the radial menu both switch modes
 * through m_modeToggle, so state, m_boxMode and m_modeRadio have to change together.
 */
#include "toolchain/components/decoratortool/decoratortoollogic.h"

#include "engine/core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "keyframes/keyframemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/components/toolkeyframes.h"
#include "toolchain/tool.h"

namespace
{
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

bool IsDeleteState(int state)
{
    return state == DecoratorToolLogic::STATE_DELETE_FROM_ARROW || state == DecoratorToolLogic::STATE_DELETE_FROM_BOX;
}
} // namespace

DecoratorToolLogic::DecoratorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DecoratorToolLogic::~DecoratorToolLogic() = default;

VoxelProject* DecoratorToolLogic::Project() const
{
    // Null without a tool, a core or an open project; the button handlers and Update test this
    // before they use the project's transformation.
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

DecoratorToolManager* DecoratorToolLogic::Decorations() const
{
    VoxelProject* project = Project();
    return project ? project->GetDecoratorToolManager() : nullptr;
}

DecoratorToolScene* DecoratorToolLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<DecoratorToolScene>() : nullptr;
}

bool DecoratorToolLogic::Capturing() const
{
    // A preview of a capture counts as capturing too, so delete mode and the idle cursor are held
    // back in both.
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    return keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
}

bool DecoratorToolLogic::IsHidden()
{
    return false;
}

void DecoratorToolLogic::ReadParameters(const pugi::xml_node&)
{
    // Icons need a GL context; without one they stay null and the rest of the setup still runs.
    if (QX::HasCurrentGLContext())
    {
        m_showIcon = ToolIcons::Get("show.pvr");
        m_hideIcon = ToolIcons::Get("hide.pvr");
        m_arrowIcon = ToolIcons::Get("Decorator_Arrow.pvr");
        m_boxIcon = ToolIcons::Get("Decorator_Box.pvr");
    }
    // Set before the refresh, which passes it on to the radial menu; the tool menu calls the same
    // function.
    m_modeToggle = [this] { ToggleMode(); };
    RefreshRadialMenu();
}

void DecoratorToolLogic::RefreshRadialMenu()
{
    RadialMenuComponent* radial = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!radial)
        return;
    // Set once the radial menu exists, even when there is no project yet. The Up entry is then
    // filled in by the refresh at a later touchpad press.
    m_radialReady = true;
    // The entry offers the mode a press would switch to, not the one in use: in box mode it shows
    // the arrow.
    radial->SetIcon(RadialDirection::Left, m_boxMode ? m_arrowIcon : m_boxIcon);
    radial->SetAction(RadialDirection::Left, RadialEventKind::Select, m_modeToggle);
    radial->SetLabel(RadialDirection::Left, m_boxMode ? "Arrow Mode" : "Box Mode");
    DecoratorToolManager* decorations = Decorations();
    if (!decorations)
        return;
    // The action flips what this press saw, for both projects alike.
    const bool shown = decorations->GetIsShowingDecorations();
    radial->SetIcon(RadialDirection::Up, shown ? m_hideIcon : m_showIcon);
    radial->SetLabel(RadialDirection::Up, shown ? "Hide Decorations" : "Show Decorations");
    // The value is captured, but the managers are looked up when the action runs, so it applies to
    // the project current at that time. Setting one value on both projects, rather than flipping
    // each, also brings them together if they differed.
    radial->SetAction(RadialDirection::Up, RadialEventKind::Select, [this, shown] {
        Core* core = m_tool->GetCore();
        if (DecoratorToolManager* current = Decorations())
            current->SetIsShowingDecorations(!shown);
        VoxelProject* attached = core && core->HasBoundProject() ? core->GetAttachedProject() : nullptr;
        if (DecoratorToolManager* other = attached ? attached->GetDecoratorToolManager() : nullptr)
            other->SetIsShowingDecorations(!shown);
    });
}

bool DecoratorToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (!Project())
        return false;
    switch (button)
    {
    case BUTTON_TOUCHPAD:
        // The radial menu takes the press.
        RefreshRadialMenu();
        return false;
    // Press and release both toggle, so delete mode lasts as long as the grip is held.
    case BUTTON_GRIP:
        ToggleDeleteMode();
        return true;
    case BUTTON_TRIGGER:
        TriggerPress(controller);
        RecordKeyFrame();
        return true;
    default:
        return false;
    }
}

void DecoratorToolLogic::TriggerPress(const VRHandControllerPtr& controller)
{
    DecoratorToolScene* scene = Scene();
    switch (m_state)
    {
    case STATE_ARROW:
    case STATE_BOX: {
        // The tip is kept in project space, so the start stays on the data if the project is moved
        // before the second click.
        m_startPoint = glm::vec4(GetControllerTipInProject(controller), 1.0f);
        if (scene)
        {
            if (m_state == STATE_BOX)
                scene->StartBoxPreview(controller);
            else
                scene->StartArrowPreview(controller);
            scene->m_startScale = Project()->GetTransformation()->GetScale();
        }
        m_state = m_state == STATE_BOX ? STATE_BOX_STARTED : STATE_ARROW_STARTED;
        // Marks this press as the starting one, so that its own release doesn't finish the
        // decoration at once.
        m_pressUsed = true;
        break;
    }
    case STATE_DELETE_FROM_ARROW:
    case STATE_DELETE_FROM_BOX:
        // The marks of the last frame's update.
        if (DecoratorToolManager* decorations = Decorations())
        {
            decorations->DeleteSelectedArrows();
            decorations->DeleteSelectedBoxes();
        }
        break;
    case STATE_ARROW_STARTED:
    case STATE_BOX_STARTED:
        // The finishing press only starts the clock here; its release places the decoration, or
        // Update drops it first.
        m_holdTimerOn = true;
        m_holdTime = 0.0f;
        break;
    default:
        break;
    }
}

bool DecoratorToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                         int button)
{
    if (!Project())
        return false;
    switch (button)
    {
    case BUTTON_TRIGGER:
        TriggerRelease(controller);
        // The release is passed on after it is handled, unlike the press, which is consumed.
        return false;
    case BUTTON_GRIP:
        ToggleDeleteMode();
        return true;
    default:
        return false;
    }
}

void DecoratorToolLogic::TriggerRelease(const VRHandControllerPtr& controller)
{
    if (m_pressUsed)
    {
        // The release of the press that started the decoration.
        m_pressUsed = false;
        return;
    }
    // A release after 0.3 s places the decoration. After 0.8 s Update has already put the state
    // back to idle, so neither test passes and only the timer is cleared. The state test also
    // makes a release in delete mode place nothing.
    if (m_holdTime <= kDropSeconds && (m_state == STATE_ARROW_STARTED || m_state == STATE_BOX_STARTED))
    {
        DecoratorToolScene* scene = Scene();
        DecoratorToolManager* decorations = Decorations();
        if (scene)
            scene->PreviewsOff();
        const glm::vec4 end(GetControllerTipInProject(controller), 1.0f);
        const float scale = Project()->GetTransformation()->GetScale();
        // Dividing by the scale turns the thickness into project units: 0.02 at scale 2 is stored
        // as 0.01, which shows as 0.02 at that scale.
        const float thickness = (scene ? scene->GetThickness() : 0.0f) / scale;
        const glm::ivec4 color = scene ? scene->m_color : DecoratorToolScene::PaletteColor(0);
        if (m_state == STATE_ARROW_STARTED)
        {
            if (decorations)
                decorations->PushArrow(m_startPoint, end, thickness, color);
            m_state = STATE_ARROW;
        }
        else
        {
            if (decorations)
                decorations->PushBox(m_startPoint, end, thickness, color);
            m_state = STATE_BOX;
        }
        // The press recorded a key frame before the decoration existed, so another is recorded now
        // that it has been added.
        RecordKeyFrame();
    }
    m_holdTime = 0.0f;
    m_holdTimerOn = false;
}

void DecoratorToolLogic::RecordKeyFrame()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (!keyFrames || !keyFrames->GetAreKeyFramesActive())
        return;
    const std::pair<int, int> time = keyFrames->GetKeyFrameTime(ToolKeyFrames::kWorldStateTrack);
    // A time of (-1, -1) is treated as no time, and nothing is recorded.
    if (time == std::make_pair(-1, -1))
        return;
    if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(ToolKeyFrames::kWorldStateTrack))
        track->AddKeyFrame(time.first, time.second, false);
}

void DecoratorToolLogic::ToggleDeleteMode()
{
    DecoratorToolScene* scene = Scene();
    // While capturing, the state is left as it is and only the delete cursor goes off.
    if (Capturing())
    {
        if (scene)
            scene->m_deleteCursor = false;
    }
    else if (IsDeleteState(m_state))
    {
        // Leaving returns to the idle state of the same mode, never to a started one, since
        // entering dropped any started decoration.
        m_state = m_state == STATE_DELETE_FROM_BOX ? STATE_BOX : STATE_ARROW;
        if (scene)
            scene->m_deleteCursor = false;
    }
    else
    {
        // A started decoration is dropped.
        m_state = m_state == STATE_BOX || m_state == STATE_BOX_STARTED ? STATE_DELETE_FROM_BOX
                                                                       : STATE_DELETE_FROM_ARROW;
        // Clearing the timer keeps a finishing press that is still held from counting on in delete
        // mode.
        m_holdTimerOn = false;
        m_holdTime = 0.0f;
        if (scene)
        {
            scene->PreviewsOff();
            scene->m_deleteCursor = true;
        }
    }
    if (m_tool)
        m_tool->SetLabelState(IsDeleteState(m_state) ? 1 : 0);
}

void DecoratorToolLogic::ToggleMode()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetProject())
        return;
    DecoratorToolScene* scene = Scene();
    switch (m_state)
    {
    case STATE_ARROW:
        m_state = STATE_BOX;
        m_boxMode = true;
        break;
    // A started decoration changes kind and keeps m_startPoint, so the next click finishes it as a
    // box from the same start.
    case STATE_ARROW_STARTED:
        m_state = STATE_BOX_STARTED;
        m_boxMode = true;
        if (scene)
            scene->SwitchToBoxPreview();
        break;
    case STATE_BOX:
        m_state = STATE_ARROW;
        m_boxMode = false;
        break;
    case STATE_BOX_STARTED:
        m_state = STATE_ARROW_STARTED;
        m_boxMode = false;
        if (scene)
            scene->SwitchToArrowPreview();
        break;
    // In the delete states the mode can't change, and the radio buttons are not synchronised
    // either.
    default:
        return;
    }
    // The menu's mode radio follows the radial's toggle, so that choosing
    // the other mode there is never taken for the shown one.
    m_modeRadio = m_boxMode ? 1 : 0;
    if (DecoratorToolMenuHandler* menu = m_tool->GetComponent<DecoratorToolMenuHandler>())
        menu->SyncRadioButtons(m_state);
}

void DecoratorToolLogic::Reset()
{
    // Delete mode is kept but falls back to arrow mode, in line with m_boxMode and m_modeRadio
    // below: STATE_DELETE_FROM_BOX becomes STATE_DELETE_FROM_ARROW.
    m_state = IsDeleteState(m_state) ? STATE_DELETE_FROM_ARROW : STATE_ARROW;
    m_modeRadio = 0;
    m_boxMode = false;
    m_holdTimerOn = false;
    m_pressUsed = false;
    m_holdTime = 0.0f;
    if (DecoratorToolScene* scene = Scene())
        scene->PreviewsOff();
}

void DecoratorToolLogic::Update(float seconds)
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    const bool gripHeld = controller && (controller->GetButton(BUTTON_GRIP) & QX::VR::k_buttonPressed);
    const DecoratorToolMenuHandler* menu = m_tool ? m_tool->GetComponent<DecoratorToolMenuHandler>() : nullptr;
    const bool menuEraser = menu && menu->m_colorIndex == DecoratorToolScene::kEraserColor;
    // A grip release the tool never saw; the menu's eraser holds delete
    // mode by itself.
    if (!gripHeld && !menuEraser && IsDeleteState(m_state))
        ToggleDeleteMode();
    // The radial menu is made after this component reads its parameters.
    if (!m_radialReady)
        RefreshRadialMenu();
    DecoratorToolScene* scene = Scene();
    // This runs at each update without a project, so no started decoration is carried over into
    // the next one opened.
    if (!Project())
    {
        Reset();
        return;
    }
    if (m_holdTimerOn)
    {
        // With updates of 0.25 s the third reaches 0.75 and drops the decoration while the trigger
        // is still down. m_holdTime keeps its value until the release clears it.
        m_holdTime += seconds;
        if (m_holdTime >= kDropSeconds)
        {
            m_holdTimerOn = false;
            if (scene)
                scene->PreviewsOff();
            if (controller)
                controller->Vibrate(kDropPulse, 0);
            if (m_state == STATE_ARROW_STARTED)
                m_state = STATE_ARROW;
            else if (m_state == STATE_BOX_STARTED)
                m_state = STATE_BOX;
        }
    }
    // The marks are renewed at each update, so a trigger press deletes what the tip touched at the
    // latest one.
    if (IsDeleteState(m_state))
        if (DecoratorToolManager* decorations = Decorations())
        {
            const glm::vec4 tip(GetControllerTipInProject(controller), 1.0f);
            decorations->SelectArrow(tip);
            decorations->SelectBox(tip);
        }
    if (scene)
        scene->m_idleCursor = !Capturing() && (m_state == STATE_ARROW || m_state == STATE_BOX);
}
