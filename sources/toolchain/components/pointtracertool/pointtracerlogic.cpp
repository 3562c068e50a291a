/*
 * Turns trigger releases into trace points inserted into or erased from the current project, and
 * fills the radial menu that goes with them. The points belong to the project's PointTraceManager
 * and the colour to the scene component, so both are looked up anew for each action instead of
 * being kept here. A trigger press is only claimed; the work happens at the release. Update draws
 * the cursor with the same reach test as the erasing release, so the red cross marks the point
 * that a release would remove.
 */
#include "toolchain/components/pointtracertool/pointtracerlogic.h"

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kPulse = 1.0f;
constexpr float kPartlyPulled = 0.01f;
constexpr float kDashLength = 0.02f;
constexpr float kCrossLengthFactor = 5.0f;
constexpr int kNeighbourAlpha = 100;

// Callers divide a world length by this to get project units: at scale 2 the eraser's reach of
// 0.01 becomes 0.005 in the project. A project without a transformation counts as scale 1.
float ScaleOf(VoxelProject* project)
{
    ITransformation* transformation = project->GetTransformation();
    return transformation ? transformation->GetScale() : 1.0f;
}

// Takes the core and not the tool, so that the menu actions can capture the core and find
// whichever project is current when they run.
VoxelProject* CurrentOf(Core* core)
{
    return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}
} // namespace

PointTracerLogic::PointTracerLogic(Tool* tool) : ToolComponent(tool)
{
}

PointTracerLogic::~PointTracerLogic() = default;

VoxelProject* PointTracerLogic::Project() const
{
    return CurrentOf(m_tool ? m_tool->GetCore() : nullptr);
}

PointTracerToolScene* PointTracerLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<PointTracerToolScene>() : nullptr;
}

// A tool may carry either kind of radial menu; the RadialMenuComponent wins if both exist. The
// result is null when there is neither, so callers must check it.
RadialMenuBase* PointTracerLogic::RadialMenu() const
{
    if (!m_tool)
        return nullptr;
    if (RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>())
        return menu;
    return m_tool->GetComponent<HexaRadialMenuComponent>();
}

// A single frame disables the tool, as a trace needs frames to run through. Without a project the
// answer is false.
bool PointTracerLogic::IsDisabled()
{
    VoxelProject* project = Project();
    return project && project->GetFrameCount() == 1;
}

void PointTracerLogic::ReadParameters(const pugi::xml_node&)
{
    m_eraseIcon = ToolIcons::Get("erase.pvr");
    m_newIcon = ToolIcons::Get("new.pvr");
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    m_previousIcon = ToolIcons::Get("previous_icon.pvr");
    // The icons must be loaded by now, since filling the menu hands over the pointers as they are.
    FillRadialMenu();
}

// The entry names the mode it leads to, not the one in force: with the eraser chosen it reads
// "Draw Mode".
void PointTracerLogic::SetDown(bool eraser)
{
    if (RadialMenuBase* menu = RadialMenu())
    {
        menu->SetIcon(RadialDirection::Down, eraser ? m_newIcon : m_eraseIcon);
        menu->SetLabel(RadialDirection::Down, eraser ? "Draw Mode" : "Erase Mode");
    }
}

// Fills Down, Right and Left, which work without a project at hand. Up depends on the project's
// traces and is left to SetUpEntry.
void PointTracerLogic::FillRadialMenu()
{
    RadialMenuBase* menu = RadialMenu();
    if (!menu)
        return;
    const int select = RadialEventKind::Select;
    Core* core = m_tool->GetCore();
    const PointTracerToolScene* scene = Scene();
    SetDown(scene && scene->GetColor() == PointTracerToolScene::kEraser);
    // This action captures the component itself, so the component must outlive the menu's use of
    // it. The frame actions below capture only the core and do nothing if no voxel project is
    // current by then.
    menu->SetAction(RadialDirection::Down, select, [this] { ToggleEraseMode(); });
    menu->SetIcon(RadialDirection::Right, m_nextIcon);
    menu->SetLabel(RadialDirection::Right, "Next Frame");
    menu->SetAction(RadialDirection::Right, select, [core] {
        if (VoxelProject* project = CurrentOf(core))
            project->LoadNextFrame();
    });
    menu->SetIcon(RadialDirection::Left, m_previousIcon);
    menu->SetLabel(RadialDirection::Left, "Previous Frame");
    menu->SetAction(RadialDirection::Left, select, [core] {
        if (VoxelProject* project = CurrentOf(core))
            project->LoadPreviousFrame();
    });
}

void PointTracerLogic::SetUpEntry(VoxelProject* project)
{
    RadialMenuBase* menu = RadialMenu();
    PointTraceManager* manager = project->GetPointTraceManager();
    if (!menu || !manager)
        return;
    // The value is taken now, the managers when the choice runs.
    const bool shown = manager->GetShowPoints();
    Core* core = m_tool->GetCore();
    menu->SetIcon(RadialDirection::Up, shown ? m_hideIcon : m_showIcon);
    menu->SetLabel(RadialDirection::Up, shown ? "Hide Points" : "Show Points");
    // The captured value keeps the action true to the label the user saw. Both projects get the
    // same setting, so an attached project whose traces were in the other state falls into line
    // with the current one.
    menu->SetAction(RadialDirection::Up, RadialEventKind::Select, [core, shown] {
        VoxelProject* current = CurrentOf(core);
        if (PointTraceManager* traces = current ? current->GetPointTraceManager() : nullptr)
            traces->SetShowPoints(!shown);
        // The core is used without a check here: this entry is only set up for a project, and
        // Project() finds one only through a core.
        if (core->HasBoundProject())
            if (VoxelProject* attached = core->GetAttachedProject())
                if (PointTraceManager* traces = attached->GetPointTraceManager())
                    traces->SetShowPoints(!shown);
    });
}

void PointTracerLogic::ToggleEraseMode()
{
    PointTracerToolScene* scene = Scene();
    if (!Project() || !scene)
        return;
    // The test goes by name, so the text must match the name that PointTraceManager gives to
    // kEraser. If it did not, each toggle would choose the eraser again and drawing could not be
    // resumed from here.
    if (scene->GetColorName() == "Eraser")
    {
        // The scene is changed first and the entry after it; SetDown does not look at the scene
        // but trusts its argument.
        scene->RestorePreviousColor();
        SetDown(false);
    }
    else
    {
        scene->SetColor(PointTracerToolScene::kEraser);
        SetDown(true);
    }
}

bool PointTracerLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // The point appears at the release.
    if (button == QX::VR::BUTTON_TRIGGER)
        return true;
    if (button == QX::VR::BUTTON_TOUCHPAD)
        if (VoxelProject* project = Project())
        {
            // The radial menu may have been set up after this component.
            FillRadialMenu();
            // Runs after FillRadialMenu and at each press, so that the show or hide label reflects
            // the traces' present state.
            SetUpEntry(project);
        }
    return false;
}

bool PointTracerLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                       int button)
{
    // Only a trigger release on a project with a trace manager is claimed. In eraser mode it is
    // claimed even when no point lies within reach.
    if (button != QX::VR::BUTTON_TRIGGER)
        return false;
    VoxelProject* project = Project();
    PointTraceManager* manager = project ? project->GetPointTraceManager() : nullptr;
    if (!manager)
        return false;
    // Points are stored in project space, so they stay on the volume when it is moved or scaled;
    // the tip has to be converted before it is compared or inserted.
    const glm::vec3 tip = GetControllerTipInProject(controller);
    PointTracerToolScene* scene = Scene();
    const int colour = scene ? scene->GetColor() : 0;
    if (colour == PointTracerToolScene::kEraser)
    {
        const PointTraceManager::NearestPoint nearest = manager->GetNearestPoint(tip);
        // A negative frame means that no point was found. The reach is fixed in world units, so
        // dividing by the scale keeps it the same size to the hand however large the volume is
        // shown.
        if (nearest.frame >= 0 && glm::distance(nearest.position, tip) < kEraseReach / ScaleOf(project))
            manager->ErasePoint(nearest.colorId, static_cast<uint32_t>(nearest.frame));
        return true;
    }
    const int frame = project->GetCurrentFrameId();
    // The check must come before the cast, which would turn -1 into a huge unsigned frame number.
    if (frame >= 0)
        manager->InsertPoint(colour, static_cast<uint32_t>(frame), tip);
    if (controller)
        controller->Vibrate(kPulse, 0);
    return true;
}

void PointTracerLogic::Update(float)
{
    VoxelProject* project = Project();
    // The drawing helpers use the trace manager without a check of their own and rely on this one.
    if (!project || !project->GetPointTraceManager() || !project->GetCountingPointManager())
        return;
    PointTracerToolScene* scene = Scene();
    if (scene && scene->GetColor() == PointTracerToolScene::kEraser)
    {
        // Comes before the capture test, so the eraser's cursor is still drawn while key frames
        // are captured, whereas the drawing cursor is not.
        DrawEraserCursor(project);
        return;
    }
    Core* core = m_tool->GetCore();
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (keyFrames && keyFrames->GetIsCapturing())
        return;
    const VRHandControllerPtr controller = m_tool->GetController();
    // The first value of axis 1 is the trigger's pull; anything above 0.01 asks for the dashed
    // lines to the neighbouring frames.
    DrawCursor(project, controller && controller->GetAxis(1).first > kPartlyPulled);
}

// Draws a red point at the tip, and a cross on the trace point in reach. The distance is measured
// in project space but the cross is placed in world space, hence the ModelToWorld.
void PointTracerLogic::DrawEraserCursor(VoxelProject* project)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
    ITransformation* transformation = project->GetTransformation();
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!geometry || !sync || !transformation || !controller)
        return;
    PointTraceManager* manager = project->GetPointTraceManager();
    const float radius = manager->GetDefaultPointRadius();
    geometry->AddVertex(GetControllerTip(controller), radius, ToolDrawing::kRed);
    geometry->EndPoints();
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const PointTraceManager::NearestPoint nearest = manager->GetNearestPoint(tip);
    // Must stay the same test as in OnButtonUnpress, or the cross would mark a point that the
    // release leaves alone.
    if (nearest.frame >= 0 && glm::distance(nearest.position, tip) < kEraseReach / ScaleOf(project))
        geometry->AddCross(*sync, transformation->ModelToWorld(nearest.position), kCrossLengthFactor * radius, radius,
                           ToolDrawing::kRed);
}

// Draws a point of the selected colour at the tip and, if asked, faint dashed lines to that
// colour's points in the neighbouring frames.
void PointTracerLogic::DrawCursor(VoxelProject* project, bool neighbours)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
    ITransformation* transformation = project->GetTransformation();
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!geometry || !sync || !transformation || !controller)
        return;
    PointTraceManager* manager = project->GetPointTraceManager();
    PointTracerToolScene* scene = Scene();
    const int colour = scene ? scene->GetColor() : 0;
    const float radius = manager->GetDefaultPointRadius();
    const glm::vec3 tip = GetControllerTip(controller);
    const int frame = project->GetCurrentFrameId();
    if (neighbours && frame >= 0)
    {
        const glm::ivec4 faint(PointTraceManager::GetColorByID(colour), kNeighbourAlpha);
        const uint32_t f = static_cast<uint32_t>(frame);
        for (const PointTraceManager::FramePosition& p :
             {manager->GetPositionLowerBoundAtFrame(colour, f), manager->GetPositionUpperBoundAtFrame(colour, f)})
            if (p.onPoint)
                MeasuringToolManager::DrawDashedLine(*geometry, *sync, transformation->ModelToWorld(p.position), tip,
                                                     kDashLength, radius * 0.5f, faint);
    }
    // The configured multiplier changes the cursor alone; the dashed lines use half of the plain
    // point radius.
    geometry->AddVertex(tip, radius * ConfigManager::GetFloatVariable("radiusMultiplier"),
                        glm::ivec4(PointTraceManager::GetColorByID(colour), 255));
    sync->AddPoints();
    geometry->EndPoints();
}
