/*
 * Runs a review stroke across three places: a trigger press only opens it, Update places the
 * markers while m_triggerHeld is set, and the release closes it and may erase. The laser hit and
 * the markers are kept in mesh-set space and are carried through the set's world matrix for
 * drawing and for the erase distance. Update refreshes m_laserHit before the marker and cursor
 * code reads it, and the release handler uses the value left by the last Update. The marker colour
 * comes from the scene component of the same tool, while the radial menu calls back into the
 * grading and undo methods.
 */
#include "toolchain/components/meshreview/meshreviewtoollogic.h"

#include <algorithm>

#include <glm/mat3x3.hpp>

#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/meshreview/meshreviewtoolscene.h"
#include "toolchain/components/meshselector/meshselectortoollogic.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
using QX::VR::BUTTON_TRIGGER;

// The action index under which a held trigger paints; it is also the scene's initial
// m_actionIndex.
constexpr int kCount = 0;
// Limits only the drawn beam, not the ray cast: a mesh hit at distance 140 is drawn as a line of
// 100, but the stored hit point still lies 140 along the ray.
constexpr float kLaserLength = 100.0f;
constexpr float kLaserWidth = 0.002f;
// Receivers of the review notice: event mask bits 2 and 4.
constexpr uint64_t kReviewNoticeMask = (1u << 2) | (1u << 4);
const char kMessage[] = "Please enable Mesh Review to use this tool";

// Takes the point with w = 1, so the matrix's translation counts, and drops the resulting w
// without dividing by it; it therefore suits affine matrices, not projections.
glm::vec3 Apply(const glm::mat4& matrix, const glm::vec3& point)
{
    return glm::vec3(matrix * glm::vec4(point, 1.0f));
}
} // namespace

MeshReviewToolLogic::MeshReviewToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MeshReviewToolLogic::~MeshReviewToolLogic() = default;

VoxelProject* MeshReviewToolLogic::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

MeshReviewToolScene* MeshReviewToolLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<MeshReviewToolScene>() : nullptr;
}

// True only when the project, its mesh set in review mode, a mesh under review and the point
// manager all exist. The trigger handlers rely on this and use those objects without further null
// checks.
bool MeshReviewToolLogic::InReview() const
{
    VoxelProject* project = Project();
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    return set && set->GetReviewMode() && set->GetCurrentReviewMesh() && project->GetMeshReviewPointManager();
}

int MeshReviewToolLogic::ReviewColor() const
{
    MeshReviewToolScene* scene = Scene();
    return scene ? scene->GetReviewColor() : 0;
}

void MeshReviewToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_laserMode = false;
    // Without a current GL context the icon pointers stay null, and the radial actions are still
    // bound, just without pictures. The icons have to be fetched before BindRadialMenu, which
    // passes them on.
    if (QX::HasCurrentGLContext())
    {
        m_goodIcon = ToolIcons::Get("checkMark.pvr");
        m_badIcon = ToolIcons::Get("x.pvr");
        m_skipIcon = ToolIcons::Get("skip.pvr");
        m_undoIcon = ToolIcons::Get("Transformation_ResetMesh.pvr");
    }
    BindRadialMenu();
}

void MeshReviewToolLogic::BindRadialMenu()
{
    // The tool's radial menu may be made after this component: bound at the
    // first update then.
    if (m_radialBound)
        return;
    // A false result keeps m_radialBound false, so Update tries again each frame until the fill
    // succeeds, and afterwards the menu is not filled twice. The callbacks hold a plain this
    // pointer, so they must not be called once this component is destroyed.
    m_radialBound = MeshSelectorToolLogic::FillRadialMenu(
        m_tool, {{RadialDirection::Right, m_goodIcon, "Good", [this] { GradeGood(); }},
                 {RadialDirection::Left, m_badIcon, "Bad", [this] { GradeBad(); }},
                 {RadialDirection::Up, m_skipIcon, "Skip", [this] { Skip(); }},
                 {RadialDirection::Down, m_undoIcon, "Undo", [this] { UndoStroke(); }}});
}

bool MeshReviewToolLogic::IsHidden()
{
    return true;
}

bool MeshReviewToolLogic::IsDisabled()
{
    return MeshSelectorToolLogic::NothingToSelect(Project());
}

bool MeshReviewToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                        int button)
{
    if (button != BUTTON_TRIGGER || !InReview())
        return false;
    // The press places no marker itself. It stores the tip as the first reference for the spacing
    // test in Update, in laser mode as well.
    m_lastMarkerPoint = GetControllerTipInProject(controller);
    m_triggerHeld = true;
    return true;
}

// Ends the stroke on a trigger release. Update also calls this directly when it finds the trigger
// no longer pressed, so it must not depend on the second controller being given.
bool MeshReviewToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                          int button)
{
    if (button != BUTTON_TRIGGER || !InReview())
        return false;
    VoxelProject* project = Project();
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    MeshReviewPointManager* points = project->GetMeshReviewPointManager();
    const std::shared_ptr<MeshLabelRecord> record = set->GetCurrentReviewMesh();
    const glm::mat4 toWorld = set->GetWorldMatrix();
    glm::vec3 tip = GetControllerTip(controller);
    glm::vec3 p = Apply(glm::inverse(toWorld), tip);
    m_triggerHeld = false;
    // In laser mode the last hit replaces the controller tip in both spaces: p for the search
    // among the markers, tip for the distance in the world.
    if (m_laserMode)
    {
        p = m_laserHit;
        tip = Apply(toWorld, m_laserHit);
    }
    points->EndStroke(record);
    if (ReviewColor() == MeshReviewToolScene::kEraser)
    {
        const MeshReviewPointManager::Marker nearest = points->FindNearestMarker(p, project);
        // The search runs in set space but the limit is in world metres, so the found marker is
        // transformed first. With a set-to-world scale of 0.01, a marker 1 unit away is 0.01 m off
        // and is erased, while one 3 units away is 0.03 m off and stays. A negative id means that
        // no marker was found.
        if (nearest.id >= 0 && glm::distance(Apply(toWorld, nearest.position), tip) < kEraseDistance)
        {
            points->EraseMarker(nearest, project);
            points->RemoveMarker(nearest, record);
        }
    }
    return true;
}

// Needs a tool with a controller, which Update checks before calling. The ray runs along the
// negated third column of the orientation, the controller's local -Z axis. Without a VR world
// transform the controller's own pose is taken as the world pose.
void MeshReviewToolLogic::Laser(glm::vec3& origin, glm::vec3& direction) const
{
    const VRHandControllerPtr& controller = m_tool->GetController();
    Core* core = m_tool->GetCore();
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const glm::mat4 orientation = controller->GetOrientation();
    origin = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    direction = -glm::vec3((world ? world->RotateToWorld(orientation) : orientation)[2]);
}

void MeshReviewToolLogic::DrawMessage()
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    TextEngine* engine = TextEngine::GetInstance();
    if (!renderer || !labels || !engine || !m_tool->GetController())
        return;
    // The label and the quad below share the size 250 by 20, and the last pair, 125 by 10, is half
    // of it, so these numbers have to change together.
    const std::shared_ptr<QX::Texture> texture =
        labels->GetLabelTexture(kMessage, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
                                engine->GetFontStyleIndex("ScaleBar"), glm::ivec2(250, 20), true);
    renderer->AddVertex(GetControllerTip(m_tool->GetController()), 0.0012f, glm::ivec4(255));
    renderer->SetQuadTexture(texture, glm::ivec2(250, 20), glm::ivec2(125, 10));
    renderer->EndBillboards();
}

void MeshReviewToolLogic::DrawCursor(const glm::mat4& setToWorld)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    MeshReviewPointManager* points = Project()->GetMeshReviewPointManager();
    if (!renderer)
        return;
    glm::vec3 point(0.0f);
    if (m_laserMode)
    {
        // An exact comparison is enough, because Update assigns a literal zero vector when there
        // is no hit; no cursor is drawn then.
        if (m_laserHit == glm::vec3(0.0f))
            return;
        point = Apply(setToWorld, m_laserHit);
    }
    else
        point = GetControllerTip(m_tool->GetController());
    if (point == glm::vec3(0.0f))
        return;
    const glm::ivec3 colour = MeshReviewPointManager::GetColorByID(ReviewColor());
    renderer->AddVertex(point, points->GetMarkerRadius(), glm::ivec4(colour, 255));
    if (UserGeometrySync* sync = core->GetUserGeometrySync())
        sync->AddPoints();
    renderer->EndPoints();
}

// Used instead of DrawCursor while key frames are captured or previewed. It puts a red cross at
// the tip and another on the nearest marker within erase range, whatever colour is selected, and
// draws nothing in laser mode.
void MeshReviewToolLogic::DrawCaptureCursor(const glm::mat4& setToWorld)
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    UserGeometrySync* sync = core->GetUserGeometrySync();
    VoxelProject* project = Project();
    if (!renderer || !sync || m_laserMode)
        return;
    const glm::vec3 tip = GetControllerTip(m_tool->GetController());
    renderer->AddCross(*sync, tip, ToolDrawing::kCrossHalfLength, ToolDrawing::kCrossWidth, ToolDrawing::kRed);
    const MeshReviewPointManager::Marker nearest =
        project->GetMeshReviewPointManager()->FindNearestMarker(Apply(glm::inverse(setToWorld), tip), project);
    if (nearest.id < 0)
        return;
    const glm::vec3 marker = Apply(setToWorld, nearest.position);
    if (glm::distance(marker, tip) < kEraseDistance)
        renderer->AddCross(*sync, marker, ToolDrawing::kCrossHalfLength, ToolDrawing::kCrossWidth, ToolDrawing::kRed);
}

void MeshReviewToolLogic::Update(float)
{
    // Comes before the early returns, so the radial menu gets bound even while no project or
    // controller is present.
    if (!m_radialBound)
        BindRadialMenu();
    VoxelProject* project = Project();
    // Project() finds the project through the tool's core, so past this check the core is known to
    // exist and is used unchecked here and in the drawing methods.
    if (!project || !m_tool || !m_tool->GetController())
        return;
    Core* core = m_tool->GetCore();
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    if (!set || !set->GetReviewMode())
    {
        DrawMessage();
        return;
    }
    MeshReviewPointManager* points = project->GetMeshReviewPointManager();
    const std::shared_ptr<MeshLabelRecord> record = set->GetCurrentReviewMesh();
    if (!record || !points)
        return;
    const VRHandControllerPtr& controller = m_tool->GetController();
    const int colour = ReviewColor();
    KeyFrameManager* frames = core->GetKeyFrameManager();
    const bool capturing = frames && (frames->GetIsCapturing() || frames->GetIsCapturingPreview());
    const glm::mat4 toWorld = set->GetWorldMatrix();
    const glm::mat4 toSet = glm::inverse(toWorld);
    glm::vec3 origin;
    glm::vec3 direction;
    Laser(origin, direction);

    if (m_laserMode)
    {
        VirtualDisplay* display = core->GetVirtualDisplay();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        const bool onDisplay =
            display && display->GetIntersection(controller, menus && menus->IsMenuOpen()).distance >= 0.0f;
        // While capturing, or while the controller points at the virtual display, the hit is
        // cleared. That suppresses the beam, the markers and the laser cursor for this frame.
        if (capturing || onDisplay)
            m_laserHit = glm::vec3(0.0f);
        else
        {
            const std::pair<float, std::shared_ptr<SurfaceMesh>> hit = set->RayCast(origin, direction);
            if (LinePointerComponent* laser = GetLinePointer())
                laser->DrawLine(controller, std::min(hit.first, kLaserLength), kLaserWidth,
                                MeshReviewPointManager::GetColorByID(colour), false);
            // Only a returned mesh counts as a hit, whatever distance comes with it. The distance
            // is applied as a multiple of direction in the world, and the point is then moved into
            // set space, so it stays on the mesh if the set is moved.
            m_laserHit = hit.second ? Apply(toSet, origin + hit.first * direction) : glm::vec3(0.0f);
        }
    }

    MeshReviewToolScene* scene = Scene();
    if (m_triggerHeld && (!scene || scene->m_actionIndex == kCount))
    {
        const glm::vec3 q = m_laserMode ? m_laserHit : Apply(toSet, GetControllerTip(controller));
        // Converts the world spacing to the units of q: at scale 0.5 the threshold is 0.05, at
        // scale 2 it is 0.0125.
        const float spacing = kMarkerSpacing / project->GetTransformation()->GetScale();
        // Distance is measured from the last marker, not the last frame, so slow movement adds up:
        // at scale 1, steps of 0.01 in a line give a marker on the third frame, at 0.03. At most
        // one marker is added per frame, so a fast sweep leaves wider gaps.
        if (colour != MeshReviewToolScene::kEraser && (!m_laserMode || m_laserHit != glm::vec3(0.0f)) &&
            glm::distance(q, m_lastMarkerPoint) > spacing)
        {
            // The 3x3 part drops the translation, which must not affect a direction, and
            // normalizing removes the set's scale. Markers made with the tip carry a zero
            // direction instead.
            const glm::vec3 along = m_laserMode ? glm::normalize(glm::mat3(toSet) * direction) : glm::vec3(0.0f);
            points->AddMarker(q, along, colour, record);
            m_lastMarkerPoint = q;
            controller->Vibrate(1.0f, 0);
        }
    }

    if (capturing)
        DrawCaptureCursor(toWorld);
    else
        DrawCursor(toWorld);

    VRSelector* selector = core->GetVRSelector();
    // With the virtual display in use, the trigger is also polled here, and a release is handled
    // as if the button event had arrived. The handler clears m_triggerHeld, so this runs once per
    // press.
    if (selector && selector->ShouldUseVirtualDisplay() &&
        controller->GetButton(BUTTON_TRIGGER) < QX::VR::k_buttonPressed && m_triggerHeld)
    {
        DefaultToolDevices* devices = GetDevices();
        const VRHandControllerPtr other =
            devices ? (m_tool->IsPrimary() ? devices->m_secondaryController : devices->m_primaryController) : nullptr;
        OnButtonUnpress(controller, other, BUTTON_TRIGGER);
    }
}

void MeshReviewToolLogic::NotifyReviewUpdate()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    QX::EventManager* events = core ? core->GetEventManager() : nullptr;
    if (!events)
        return;
    QX::BasicEvents::GUIAction action;
    action.m_action = "meshReview_update";
    action.m_value = 0.0f;
    action.m_isOngoing = true;
    events->Dispatch(action, kReviewNoticeMask);
}

// Grades 1 and 2 are stored, while 0 moves on and leaves the grade as it was. The grade must be
// set before ReviewNextMesh, because it applies to the current mesh; the notice goes out after the
// step, so receivers already find the next one.
void MeshReviewToolLogic::Grade(int grade)
{
    VoxelProject* project = Project();
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    if (!set || !set->GetReviewMode() || !set->GetCurrentReviewMesh())
        return;
    if (grade > 0)
        set->SetCurrentReviewMeshGrade(grade);
    set->ReviewNextMesh();
    NotifyReviewUpdate();
    if (MeshReviewPointManager* points = project->GetMeshReviewPointManager())
        points->SetChanged(true);
}

void MeshReviewToolLogic::GradeGood()
{
    Grade(1);
}

void MeshReviewToolLogic::GradeBad()
{
    Grade(2);
}

void MeshReviewToolLogic::Skip()
{
    Grade(0);
}

void MeshReviewToolLogic::UndoStroke()
{
    VoxelProject* project = Project();
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    MeshReviewPointManager* points = project ? project->GetMeshReviewPointManager() : nullptr;
    if (!set || !set->GetReviewMode() || !points || !set->GetCurrentReviewMesh())
        return;
    points->Undo(set->GetCurrentReviewMesh(), project);
}
