/*
 * Turns trigger, grip and radial menu input into distance lines and angles that the project's
 * MeasuringToolManager stores. A trigger press either grabs the hovered point of a stored
 * measurement or prepares a placement, which the release carries out; Update does the hover
 * search, the dragging and the preview in between. Points under construction are kept here in
 * project coordinates and reach the manager once the measurement is complete. During a drag the
 * manager stops following the session's lists, so code that ends a drag has to switch that on
 * again.
 */
#include "toolchain/components/measuringtool/measuringtoollogic.h"

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

namespace
{
// Values of NearestPoint::kind: a point of a distance line, or one of an angle's three points.
constexpr int kAnchor = 1;
constexpr int kAnglePoint = 2;
// Every pulse of the tool, in milliseconds.
constexpr float kPulse = 2.0f;
constexpr float kCursorSize = 0.003f;
constexpr float kLineWidth = 0.001f;
constexpr float kDashLength = 0.02f;
// The angle's label sits below its vertex: in project z when stored, in
// world z while previewed.
const glm::vec3 kAngleLabelOffset(0.0f, 0.0f, -0.012f);
const glm::vec3 kPreviewLabelOffset(0.0f, 0.0f, -0.01f);
const glm::ivec2 kPreviewLabelSize(49, 15);
// Half of 49 by 15, rounded down.
const glm::ivec2 kPreviewLabelCentre(24, 7);
constexpr float kPreviewLabelVertex = 0.0012f;
const glm::ivec4 kMeasureGreen(0, 240, 15, 255);
} // namespace

MeasuringToolLogic::MeasuringToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MeasuringToolLogic::~MeasuringToolLogic() = default;

// Null without a tool, a core or a current project; Manager passes that null on, so callers test
// the result.
VoxelProject* MeasuringToolLogic::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

MeasuringToolManager* MeasuringToolLogic::Manager() const
{
    VoxelProject* project = Project();
    return project ? project->GetMeasuringToolManager() : nullptr;
}

MeasuringToolScene* MeasuringToolLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<MeasuringToolScene>() : nullptr;
}

// RadialMenuComponent wins when the tool has both kinds of menu.
RadialMenuBase* MeasuringToolLogic::RadialMenu() const
{
    if (!m_tool)
        return nullptr;
    if (RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>())
        return menu;
    return m_tool->GetComponent<HexaRadialMenuComponent>();
}

// Tests the pressed bit alone, so other bits in the button state do not count. A missing
// controller counts as not held.
bool MeasuringToolLogic::IsGripHeld() const
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    return controller && (controller->GetButton(QX::VR::BUTTON_GRIP) & QX::VR::k_buttonPressed) != 0;
}

// Selects which hand's hover record the manager reads or clears: true for the primary hand.
bool MeasuringToolLogic::Hand() const
{
    return m_tool && m_tool->IsPrimary();
}

void MeasuringToolLogic::Pulse()
{
    if (const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr)
        controller->Vibrate(kPulse, 0);
}

// Points are kept in model space so that they stay on the model when it is moved, turned or
// scaled.
glm::vec3 MeasuringToolLogic::GetTipInProject() const
{
    VoxelProject* project = Project();
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (!placement)
        return glm::vec3(0.0f);
    return placement->WorldToModel(GetControllerTip(m_tool->GetController()));
}

// An empty action leaves the one set earlier in place. The two toggles rely on this to change just
// the icon and the label.
void MeasuringToolLogic::SetRadialEntry(int direction, const std::shared_ptr<QX::Texture>& icon, const char* label,
                                        const std::function<void()>& action)
{
    RadialMenuBase* menu = RadialMenu();
    if (!menu)
        return;
    menu->SetIcon(direction, icon);
    menu->SetLabel(direction, label);
    if (action)
        menu->SetAction(direction, RadialEventKind::Select, action);
}

void MeasuringToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    m_rulerIcon = ToolIcons::Get("Measure_Ruler.pvr");
    m_angleIcon = ToolIcons::Get("Measure_Angle.pvr");
    m_checkMarkIcon = ToolIcons::Get("checkMark.pvr");
    m_finishMeasurement = [this] { FinishMeasurement(); };
    m_radialFilled = false;
    FillRadialMenu();
    ClearConstruction();
}

// Called from ReadParameters and again from Update until a menu is found; the flag then stops it
// from resetting icons that the toggles have changed. The actions capture this, so they must not
// run after the component is gone.
void MeasuringToolLogic::FillRadialMenu()
{
    // The radial menu may come later in the tool's list than this component.
    if (m_radialFilled || !RadialMenu())
        return;
    m_radialFilled = true;
    SetRadialEntry(RadialDirection::Up, m_hideIcon, "Hide Measurements", [this] { ToggleShowMeasurements(); });
    SetRadialEntry(RadialDirection::Left, m_angleIcon, "Angle Mode", [this] { ToggleAngleMode(); });
    SetRadialEntry(RadialDirection::Right, m_checkMarkIcon, "Finish Measurement", [this] {
        if (m_finishMeasurement)
            m_finishMeasurement();
    });
}

// Drops the unfinished points of both modes. For a line, m_anchors and m_segmentLengths have
// m_anchorCount entries, and m_totalLength is the sum of the lengths, so they are cleared
// together.
void MeasuringToolLogic::ClearConstruction()
{
    m_anchorCount = 0;
    m_angleClickCount = 0;
    m_totalLength = 0.0f;
    m_anchors.clear();
    m_segmentLengths.clear();
}

// A null manager is shown as distance mode.
void MeasuringToolLogic::ResetTablet(MeasuringToolManager* manager)
{
    MeasuringToolScene* scene = Scene();
    if (!scene)
        return;
    const bool angle = manager && manager->GetIsAngleMode();
    scene->SetIsAngleMode(angle ? 1 : 0);
    if (angle)
        scene->SetAngle(0.0f);
    else
    {
        scene->SetLocalLength(0.0f);
        scene->SetTotalLength(0.0f);
    }
}

bool MeasuringToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    MeasuringToolManager* manager = Manager();
    if (!manager || button != QX::VR::BUTTON_TRIGGER)
        return false;
    // A release swallowed earlier must not swallow the one that ends this press.
    m_isReleaseConsumed = false;
    m_isTriggerHeld = true;
    const bool grip = IsGripHeld();
    manager->SetShowMeasurements(true);
    const MeasuringToolManager::NearestPoint& hover = manager->GetNearestPoint(Hand());
    // With the grip held the release deletes, so no drag starts. The index test also protects
    // StartDrag, which casts it to an unsigned value.
    if (!grip && (hover.kind == kAnchor || hover.kind == kAnglePoint) && hover.listIndex >= 0)
        StartDrag(manager);
    return true;
}

void MeasuringToolLogic::StartDrag(MeasuringToolManager* manager)
{
    // The record is cleared whenever a list changes, so its pointers are
    // those of the lists as they are now.
    const MeasuringToolManager::NearestPoint& hover = manager->GetNearestPoint(Hand());
    // Takes indices and a position by value, since the record's pointers do not outlast a change
    // of the lists.
    Grab grab;
    grab.manager = manager;
    grab.kind = hover.kind;
    grab.item = static_cast<size_t>(hover.listIndex);
    if (hover.kind == kAnchor && hover.anchor)
    {
        grab.point = hover.anchorIndex;
        grab.position = hover.anchor->position;
    }
    else if (hover.kind == kAnglePoint && hover.angle)
    {
        grab.point = hover.pointIndex;
        // Point 1 is the vertex, 2 the end of the first arm and the remaining value the end of the
        // second.
        grab.position = hover.pointIndex == 1   ? hover.angle->position
                        : hover.pointIndex == 2 ? hover.angle->ref1
                                                : hover.angle->ref2;
    }
    else
        return;
    // Grabbing a stored point throws away a measurement that was still being placed.
    ClearConstruction();
    m_grab = grab;
    m_isDragging = true;
    m_syncTimer = 0.0f;
    manager->SetFollowWorldState(false);
    Pulse();
    MeasuringToolScene* scene = Scene();
    if (!scene)
        return;
    if (grab.kind == kAnchor)
    {
        scene->SetIsAngleMode(0);
        scene->SetLocalLength(hover.anchor->segmentLength);
        scene->SetTotalLength(hover.anchor->totalLength);
    }
    else
    {
        scene->SetIsAngleMode(1);
        scene->SetAngle(hover.angle->angle);
    }
}

// Ends a drag whose point or project is no longer there, while the trigger may still be held.
void MeasuringToolLogic::AbandonDrag()
{
    m_isDragging = false;
    // The trigger is still down: its release ends nothing and places nothing.
    m_isReleaseConsumed = true;
    ClearConstruction();
    // The grabbing manager follows the session again if its project is
    // still open, current or not.
    Core* core = m_tool->GetCore();
    BaseProject* bound = core ? core->GetProject() : nullptr;
    VoxelProject* attached = core ? core->GetAttachedProject() : nullptr;
    // The grabbing manager may already be destroyed, so m_grab.manager is compared but not
    // dereferenced; the call goes through the pointer of a project that is still open.
    for (MeasuringToolManager* open : {bound ? bound->GetMeasuringToolManager() : nullptr,
                                       attached ? attached->GetMeasuringToolManager() : nullptr})
        if (open && open == m_grab.manager)
            open->SetFollowWorldState(true);
    m_grab = Grab();
    ResetTablet(Manager());
}

bool MeasuringToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    MeasuringToolManager* manager = Manager();
    if (!manager)
        return false;
    // Not consumed, so other components can still react to the grip.
    if (button == QX::VR::BUTTON_GRIP)
    {
        manager->ClearNearestPoint(Hand());
        return false;
    }
    if (button != QX::VR::BUTTON_TRIGGER)
        return false;
    m_isTriggerHeld = false;
    m_syncTimer = 0.0f;
    // Releasing the trigger with the grip held deletes the hovered measurement. This comes before
    // the drag case, so a grip pressed during a drag turns its end into a deletion.
    if (IsGripHeld())
    {
        manager->DeleteNearestMeasurement(Hand());
        manager->ClearNearestPoint(Hand());
        m_anchorCount = 0;
        m_totalLength = 0.0f;
        m_anchors.clear();
        m_segmentLengths.clear();
        // A drag that the grip ends must not leave the session's lists
        // ignored for good.
        if (m_isDragging)
            manager->SetFollowWorldState(true);
        m_isDragging = false;
        m_isReleaseConsumed = true;
        return true;
    }
    if (m_isDragging)
    {
        // Done while the session's lists are still ignored; following is resumed afterwards.
        manager->RewriteAllMeasurements();
        ClearConstruction();
        m_isDragging = false;
        m_grab = Grab();
        manager->SetFollowWorldState(true);
        m_isReleaseConsumed = true;
        ResetTablet(manager);
        return true;
    }
    // FinishMeasurement or an abandoned drag has already used up this press.
    if (m_isReleaseConsumed)
        return true;
    PlacePoint(manager, Project());
    return true;
}

// Adds the tip as the next point of the current mode. An angle takes three releases: first arm,
// vertex, second arm; the third stores it and resets the count. The cut plane test below applies
// to distance points alone.
void MeasuringToolLogic::PlacePoint(MeasuringToolManager* manager, VoxelProject* project)
{
    const glm::vec3 p = GetTipInProject();
    if (manager->GetIsAngleMode())
    {
        ++m_angleClickCount;
        if (m_angleClickCount == 1)
            m_angleFirstPoint = p;
        else if (m_angleClickCount == 2)
            m_angleVertex = p;
        else
        {
            manager->AddAngleMeasurement(m_angleFirstPoint, m_angleVertex, p);
            manager->AddAngleMeasurementLabel(m_angleVertex + kAngleLabelOffset);
            m_angleClickCount = 0;
        }
        Pulse();
        return;
    }
    if (ConfigManager::GetBoolVariable("measureWithinCutplanes"))
        for (const glm::vec4& plane : project->GetOctree()->GetCutPlaneList())
        {
            const glm::vec3 n(plane);
            // For a unit normal this is dot(p, n) + w, the signed distance to the plane. With n =
            // (0, 0, 1) and w = -0.5, a point at z = 0.4 gives -0.1 and is refused; the hand still
            // feels a pulse.
            if (glm::dot(p + plane.w * n, n) < 0.0f)
            {
                Pulse();
                return;
            }
        }
    m_anchors.push_back(p);
    ++m_anchorCount;
    // The first point gets length 0, which keeps the lengths in step with the points. Points (0,
    // 0, 0), (3, 4, 0) and (3, 4, 2) give 0, 5 and 2, with a total of 7.
    if (m_anchorCount == 1)
        m_segmentLengths.push_back(0.0f);
    else
    {
        const float length = glm::distance(m_anchors[m_anchors.size() - 1], m_anchors[m_anchors.size() - 2]);
        m_segmentLengths.push_back(length);
        m_totalLength += length;
    }
    if (MeasuringToolScene* scene = Scene())
        scene->SetTotalLength(m_totalLength);
    // In this mode the second point completes the line, so the next release starts a new one.
    if (ConfigManager::GetBoolVariable("measureLineSegments") && m_anchorCount == 2 && m_finishMeasurement)
        m_finishMeasurement();
    Pulse();
}

// Stores a line of two or more points; a single point is dropped. The construction is cleared
// either way, so a second call in a row stores nothing.
void MeasuringToolLogic::CommitPolyline(MeasuringToolManager* manager)
{
    if (m_anchorCount > 1 && m_anchors.size() > 1)
    {
        manager->AddDistanceMeasurement(m_anchors, m_segmentLengths);
        // The label goes to the middle of the last segment: between (3, 4, 0) and (3, 4, 2) that
        // is (3, 4, 1).
        const glm::vec3 middle = (m_anchors[m_anchors.size() - 1] + m_anchors[m_anchors.size() - 2]) * 0.5f;
        manager->AddDistanceMeasurementLabel(middle);
    }
    m_anchorCount = 0;
    m_totalLength = 0.0f;
    m_anchors.clear();
    m_segmentLengths.clear();
}

void MeasuringToolLogic::FinishMeasurement()
{
    MeasuringToolManager* manager = Manager();
    if (!manager)
        return;
    CommitPolyline(manager);
    Pulse();
    // If the trigger is down while the menu entry is chosen, its release must not place a point.
    // Otherwise this has no effect, as the next press clears it.
    m_isReleaseConsumed = true;
}

// Points placed so far are not cleared here, so a line begun in distance mode can still be stored
// by FinishMeasurement.
void MeasuringToolLogic::ToggleAngleMode()
{
    MeasuringToolManager* manager = Manager();
    if (!manager)
        return;
    const bool angle = !manager->GetIsAngleMode();
    manager->SetIsAngleMode(angle);
    if (MeasuringToolMenuHandler* menu = m_tool->GetComponent<MeasuringToolMenuHandler>())
        menu->RefreshAngleCheckbox();
    // The tablet's title follows also when the menu was never opened.
    if (MeasuringToolScene* scene = Scene())
        scene->SetIsAngleMode(angle ? 1 : 0);
    // The entry names the mode that the next selection leads to, not the one now active.
    if (angle)
        SetRadialEntry(RadialDirection::Left, m_rulerIcon, "Distance Mode", nullptr);
    else
        SetRadialEntry(RadialDirection::Left, m_angleIcon, "Angle Mode", nullptr);
}

void MeasuringToolLogic::ToggleShowMeasurements()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* project = core ? core->GetProject() : nullptr;
    MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
    if (!manager)
        return;
    const bool shown = !manager->GetShowMeasurements();
    manager->SetShowMeasurements(shown);
    // Either way the current construction ends: a started angle is dropped, while a line of at
    // least two points is stored first.
    if (manager->GetIsAngleMode())
        m_angleClickCount = 0;
    else
    {
        CommitPolyline(manager);
        ClearConstruction();
    }
    if (shown)
        SetRadialEntry(RadialDirection::Up, m_hideIcon, "Hide Measurements", nullptr);
    else
        SetRadialEntry(RadialDirection::Up, m_showIcon, "Show Measurements", nullptr);
}

void MeasuringToolLogic::Update(float seconds)
{
    // Costs little once the menu is filled, because the flag returns at once.
    FillRadialMenu();
    VoxelProject* project = Project();
    MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (!manager || !placement)
    {
        // Unfinished points are in the coordinates of a project that is no longer available.
        ClearConstruction();
        // The manager that held the grabbed point went with its project.
        m_isDragging = false;
        m_grab = Grab();
        return;
    }
    // Must come before the hover search and Drag, which would apply the grabbed indices to another
    // project's lists.
    if (m_isDragging && m_grab.manager != manager)
        AbandonDrag();
    Core* core = m_tool->GetCore();
    const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    const bool capturing = keyFrames && keyFrames->GetIsCapturing();
    const glm::vec3 tip = GetTipInProject();
    const glm::vec3 world = placement->ModelToWorld(tip);
    DrawCursor(world, capturing);
    // The hover stays fixed during a drag and while key frames are captured.
    if (!capturing && !m_isDragging)
        manager->FindNearestPoint(world, project, Hand());
    // With the grip held the dragged point stays where it is.
    if (m_isDragging && !IsGripHeld())
        Drag(manager, tip, seconds);
    // Tested anew because Drag may have abandoned the drag; its construction is then empty and
    // nothing is previewed.
    if (!m_isDragging)
        DrawPreview(manager, project, tip, world);
}

// Moves the grabbed point to the tip on each call but sends the lists to the session at most once
// per kSyncInterval. Without a client the move stays local.
void MeasuringToolLogic::Drag(MeasuringToolManager* manager, const glm::vec3& tip, float seconds)
{
    MeasuringToolScene* scene = Scene();
    MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
    m_syncTimer += seconds;
    const bool send = m_syncTimer >= kSyncInterval;
    if (m_grab.kind == kAnchor)
    {
        // The indices go along with the point's last position. A null result means that the
        // manager could not move it, and the drag is given up.
        const MeasuringToolManager::Anchor* anchor =
            manager->MoveDistanceAnchor(m_grab.item, static_cast<size_t>(m_grab.point), m_grab.position, tip);
        if (!anchor)
        {
            AbandonDrag();
            return;
        }
        if (scene)
        {
            scene->SetTotalLength(anchor->totalLength);
            scene->SetLocalLength(anchor->segmentLength);
        }
        if (send && client)
            client->UpdateLengthMeasurements(manager->GetLengthMeasurements());
    }
    else
    {
        const MeasuringToolManager::AngleAnchor* angle =
            manager->MoveAnglePoint(m_grab.item, m_grab.point, m_grab.position, tip);
        if (!angle)
        {
            AbandonDrag();
            return;
        }
        if (scene)
            scene->SetAngle(angle->angle);
        if (send && client)
            client->UpdateAngleMeasurements(manager->GetAngleMeasurements());
    }
    // The next call passes this as the place where the point lies, so it has to follow the move
    // just made.
    m_grab.position = tip;
    if (send)
        m_syncTimer = 0.0f;
}

void MeasuringToolLogic::DrawCursor(const glm::vec3& world, bool capturing)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    UserGeometrySync* sync = core->GetUserGeometrySync();
    if (!geometry || !sync)
        return;
    // Checked first, so the red delete cross also shows during a drag or a capture, when the green
    // dot is hidden.
    if (IsGripHeld())
    {
        geometry->AddCross(*sync, world, ToolDrawing::kCrossHalfLength, kLineWidth, ToolDrawing::kRed);
        return;
    }
    if (capturing || m_isDragging)
        return;
    geometry->AddVertex(world, kCursorSize, kMeasureGreen);
    // The points go to the sync before EndPoints closes the batch.
    sync->AddPoints();
    geometry->EndPoints();
}

// Draws the unfinished measurement up to the tip and shows its running values on the tablet.
// Nothing is stored: the point at the tip counts once PlacePoint adds it.
void MeasuringToolLogic::DrawPreview(MeasuringToolManager* manager, VoxelProject* project, const glm::vec3& tip,
                                     const glm::vec3& world)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    UserGeometrySync* sync = core->GetUserGeometrySync();
    ITransformation* placement = project->GetTransformation();
    MeasuringToolScene* scene = Scene();
    if (!geometry || !sync)
        return;
    const auto dashed = [&](const glm::vec3& a, const glm::vec3& b)
    { MeasuringToolManager::DrawDashedLine(*geometry, *sync, a, b, kDashLength, kLineWidth, kMeasureGreen); };
    if (manager->GetIsAngleMode())
    {
        // After one release a single line runs from the first point to the tip; after two, both
        // arms start at the vertex and the label shows the angle.
        if (m_angleClickCount <= 0)
            return;
        const glm::vec3 first = placement->ModelToWorld(m_angleFirstPoint);
        if (m_angleClickCount == 1)
        {
            dashed(first, world);
            return;
        }
        const glm::vec3 vertex = placement->ModelToWorld(m_angleVertex);
        dashed(vertex, world);
        dashed(vertex, first);
        // Computed from project coordinates, like the stored points, while the lines above use
        // world positions.
        const float angle = MeasuringToolManager::ComputeAngle(m_angleFirstPoint, m_angleVertex, tip);
        if (scene)
            scene->SetAngle(angle);
        LabelTextureFactory* labels = core->GetLabelTextureFactory();
        if (!labels)
            return;
        const int style = TextEngine::GetInstance()->GetFontStyleIndex("ScaleBar");
        const std::shared_ptr<QX::Texture> texture =
            labels->GetLabelTexture(MeasuringToolManager::AngleText(angle), glm::vec4(255.0f),
                                    glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, kPreviewLabelSize, true);
        geometry->AddVertex(vertex + kPreviewLabelOffset, kPreviewLabelVertex, ToolDrawing::kWhite);
        geometry->SetQuadTexture(texture, kPreviewLabelSize, kPreviewLabelCentre);
        geometry->EndBillboards();
        return;
    }
    if (m_anchorCount <= 0 || m_anchors.empty())
        return;
    const glm::vec3 last = placement->ModelToWorld(m_anchors.back());
    const auto point = [&](const glm::vec3& at)
    {
        geometry->AddVertex(at, kCursorSize, kMeasureGreen);
        sync->AddPoints();
        geometry->EndPoints();
    };
    dashed(last, world);
    point(last);
    // Walks back from the newest point without letting the unsigned index go below zero. With 3
    // points the body runs for i = 1 and i = 0; with one point it does not run.
    for (size_t i = m_anchors.size() - 1; i-- > 0;)
    {
        const glm::vec3 at = placement->ModelToWorld(m_anchors[i]);
        dashed(placement->ModelToWorld(m_anchors[i + 1]), at);
        point(at);
    }
    // The open segment is added just for display: with 5 already placed and the tip 2 away, the
    // tablet shows 2 and 7 while m_totalLength stays 5.
    const float local = glm::distance(m_anchors.back(), tip);
    if (scene)
    {
        scene->SetLocalLength(local);
        scene->SetTotalLength(local + m_totalLength);
    }
}
