/*
 * Places, moves, recolours and erases counting points at the controller tip, and asks the user
 * what to do with generated ones. Button events make the single edits, while Update runs each
 * frame to keep the eraser in step with the grip, erase under a held trigger, draw the cursor and
 * poll the manager for questions to show. The scene holds the current colour, the project's
 * CountingPointManager holds the points and the state, and two flags here remember which question
 * is open. Proofreading takes its own path through most methods, with generated and saved points
 * handled together.
 */
#include "toolchain/components/countingtool/countingtoollogic.h"

#include <utility>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/confirmationprompt.h"

namespace
{
// How near the tip must be to a point to act on it, in world units; Reach converts it to the
// project's.
constexpr float kReach = 0.02f;
constexpr int kCountingMessageMs = 3000;
// Passed with each visibility change so that both hands' menus are marked for an update.
const std::pair<bool, bool> kBothMenus(true, true);

// Accepts a null project, so callers test only the manager, and a non-null manager also proves the
// project is there.
CountingPointManager* ManagerOf(VoxelProject* project)
{
    return project ? project->GetCountingPointManager() : nullptr;
}

// The search reports (0, 0, 0) when there are no points at all: that is no
// point near a tip at the project's centre.
bool HasProofPoints(const CountingPointManager& manager)
{
    return manager.GetTempPointCount() != 0 || manager.GetTotalCount() != 0;
}
} // namespace

CountingToolLogic::CountingToolLogic(Tool* tool) : ToolComponent(tool)
{
}

CountingToolLogic::~CountingToolLogic() = default;

// Loads the icons once, ahead of FillRadialMenu and the colour question, which use them; the
// element itself is not read.
void CountingToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    m_showOutsideRoiIcon = ToolIcons::Get("Counting_SHOWOutsideROI.pvr");
    m_hideOutsideRoiIcon = ToolIcons::Get("Counting_HIDEOutsideROI.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    m_previousIcon = ToolIcons::Get("previous_icon.pvr");
    m_cyanCheckIcon = ToolIcons::Get("checkMarkCyan.pvr");
    m_magentaCheckIcon = ToolIcons::Get("checkMarkMagenta.pvr");
}

bool CountingToolLogic::IsHidden()
{
    return false;
}

VoxelProject* CountingToolLogic::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

CountingToolScene* CountingToolLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<CountingToolScene>() : nullptr;
}

// A tool may carry either kind of radial menu. The plain one wins if both are present, and the
// result is null if neither is.
RadialMenuBase* CountingToolLogic::RadialMenu() const
{
    if (!m_tool)
        return nullptr;
    if (RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>())
        return menu;
    return m_tool->GetComponent<HexaRadialMenuComponent>();
}

float CountingToolLogic::Reach(VoxelProject* project) const
{
    ITransformation* transformation = project->GetTransformation();
    const float scale = transformation ? transformation->GetScale() : 1.0f;
    // Point distances are measured in project space, so the world reach is divided by the
    // project's scale: at scale 0.5 it is 0.04 project units, at scale 2 it is 0.01. The reach in
    // the user's hand stays the same however the project is zoomed.
    return kReach / scale;
}

bool CountingToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    VoxelProject* project = Project();
    CountingPointManager* manager = ManagerOf(project);
    if (!manager)
        return false;
    // Nothing is placed while a question about generated points is open.
    if ((m_colorQuestionShown || m_saveQuestionShown) && manager->GetState() == 0)
        return false;
    switch (button)
    {
    case QX::VR::BUTTON_TRIGGER:
        Trigger(controller, project);
        // Runs after the edit, and also when the trigger changed nothing, such as an eraser press
        // with no point in reach.
        RecordKeyFrame();
        return true;
    case QX::VR::BUTTON_TOUCHPAD:
        // The radial menu handles the same press and opens with this.
        FillRadialMenu(project);
        return false;
    case QX::VR::BUTTON_GRIP:
        // A press after the update already switched to the eraser must not
        // make the eraser the colour to come back to.
        if (CountingToolScene* scene = Scene())
            if (scene->GetColor() != CountingToolScene::kEraser)
                scene->SetColor(CountingToolScene::kEraser);
        return false;
    default:
        return false;
    }
}

// Makes one edit from the tip, the current colour and the nearest point. The eraser removes a
// point in reach and does nothing otherwise. A colour adds a point when none is in reach, or when
// the thumb is on the touchpad, which lets points be set close together. A point in reach is
// otherwise moved in proofreading and recoloured in the other states. The caller must have checked
// that the project has a manager.
void CountingToolLogic::Trigger(const VRHandControllerPtr& controller, VoxelProject* project)
{
    CountingPointManager* manager = project->GetCountingPointManager();
    CountingToolScene* scene = Scene();
    const int colour = scene ? scene->GetColor() : 0;
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const float reach = Reach(project);
    // Any non-zero touchpad state counts, whereas Update masks the grip and trigger with
    // k_buttonPressed.
    const bool thumb = controller && controller->GetButton(QX::VR::BUTTON_TOUCHPAD) != 0;
    if (manager->GetState() == CountingToolMenuHandler::kProofreadingState)
    {
        const std::pair<int, glm::vec3> nearest = manager->GetNearestProofPoint(tip);
        // The point test comes first, because the distance to the search's result means nothing
        // when there are no points.
        const bool near = HasProofPoints(*manager) && glm::distance(nearest.second, tip) < reach;
        if (colour == CountingToolScene::kEraser)
        {
            if (near)
                manager->EraseProofPoint(nearest.second, nearest.first);
        }
        else if (!near || thumb)
            manager->AddTempPoint(tip);
        else if (nearest.first == -2)
            manager->MoveProofPoint(nearest.second, tip);
        else
        {
            // A saved point moves to the tip with its colour.
            const CountingPointManager::ColorPoint saved = manager->GetNearestPoint(tip);
            // The old point was looked up before this insertion; a search afterwards would find
            // the new point at distance zero and erase that instead.
            manager->InsertPoint(tip, saved.color);
            manager->ErasePoint(saved);
        }
        return;
    }
    const CountingPointManager::ColorPoint nearest = manager->GetNearestPoint(tip);
    // The first point of an experiment may carry id -1, the search's "none":
    // whether there is a point at all is the count's to say.
    const bool near = manager->GetTotalCount() != 0 && glm::distance(nearest.position, tip) < reach;
    // Outside proofreading, take a point of colour 1 in reach: colour 1 adds a second point at the
    // tip, colour 2 turns the existing one into colour 2 where it stands, and colour 2 with the
    // thumb down adds a new point at the tip.
    if (colour == CountingToolScene::kEraser)
    {
        if (near)
            manager->ErasePoint(nearest);
    }
    else if (!near || colour == nearest.color || thumb)
        manager->InsertPoint(tip, colour);
    else
    {
        // Recoloured in place.
        manager->InsertPoint(nearest.position, colour);
        // Erases by the copy taken before the insertion, which still carries the old colour and so
        // tells the two points at this position apart.
        manager->ErasePoint(nearest);
    }
}

void CountingToolLogic::RecordKeyFrame()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (!keyFrames)
        return;
    const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
    // A time of (-1, -1) stands for no key frame time, and nothing is recorded for it.
    if (!keyFrames->GetAreKeyFramesActive() || time == std::make_pair(-1, -1))
        return;
    if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(1))
        track->AddKeyFrame(time.first, time.second, false);
}

// Rebuilds the menu's sections on each touchpad press, so labels and icons match the state at that
// moment. Proofreading uses sections 2 and 3 for moving between regions; the other states use 0
// and 2 for the visibility switches. Each branch clears the sections it doesn't fill, since the
// menu keeps earlier entries.
void CountingToolLogic::FillRadialMenu(VoxelProject* project)
{
    RadialMenuBase* menu = RadialMenu();
    if (!menu)
        return;
    Core* core = m_tool->GetCore();
    const int select = RadialEventKind::Select;
    // Captures by reference and is called only within this function. The actions it stores outlive
    // the call, so those capture by value.
    const auto set = [&](int direction, const std::shared_ptr<QX::Texture>& icon, const char* label,
                         const std::function<void()>& action) {
        menu->SetIcon(direction, icon);
        menu->SetAction(direction, select, action);
        menu->SetLabel(direction, label);
    };
    CountingPointManager* manager = project->GetCountingPointManager();
    if (manager->GetState() == CountingToolMenuHandler::kProofreadingState)
    {
        set(3, m_nextIcon, "Next Region", [core] {
            // The project is looked up again when the choice runs, as it may have been closed or
            // replaced since the menu was filled.
            VoxelProject* current = core->GetCurrentProject();
            CountProofreader* proofreader = current ? current->GetCountProofreader() : nullptr;
            // A false result from NextRegion means the pass is finished and leads to the message
            // and confetti; with no proofreader nothing happens.
            if (!proofreader || proofreader->NextRegion())
                return;
            if (HUD* hud = core->GetHUD())
                hud->ShowText("Finished! Use menu to save.", kCountingMessageMs, 1);
            if (ConfettiManager* confetti = core->GetConfettiManager())
                confetti->ShootConfetti();
        });
        set(2, m_previousIcon, "Previous Region", [core] {
            VoxelProject* current = core->GetCurrentProject();
            if (CountProofreader* proofreader = current ? current->GetCountProofreader() : nullptr)
                proofreader->PreviousRegion();
        });
        menu->ClearSection(0);
        menu->ClearSection(1);
        return;
    }
    menu->ClearSection(1);
    // A "Next Region" left from a pass would run outside one.
    menu->ClearSection(3);
    const bool shown = manager->GetShowCount();
    const bool outsideShown = manager->GetShowOutsideROI();
    // The values are taken now; the managers when the choice runs, so that a
    // project closed meanwhile is never reached.
    const auto toggle = [core](void (CountingPointManager::*setter)(bool, std::pair<bool, bool>), bool value) {
        // The attached project gets the same new value as the current one, so both end up alike
        // even if they differed before. With points shown when the menu was filled, the label says
        // "Hide" and both receive false.
        if (core->HasBoundProject())
            if (CountingPointManager* attached = ManagerOf(core->GetAttachedProject()))
                (attached->*setter)(!value, kBothMenus);
        if (CountingPointManager* current = ManagerOf(core->GetCurrentProject()))
            (current->*setter)(!value, kBothMenus);
    };
    set(0, shown ? m_hideIcon : m_showIcon, shown ? "Hide Counting Points" : "Show Counting Points",
        [toggle, shown] { toggle(&CountingPointManager::SetShowCount, shown); });
    set(2, outsideShown ? m_hideOutsideRoiIcon : m_showOutsideRoiIcon,
        outsideShown ? "Hide Points Outside ROI" : "Show Points Outside ROI",
        [toggle, outsideShown] { toggle(&CountingPointManager::SetShowOutsideROI, outsideShown); });
}

// Reports the trigger's release as handled, to match its press, and gives back the previous colour
// when the grip opens. Without a project it does neither; Update still restores the colour from
// the grip's state.
bool CountingToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (!Project())
        return false;
    if (button == QX::VR::BUTTON_TRIGGER)
        return true;
    if (button == QX::VR::BUTTON_GRIP)
        if (CountingToolScene* scene = Scene())
            if (scene->GetColor() == CountingToolScene::kEraser)
                scene->RestoreColor();
    return false;
}

// The order matters: the eraser follows the grip even with no project open, the question flags are
// reset before the early return for capturing, and cursors and questions come last so that they
// stay out of captured frames.
void CountingToolLogic::Update(float seconds)
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    CountingToolScene* scene = Scene();
    // The eraser lasts exactly as long as the grip is held, whether or not
    // its press and release events arrive.
    if (scene && controller)
    {
        // Only the pressed bit counts, so a grip that is merely touched doesn't bring up the
        // eraser.
        const bool grip = (controller->GetButton(QX::VR::BUTTON_GRIP) & QX::VR::k_buttonPressed) != 0;
        const bool eraser = scene->GetColor() == CountingToolScene::kEraser;
        if (grip && !eraser)
            scene->SetColor(CountingToolScene::kEraser);
        else if (!grip && eraser)
            scene->RestoreColor();
    }
    VoxelProject* project = Project();
    CountingPointManager* manager = ManagerOf(project);
    if (!manager)
    {
        // The project that the questions were about is gone, so a later one starts with both flags
        // down and can ask afresh.
        m_colorQuestionShown = m_saveQuestionShown = false;
        return;
    }
    if (manager->GetState() == CountingToolMenuHandler::kProofreadingState)
        m_colorQuestionShown = m_saveQuestionShown = false;
    Core* core = m_tool->GetCore();
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (keyFrames && keyFrames->GetIsCapturing())
        return;
    if (scene && scene->GetColor() == CountingToolScene::kEraser)
    {
        DrawEraserCursor(project);
        m_tool->SetLabelState(1);
        if (controller && (controller->GetButton(QX::VR::BUTTON_TRIGGER) & QX::VR::k_buttonPressed) != 0)
        {
            // The press itself already erased one point through Trigger. Held for kEraserHoldDelay
            // seconds, the trigger then erases up to one point per frame, so a short click can't
            // wipe out a cluster.
            if (m_eraserHoldTime >= kEraserHoldDelay)
            {
                const glm::vec3 tip = GetControllerTipInProject(controller);
                const std::pair<int, glm::vec3> nearest = manager->GetNearestProofPoint(tip);
                if (HasProofPoints(*manager) && glm::distance(nearest.second, tip) < Reach(project))
                    manager->EraseProofPoint(nearest.second, nearest.first);
            }
            else
                m_eraserHoldTime += seconds;
        }
        else
            m_eraserHoldTime = 0.0f;
    }
    else
    {
        DrawCursor(project);
        m_tool->SetLabelState(0);
        // Putting the eraser away restarts the delay, just as letting go of the trigger does.
        m_eraserHoldTime = 0.0f;
    }
    Questions(manager);
}

// Compares what the manager is showing with what has been asked, and opens or closes at most one
// question at a time. The colour question goes first: while it is open the save question isn't
// reached. An open question only repeats its text each frame, because the prompt itself was set up
// when its flag went up.
void CountingToolLogic::Questions(CountingPointManager* manager)
{
    HUD* hud = m_tool->GetCore() ? m_tool->GetCore()->GetHUD() : nullptr;
    const bool proofreading = manager->GetState() == CountingToolMenuHandler::kProofreadingState;
    const bool lastShown = manager->GetDrawLastTempPoints();
    if (lastShown && m_colorQuestionShown && !proofreading)
    {
        if (hud)
            hud->ShowFrameText("Which color looks better?");
        return;
    }
    if (lastShown && !m_colorQuestionShown && !proofreading)
    {
        ShowColorQuestion(true);
        return;
    }
    // Falls through after closing, so the save question can open in the same frame if generated
    // points are on show.
    if (!lastShown && m_colorQuestionShown)
        ShowColorQuestion(false);
    else if (m_colorQuestionShown)
        return;
    const bool generatedShown = manager->GetDrawTempPoints();
    if (generatedShown && m_saveQuestionShown && !proofreading)
    {
        // With no generated points the save prompt is still open, but this line is left out in
        // favour of the advice given when it opened.
        if (manager->GetTempPointCount() != 0 && hud)
            hud->ShowFrameText("Would you like to save these points?");
        return;
    }
    if (generatedShown && !m_saveQuestionShown && !proofreading)
    {
        // Raises the flag, so this branch, and the advice below for an empty result, runs once per
        // question and not every frame.
        ShowSaveQuestion(true);
        if (manager->GetTempPointCount() == 0 && hud)
            hud->ShowText("Please adjust shader settings and try again.", kCountingMessageMs, 1);
        return;
    }
    if (!generatedShown && m_saveQuestionShown)
        ShowSaveQuestion(false);
}

// Shared start of both questions. A null result means there is nothing to set up, either because
// the question is closing or because there is no core or prompt.
ConfirmationPrompt* CountingToolLogic::SetQuestionShown(bool& flag, bool show)
{
    // Set before the prompt is looked up: without a prompt the question still counts as shown and
    // isn't opened anew each frame.
    flag = show;
    if (!show)
    {
        CloseRadialMenu();
        return nullptr;
    }
    Core* core = m_tool->GetCore();
    return core ? core->GetConfirmationPrompt() : nullptr;
}

// Lets the user pick between two point lists. The flag changes in both directions, but the prompt
// is filled only when opening.
void CountingToolLogic::ShowColorQuestion(bool show)
{
    ConfirmationPrompt* prompt = SetQuestionShown(m_colorQuestionShown, show);
    if (!prompt)
        return;
    Core* core = m_tool->GetCore();
    const auto choose = [core](bool keepNew) {
        CountingPointManager* manager = ManagerOf(core->GetCurrentProject());
        // The answer may come late, so it counts only if a project is still open and its two lists
        // are still on show; otherwise it does nothing.
        if (manager && manager->GetDrawLastTempPoints())
            manager->ChooseTempPointsList(keepNew);
    };
    // Option 1, magenta, passes true for keepNew and option 2, cyan, passes false, so labels and
    // arguments must be swapped together.
    prompt->SetOption1([choose] { choose(true); });
    prompt->SetPreviewImage(m_magentaCheckIcon);
    prompt->SetOption1Text("Magenta Points");
    prompt->SetOption2([choose] { choose(false); });
    prompt->SetPreviewImage(m_cyanCheckIcon);
    prompt->SetOption2Text("Cyan Points");
    prompt->Show();
}

// Asks whether generated points are to be kept. As with the colours, the answer acts on the
// project that is current when it is given.
void CountingToolLogic::ShowSaveQuestion(bool show)
{
    ConfirmationPrompt* prompt = SetQuestionShown(m_saveQuestionShown, show);
    if (!prompt)
        return;
    Core* core = m_tool->GetCore();
    const auto finish = [core](bool save) {
        VoxelProject* project = core->GetCurrentProject();
        CountingPointManager* manager = ManagerOf(project);
        // Guards against an answer given after the generated points are no longer shown, which
        // would otherwise reset the counter for nothing.
        if (!manager || !manager->GetDrawTempPoints())
            return;
        // Both answers come through here: save decides what ClearTempPoints does with the points,
        // and the automatic counter is reset either way.
        manager->ClearTempPoints(save);
        project->ResetAutoCounter();
    };
    prompt->SetTitleAndLabel("Indicate what to do with the generated points.", "Save the results?");
    prompt->SetOption1([finish] { finish(true); });
    prompt->SetOption1Text("Save");
    prompt->SetOption2([finish] { finish(false); });
    prompt->SetOption2Text("Cancel");
    prompt->Show();
}

// Ends the radial menu by handing it a touchpad release, as if the thumb had been lifted. The
// other hand is passed as null, and without a controller nothing is sent.
void CountingToolLogic::CloseRadialMenu()
{
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!controller)
        return;
    if (RadialMenuBase* menu = RadialMenu())
        menu->OnButtonUnpress(controller, nullptr, QX::VR::BUTTON_TOUCHPAD);
}

// Draws the tip in the current colour, with colour 0 standing in when there is no scene. It is
// normally a point, and a sphere while a menu is open with the automated tab selected.
void CountingToolLogic::DrawCursor(VoxelProject* project)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    CountingToolScene* scene = Scene();
    if (!geometry)
        return;
    const glm::ivec3 rgb = CountingPointManager::GetColorByID(scene ? scene->GetColor() : 0);
    const glm::ivec4 colour(rgb, 255);
    const glm::vec3 tip = GetControllerTip(m_tool->GetController());
    MenuStateMachine* menus = core->GetMenuStateMachine();
    CountingToolMenuHandler* handler = m_tool->GetComponent<CountingToolMenuHandler>();
    UserGeometrySync* sync = core->GetUserGeometrySync();
    if (menus && menus->IsMenuOpen() && handler && handler->m_selectedTab == 1)
    {
        // The size of the automatic count's kernel.
        ITransformation* transformation = project->GetTransformation();
        const float scale = transformation ? transformation->GetScale() : 1.0f;
        // Half the kernel, brought from project to world size by the scale: a kernel of 4 at scale
        // 0.01 gives 0.02. The user can so compare the kernel with the structures to be counted.
        geometry->AddVertex(tip, ConfigManager::GetFloatVariable("autoCountKernel") * 0.5f * scale, colour);
        if (sync)
            sync->AddPoints();
        geometry->EndSpheres();
        return;
    }
    // The normal cursor has no project scale in it, so zooming the project leaves its size alone.
    geometry->AddVertex(tip, ConfigManager::GetFloatVariable("radiusMultiplier") *
                                 CountingPointManager::GetDefaultPointRadius(),
                        colour);
    // Comes between adding the vertex and ending the batch here, as in the sphere branch; keep
    // that order. Sharing is optional and the local cursor is drawn without it.
    if (sync)
        sync->AddPoints();
    geometry->EndPoints();
}

// Draws a red cross at the tip and a second one on the point that a trigger press would erase, so
// the user sees the target beforehand. No second cross means nothing is in reach.
void CountingToolLogic::DrawEraserCursor(VoxelProject* project)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
    ITransformation* transformation = project->GetTransformation();
    // Unlike in DrawCursor the sync is required, because AddCross takes it by reference.
    if (!geometry || !sync || !transformation)
        return;
    const VRHandControllerPtr controller = m_tool->GetController();
    geometry->AddCross(*sync, GetControllerTip(controller), ToolDrawing::kCrossHalfLength, ToolDrawing::kCrossWidth,
                       ToolDrawing::kRed);
    CountingPointManager* manager = project->GetCountingPointManager();
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const bool proofreading = manager->GetState() == CountingToolMenuHandler::kProofreadingState;
    const bool any = proofreading ? HasProofPoints(*manager) : manager->GetTotalCount() != 0;
    // Uses the same search as Trigger does in each state, so the marked point and the erased one
    // agree.
    const glm::vec3 candidate = proofreading ? manager->GetNearestProofPoint(tip).second
                                             : manager->GetNearestPoint(tip).position;
    // The distance is checked in project space, where Reach applies, but the cross is drawn in
    // world space, hence the conversion of the candidate.
    if (any && glm::distance(candidate, tip) < Reach(project))
        geometry->AddCross(*sync, transformation->ModelToWorld(candidate), ToolDrawing::kCrossHalfLength,
                           ToolDrawing::kCrossWidth, ToolDrawing::kRed);
}
