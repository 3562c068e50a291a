/*
 * Turns the controller's pose into a cut through the current project while the trigger is held,
 * and draws the blades, the slice label and the dashed outlines of the cuts. The button handlers
 * only set flags; Update does the work each frame, from the dial and the blades through the cut
 * and its patch to the outlines. A cut starts as m_point and m_normal in world space, which
 * ProjectPlane carries into a project's own space. Settings live in ConfigManager under one key
 * per hand, and the radial menu and the tool's menu are kept in step with them. Sister components
 * may be absent: each is then reported once and skipped.
 */
#include "toolchain/components/cutplane/cutplane.h"

// First: it brings GL.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project/project.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/vrdevice.h"
#include "toolchain/components/cutplane/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplane/cutplanetoolscene.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolkeyframes.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"

const char* const kSlicePlaneNames[3] = {"YZ", "XZ", "XY"};

namespace
{
constexpr int kCutTrigger = 4;
// Update takes a button state below this as let go.
constexpr int kCutPressed = 2;
constexpr float kCutTipDistance = 0.07f;
// Degrees to radians: pi / 180.
constexpr float kCutDegrees = 0.017453292f;
constexpr float kCutPatchGap = 0.02f;
constexpr float kCutBladeSide = 0.15f;
constexpr float kCutBladeLength = 0.15f;
constexpr float kCutDashWorldLength = 0.05f;
constexpr float kCutOutlineWidth = 0.003f;
constexpr float kCutLabelVertexSize = 0.0015f;
constexpr int kCutLastDetent = CutPlaneToolScene::kDialDetents - 1;
// The slots Update goes through when all planes are shown, and the number of zero planes ResetCuts
// sends.
constexpr int kCutSlotCount = 10;
constexpr int kCutLockDirection = 0;
constexpr int kCutPatchDirection = 1;
constexpr int kCutResetDirection = 2;
constexpr int kCutSlabDirection = 3;
const glm::ivec4 kCutWhite(255, 255, 255, 255);

// Each value is a bit of its own, because ReportMissing gathers them in the one mask m_reported.
enum CutSister
{
    kCutRadialSister = 1,
    kCutSwipeSister = 2,
    kCutSceneSister = 4,
    kCutMenuSister = 8,
};

glm::mat4 CutRotationX(float radians)
{
    return glm::rotate(glm::mat4(1.0f), radians, glm::vec3(1.0f, 0.0f, 0.0f));
}

// The resulting w is dropped without a division, so the matrix has to be affine.
glm::vec3 CutPoint(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

// The controller's pose and position as the plane follows them: the raw
// ones with the Oculus device, the pointer's otherwise.
void CutControllerFrame(Core* core, const VRHandControllerPtr& controller, glm::mat4& pose, glm::vec3& position)
{
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    const bool raw = device && device->GetHardwareType() == VR_HARDWARE_OCULUS;
    pose = raw ? controller->GetOrientation() : controller->GetPointerOrientation();
    position = raw ? controller->GetPosition() : controller->GetPointerOrigin();
}

glm::vec3 CutToWorld(const QX::VRWorldTransform* world, const glm::vec3& p)
{
    return world ? world->LocalToWorld(p) : p;
}

glm::mat4 CutTurnToWorld(const QX::VRWorldTransform* world, const glm::mat4& m)
{
    return world ? world->RotateToWorld(m) : m;
}

// A box corner by index: bit 0 picks x, bit 1 y, bit 2 z.
glm::vec3 CutCorner(int index, const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    // Index 5 is binary 101: the largest x, the smallest y and the largest z.
    return glm::vec3((index & 1) ? boxMax.x : boxMin.x, (index & 2) ? boxMax.y : boxMin.y,
                     (index & 4) ? boxMax.z : boxMin.z);
}

// Removes exact copies that stand next to each other; equal points further apart, such as the
// first and the last, both stay.
void CutDropConsecutiveDuplicates(std::vector<glm::vec3>& points)
{
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

bool CutIsZero(const glm::vec4& plane)
{
    return plane == glm::vec4(0.0f);
}
} // namespace

// Gives the unit vector along the axis with the largest component, keeping its sign: (0.2, -0.9,
// 0.4) becomes (0, -1, 0). On a tie the lower axis wins, as the comparison is strict. A component
// of 0 counts as negative, so a zero vector becomes (-1, 0, 0).
glm::vec3 SnapToAxis(const glm::vec3& v)
{
    int axis = 0;
    float largest = std::fabs(v.x);
    for (int k = 1; k < 3; ++k)
        if (std::fabs(v[k]) > largest)
        {
            largest = std::fabs(v[k]);
            axis = k;
        }
    glm::vec3 snapped(0.0f);
    snapped[axis] = v[axis] <= 0.0f ? -1.0f : 1.0f;
    return snapped;
}

// The plane holds the points p with dot(n, p) + w = 0, and each of the box's twelve edges is
// solved for its crossing. For a box from 0 to 1 and the plane (1, 0, 0, -0.25), the four edges
// along x give t = 0.25, hence four points at x = 0.25, and the other eight are parallel and give
// none. The points come in edge order, not around the outline, and may repeat; OrderOutline sorts
// that out.
std::vector<glm::vec3> IntersectPlaneWithBox(const glm::vec4& plane, const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    const glm::vec3 n(plane);
    const glm::vec3 extent = boxMax - boxMin;
    std::vector<glm::vec3> points;
    for (int k = 0; k < 3; ++k)
    {
        // The two axes other than k, with a below b: for k = 1, a is 0 and b is 2.
        const int a = (k + 1) % 3 < (k + 2) % 3 ? (k + 1) % 3 : (k + 2) % 3;
        const int b = 3 - k - a;
        const float along = n[k] * extent[k];
        // The four edges along axis k, the lower of the other two axes
        // varying fastest.
        for (int e = 0; e < 4; ++e)
        {
            glm::vec3 start = boxMin;
            if (e & 1)
                start[a] = boxMax[a];
            if (e & 2)
                start[b] = boxMax[b];
            // The edge runs parallel to the plane, or the box is flat along this axis: the
            // division below would be by zero.
            if (along == 0.0f)
                continue;
            const float t = -(glm::dot(n, start) + plane.w) / along;
            // A crossing exactly at an edge's start is not taken. A plane lying on the box's
            // lowest x face thus yields an empty list, while one on the highest x face has t = 1
            // on four edges and yields its four corners. Callers have to expect an empty list.
            if (t != 0.0f && t >= 0.0f && t <= 1.0f)
            {
                glm::vec3 point = start;
                point[k] += t * extent[k];
                points.push_back(point);
            }
        }
    }
    return points;
}

std::vector<glm::vec3> GetNearestBoxCorners(const glm::vec4& plane, const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    const glm::vec3 n(plane);
    const float length = glm::length(n);
    std::vector<glm::vec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(CutCorner(i, boxMin, boxMax));
    const auto distance = [&](const glm::vec3& c) { return std::fabs(glm::dot(n, c) + plane.w) / length; };
    std::stable_sort(corners.begin(), corners.end(),
                     [&](const glm::vec3& p, const glm::vec3& q) { return distance(p) < distance(q); });
    corners.resize(4);
    return corners;
}

// Sorts the points around the outline by the turn they make about the first one. This relies on
// the points being corners of a convex outline: seen from one corner, the others then span less
// than half a turn, and the sign of the cross product gives a consistent order.
std::vector<glm::vec3> OrderOutline(std::vector<glm::vec3> points, const glm::vec3& normal)
{
    CutDropConsecutiveDuplicates(points);
    if (points.size() < 3)
        return points;
    // The first point stays first: every point turns by nothing about it,
    // so it would be "equal" to all of them and no order at all. Its copies
    // go.
    const glm::vec3 o = points.front();
    std::vector<glm::vec3> rest;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i] != o)
            rest.push_back(points[i]);
    std::stable_sort(rest.begin(), rest.end(), [&](const glm::vec3& a, const glm::vec3& b) {
        // Clockwise when looked at from the tip of the normal. With the normal (0, 0, 1) and o at
        // the origin, (0, 1, 0) against (1, 0, 0) gives -1, so the point on y comes first.
        return glm::dot(normal, glm::cross(a - o, b - o)) < 0.0f;
    });
    std::vector<glm::vec3> ordered{o};
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    // A box corner reached by several edges is in the list several times, not necessarily side by
    // side. Sorting has brought those copies together, so they can go now.
    CutDropConsecutiveDuplicates(ordered);
    return ordered;
}

CutPlane::CutPlane(Tool* tool) : ToolComponent(tool)
{
}

CutPlane::~CutPlane() = default;

// Only the flags change here; the cut itself is made by Update for as long as m_triggerHeld is
// set.
bool CutPlane::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button != kCutTrigger)
        return false;
    m_triggerHeld = true;
    m_released = false;
    return true;
}

bool CutPlane::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button != kCutTrigger)
        return false;
    // Stays set until the next press, LockCut or ResetCuts clears it.
    m_released = true;
    m_triggerHeld = false;
    return true;
}

void CutPlane::ReadParameters(const pugi::xml_node&)
{
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    const auto load = [textures](const char* file, bool sRGB) {
        // Without a texture manager the icons and the blades stay null pointers.
        return textures ? textures->GetTexture(file, sRGB) : std::shared_ptr<QX::Texture>();
    };
    m_lockCutIcon = load("Cutplane_LockCut.pvr", true);
    m_resetCutIcon = load("Cutplane_ResetCut.pvr", true);
    m_slabOnIcon = load("Cutplane_SlabON.pvr", true);
    m_slabOffIcon = load("Cutplane_SlabOFF.pvr", true);
    m_patchOnIcon = load("Cutplane_PatchON.pvr", true);
    m_patchOffIcon = load("Cutplane_PatchOFF.pvr", true);
    m_bladesTexture = load("CutplaneBlades.pvr", false);
    // The wrap mode is set on the bound texture, which takes a current context.
    if (m_bladesTexture && m_bladesTexture->name != 0xFFFFFFFFu && QX::HasCurrentGLContext())
    {
        // The blades end at the texture's edge: no repeat of the far side.
        m_bladesTexture->Bind(0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_bladesTexture->Unbind();
    }
    // Read once here: Update uses this copy for the outlines and does not ask the configuration
    // again.
    m_showAllPlanes = ConfigManager::GetBoolVariable("showAllPlanes");
    // Does nothing if the radial menu is not among the tool's components yet; Update tries again
    // each frame.
    SetUpRadialMenu();
}

// Warns once per kind of component. The getters below are called from Update as well, so without
// the mask the log would get the same line every frame.
void CutPlane::ReportMissing(int which, const char* what)
{
    if (m_reported & static_cast<unsigned>(which))
        return;
    m_reported |= static_cast<unsigned>(which);
    Print(PRINT_WARNING, "The cut plane tool \"%s\" has no %s: what needs it is left out.",
          m_tool ? m_tool->GetName().c_str() : "", what);
}

RadialMenuComponent* CutPlane::Radial()
{
    RadialMenuComponent* found = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!found)
        ReportMissing(kCutRadialSister, "radial menu");
    return found;
}

SwipeControlComponent* CutPlane::Swipe()
{
    SwipeControlComponent* found = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr;
    if (!found)
        ReportMissing(kCutSwipeSister, "swipe control");
    return found;
}

CutPlaneToolScene* CutPlane::Scene()
{
    CutPlaneToolScene* found = m_tool ? m_tool->GetComponent<CutPlaneToolScene>() : nullptr;
    if (!found)
        ReportMissing(kCutSceneSister, "CutPlaneToolScene");
    return found;
}

CutPlaneToolMenuHandler* CutPlane::Menu()
{
    CutPlaneToolMenuHandler* found = m_tool ? m_tool->GetComponent<CutPlaneToolMenuHandler>() : nullptr;
    if (!found)
        ReportMissing(kCutMenuSister, "CutPlaneToolMenuHandler");
    return found;
}

// "slabWidth" becomes "slabWidthR" for the primary hand and "slabWidthL" for the other, so each
// hand keeps its own settings.
std::string CutPlane::HandKey(const char* base, bool primary)
{
    return std::string(base) + (primary ? "R" : "L");
}

std::string CutPlane::HandKey(const char* base) const
{
    // Without a tool the key is the one of the secondary hand.
    return HandKey(base, m_tool && m_tool->IsPrimary());
}

void CutPlane::SetUpRadialMenu()
{
    // Asks the tool directly and not through Radial(), so that a menu which is merely not there
    // yet is not reported as missing. m_radialReady keeps later calls from setting everything up
    // twice.
    if (m_radialReady || !m_tool || !m_tool->GetComponent<RadialMenuComponent>())
        return;
    RadialMenuComponent* menu = m_tool->GetComponent<RadialMenuComponent>();
    m_radialReady = true;
    const bool patch = ConfigManager::GetBoolVariable(HandKey("showPatch").c_str());
    menu->SetIcon(kCutLockDirection, m_lockCutIcon);
    menu->SetLabel(kCutLockDirection, "Next Cutplane");
    // The actions capture this, so the component has to live for as long as the menu can call
    // them.
    menu->SetAction(kCutLockDirection, RadialEventKind::Select, [this] { LockCut(); });
    // Icon and label name what choosing the entry will do, not the present state: while the patch
    // is shown, the entry offers to hide it. SetSlabMode and ToggleDataPatch follow the same rule.
    menu->SetIcon(kCutPatchDirection, patch ? m_patchOffIcon : m_patchOnIcon);
    menu->SetLabel(kCutPatchDirection, patch ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    menu->SetAction(kCutPatchDirection, RadialEventKind::Select, [this] { ToggleDataPatch(); });
    menu->SetIcon(kCutResetDirection, m_resetCutIcon);
    menu->SetLabel(kCutResetDirection, "Reset Cuts");
    menu->SetAction(kCutResetDirection, RadialEventKind::Select, [this] { ResetCuts(); });
    menu->SetAction(kCutSlabDirection, RadialEventKind::Select, [this] { ToggleSlabClipping(); });
    // Supplies the slab entry's icon and label, which depend on the saved setting and are not set
    // above.
    SetSlabMode(ConfigManager::GetBoolVariable(HandKey("useSlabClipping").c_str()));
}

// Changes the look of the radial entry alone; the setting itself is stored by ToggleSlabClipping.
void CutPlane::SetSlabMode(bool on)
{
    if (RadialMenuComponent* menu = Radial())
    {
        menu->SetIcon(kCutSlabDirection, on ? m_slabOffIcon : m_slabOnIcon);
        menu->SetLabel(kCutSlabDirection, on ? "Use Plane Cuts" : "Use Slab Clipping");
    }
}

// Leaves the present cut in its slot and moves on to the next one, so that the next trigger pull
// makes another cut.
void CutPlane::LockCut()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    if (!current)
        return;
    current->NextCutplaneObject();
    if (const VRHandControllerPtr controller = m_tool->GetController())
        controller->Vibrate(2.0f, 0);
    m_released = false;
    // The attached project steps along with the current one, as ApplyPlaneCut writes to both
    // projects.
    if (core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
            attached->NextCutplaneObject();
    // The menus' lists mark the current slot: it moved.
    if (CutPlaneToolMenuHandler* menu = Menu())
        menu->MarkCutsDirty(true);
}

void CutPlane::ResetCuts()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    if (VoxelProject* current = core->GetCurrentProject())
    {
        current->ResetCutPlaneObject();
        current->SetHasOnScreenCutPlaneConfig(false);
        m_released = false;
        if (core->HasBoundProject())
            if (VoxelProject* attached = core->GetAttachedProject())
            {
                attached->ResetCutPlaneObject();
                attached->SetHasOnScreenCutPlaneConfig(false);
            }
    }
    // From here on the steps do not depend on a current project: the other users, the key frame
    // and the menus are told of the reset even when there is none.
    if (MultiplayerClient* client = core->GetMultiplayerClient())
    {
        // An all-zero plane stands for a slot without a cut; DrawCutOutline skips it for the same
        // reason.
        std::vector<glm::vec4> empty(kCutSlotCount, glm::vec4(0.0f));
        client->UpdateCutplanes(empty);
    }
    RefreshKeyFrame();
    if (CutPlaneToolMenuHandler* menu = Menu())
        menu->MarkCutsDirty(true);
    if (const VRHandControllerPtr controller = m_tool->GetController())
        controller->Vibrate(2.0f, 0);
}

void CutPlane::ToggleSlabClipping()
{
    const std::string key = HandKey("useSlabClipping");
    const bool on = !ConfigManager::GetBoolVariable(key.c_str());
    // Update reads the mode from the configuration every frame, so a held cut changes over on the
    // next frame. The checkbox and the radial entry are only brought into line with the stored
    // value.
    ConfigManager::SetBoolVariable(key.c_str(), on);
    if (CutPlaneToolMenuHandler* menu = Menu())
        menu->SetSlabCheckbox(on);
    SetSlabMode(on);
}

void CutPlane::ToggleDataPatch()
{
    const std::string key = HandKey("showPatch");
    const bool on = !ConfigManager::GetBoolVariable(key.c_str());
    ConfigManager::SetBoolVariable(key.c_str(), on);
    if (CutPlaneToolMenuHandler* menu = Menu())
        menu->SetPatchCheckbox(on);
    if (RadialMenuComponent* radial = Radial())
    {
        radial->SetIcon(kCutPatchDirection, on ? m_patchOffIcon : m_patchOnIcon);
        radial->SetLabel(kCutPatchDirection, on ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    }
}

// A hundredth of the span between the smallest voxel edge and a fifth of the project's diagonal.
// With a diagonal of 1000 and a smallest edge of 1 the step is (200 - 1) * 0.01 = 1.99. Without a
// project it is 0, which Update sees as no change of width.
float CutPlane::GetSlabWidthStep() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    if (!current)
        return 0.0f;
    ProjectIO::Project file = current->GetProjectFile();
    const glm::vec3 voxel = file.GetVoxelSize();
    const float smallest = std::min(voxel.x, std::min(voxel.y, voxel.z));
    return (0.2f * glm::length(file.GetProjectDimensions()) - smallest) * 0.01f;
}

// Carries the tool's world plane into the space of the given transformation, which must not be
// null. The normal is made unit length again, since the matrix may scale.
void CutPlane::ProjectPlane(const ITransformation* transformation, bool snap, glm::vec3& point,
                            glm::vec3& normal) const
{
    point = CutPoint(transformation->GetInverseCorrectedTransform(), m_point);
    normal = glm::normalize(glm::mat3(transformation->GetInverseMatrix()) * m_normal * transformation->GetCorrection());
    // Snapping comes last, so that the axes are the project's own and not the world's.
    if (snap)
        normal = SnapToAxis(normal);
}

// Expects a tool, a core and a current project without testing for them; Update has checked these
// before it calls. The same holds for ApplySlab.
void CutPlane::ApplyPlaneCut()
{
    Core* core = m_tool->GetCore();
    VoxelProject* current = core->GetCurrentProject();
    glm::vec3 p, n;
    ProjectPlane(current->GetTransformation(), m_snapToAxis, p, n);
    // With w = -dot(n, p) the plane passes through p: for n = (0, 0, 1) and p = (0, 0, 5) it is
    // (0, 0, 1, -5).
    current->SetCutPlaneObject(glm::vec4(n, -glm::dot(n, p)), true);
    if (core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
        {
            glm::vec3 q, m;
            // The attached project has a transformation of its own, so the world plane is
            // projected afresh; its normal is left unsnapped.
            ProjectPlane(attached->GetTransformation(), false, q, m);
            attached->SetCutPlaneObject(glm::vec4(m, -glm::dot(m, q)), true);
        }
    if (MultiplayerClient* client = core->GetMultiplayerClient())
    {
        // The whole list is sent, not just the changed plane, and it is read after
        // SetCutPlaneObject so that it holds the new cut.
        std::vector<glm::vec4> planes = current->GetOctree()->GetCutPlaneList();
        client->UpdateCutplanes(planes);
    }
    RefreshKeyFrame();
    if (CutPlaneToolMenuHandler* menu = Menu())
        menu->MarkCutsDirty(true);
}

void CutPlane::ApplySlab(bool primaryController)
{
    Core* core = m_tool->GetCore();
    VoxelProject* current = core->GetCurrentProject();
    const ITransformation* transformation = current->GetTransformation();
    glm::vec3 p, n;
    ProjectPlane(transformation, m_snapToAxis, p, n);
    const float width = ConfigManager::GetFloatVariable(HandKey("slabWidth", primaryController).c_str());
    // The width is in the project's units. Multiplied by the scale it becomes a world distance, is
    // added to the world point, and the result is carried back into the project.
    const glm::vec3 q = m_point + m_normal * (transformation->GetScale() * width);
    const glm::vec3 far = CutPoint(transformation->GetInverseCorrectedTransform(), q);
    const glm::vec4 first(n, -glm::dot(n, p));
    // The second plane faces the first. For n = (1, 0, 0), p at x = 2 and far at x = 5, the planes
    // are (1, 0, 0, -2) and (-1, 0, 0, 5), and both are positive just for x between 2 and 5.
    const glm::vec4 second(-n, glm::dot(n, far));
    current->SetSlab(first, second, true);
    if (core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
            attached->SetSlab(first, second, false);
    RefreshKeyFrame();
}

glm::mat4 CutPlane::ComputePatchMatrix(const glm::mat4& pose) const
{
    Core* core = m_tool->GetCore();
    const ITransformation* transformation = core->GetCurrentProject()->GetTransformation();
    const glm::mat4 inverseModel = transformation->GetInverseCorrectedTransform();
    // Directions only: the translation of the matrices plays no part.
    glm::mat4 linear = inverseModel;
    linear[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // Without snapping the patch simply follows the controller's rotation.
    if (!m_snapToAxis)
        return linear * glm::mat4(glm::mat3(CutTurnToWorld(core->GetVRWorldTransform(), pose)));
    glm::vec3 p, n;
    ProjectPlane(transformation, true, p, n);
    // The patch's y axis has to lie along the snapped normal. For a normal on z, r is a quarter
    // turn about x that takes y to z; for one on x, a quarter turn about z that takes y to -x. A
    // normal on y needs no turn, so r stays the identity. The exact comparison with 1 works
    // because SnapToAxis yields exactly 1 or -1.
    glm::mat4 r(1.0f);
    if (std::fabs(n.z) == 1.0f)
        r = glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 0, 1));
    else if (std::fabs(n.x) == 1.0f)
        r = glm::mat4(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
    // The quarter turn happens in the project's own axes, then the project's
    // rotation carries it into the world: turned the other way round, the
    // patch of a turned project would leave the axis plane.
    return linear * glm::mat4(glm::mat3(transformation->GetWorldRotation())) * r;
}

// Callers change the cuts first and call this afterwards, at the end of the change. Without active
// key frames, without a time on the world state track or without the track itself, nothing is
// recorded.
void CutPlane::RefreshKeyFrame()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (!keyFrames || !keyFrames->GetAreKeyFramesActive())
        return;
    const std::pair<int32_t, int32_t> time = keyFrames->GetKeyFrameTime(ToolKeyFrames::kWorldStateTrack);
    if (time.first == -1 && time.second == -1)
        return;
    if (const std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(ToolKeyFrames::kWorldStateTrack))
        track->AddKeyFrame(time.first, time.second, false);
}

void CutPlane::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    if (!current)
        return;
    SetUpRadialMenu();
    const VRHandControllerPtr controller = m_tool->GetController();
    // 1: a release the virtual display kept from the tool.
    VRSelector* selector = core->GetVRSelector();
    // The flag still says held while the button's own state says let go. Without this the cut
    // would go on following the hand.
    if (selector && selector->ShouldUseVirtualDisplay() && controller && controller->GetButton(kCutTrigger) < kCutPressed &&
        m_triggerHeld)
    {
        m_released = true;
        m_triggerHeld = false;
    }
    // The controller decides which hand's settings apply; the tool is asked only when there is no
    // controller.
    const bool primaryController = controller ? controller->IsPrimary() : m_tool->IsPrimary();
    // 2: the dial narrows the slab turning up, widens it turning down.
    if (CutPlaneToolScene* scene = Scene())
    {
        const int now = scene->GetCurrentDetent();
        const int before = scene->GetPreviousDetent();
        const std::string key = HandKey("slabWidth", primaryController);
        const float width = ConfigManager::GetFloatVariable(key.c_str());
        // Any turn between two frames counts as one step, however far it went: from detent 3 to 5
        // narrows the slab once. From 24 to 0 is a step up and narrows it too.
        float changed = width;
        // The wrap first: from 0 to 24 is one step down, not 24 up.
        if (before == kCutLastDetent && now == 0)
            changed = width - GetSlabWidthStep();
        else if (before == 0 && now == kCutLastDetent)
            changed = width + GetSlabWidthStep();
        else if (now > before)
            changed = width - GetSlabWidthStep();
        else if (now < before)
            changed = width + GetSlabWidthStep();
        if (changed != width)
        {
            // The width goes to the menu before ApplySlab is called, because ApplySlab takes no
            // width and reads it from the configuration.
            if (CutPlaneToolMenuHandler* menu = Menu())
                menu->SetSlabWidth(changed);
            if (m_triggerHeld)
                ApplySlab(primaryController);
            // The finger turning the dial is not to be taken for a swipe as well.
            if (SwipeControlComponent* swipe = Swipe())
                swipe->CancelSwipe();
        }
    }
    if (!controller)
        return;
    glm::mat4 pose;
    glm::vec3 position;
    CutControllerFrame(core, controller, pose, position);
    const float angle = ConfigManager::GetFloatVariable("cutplaneAngleOffset");
    // 3.
    DrawBlades(angle, pose, position, controller->IsPrimary(), -1);
    // 4.
    if (m_triggerHeld)
    {
        const QX::VRWorldTransform* world = core->GetVRWorldTransform();
        const ITransformation* transformation = current->GetTransformation();
        OctreeDriver* octree = current->GetOctree();
        // Puts position at the blade's tip and tilts pose by the configured angle. DrawBlades
        // applies both offsets itself, so its call has to stay above these lines, while the values
        // are still untouched.
        position -= kCutTipDistance * glm::vec3(pose[2]);
        pose = pose * CutRotationX(angle * kCutDegrees);
        const bool orthogonal = octree->GetIsOrthogonalPatchesEnabled();
        // Orthogonal patches take precedence: with them enabled the hand's own patch is not drawn.
        const bool patch = !orthogonal && ConfigManager::GetBoolVariable(HandKey("showPatch", primaryController).c_str());
        float size = 0.0f;
        if (patch || orthogonal)
        {
            // The patch grows with the project: at the fit scale it has the configured size, at
            // twice the fit scale double that.
            size = transformation->GetScale() *
                   ConfigManager::GetFloatVariable(HandKey("slicePatchSize", primaryController).c_str()) /
                   transformation->GetFitScale();
            // The cut's point is moved to the patch's centre, equally far ahead and to the side. A
            // size of 0.3 gives 0.02 + 0.15 = 0.17 both ways, towards -x for the primary hand and
            // +x for the other.
            const float half = kCutPatchGap + 0.5f * size;
            const float side = primaryController ? -half : half;
            m_point = CutToWorld(world, position + glm::vec3(pose[3]) + glm::vec3(pose[2]) * -half +
                                         glm::vec3(pose[0]) * side);
        }
        else
            m_point = CutToWorld(world, position);
        // The blade lies in the x and z axes of the tilted pose, so its normal is the y axis, here
        // pointing down.
        m_normal = -glm::vec3(CutTurnToWorld(world, pose)[1]);
        if (ConfigManager::GetBoolVariable(HandKey("useSlabClipping", primaryController).c_str()))
            ApplySlab(primaryController);
        else
            ApplyPlaneCut();
        if (patch || orthogonal)
        {
            const glm::vec3 centre = transformation->WorldToModel(m_point);
            const glm::mat4 orientation = ComputePatchMatrix(pose);
            if (patch)
            {
                if (CutPlaneToolScene* scene = Scene())
                    scene->RenderDataPatch(centre, orientation, size);
            }
            else
                octree->SetOrthogonalPatches(centre, orientation, size);
        }
        if (m_snapToAxis)
            DrawSliceLabel();
    }
    // 5.
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    // Outlines are left out of a capture. The test stands after the cut, so cutting goes on while
    // capturing.
    if (keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview()))
        return;
    if (m_showAllPlanes)
        for (int i = 0; i < kCutSlotCount; ++i)
            DrawCutOutline(i);
    else
        DrawCutOutline(current->GetOctree()->GetCutplaneIndex());
}

std::string CutPlane::SliceText() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    if (!current)
        return std::string();
    glm::vec3 p, n;
    // Snaps whatever m_snapToAxis says, as a slice number makes sense only along one axis.
    ProjectPlane(current->GetTransformation(), true, p, n);
    int axis = 0;
    // Exactly one component of n is 1 or -1. If it is neither x nor y, the loop ends at 2, which
    // is z.
    while (axis < 2 && !(std::fabs(n[axis]) > 0.5f))
        ++axis;
    ProjectIO::Project file = current->GetProjectFile();
    const glm::ivec3 dims = file.GetProjectDimensionsInUnitVoxels();
    const glm::vec3 voxel = file.GetVoxelSize();
    // p is measured from the middle of the volume, hence the added half. On z with 100 voxels of
    // size 0.5, p = 10 gives 10 / 0.5 + 50 = 70, and the text is "XY Slice 70".
    const double exact = static_cast<double>(p[axis]) / voxel[axis] + dims[axis] / 2;
    // A plane outside the box (or a size that gives no number) reads as the
    // nearer end.
    long slice = std::isfinite(exact) ? std::lround(std::max(-1e9, std::min(1e9, exact))) : 0;
    slice = std::max(0L, std::min(static_cast<long>(dims[axis]), slice));
    return std::string(kSlicePlaneNames[axis]) + " Slice " + std::to_string(slice);
}

void CutPlane::DrawSliceLabel()
{
    Core* core = m_tool->GetCore();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    TextEngine* text = TextEngine::GetInstance();
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!renderer || !labels || !text || !controller)
        return;
    const std::string label = SliceText();
    const int style = text->GetFontStyleIndex("ScaleBar");
    // Measured as the label is drawn, not at the DPI the last drawing left.
    const glm::ivec2 dpi = text->GetDPI();
    // The text engine is shared, so its DPI is put back right after measuring.
    text->SetDPI(72, 72);
    const glm::ivec2 size = text->GetTextSize(label, kCutWhite, style);
    text->SetDPI(dpi.x, dpi.y);
    const std::shared_ptr<QX::Texture> texture =
        labels->GetLabelTexture(label, glm::vec4(255.0f), glm::vec4(0.0f), style, size, false);
    const glm::mat3 raw(CutTurnToWorld(core->GetVRWorldTransform(), controller->GetOrientation()));
    const glm::vec3 at =
        GetControllerTip(controller) + 0.0825f * glm::normalize(raw[2]) - 0.075f * glm::normalize(raw[0]);
    renderer->AddVertex(at, kCutLabelVertexSize, kCutWhite);
    // Half the size as the anchor centres the label on its point.
    renderer->SetQuadTexture(texture, size, size / 2);
    renderer->EndBillboards();
}

void CutPlane::DrawBlades(float angleDegrees, const glm::mat4& pose, const glm::vec3& position, bool primary,
                          int userSlot)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!renderer)
        return;
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    // Slot -1 is the user's own hand, as Update passes it. During a capture its blades are hidden
    // and those of other slots are still drawn; a capture preview hides them all.
    if (keyFrames && ((keyFrames->GetIsCapturing() && userSlot == -1) || keyFrames->GetIsCapturingPreview()))
        return;
    const float side = primary ? -kCutBladeSide : kCutBladeSide;
    const glm::vec3 x(pose[0]);
    const glm::vec3 z(pose[2]);
    const glm::vec3 t(pose[3]);
    // The outer near corner: at the tip, moved to the side. r1 leads straight ahead from it and r2
    // ahead and back across by the same width, both tilted by the angle, so three corners describe
    // the blade.
    const glm::vec3 a = position + t - kCutTipDistance * z + side * x;
    const glm::mat4 turn = CutRotationX(angleDegrees * kCutDegrees);
    const glm::vec3 r1(turn * glm::vec4(0.0f, 0.0f, -kCutBladeLength, 0.0f));
    const glm::vec3 r2(turn * glm::vec4(-side, 0.0f, -kCutBladeLength, 0.0f));
    const glm::vec3 b = a + CutPoint(pose, r1);
    const glm::vec3 c = a + CutPoint(pose, r2);
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    // The alpha planes multiply the texture by the first vertex's colour:
    // white shows the blades as the texture has them (black would hide them).
    for (const glm::vec3& corner : {b, c, a})
        renderer->AddVertex(CutToWorld(world, corner), 0.0f, kCutWhite);
    renderer->SetQuadTexture(m_bladesTexture, glm::ivec2(1, 1), glm::ivec2(0, 0));
    renderer->EndAlphaPlanes(false);
}

void CutPlane::DrawCutOutline(int index)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    if (!current || !main || index < 0 || index >= kCutSlotCount)
        return;
    const std::vector<glm::vec4> planes = current->GetOctree()->GetCutPlaneList();
    // The octree's list may hold fewer planes than there are slots.
    if (static_cast<size_t>(index) >= planes.size())
        return;
    const glm::vec4 plane = planes[static_cast<size_t>(index)];
    const ITransformation* transformation = current->GetTransformation();
    const ITransformation::Box box = transformation->GetBoundingBox();
    const CutPlaneManager* colours = main->GetCutPlaneManager();
    const glm::ivec4 colour(colours ? colours->GetColor(index) : glm::vec4(255.0f));
    std::vector<glm::vec3> points = IntersectPlaneWithBox(plane, box.first, box.second);
    // The plane misses the box. With snapping the nearest face is outlined instead, so the user
    // still sees where the cut stands. Without it, a plane with a negative or undefined w has its
    // normal snapped first, so that the four nearest corners form one face; any other plane draws
    // nothing.
    if (points.empty())
    {
        if (CutIsZero(plane))
            return;
        if (m_snapToAxis)
            points = GetNearestBoxCorners(plane, box.first, box.second);
        else if (plane.w < 0.0f || std::isnan(plane.w))
            points = GetNearestBoxCorners(glm::vec4(SnapToAxis(glm::vec3(plane)), plane.w), box.first, box.second);
        else
            return;
    }
    points = OrderOutline(points, glm::vec3(plane));
    // The dash length is given in world units and converted, so dashes look equally long at any
    // project scale.
    const float dash = transformation->GetLengthScale(kCutDashWorldLength);
    GeometryRenderer* front = current->GetGrFront();
    // A dash of no length would never get along the edge.
    if (!front || !(dash > 0.0f) || !std::isfinite(dash))
        return;
    UserGeometrySync* sync = core->GetUserGeometrySync();
    const size_t count = points.size();
    for (size_t j = 0; j < count; ++j)
    {
        const glm::vec3 from = points[j];
        // The modulo closes the outline from the last point back to the first. A single point is
        // joined to itself, has length 0 and draws nothing.
        const glm::vec3 to = points[(j + 1) % count];
        const float length = glm::distance(from, to);
        // Coinciding points would divide by zero below; written this way the test also rejects a
        // length that is not a number.
        if (!(length > 0.0f) || !std::isfinite(length))
            continue;
        const glm::vec3 along = (to - from) / length;
        float a = 0.0f;
        // Dash and gap are equally long, and the last dash is cut off at the corner. An edge of
        // 0.12 with dashes of 0.05 gets 0 to 0.05 and 0.10 to 0.12; a is then 0.17 and the loop
        // ends.
        do
        {
            const float end = std::min(a + dash, length);
            front->AddVertex(from + a * along, kCutOutlineWidth, colour);
            front->AddVertex(from + end * along, kCutOutlineWidth, colour);
            if (sync)
                sync->AddLineStrip();
            // Each dash is a strip of its own; left open, the next dash would be joined to it
            // across the gap.
            front->EndLineStrip();
            a = end + dash;
        } while (a < length);
    }
}
