/*
 * Turns controller buttons, the touchpad dial and radial menu picks into placing, moving, deleting
 * and choosing labels of the current project. A trigger press picks up a hovered label and arms
 * the release; TriggerRelease then places, drops or deletes. Update refreshes the hovered label
 * each frame, drags the moved one and draws the cursors. A move is remembered by the label's text,
 * first position and scale, and MovedLabel turns that key back into a pointer before use.
 * ReadParameters has to run before the first frame, as it sets up the dial and the label size.
 */
#include "toolchain/components/labeltool/labeltoollogic.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "audio/voiceprompt.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "learningmodules/learningmodulestate.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

namespace
{
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

constexpr float kPulse = 2.0f;
constexpr float kCrossHalf = 0.02f;
constexpr float kCrossWidth = 0.002f;
const glm::ivec4 kOrange(255, 153, 5, 255);
const char kShowText[] = "Show Labels";
const char kHideText[] = "Hide Labels";

void Pulse(const VRHandControllerPtr& controller)
{
    // A null controller is skipped, so callers need no check of their own.
    if (controller)
        controller->Vibrate(kPulse, 0);
}

// Project (model) space to world and back, and the size of a label of
// world size 1 in the project's scale.
glm::vec3 ToWorld(ITransformation* t, const glm::vec3& p)
{
    // Without a transformation the point comes back unchanged, so world and project space are then
    // the same.
    return t ? t->ModelToWorld(p) : p;
}

glm::vec3 ToProject(ITransformation* t, const glm::vec3& p)
{
    return t ? t->WorldToModel(p) : p;
}
} // namespace

// Works byte by byte, which leaves UTF-8 text intact because the removed characters are all ASCII.
// "a.b/c" becomes "abc", and a text made only of removed characters becomes empty.
std::string FilterDictatedLabelText(const std::string& text)
{
    static const std::string kRemoved = "\\/:*\"<>|.";
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (kRemoved.find(c) == std::string::npos)
            out += c;
    return out;
}

LabelToolLogic::LabelToolLogic(Tool* tool) : ToolComponent(tool)
{
}

LabelToolLogic::~LabelToolLogic() = default;

// ---------------------------------------------------------------- access

Core* LabelToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

// Looked up on each call instead of being stored, so a project closed or replaced between two
// events is noticed. Null without a tool, a core or a project.
VoxelProject* LabelToolLogic::Project() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

// A non-null result implies that Project() is non-null too; several callers use the project
// without a further check on the strength of that.
LabelManager* LabelToolLogic::Labels() const
{
    VoxelProject* project = Project();
    return project ? project->GetLabelManager() : nullptr;
}

RadialMenuComponent* LabelToolLogic::Radial() const
{
    return m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
}

// Non-null only while the current exercise is a LabelDraggingExercise, which is why callers may
// static_cast the result back to that type.
IExercise* LabelToolLogic::DraggingExercise() const
{
    Core* core = GetCore();
    LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
    IExercise* exercise = modules ? modules->GetCurrentExercise().get() : nullptr;
    // The playing type: a bare record has no targets in the scene.
    return dynamic_cast<LabelDraggingExercise*>(exercise);
}

// ---------------------------------------------------------------- setup and radial actions

void LabelToolLogic::ReadParameters(const pugi::xml_node&)
{
    // Icons are loaded only with a current GL context; otherwise the pointers stay null and the
    // sections are set up with null icons.
    if (QX::HasCurrentGLContext())
    {
        m_showIcon = ToolIcons::Get("show.pvr");
        m_hideIcon = ToolIcons::Get("hide.pvr");
        m_nextIcon = ToolIcons::Get("next_icon.pvr");
        m_previousIcon = ToolIcons::Get("previous_icon.pvr");
        m_newIcon = ToolIcons::Get("new.pvr");
    }
    // Eight detents of 45 degrees each. The starting angle is 15 pi / 8, about 5.89 rad or 337.5
    // degrees, halfway between 315 and 360. The numerator fits eight detents only, so a new
    // kDetents needs a new one. Wrapping goes with the modulo in Update, which treats detents 7
    // and 0 as neighbours.
    m_dial.detentCount[0] = kDetents;
    m_dial.coast[0] = false;
    m_dial.wrap = true;
    m_dial.velocity[0] = 0.0f;
    // The middle of the last detent.
    m_dial.angle[0] = 47.1238899f / static_cast<float>(kDetents);
    // The callback holds the tool and looks the swipe component up when it runs, so that component
    // may be created after this one.
    Tool* tool = m_tool;
    m_dial.onDetentChanged = [tool] {
        if (SwipeControlComponent* swipe = tool ? tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    // The reference detent from which Update tells the direction of the next step.
    m_lastDialIndex = m_dial.currentDetent[0];
    // The starting index 3 gives 3 * 0.00025 = 0.00075.
    m_labelSize = static_cast<float>(m_sizeIndex) * kSizeStep;
    SetupRadialMenu();
}

// The section names what a press will do, not the present state: while labels are shown it reads
// "Hide Labels". OnButtonPress compares this text to see whether the section is up to date.
void LabelToolLogic::SetShowLabelsSection(bool shown)
{
    RadialMenuComponent* menu = Radial();
    if (!menu)
        return;
    menu->SetIcon(RadialDirection::Up, shown ? m_hideIcon : m_showIcon);
    menu->SetLabel(RadialDirection::Up, shown ? kHideText : kShowText);
}

void LabelToolLogic::SetupRadialMenu()
{
    RadialMenuComponent* menu = Radial();
    // Remembered so that Update tries again each frame until the radial menu component exists.
    m_isRadialMenuSet = menu != nullptr;
    if (menu)
    {
        const int select = RadialEventKind::Select;
        SetShowLabelsSection(ConfigManager::GetBoolVariable(kShowLabels));
        // The actions capture this component, so they may run only while it is alive.
        menu->SetAction(RadialDirection::Up, select, [this] { ToggleShowLabels(); });
        menu->SetIcon(RadialDirection::Right, m_nextIcon);
        menu->SetAction(RadialDirection::Right, select, [this] { IncreaseSize(); });
        menu->SetLabel(RadialDirection::Right, "Increase Size");
        menu->SetIcon(RadialDirection::Left, m_previousIcon);
        menu->SetAction(RadialDirection::Left, select, [this] { DecreaseSize(); });
        menu->SetLabel(RadialDirection::Left, "Decrease Size");
        menu->SetIcon(RadialDirection::Down, m_newIcon);
        menu->SetAction(RadialDirection::Down, select, [this] { StartDictation(); });
        menu->SetLabel(RadialDirection::Down, "Add Label");
    }
    // Reset even when there was no menu; m_isRadialMenuSet then keeps Update retrying.
    m_isRadialMenuCleared = false;
}

void LabelToolLogic::ToggleShowLabels()
{
    Core* core = GetCore();
    if (!core || !core->GetProject())
        return;
    // The setting is written before the section is redrawn, and both hands' menus are marked dirty
    // so that their check boxes read the new value.
    const bool shown = !ConfigManager::GetBoolVariable(kShowLabels);
    ConfigManager::SetBoolVariable(kShowLabels, shown);
    SetShowLabelsSection(shown);
    if (LabelManager* labels = Labels())
        labels->SetAreMenusDirty({true, true});
}

void LabelToolLogic::IncreaseSize()
{
    Core* core = GetCore();
    if (!core || !core->GetProject())
        return;
    // Clamped at 7, which gives 0.00175. Labels already placed keep their own scale; only the
    // preview and later placements use the new size.
    m_sizeIndex = std::min(kMaxSizeIndex, m_sizeIndex + 1);
    m_labelSize = static_cast<float>(m_sizeIndex) * kSizeStep;
}

void LabelToolLogic::DecreaseSize()
{
    Core* core = GetCore();
    if (!core || !core->GetProject())
        return;
    // Clamped at 0, where the label size is 0 as well.
    m_sizeIndex = std::max(0, m_sizeIndex - 1);
    m_labelSize = static_cast<float>(m_sizeIndex) * kSizeStep;
}

// ---------------------------------------------------------------- dictation

void LabelToolLogic::StartDictation()
{
    if (Project())
        ShowDictationPrompt(GetCore());
}

// Static, and its callbacks hold the core instead of a tool, so an open prompt does not depend on
// the tool that opened it. The tool's menu opens the same prompt through this method.
void LabelToolLogic::ShowDictationPrompt(Core* core)
{
    VoicePrompt* prompt = core ? core->GetVoicePrompt() : nullptr;
    if (!prompt)
        return;
    // The prompt is shared, so its texts, threshold and callbacks are set again for each use,
    // before Show.
    prompt->SetAcceptText("Save");
    prompt->SetText("Cancel");
    prompt->SetPrompt("Dictate new label:");
    prompt->SetTimeThreshold(2.0f);
    // The project is looked up when the text is accepted: it may have been
    // closed while the prompt was open.
    prompt->SetAcceptCallback([core] {
        VoicePrompt* shown = core->GetVoicePrompt();
        if (shown)
            SaveDictatedLabel(core->GetCurrentProject(), shown->GetEnteredText());
    });
    prompt->SetCloseCallback(FilterDictatedLabelText);
    prompt->Show();
}

bool LabelToolLogic::SaveDictatedLabel(VoxelProject* project, const std::string& text)
{
    LabelManager* labels = project ? project->GetLabelManager() : nullptr;
    if (!labels || text.empty())
        return false;
    // The label goes to the project file first. The manager's list is then reloaded from there, so
    // it holds the new entry before the search below.
    ProjectIO::Project file = project->GetProjectFile();
    if (!file.CreateLabel(file.GetCurrentExperiment(), text))
        return false;
    labels->LoadLabelsFromDB();
    // Keys of one second's labels sort by their text, so the new label is
    // looked up rather than taken to be the last.
    const std::vector<std::string> available = labels->GetAvailableLabels();
    const auto found = std::find(available.begin(), available.end(), text);
    if (found == available.end())
        return false;
    // The index is the position in the sorted list: with "Arm", "Bolt" and "Cap" available, a new
    // "Bolt" becomes index 1.
    labels->SetCurrentLabelIndex(static_cast<int32_t>(found - available.begin()));
    return true;
}

// ---------------------------------------------------------------- the moved label

void LabelToolLogic::StartMove(LabelManager::PlacedLeaderLabelInfo* label)
{
    // Needs a non-null label and m_isSecondAnchor already set, since that flag decides which
    // anchor's position is kept as the start of the drag. The key is copied by value, so it
    // outlives the pointer, and it uses the first position even when the second anchor is dragged.
    m_hoveredLabel = label;
    m_isMoving = true;
    m_dragPosition = m_isSecondAnchor ? label->secondPosition : label->position;
    m_movedText = label->text;
    m_movedPosition = label->position;
    m_movedScale = label->scale;
}

void LabelToolLogic::EndMove()
{
    // Only forgets the move and saves nothing, so callers store the label first. It is also called
    // when no move is under way.
    m_hoveredLabel = nullptr;
    m_isSecondAnchor = false;
    m_isMoving = false;
}

LabelManager::PlacedLeaderLabelInfo* LabelToolLogic::MovedLabel()
{
    // Overwrites m_hoveredLabel with the result. On null the move has already been ended, so
    // callers can simply skip their work.
    LabelManager* labels = Labels();
    m_hoveredLabel = labels && m_isMoving ? labels->FindPlacedLabel(m_movedText, m_movedPosition, m_movedScale)
                                          : nullptr;
    if (!m_hoveredLabel)
        EndMove();
    return m_hoveredLabel;
}

// ---------------------------------------------------------------- buttons

bool LabelToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    switch (button)
    {
    // Entering delete mode finishes a move first. In an exercise the label goes back to where it
    // was picked up; otherwise it is saved where it is, with the pick-up point passed along.
    // EndMove comes last because MovedLabel finds nothing once m_isMoving is false.
    case BUTTON_GRIP: {
        m_isDeleteMode = true;
        if (m_isMoving && Project())
        {
            if (LabelManager::PlacedLeaderLabelInfo* label = MovedLabel())
            {
                if (DraggingExercise())
                    Labels()->MoveLabelExercise(label, m_dragPosition);
                else
                    Labels()->SaveMovedLabel(*label, m_dragPosition);
                Pulse(controller);
            }
        }
        EndMove();
        return true;
    }
    case BUTTON_TRIGGER:
        // Arms the release, so a release that had no press before it does nothing.
        m_isTriggerPending = true;
        if (!m_isMoving && m_hoveredLabel && Labels())
        {
            // Found again at the tip: the list may have changed since the
            // frame that hovered it.
            ITransformation* transformation = Project()->GetTransformation();
            const glm::vec3 tip = GetControllerTip(controller);
            LabelManager::PlacedLeaderLabelInfo* label = Labels()->GetNearestLabel(tip, transformation);
            if (label)
            {
                // Must come before StartMove, which reads the flag to pick the anchor the drag
                // starts from.
                m_isSecondAnchor = Labels()->GetIsNearestSecondAnchor(*label, tip, transformation);
                StartMove(label);
            }
            else
            {
                // Nothing is near any more, so no move starts and the release places a new label
                // instead.
                m_hoveredLabel = nullptr;
            }
        }
        return false;
    case BUTTON_TOUCHPAD: {
        // The menu's check box can change the setting too, so the Up section is brought back in
        // step here. Nothing is done when the labels are hidden and the section already says "Show
        // Labels".
        const bool shown = ConfigManager::GetBoolVariable(kShowLabels);
        RadialMenuComponent* menu = Radial();
        if (!shown && menu && menu->GetLabel(RadialDirection::Up) == kShowText)
            return false;
        SetShowLabelsSection(shown);
        return false;
    }
    default:
        return false;
    }
}

bool LabelToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button == BUTTON_GRIP)
    {
        m_isDeleteMode = false;
        return true;
    }
    if (button != BUTTON_TRIGGER)
        return false;
    if (!Project() || !m_isTriggerPending)
        return true;
    // Cleared before acting, so one press leads to one action at most.
    m_isTriggerPending = false;
    return TriggerRelease(controller);
}

// Needs a current project, which OnButtonUnpress has checked. Placing a label takes two clicks
// outside an exercise: the first release places it and starts a move, the next press leaves that
// move alone, and the second release saves it and ends the move.
bool LabelToolLogic::TriggerRelease(const VRHandControllerPtr& controller)
{
    VoxelProject* project = Project();
    LabelManager* labels = Labels();
    ITransformation* transformation = project->GetTransformation();
    if (!labels)
        return true;
    glm::vec3 tip = GetControllerTip(controller);
    bool exercise = false;
    if (IExercise* current = DraggingExercise())
    {
        // A result exactly equal to the tip is taken as no target hit. Nothing is placed or
        // deleted then, and a label being moved returns to where it was picked up.
        const glm::vec3 target = static_cast<LabelDraggingExercise*>(current)->GetPositionCollision(tip);
        if (target == tip)
        {
            if (m_isMoving)
            {
                if (LabelManager::PlacedLeaderLabelInfo* label = MovedLabel())
                    labels->MoveLabelExercise(label, m_dragPosition);
                EndMove();
            }
            return true;
        }
        // Only placing uses the target position; the searches for the nearest label below still
        // start from the real controller tip.
        tip = target;
        exercise = true;
    }
    // Tested before the move, so a held grip wins. The pulse comes even when no label was near.
    if (m_isDeleteMode)
    {
        if (LabelManager::PlacedLeaderLabelInfo* nearest =
                labels->GetNearestLabel(GetControllerTip(controller), transformation))
            labels->DeleteLabel(*nearest);
        Pulse(controller);
    }
    else if (m_isMoving)
    {
        // A label removed meanwhile (by the other hand or another user)
        // is not written back.
        if (LabelManager::PlacedLeaderLabelInfo* label = MovedLabel())
        {
            // Measured in world space, so the project's zoom does not shift the limit. Anchors
            // 0.004 apart are below 0.01 and are merged onto the first one; this has to happen
            // before the label is saved.
            if (glm::distance(ToWorld(transformation, label->position),
                              ToWorld(transformation, label->secondPosition)) < kLeaderMinimum)
                label->secondPosition = label->position;
            labels->SaveMovedLabel(*label, m_dragPosition);
            Pulse(controller);
        }
        EndMove();
    }
    else
    {
        // Divides the size by the zoom relative to the fit scale, so labels placed at different
        // zooms look alike in the world. With fit 0.5 and scale 1.0 the ratio is 2, and 0.00075 is
        // stored as 0.000375. A missing transformation or a zero fit counts as ratio 1, and a zero
        // scale gives size 0 instead of a division by zero.
        const float fit = transformation ? transformation->GetFitScale() : 0.0f;
        const float ratio = transformation && fit != 0.0f ? transformation->GetScale() / fit : 1.0f;
        labels->PlaceLabel(ToProject(transformation, tip), ratio != 0.0f ? m_labelSize / ratio : 0.0f);
        Pulse(controller);
        // In an exercise the new label stays on its target. Elsewhere it is found again as the one
        // nearest to the tip and follows the controller by its first anchor.
        if (!exercise)
            if (LabelManager::PlacedLeaderLabelInfo* placed =
                    labels->GetNearestLabel(GetControllerTip(controller), transformation))
            {
                m_isSecondAnchor = false;
                StartMove(placed);
            }
    }
    return true;
}

bool LabelToolLogic::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button != BUTTON_TOUCHPAD || !Project())
        return false;
    // A missing controller counts as a touch at the centre.
    const std::pair<float, float> axis = controller ? controller->GetAxis(0) : std::pair<float, float>(0.0f, 0.0f);
    m_dial.Touch(glm::vec2(axis.first, axis.second));
    return true;
}

bool LabelToolLogic::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button != BUTTON_TOUCHPAD)
        return false;
    m_dial.Untouch();
    return true;
}

// ---------------------------------------------------------------- frame

void LabelToolLogic::DrawCross(const glm::vec3& centre, float halfLength, float width, const glm::ivec4& colour) const
{
    // Draws nothing when the renderer or its sync object is missing.
    Core* core = GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
    if (geometry && sync)
        geometry->AddCross(*sync, centre, halfLength, width, colour);
}

void LabelToolLogic::DrawDeleteCursor(const VRHandControllerPtr& controller)
{
    const glm::vec3 tip = GetControllerTip(controller);
    DrawCross(tip, ToolDrawing::kCrossHalfLength, ToolDrawing::kCrossWidth, ToolDrawing::kRed);
    LabelManager* labels = Labels();
    if (!labels)
        return;
    ITransformation* transformation = Project()->GetTransformation();
    // The same search as in TriggerRelease, so the second red cross marks the label that a trigger
    // release would delete now, at its nearer anchor.
    if (const LabelManager::PlacedLeaderLabelInfo* nearest = labels->GetNearestLabel(tip, transformation))
    {
        const bool second = labels->GetIsNearestSecondAnchor(*nearest, tip, transformation);
        DrawCross(ToWorld(transformation, second ? nearest->secondPosition : nearest->position), kCrossHalf,
                  kCrossWidth, ToolDrawing::kRed);
    }
}

void LabelToolLogic::Update(float seconds)
{
    Core* core = GetCore();
    LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
    const bool learning = modules && modules->IsRunning();
    // The four sections are cleared once when a learning module starts running and set up again
    // after it stops. The flag is set even without a menu, so this branch does not repeat each
    // frame.
    if (!m_isRadialMenuCleared && learning)
    {
        if (RadialMenuComponent* menu = Radial())
            for (int direction = 0; direction < 4; ++direction)
                menu->ClearSection(direction);
        m_isRadialMenuCleared = true;
    }
    else if ((m_isRadialMenuCleared || !m_isRadialMenuSet) && !learning)
    {
        // Also the first frame: the radial menu is made after this
        // component has read its parameters.
        SetupRadialMenu();
    }

    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    // While key frames are captured or previewed, the crosses and the label preview are left out;
    // hovering, moving and the dial still work.
    const bool capturing = keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // A lost grip release must not leave the tool deleting.
    if (controller && (controller->GetButton(BUTTON_GRIP) & QX::VR::k_buttonPressed) == 0)
        m_isDeleteMode = false;

    VoxelProject* project = Project();
    LabelManager* labels = Labels();
    // Without a project or label manager the hovered pointer and the move are dropped before
    // anything below can use them.
    if (!project || !labels)
        EndMove();

    if (m_isDeleteMode)
    {
        if (!capturing)
            DrawDeleteCursor(controller);
    }
    else if (project && labels)
    {
        ITransformation* transformation = project->GetTransformation();
        const glm::vec3 tip = GetControllerTip(controller);
        // The dial turns only while the pad is not pressed, since a press belongs to the radial
        // menu.
        if (controller && controller->GetButton(BUTTON_TOUCHPAD) < QX::VR::k_buttonPressed)
        {
            const int32_t before = m_dial.currentDetent[0];
            m_dial.Update(controller, seconds);
            if (m_dial.drivenThisFrame && m_dial.currentDetent[0] != before)
            {
                const int32_t index = m_dial.currentDetent[0];
                // Only single steps switch labels, across the wrap as well. From 7 to 0, (7 + 1) %
                // 8 is 0, so the previous label is chosen; from 0 to 7 it is the next one. A jump
                // of two or more detents switches nothing and only moves the reference.
                if (index == (m_lastDialIndex + 1) % kDetents)
                    labels->SwitchToPreviousLabel();
                else if ((index + 1) % kDetents == m_lastDialIndex)
                    labels->SwitchToNextLabel();
                m_lastDialIndex = index;
            }
        }
        IExercise* exercise = DraggingExercise();
        // In world space, like the tip, so an exercise's target is converted before it reaches the
        // manager.
        const glm::vec3 target =
            exercise ? static_cast<LabelDraggingExercise*>(exercise)->GetPositionCollision(tip) : tip;
        if (!m_isMoving)
        {
            // Searched anew each frame, because the pointer is valid only as long as the manager's
            // list stays unchanged. The anchor flag keeps its old value when nothing is near.
            m_hoveredLabel = labels->GetNearestLabel(tip, transformation);
            if (m_hoveredLabel)
                m_isSecondAnchor = labels->GetIsNearestSecondAnchor(*m_hoveredLabel, tip, transformation);
        }
        else if (LabelManager::PlacedLeaderLabelInfo* label = MovedLabel())
        {
            // An exercise moves the label to the collision position; otherwise only the grabbed
            // anchor follows the tip.
            if (exercise)
                labels->MoveLabelExercise(label, ToProject(transformation, target));
            else
                labels->MoveLabel(label, m_isSecondAnchor, GetControllerTipInProject(controller));
            // The label moved by its first anchor is known by its new place.
            m_movedPosition = label->position;
        }
        if (!capturing)
        {
            if (!m_isMoving && m_hoveredLabel)
            {
                DrawCross(ToWorld(transformation,
                                  m_isSecondAnchor ? m_hoveredLabel->secondPosition : m_hoveredLabel->position),
                          kCrossHalf, kCrossWidth, kOrange);
            }
            else if (!m_isMoving)
            {
                // With nothing hovered or moved, the current label is previewed where a release
                // would place it.
                const LabelManager::LabelTextureInfo current = labels->GetCurrentLabel();
                GeometryRenderer* geometry = core->GetGeometryRenderer();
                if (current.texture && geometry)
                {
                    geometry->SetQuadTexture(current.texture, current.size, current.size / 2);
                    geometry->AddVertex(target, m_labelSize, ToolDrawing::kWhite);
                    geometry->EndBillboards();
                }
            }
            // Also orange during a move, because MovedLabel keeps m_hoveredLabel set until the
            // move ends.
            DrawCross(tip, kCrossHalf, kCrossWidth, m_hoveredLabel ? kOrange : ToolDrawing::kWhite);
        }
    }
    // Reported every frame, so the tool's state follows delete mode even when the grip release was
    // lost.
    if (m_tool)
        m_tool->SetLabelState(m_isDeleteMode ? 1 : 0);
}
