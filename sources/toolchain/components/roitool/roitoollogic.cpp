/*
 * Turns one hand's controller input into region and mask edits on the current voxel project.
 * Button events either draw or drag the region box or start an action of the mask edit mode;
 * Update then repeats held actions, moves the box, picks a hint icon and draws it last. Box
 * handling applies while BoxEditable holds, mask modes otherwise. The two hands' instances look
 * each other up so that they do not drag the box together, and they share the static surfaces
 * flag. Project, ROI manager, renderer and octree are fetched anew in each call and may be null.
 */
#include "toolchain/components/roitool/roitoollogic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

// One flag for both hands: while it is set, probes do nothing and the touchpad no longer rebuilds
// the radial menu.
bool RoiToolLogic::s_surfacesRequested = false;

namespace
{
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

constexpr int kRoiMessageMs = 3000;
constexpr int kWarningMs = 4000;
constexpr float kSmallSphere = 0.004f;
constexpr float kTipSphere = 0.003f;
constexpr float kTargetSphere = 0.0075f;
// Data source of the multivariate-data plot the region feeds.
constexpr int kRegionDataSource = 2;
constexpr float kNoMirror = -999.9f;

// Indexed by m_hintIcon, so the order is fixed: 0 none, 1 new box, 2 corner, 3 edge, 4 paint, 5
// merge, 6 select, 7 delete, 8 erase. DrawHintIcon rejects indices outside 1 to 8; a longer table
// needs that bound raised too.
const char* const kHintIcons[] = {"",          "newROI.pvr", "resize.pvr",        "drag.pvr",  "paint.pvr",
                                  "merge.pvr", "color_picker.pvr", "trash.pvr", "erase.pvr"};

const char kSaveSurfacesText[] = "Indicate whether you'd like to save or discard the created surfaces.";

// Sends the show or hide request as a GUI action to all event listeners instead of calling a menu
// directly; without a core or event manager nothing is sent.
void DispatchShowMaskOctree(Core* core, bool show)
{
    QX::EventManager* events = core ? core->GetEventManager() : nullptr;
    if (!events)
        return;
    QX::BasicEvents::GUIAction action;
    action.m_action = "show_mask_octree";
    action.m_isChecked = show;
    action.m_value = kNoMirror;
    events->Dispatch(action, QX::k_allEventsMask);
}

// The controller's pose in world space. A null controller gives the identity; without a VR world
// transform the raw pose is used, rotated first and then translated.
glm::mat4 ControllerWorld(Core* core, const VRHandControllerPtr& controller)
{
    if (!controller)
        return glm::mat4(1.0f);
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    return world ? world->PlaceInWorld(controller->GetOrientation(), controller->GetPosition())
                 : glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
}

// The rotation part with unit columns.
glm::mat3 RotationOf(const glm::mat4& matrix)
{
    glm::mat3 r(matrix);
    for (int c = 0; c < 3; ++c)
    {
        // Dividing each column by its length strips the scale. A column of length zero stays zero,
        // since dividing it would fill the matrix with NaN.
        const float length = glm::length(r[c]);
        if (length > 0.0f)
            r[c] /= length;
    }
    return r;
}
} // namespace

RoiToolLogic::RoiToolLogic(Tool* tool) : ToolComponent(tool)
{
    s_surfacesRequested = false;
}

RoiToolLogic::~RoiToolLogic() = default;

// ---------------------------------------------------------------- access

Core* RoiToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

VoxelProject* RoiToolLogic::Project() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

ROIManager* RoiToolLogic::Roi() const
{
    VoxelProject* project = Project();
    return project ? project->GetROIManager() : nullptr;
}

std::shared_ptr<DenseVoxelRenderer> RoiToolLogic::Renderer() const
{
    // The project holds the renderer weakly as seen from here; locking it keeps the renderer alive
    // for as long as the caller holds the result, which is null once it is gone.
    VoxelProject* project = Project();
    return project ? project->GetDVR().lock() : nullptr;
}

OctreeDriver* RoiToolLogic::Octree() const
{
    VoxelProject* project = Project();
    return project ? project->GetOctree() : nullptr;
}

// The same component on the tool that is active in the other hand. The result is null without a
// toolchain, when both hands resolve to this tool, or when the other tool is of another kind. The
// raw pointer does not keep that tool alive, so use it at once and do not store it.
RoiToolLogic* RoiToolLogic::OtherLogic() const
{
    if (!m_tool)
        return nullptr;
    const std::shared_ptr<Toolchain> chain = m_tool->GetToolchain().lock();
    const std::shared_ptr<Tool> other = chain ? chain->GetActiveTool(!m_tool->IsPrimary()) : nullptr;
    return other && other.get() != m_tool ? other->GetComponent<RoiToolLogic>() : nullptr;
}

RoiToolScene* RoiToolLogic::OwnScene() const
{
    return m_tool ? m_tool->GetComponent<RoiToolScene>() : nullptr;
}

VRHandControllerPtr RoiToolLogic::OwnController() const
{
    return m_tool ? m_tool->GetController() : nullptr;
}

VRHandControllerPtr RoiToolLogic::OtherController() const
{
    DefaultToolDevices* devices = GetDevices();
    if (!devices || !m_tool)
        return nullptr;
    return m_tool->IsPrimary() ? devices->m_secondaryController : devices->m_primaryController;
}

// Two states leave the box open to dragging: a region that is not locked yet, and a locked one
// whose resizing was switched on by SetRoiLocked(false). In both, the trigger works on the box and
// not on masks.
bool RoiToolLogic::BoxEditable() const
{
    ROIManager* roi = Roi();
    return roi && (!roi->GetLocked() || roi->GetEnableResizingForMaskOctree());
}

void RoiToolLogic::Pulse(const VRHandControllerPtr& controller, float strength)
{
    if (controller)
        controller->Vibrate(strength, 0);
}

void RoiToolLogic::ShowText(const char* text, int milliseconds) const
{
    Core* core = GetCore();
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(text, milliseconds, 0);
}

// ---------------------------------------------------------------- pure helpers

glm::vec3 RoiToolLogic::BrushPosition(const ITransformation& transformation, const glm::vec3& worldPoint)
{
    // Brush coordinates count from the low corner of the volume's box, not from the model origin.
    // With a low corner of (-100, -100, -50), the model point (10, 5, 2) becomes (110, 105, 52).
    return transformation.WorldToModel(worldPoint) - transformation.GetBoundingBox().first;
}

// Walks down an octree towards the point, halving the box on each axis per level, so the sides
// shrink by 2^height. In a box from 0 to 8 with height 2, the point (3, 5, 8) first gives (0, 4,
// 4) to (4, 8, 8), then (2, 4, 6) to (4, 6, 8). Height 0 returns the box unchanged.
std::pair<glm::vec3, glm::vec3> RoiToolLogic::FitBlockAroundPoint(const glm::vec3& point,
                                                                  const std::pair<glm::vec3, glm::vec3>& box,
                                                                  int height)
{
    glm::vec3 low = box.first;
    glm::vec3 high = box.second;
    for (int level = 0; level < height; ++level)
    {
        const glm::vec3 centre = (low + high) * 0.5f;
        for (int axis = 0; axis < 3; ++axis)
        {
            // A point exactly on the centre goes to the low half.
            if (point[axis] <= centre[axis])
                high[axis] = centre[axis];
            else
                low[axis] = centre[axis];
        }
    }
    return {low, high};
}

// Linear search that returns an index, or -1 for an empty list; callers must test for -1 before
// indexing. Of equally near points the first wins, because only a strictly smaller distance
// replaces it.
int RoiToolLogic::FindNearestPoint(const std::vector<glm::vec3>& points, const glm::vec3& point)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const float d = glm::distance(points[i], point);
        if (best < 0 || d < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

glm::ivec4 RoiToolLogic::HoverColour(float distance)
{
    // Green means that the trigger would grab the target now.
    if (distance < kGrabDistance)
        return glm::ivec4(25, 235, 15, 255);
    // The factor is 1 / 0.17, so the colour runs from red to blue over 0.17 beyond the grab
    // distance. Halfway, at 0.085 beyond it, t is 0.5 and the colour (135, 15, 135, 235). Since t
    // is not clamped, pass only distances within the hover range, as UpdateBox does.
    const float t = (distance - kGrabDistance) * 5.882353f;
    return glm::ivec4(static_cast<int>(255.0f + (15.0f - 255.0f) * t), 15,
                      static_cast<int>(15.0f + (255.0f - 15.0f) * t), 235);
}

float RoiToolLogic::ProbeRadius(float scale)
{
    // A fixed world size divided by the scale gives volume units: scale 0.002 gives 2. The floor
    // of 0.5 applies when the volume is shown large, as with scale 0.01, where 0.4 becomes 0.5. A
    // scale of zero or less also gives 0.5 instead of dividing.
    const float radius = scale > 0.0f ? 0.004f / scale : 0.5f;
    return std::max(radius, 0.5f);
}

RoiToolLogic::StrokeOptions RoiToolLogic::CurrentStrokeOptions()
{
    StrokeOptions options;
    options.eraseCurrentMask = ConfigManager::GetBoolVariable("eraseCurrentMask");
    options.maskBlank = ConfigManager::GetBoolVariable("maskBlank");
    options.cutplaneMaskInteraction = ConfigManager::GetBoolVariable("cutplaneMaskInteraction");
    options.overwriteExistingMaskOnly = ConfigManager::GetBoolVariable("overwriteExistingMaskOnly");
    return options;
}

// Packs one brush dab into the record that Paint stores and sends to multiplayer. The flags start
// as the bare id and each option adds its own bit once, so adding equals a bitwise or. Id 5 with
// erase and flat gives 5 + 131072 + 8388608 = 8519685.
MaskStroke RoiToolLogic::BuildMaskStroke(const glm::vec3& position, float radius, uint16_t maskId, bool erase,
                                         const StrokeOptions& options, bool flat, int brushType,
                                         const glm::mat4& orientation)
{
    MaskStroke stroke;
    stroke.position = position;
    stroke.radius = radius;
    // The id is 16 bits: the flag bits are added above it.
    uint32_t flags = maskId;
    if (options.eraseCurrentMask)
        flags += 1u << 16;
    if (erase)
        flags += 1u << 17;
    if (options.maskBlank)
        flags += 1u << 20;
    if (options.cutplaneMaskInteraction)
        flags += 1u << 21;
    if (options.overwriteExistingMaskOnly)
        flags += 1u << 22;
    if (flat)
        flags += 1u << 23;
    stroke.flags = flags;
    stroke.inverseRotation = orientation;
    // The brush type travels in the corner element, which a rotation leaves at 1. The matrix is
    // therefore no plain transform any more: read this element out and use only the upper 3x3 part
    // as the rotation.
    stroke.inverseRotation[3][3] = static_cast<float>(brushType);
    return stroke;
}

glm::ivec4 RoiToolLogic::MaskPreviewColour(const ROIManager* roi, uint16_t id)
{
    // Zero, also used when there is no ROI manager, stands for no colour of its own and leads to
    // the palette below. Otherwise red is the lowest byte, then green, then blue: 0x0000FF80 gives
    // (128, 255, 0). The top byte is ignored and alpha is always 255.
    const uint32_t packed = roi ? roi->GetMaskColorByID(id) : 0u;
    if (packed != 0)
        return glm::ivec4(static_cast<int>(packed & 0xFFu), static_cast<int>((packed >> 8) & 0xFFu),
                          static_cast<int>((packed >> 16) & 0xFFu), 255);
    // In int arithmetic: id 0 gives row 0, ids 1 to 24 rows 1 to 24, 25 row 1.
    const int row = (static_cast<int>(id) - 1) % 24 + 1;
    // The palette repeats after 24 ids, so id 26 takes row 2, the same as id 2.
    const glm::vec3 colour = GetVec3Color(row);
    return glm::ivec4(static_cast<int>(colour.r), static_cast<int>(colour.g), static_cast<int>(colour.b), 255);
}

// Relies on RotationOf removing scale: the transpose of a matrix equals its inverse only for a
// pure rotation. With scale left in, the brush shape would be stretched as well as turned.
glm::mat4 RoiToolLogic::BrushInverseRotation(const glm::mat4& controllerWorld, const glm::mat4& model)
{
    // Volume offsets to world directions, then into the controller's axes.
    const glm::mat3 inverse = glm::transpose(RotationOf(controllerWorld)) * RotationOf(model);
    glm::mat4 result(inverse);
    result[3][3] = 1.0f;
    return result;
}

// Lists six radial sections with their labels for the three menu states. An empty label means that
// UpdateRadialMenu clears the section; the labelled ones are filled there by hand with icon and
// action. Keep both in step, or a section keeps an entry from the state before.
std::vector<std::pair<int, const char*>> RoiToolLogic::RadialLayout(bool roiDrawn, bool resizing)
{
    if (!roiDrawn)
        return {{5, ""}, {7, ""}, {4, ""}, {6, ""}, {2, ""}, {3, ""}};
    if (resizing)
        return {{5, ""}, {7, ""}, {4, ""}, {6, ""}, {3, "Lock ROI"}, {2, "Deactivate ROI"}};
    return {{3, "New Mask"},     {5, "Paint Mode"},  {2, "Merge Mode"},
            {6, "Delete Mode"}, {4, "Select Mode"}, {7, "Unlock ROI"}};
}

// ---------------------------------------------------------------- component

void RoiToolLogic::ReadParameters(const pugi::xml_node&)
{
    // The probes are stored as replaceable callbacks, and the trigger code tests them before
    // calling, so nothing is probed until this method has run. They capture this and must not be
    // called after the component is gone.
    m_selectProbe = [this] { ProbeSelect(); };
    m_mergeProbe = [this] { ProbeMerge(); };
    m_clearPreviewIds = [this] {
        if (std::shared_ptr<DenseVoxelRenderer> renderer = Renderer())
            renderer->ClearPreviewMaskIDs();
    };
    m_deleteProbe = [this] { ProbeDelete(); };
    // Textures need a GL context. Without one the icons stay null while the probes set above still
    // work.
    if (!QX::HasCurrentGLContext())
        return;
    m_paintIcon = ToolIcons::Get("paint.pvr");
    m_newIcon = ToolIcons::Get("new.pvr");
    m_lockIcon = ToolIcons::Get("lock.pvr");
    m_unlockIcon = ToolIcons::Get("unlock.pvr");
    m_trashIcon = ToolIcons::Get("trash.pvr");
    m_colorPickerIcon = ToolIcons::Get("color_picker.pvr");
    m_mergeIcon = ToolIcons::Get("merge.pvr");
    m_closeIcon = ToolIcons::Get("x.pvr");
}

bool RoiToolLogic::IsHidden()
{
    return true;
}

bool RoiToolLogic::IsDisabled()
{
    return false;
}

void RoiToolLogic::SetBrushSizeSteps(int steps)
{
    // The steps are not clamped, so the caller keeps them in range; 0 gives a brush of size zero.
    m_brushSize = static_cast<float>(steps) * kBrushStep;
}

void RoiToolLogic::RequestSurfaces()
{
    s_surfacesRequested = true;
}

bool RoiToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    switch (button)
    {
    case BUTTON_TRIGGER:
        // Both trigger handlers depend on this check: TriggerRelease uses the project without
        // testing it again. Returning false leaves the event unconsumed.
        if (!Project())
            return false;
        TriggerPress(controller);
        return true;
    case BUTTON_TOUCHPAD:
        // The menu is rebuilt on each touchpad press, so its entries match the region state at the
        // moment it opens. While surfaces are awaited the sections are left as they are.
        if (!s_surfacesRequested)
            UpdateRadialMenu();
        return true;
    case BUTTON_GRIP: {
        ROIManager* roi = Roi();
        // In paint mode the grip is a modifier: strokes made with the trigger erase as long as it
        // is held.
        if (roi && roi->GetMaskEditMode() == MODE_PAINT)
        {
            m_eraseHeld = true;
            Pulse(controller, 2.0f);
        }
        return true;
    }
    default:
        return false;
    }
}

void RoiToolLogic::TriggerPress(const VRHandControllerPtr& controller)
{
    ROIManager* roi = Roi();
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    OctreeDriver* octree = Octree();
    // Set before the early returns below, since Update uses it to repeat the action while the
    // trigger stays down.
    m_triggerHeld = true;
    if (!roi)
        return;
    const bool primary = m_tool && m_tool->IsPrimary();
    const glm::vec3 tip = GetControllerTipInProject(controller);
    if (BoxEditable())
    {
        // With masks shown or resizing on, the trigger grabs or draws the box. Otherwise the
        // region is unlocked and masks are off, and one press creates a default region further
        // down.
        const bool boxMode = roi->GetEnableResizingForMaskOctree() || (renderer && renderer->GetMasksEnabled());
        if (boxMode)
        {
            RoiToolLogic* other = OtherLogic();
            // The other hand is already changing the box; a second drag would fight over the same
            // corners.
            if (other && (other->m_draggingCorner || other->m_draggingEdge || other->m_drawingNewBox))
                return;
            m_dragPoint = tip;
            // Only what UpdateBox highlighted for this hand in its last run can be grabbed, that
            // is, a target closer than kGrabDistance. A corner takes precedence over an edge.
            const int corner = roi->GetHighlightedCornerIndex(primary);
            const int edge = roi->GetHighlightedEdgeIndex(primary);
            if (corner >= 0)
            {
                m_draggingCorner = true;
            }
            else if (edge >= 0)
            {
                m_draggingEdge = true;
            }
            else
            {
                // Nothing is within reach. A new box starts only if there is no drawn or locked
                // one, and it begins with both corners at the tip, so its size is zero until
                // UpdateBox stretches it.
                if (!roi->GetLocked() && !roi->GetIsRoiDrawn())
                {
                    m_drawingNewBox = true;
                    m_boxChanged = false;
                    roi->SetRoiBB(tip, tip, true);
                }
                return;
            }
            if (other)
                other->m_highlighting = false;
            // Drops the other hand's highlights, so its next trigger press finds nothing to grab
            // while this drag runs.
            roi->HighlightEdge(-1, !primary);
            roi->HighlightCorner(-1, !primary);
            Pulse(controller, 2.0f);
        }
        else if (!octree || !octree->GetIsMaskPreviewEnabled())
        {
            CreateDefaultRoi(tip);
            DispatchShowMaskOctree(GetCore(), true);
        }
        return;
    }
    switch (roi->GetMaskEditMode())
    {
    case MODE_PAINT:
        Pulse(controller, 1.0f);
        break;
    case MODE_SELECT:
        if (m_selectProbe)
            m_selectProbe();
        m_triggerHeld = false;
        break;
    case MODE_MERGE:
        // A merge needs a known mask under the brush. If none is known yet, the press only sends a
        // hover probe; once that yields an id, UpdateMasks sends the merge probes as long as the
        // trigger is still held.
        if (renderer && renderer->GetHoveredMaskID() != 0)
        {
            if (m_mergeProbe)
                m_mergeProbe();
        }
        else if (m_selectProbe)
        {
            m_selectProbe();
        }
        break;
    case MODE_DELETE:
        if (m_deleteProbe)
            m_deleteProbe();
        break;
    case MODE_DILATE:
        // Dilation is switched on here and off again in TriggerRelease, so the two calls must stay
        // paired.
        if (VoxelProject* project = Project())
            project->DilateMasks(true);
        break;
    default:
        break;
    }
}

bool RoiToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                   int button)
{
    switch (button)
    {
    case BUTTON_TRIGGER:
        if (!Project())
            return false;
        return TriggerRelease(controller, other);
    case BUTTON_GRIP: {
        ROIManager* roi = Roi();
        const bool primary = m_tool && m_tool->IsPrimary();
        // Letting go of the grip cancels any box drag in every mode, so a corner held with the
        // trigger is dropped as well.
        if (m_highlighting && roi)
        {
            roi->HighlightCorner(-1, primary);
            roi->HighlightEdge(-1, primary);
        }
        m_draggingEdge = false;
        m_highlighting = false;
        m_draggingCorner = false;
        m_drawingNewBox = false;
        if (roi && roi->GetMaskEditMode() == MODE_PAINT)
        {
            m_eraseHeld = false;
            // Letting go of the grip ends the stroke.
            if (roi->GetLocked() && Project())
                TriggerRelease(controller, other);
        }
        return true;
    }
    default:
        return false;
    }
}

// Ends whatever the trigger was doing: a box drag or drawing while BoxEditable holds, otherwise
// the action of the mask mode. The project must not be null. Besides the button handlers,
// UpdateBox calls this when the release event did not arrive.
bool RoiToolLogic::TriggerRelease(const VRHandControllerPtr& controller, const VRHandControllerPtr&)
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    OctreeDriver* octree = Octree();
    m_triggerHeld = false;
    // Histogram and colocalisation are recomputed on each release, even if no ROI manager exists,
    // because they belong to the project and not to the region.
    project->CreateHistogram();
    project->CalculateColoc();
    if (!roi)
        return true;
    if (BoxEditable())
    {
        m_draggingCorner = false;
        m_draggingEdge = false;
        // Inside this branch a locked region means that resizing is on, as BoxEditable would be
        // false otherwise. Only the mask display needs refreshing.
        if (roi->GetLocked())
        {
            RefreshMaskDisplay(true, false);
        }
        else if (!roi->GetEnableResizingForMaskOctree() && (!octree || !octree->GetIsMaskPreviewEnabled()))
        {
            // The drawn box becomes the mask region at once. The drag ends
            // here too: a drawing flag left set would keep the other hand
            // from grabbing the box.
            m_drawingNewBox = false;
            if (renderer && renderer->GetMasksEnabled() && octree)
                octree->SetCountVolume(true);
            roi->SetAreMenusDirty(true, true);
            roi->SetLocked(true);
            if (renderer)
                renderer->SetCurrentMaskID(roi->GetMaskID());
            if (!s_surfacesRequested)
                UpdateRadialMenu();
            return true;
        }
        // After a pure corner or edge drag nothing is left to finish, and false leaves the event
        // open to other handlers.
        if (!m_drawingNewBox)
            return false;
        m_drawingNewBox = false;
        m_boxChanged = true;
        roi->SetIsRoiDrawn(true);
        roi->SetPerformRoi(true);
        // The box is set once more from the anchor to the tip at release, as the hand may have
        // moved since the last Update. m_boxChanged makes the next UpdateBox copy it to the
        // attached project.
        m_newBoxEnd = GetControllerTipInProject(controller);
        roi->SetRoiBB(m_dragPoint, m_newBoxEnd, true);
        return true;
    }
    Pulse(controller, 1.0f);
    m_triggerHeld = false;
    const int mode = roi->GetMaskEditMode();
    // Picking a mask changes no voxels, so select mode skips the volume count.
    RefreshMaskDisplay(true, mode == MODE_SELECT);
    if (mode == MODE_DILATE)
    {
        project->DilateMasks(false);
    }
    else if (mode >= MODE_SELECT && mode <= MODE_DELETE && renderer)
    {
        const uint16_t id = renderer->GetHoveredMaskID();
        // Id 0 means that no mask is hovered. Skipping the current id avoids rebuilding the menus
        // for no change.
        if (id != 0 && id != roi->GetMaskID())
        {
            project->SetMaskID(id, false);
            roi->SetAreMenusDirty(true, true);
        }
    }
    return true;
}

// ---------------------------------------------------------------- operations

void RoiToolLogic::CreateDefaultRoi(const glm::vec3& point)
{
    // Makes a region of one smallest octree block around the point and goes straight to painting.
    // The region ends up locked with resizing on, so its box can still be dragged until the user
    // picks Lock ROI.
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (!project || !roi)
        return;
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    OctreeDriver* octree = Octree();
    if (renderer)
        renderer->SetMasksEnabled(true);
    m_drawingNewBox = false;
    m_boxChanged = true;
    roi->SetIsRoiDrawn(true);
    roi->SetLocked(true);
    roi->SetEnableResizingForMaskOctree(true);
    ITransformation* transformation = project->GetTransformation();
    if (!transformation)
        return;
    const std::pair<glm::vec3, glm::vec3> box = transformation->GetBoundingBox();
    ProjectIO::Project file = project->GetProjectFile();
    const int height = std::max(0, file.GetPyramidHeight());
    const glm::vec3 clamped = glm::clamp(point, box.first, box.second);
    std::pair<glm::vec3, glm::vec3> region;
    // Clamping changes the point only if it lies outside the volume. The block then has the same
    // size but is centred on the origin: a side of 512 with height 3 gives 512 / 8 = 64, thus -32
    // to 32.
    if (clamped != point)
    {
        const glm::vec3 half = (box.second - box.first) * static_cast<float>(std::ldexp(1.0, -height)) * 0.5f;
        region = {-half, half};
    }
    else
    {
        region = FitBlockAroundPoint(point, box, height);
    }
    roi->SetRoiBB(region.first, region.second, true);
    if (octree)
    {
        octree->SetResolutionMode(1);
        octree->UpdateFixedLevel(0, true);
    }
    roi->SetAreMenusDirty(true, true);
    roi->SetMaskEditMode(MODE_PAINT);
    if (renderer)
        renderer->SetPaintRequest(true);
    roi->SetPerformRoi(true);
}

void RoiToolLogic::SetRoiLocked(bool lock)
{
    // Switches between resizing the box and editing masks. Only the resizing flag changes;
    // GetLocked stays as it is, so a region that was locked before remains so in both states.
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    if (!roi || !octree)
        return;
    octree->AppendMaskOctreeIndex(true);
    if (lock)
    {
        // Locking is refused while a mask block is being saved. Resizing stays on and the user has
        // to choose Lock ROI again.
        if (octree->GetIsSavingMaskBlock())
        {
            ShowText("Saving mask blocks; please wait and try again soon.", kRoiMessageMs);
            return;
        }
        roi->SetEnableResizingForMaskOctree(false);
        roi->SetSelectedRoiID(0);
        // Restores the resolution settings stored when resizing began. The box may have changed
        // since, so the highest allowed level is worked out from it before the old level is set.
        const std::pair<int, bool> cached = roi->GetCachedMaskResolutionSettings();
        octree->SetResolutionMode(cached.second ? 1 : 0);
        octree->UpdateMaxFixedLevelByRoi(roi->GetMin(), roi->GetMax());
        octree->UpdateFixedLevel(cached.first, cached.second);
    }
    else
    {
        // Saves all pending mask blocks until the queue reports -1, which as an unsigned value is
        // 4294967295. This has to come before the nodes and the cache are cleared below.
        for (uint32_t block = octree->GetNextMaskBlockToSave(); block != static_cast<uint32_t>(-1);
             block = octree->GetNextMaskBlockToSave())
            roi->SaveMaskBlock(static_cast<int>(block), true);
        roi->SetEnableResizingForMaskOctree(true);
        octree->ClearMaskNodes(true, false);
        octree->ClearCache();
        // Must run before the two lines after it, which overwrite the very settings it stores for
        // the next lock.
        roi->CacheMaskResolutionSettings(octree->GetFixedLevel(), octree->GetResolutionMode() == 1);
        octree->SetResolutionMode(1);
        octree->UpdateFixedLevel(0, true);
    }
    roi->SetAreMenusDirty(true, true);
}

void RoiToolLogic::DeactivateRoi()
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (!project || !roi)
        return;
    roi->SelectRoiByID(0);
    auto& visualisations = project->GetMultivariateDataMap();
    // Looks the entry up with find, because indexing the map would insert an empty one when the
    // region feeds no plot.
    const auto found = visualisations.find(static_cast<MVD::DataSource>(kRegionDataSource));
    if (found != visualisations.end() && found->second)
        found->second->Clear();
    if (OctreeDriver* octree = Octree())
    {
        octree->AppendMaskOctreeIndex(true);
        octree->ClearMaskNodes(false, false);
    }
    DispatchShowMaskOctree(GetCore(), false);
}

void RoiToolLogic::NewMaskOf(VoxelProject* project)
{
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    if (!roi)
        return;
    uint16_t id = roi->GetNextUnusedMaskID(roi->GetMaskID());
    // An id of 0 signals that all ids are taken. The current id is kept, so the call below leaves
    // the selection where it was.
    if (id == 0)
    {
        ShowText("No unused masks found.", kRoiMessageMs);
        id = roi->GetMaskID();
    }
    project->SetMaskID(id, false);
    roi->SetAreMenusDirty(true, true);
}

void RoiToolLogic::NewMask()
{
    NewMaskOf(Project());
    Core* core = GetCore();
    // With one project there is no attached one to follow.
    if (core && core->HasBoundProject())
    {
        // The attached project chooses from its own ROI manager, so the new ids of the two
        // projects can differ.
        VoxelProject* attached = core->GetAttachedProject();
        if (attached && attached != Project())
            NewMaskOf(attached);
    }
}

void RoiToolLogic::UpdateRadialMenu()
{
    ROIManager* roi = Roi();
    HexaRadialMenuComponent* menu = m_tool ? m_tool->GetComponent<HexaRadialMenuComponent>() : nullptr;
    if (!roi || !menu)
        return;
    const bool drawn = roi->GetIsRoiDrawn();
    // In 2D segmentation mode the sections are left untouched.
    if (drawn && roi->GetIs2DSegmentationMode())
        return;
    const bool resizing = roi->GetEnableResizingForMaskOctree();
    const int select = RadialEventKind::Select;
    // Only the unlabelled sections are cleared here; the labelled ones are overwritten below. With
    // no region drawn all six are unlabelled, and the menu ends up empty.
    for (const std::pair<int, const char*>& section : RadialLayout(drawn, resizing))
        if (section.second[0] == '\0')
            menu->ClearSection(section.first);
    if (!drawn)
        return;
    const auto set = [&](int section, const std::shared_ptr<QX::Texture>& icon, const char* label,
                         const std::function<void()>& action) {
        // The action is stored in the menu and runs later, on selection. That is why the lambdas
        // fetch the ROI manager anew instead of keeping the pointer from this call.
        menu->SetAction(section, select, action);
        menu->SetIcon(section, icon);
        menu->SetLabel(section, label);
    };
    // The actions capture resizing by value: here it is true and SetRoiLocked locks, while the
    // Unlock ROI entry at the end captures false and unlocks. A stale menu would repeat the old
    // direction, so it has to be rebuilt after a change.
    if (resizing)
    {
        set(3, m_lockIcon, "Lock ROI", [this, resizing] { SetRoiLocked(resizing); });
        set(2, m_closeIcon, "Deactivate ROI", [this] { DeactivateRoi(); });
        return;
    }
    set(3, m_newIcon, "New Mask", [this] { NewMask(); });
    set(5, m_paintIcon, "Paint Mode", [this] {
        if (ROIManager* r = Roi())
            r->SetMaskEditMode(MODE_PAINT);
    });
    set(2, m_mergeIcon, "Merge Mode", [this] {
        if (m_clearPreviewIds)
            m_clearPreviewIds();
        if (ROIManager* r = Roi())
            r->SetMaskEditMode(MODE_MERGE);
    });
    set(6, m_trashIcon, "Delete Mode", [this] {
        if (ROIManager* r = Roi())
            r->SetMaskEditMode(MODE_DELETE);
        // The flag is set with the first warning, so later switches to this mode stay quiet.
        if (!m_deleteWarningShown)
        {
            ShowText("This mode deletes entire masks; this cannot be undone.", kWarningMs);
            m_deleteWarningShown = true;
        }
    });
    set(4, m_colorPickerIcon, "Select Mode", [this] {
        if (ROIManager* r = Roi())
            r->SetMaskEditMode(MODE_SELECT);
    });
    set(7, m_unlockIcon, "Unlock ROI", [this, resizing] { SetRoiLocked(resizing); });
}

void RoiToolLogic::RefreshMaskDisplay(bool alsoOtherHand, bool skipCount)
{
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    if (!roi || !octree || !Renderer())
        return;
    const bool locked = roi->GetLocked();
    // Counting voxels makes sense only for a locked region; in all other cases the request is
    // withdrawn.
    octree->SetCountVolume(locked && !skipCount);
    if (RoiToolScene* scene = OwnScene())
        scene->MarkDisplayDirty(locked, alsoOtherHand);
}

void RoiToolLogic::ResetSurfaceState()
{
    // The flag goes first: as long as it is set, UpdateSurfacesPrompt would find the surfaces
    // still ready and open the prompt again.
    s_surfacesRequested = false;
    m_triggerHeld = false;
    m_promptShown = false;
    UpdateRadialMenu();
    RefreshMaskDisplay(true, false);
}

// Called by UpdateSurfacesPrompt only when readiness changes. On true it asks whether to keep the
// new surfaces, on false it restores the radial menu.
void RoiToolLogic::OnSurfacesReady(bool ready)
{
    if (!ready)
    {
        if (Project())
            UpdateRadialMenu();
        return;
    }
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    // The handlers run when the user answers, perhaps long after this call. They look the project
    // up again, since it may have been closed or changed by then. Both end in ResetSurfaceState,
    // which makes the tool usable again.
    const auto discard = [this] {
        VoxelProject* project = Project();
        if (std::shared_ptr<MeshSet> meshes = project ? project->GetMeshSetPtr() : nullptr)
            meshes->DiscardUnsavedMeshes();
        ResetSurfaceState();
    };
    const auto save = [this] {
        VoxelProject* project = Project();
        MeshManager* manager = project ? project->GetMeshManager() : nullptr;
        if (manager)
            manager->SaveNewMeshes(project->GetMeshSetPtr());
        ResetSurfaceState();
    };
    menus->ShowPrompt(kSaveSurfacesText, "Save surfaces?", "Discard", "Save", "", discard, save, nullptr);
}

// ---------------------------------------------------------------- probes

void RoiToolLogic::Probe(int kind)
{
    // Asks the renderer to look up or change the mask under the controller tip. The request needs
    // a locked region and no pending surfaces, and the hovered id is read later through
    // GetHoveredMaskID.
    ROIManager* roi = Roi();
    VoxelProject* project = Project();
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    if (s_surfacesRequested || !project || !roi || !roi->GetLocked() || !renderer)
        return;
    ITransformation* transformation = project->GetTransformation();
    if (!transformation)
        return;
    // Hovering only reads. Merge and delete change masks, so the current id pair goes on the undo
    // stack before the request is made.
    if (kind != PROBE_HOVER)
    {
        const std::pair<uint16_t, uint16_t> pair = renderer->GetMaskIDPair();
        roi->PushUndoIdPair(glm::uvec2(pair.first, pair.second));
    }
    const glm::vec3 position = BrushPosition(*transformation, GetControllerTip(OwnController()));
    renderer->RequestProbe(position, ProbeRadius(transformation->GetScale()), kind);
    // With masks shown, the raster is marked as out of date so that the change becomes visible.
    if (renderer->GetMasksEnabled())
        if (OctreeDriver* octree = Octree())
            octree->ResetMaskRasterUpdated(false);
}

void RoiToolLogic::ProbeSelect()
{
    Probe(PROBE_HOVER);
}

void RoiToolLogic::ProbeMerge()
{
    Probe(PROBE_MERGE);
}

void RoiToolLogic::ProbeDelete()
{
    Probe(PROBE_DELETE);
}

// ---------------------------------------------------------------- update

void RoiToolLogic::Update(float)
{
    Core* core = GetCore();
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    DefaultToolScene* scene = GetScene();
    // Without a project, or during a preview capture, the frame ends here. Indicator and prompt
    // are hidden and the trigger counts as released, so no held action carries on when work
    // resumes.
    if (!Project() || (keyFrames && keyFrames->GetIsCapturingPreview()))
    {
        if (scene)
            scene->SetIndicatorVisible(false);
        if (m_promptShown)
        {
            m_promptShown = false;
            if (VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr)
            {
                display->SetViewVisible(RadialMenuViews::kPrimary, false);
                display->SetViewVisible(RadialMenuViews::kSecondary, false);
            }
        }
        m_triggerHeld = false;
        return;
    }
    const bool capturing = keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
    UpdateSurfacesPrompt();
    // The hint is chosen afresh in each pass; the steps below overwrite it, the later one winning,
    // and DrawHintIcon shows the result.
    m_hintIcon = 0;
    ROIManager* roi = Roi();
    const VRHandControllerPtr controller = OwnController();
    if (m_tool && roi)
        m_tool->SetLabelState(roi->GetLocked() ? 1 : 0);
    if (!roi)
        return;
    bool goOn = true;
    // UpdateMasks decides whether the rest runs: it returns true in paint mode or while resizing.
    // In the other mask modes the box and the colour gesture are skipped. While the surfaces
    // prompt is open, mask editing pauses.
    if (roi->GetLocked() && !m_promptShown)
        goOn = UpdateMasks(controller, capturing);
    if (goOn)
    {
        if (!roi->GetLocked() || roi->GetEnableResizingForMaskOctree() || m_promptShown)
            UpdateBox(controller, capturing);
        UpdateMaskColorGesture();
    }
    DrawHintIcon(controller, capturing);
}

void RoiToolLogic::UpdateSurfacesPrompt()
{
    VoxelProject* project = Project();
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    // Of the three states, requested and working shows the busy indicator, requested and finished
    // opens the prompt, and not requested shows neither.
    const bool working = meshes && (meshes->GetHasRunningTasks() || meshes->GetLastCreatedByIntensity());
    const bool ready = s_surfacesRequested && !working;
    const bool busy = s_surfacesRequested && working;
    const VRHandControllerPtr controller = OwnController();
    // Closes the radial menu as if the touchpad had been let go when the prompt ends. A controller
    // that is not null implies that m_tool is set, see OwnController.
    if (controller && m_promptShown && !ready)
        if (HexaRadialMenuComponent* menu = m_tool->GetComponent<HexaRadialMenuComponent>())
            menu->OnButtonUnpress(controller, OtherController(), BUTTON_TOUCHPAD);
    // Reacts to the change and not to the state, otherwise a new prompt would open on each pass.
    if (ready != m_promptShown)
        OnSurfacesReady(ready);
    m_promptShown = ready;
    if (DefaultToolScene* scene = GetScene())
        scene->SetIndicatorVisible(busy);
}

bool RoiToolLogic::UpdateMasks(const VRHandControllerPtr& controller, bool capturing)
{
    // Runs the held mask action, then the brush preview and the hint. Update has already checked
    // that the ROI manager exists.
    ROIManager* roi = Roi();
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    OctreeDriver* octree = Octree();
    const bool resizing = roi->GetEnableResizingForMaskOctree();
    const int mode = roi->GetMaskEditMode();
    // White stands for erasing; otherwise the brush takes the colour of the current mask. Paint
    // darkens this value while a stroke is running.
    glm::ivec4 preview = m_eraseHeld ? glm::ivec4(255) : MaskPreviewColour(roi, roi->GetMaskID());
    if (m_triggerHeld && !resizing && renderer)
    {
        // Painting, merging and deleting repeat for as long as the trigger is held, so moving the
        // hand leaves a continuous trail. Selecting is missing here because it acts once per
        // press.
        if (mode == MODE_PAINT)
            Paint(controller, preview);
        else if (mode == MODE_MERGE && renderer->GetHoveredMaskID() != 0 && m_mergeProbe)
            m_mergeProbe();
        else if (mode == MODE_DELETE && m_deleteProbe)
            m_deleteProbe();
    }
    if (roi->ResetNeedRunCountShader())
    {
        if (octree)
            octree->SetCountVolume(true);
        if (RoiToolScene* scene = OwnScene())
            scene->MarkDisplayDirty(true, true);
    }
    if (!capturing)
        DrawBrushPreview(controller, resizing, mode, preview);
    if (!resizing)
    {
        if (mode == MODE_PAINT)
            m_hintIcon = m_eraseHeld ? 8 : 4;
        else if (mode == MODE_SELECT)
            m_hintIcon = 6;
        else if (mode == MODE_MERGE)
            m_hintIcon = 5;
        else if (mode == MODE_DELETE)
            m_hintIcon = 7;
    }
    if (mode == MODE_PAINT && renderer && renderer->GetMasksEnabled() && octree)
        octree->HandleUpdatedMaskBlocks(true);
    return resizing || mode == MODE_PAINT;
}

void RoiToolLogic::Paint(const VRHandControllerPtr& controller, glm::ivec4& previewColour)
{
    Core* core = GetCore();
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation || !renderer)
        return;
    // Sends one dab at the tip to the renderer and, in a shared session, to the other users.
    // Position and radius are both in volume units, so the brush keeps its size in the hand
    // whatever the scale.
    m_hintIcon = m_eraseHeld ? 8 : 4;
    const glm::vec3 position = BrushPosition(*transformation, GetControllerTip(controller));
    const float scale = transformation->GetScale();
    const bool flat = renderer->GetFlatStroke();
    const int brushType = ConfigManager::GetIntVariable("ROIBrushType");
    const glm::mat4 oriented =
        BrushInverseRotation(ControllerWorld(core, controller), transformation->GetCorrectedTransform());
    // Only a cube needs a rotation. A flat stroke keeps it aligned with the volume's axes;
    // otherwise it turns with the controller.
    if (brushType == DenseVoxelRenderer::k_brushCube)
        renderer->SetBrushRotation(flat ? glm::mat4(1.0f) : oriented);
    // World size to volume units: a brush of 0.02 at scale 0.001 gives a radius of 20. A scale of
    // zero or less gives 0 instead of dividing.
    const float radius = scale > 0.0f ? m_brushSize / scale : 0.0f;
    renderer->SetBrushStroke(position, radius, m_eraseHeld, brushType);
    if (renderer->GetMasksEnabled())
        if (OctreeDriver* octree = Octree())
            octree->ResetMaskRasterUpdated(false);
    // The stroke always carries the controller's rotation, even for a flat one; the flat bit tells
    // the receiver which case applies.
    m_lastStroke = BuildMaskStroke(position, radius, roi->GetMaskID(), m_eraseHeld, CurrentStrokeOptions(), flat,
                                   brushType, oriented);
    MultiplayerClient* multiplayer = core ? core->GetMultiplayerClient() : nullptr;
    if (multiplayer && multiplayer->IsActiveState())
        multiplayer->UpdateRoiMask(m_lastStroke);
    // Darkens the preview by a quarter as feedback while painting: (200, 100, 0) becomes (150, 75,
    // 0). Alpha is kept.
    previewColour = glm::ivec4(glm::vec3(previewColour) * 0.75f, previewColour.a);
}

void RoiToolLogic::DrawBrushPreview(const VRHandControllerPtr& controller, bool resizing, int mode,
                                    const glm::ivec4& previewColour)
{
    Core* core = GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    VoxelProject* project = Project();
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    if (!geometry || !transformation || !renderer)
        return;
    const glm::vec3 tip = GetControllerTip(controller);
    const auto sphere = [&](float size, const glm::ivec4& colour) {
        geometry->AddVertex(tip, size, colour);
        geometry->EndSpheres();
    };
    if (resizing)
    {
        sphere(kSmallSphere, glm::ivec4(200, 100, 0, 255));
        return;
    }
    switch (mode)
    {
    case MODE_PAINT: {
        const bool flat = renderer->GetFlatStroke();
        const glm::mat4 model = transformation->GetCorrectedTransform();
        // The preview must follow the same choice of shape and orientation as Paint, or the user
        // would see a different area from the one that is painted.
        if (ConfigManager::GetIntVariable("ROIBrushType") == DenseVoxelRenderer::k_brushCube)
        {
            glm::mat4 placed;
            if (flat)
            {
                // Taking only the rotation keeps the volume's scale out, so the brush size alone
                // sets the extent. The slab is 0.0005 thin along the volume's z axis.
                placed = glm::mat4(RotationOf(model));
                placed[3] = glm::vec4(tip, 1.0f);
                placed = glm::scale(placed, glm::vec3(m_brushSize, m_brushSize, 0.0005f));
            }
            else
            {
                placed = glm::mat4(RotationOf(ControllerWorld(core, controller)));
                placed[3] = glm::vec4(tip, 1.0f);
                placed = glm::scale(placed, glm::vec3(m_brushSize));
            }
            geometry->AddBox(placed, previewColour);
            geometry->EndBoxes();
        }
        else if (flat)
        {
            const glm::vec3 axis = glm::normalize(RotationOf(model)[2]);
            geometry->AddVertex(tip, m_brushSize, previewColour);
            geometry->AddVertex(tip + 0.001f * axis, 0.001f, previewColour);
            geometry->EndCylinderStrip();
        }
        else
        {
            sphere(m_brushSize, previewColour);
        }
        break;
    }
    case MODE_SELECT:
        sphere(kSmallSphere, glm::ivec4(200, 200, 200, 255));
        break;
    case MODE_MERGE: {
        // Bright yellow shows that a mask is under the brush and can be merged, dark yellow that
        // none is known.
        const int v = renderer->GetHoveredMaskID() != 0 ? 255 : 51;
        sphere(kSmallSphere, glm::ivec4(v, v, 0, 255));
        break;
    }
    case MODE_DELETE:
        sphere(kSmallSphere, glm::ivec4(255, 0, 0, 255));
        break;
    case MODE_DILATE:
        sphere(kSmallSphere, glm::ivec4(0, 0, 255, 255));
        break;
    default:
        sphere(kSmallSphere, glm::ivec4(0));
        break;
    }
}

void RoiToolLogic::UpdateBox(const VRHandControllerPtr& controller, bool capturing)
{
    // Handles highlighting, drawing and dragging of the box for this hand, then passes the result
    // to the attached project. Update guarantees a project and an ROI manager.
    Core* core = GetCore();
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    ITransformation* transformation = project->GetTransformation();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    const bool primary = m_tool && m_tool->IsPrimary();
    // Catches a release whose event did not arrive, for example because another handler took it.
    // Without this the box would stay stuck to the hand.
    if (controller && controller->GetButton(BUTTON_TRIGGER) < QX::VR::k_buttonPressed && m_triggerHeld)
        TriggerRelease(controller, OtherController());
    if (!transformation)
        return;
    const std::vector<glm::vec3> corners = roi->GetRoiCorners();
    std::vector<glm::vec3> midpoints;
    for (const std::pair<glm::vec3, glm::vec3>& edge : roi->GetRoiEdges())
        midpoints.push_back((edge.first + edge.second) * 0.5f);
    const glm::mat4 volumeToWorld = transformation->GetCorrectedTransform();
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const glm::vec3 worldTip = GetControllerTip(controller);
    // This combination gets here only while the surfaces prompt is open; the box is then neither
    // highlighted nor grabbed.
    const bool lockedFixed = roi->GetLocked() && !roi->GetEnableResizingForMaskOctree();
    RoiToolLogic* other = OtherLogic();
    const bool otherBusy = other && (other->m_draggingCorner || other->m_draggingEdge || other->m_drawingNewBox);

    if (m_drawingNewBox)
    {
        roi->SetRoiBB(m_dragPoint, tip, true);
        roi->SetPerformRoi(true);
    }
    else if (!corners.empty() && !m_draggingCorner && !m_draggingEdge && !otherBusy)
    {
        // The nearest candidates are searched in volume coordinates, but their distances are
        // measured in world space below. That keeps the reach for the hand the same at any scale.
        // The corner index is valid because the list is not empty.
        const int corner = FindNearestPoint(corners, tip);
        const int edge = FindNearestPoint(midpoints, tip);
        const glm::vec3 cornerWorld = glm::vec3(volumeToWorld * glm::vec4(corners[static_cast<size_t>(corner)], 1));
        const float dc = glm::distance(cornerWorld, worldTip);
        glm::vec3 edgeWorld(0.0f);
        // Starting at the hover limit makes a missing edge count as out of range.
        float de = kHoverDistance;
        if (edge >= 0)
        {
            edgeWorld = glm::vec3(volumeToWorld * glm::vec4(midpoints[static_cast<size_t>(edge)], 1));
            de = glm::distance(edgeWorld, worldTip);
        }
        int target = 0;
        // Corner and edge compete by distance, and on a tie the corner wins. If both are out of
        // reach, this hand's highlights are cleared.
        if (dc >= kHoverDistance || dc > de || lockedFixed)
        {
            if (de >= kHoverDistance || lockedFixed || edge < 0)
            {
                roi->HighlightCorner(-1, primary);
                roi->HighlightEdge(-1, primary);
                m_highlighting = false;
            }
            else
            {
                target = 2;
            }
        }
        else
        {
            target = 1;
        }
        if (target != 0)
        {
            const float d = target == 1 ? dc : de;
            const glm::ivec4 colour = HoverColour(d);
            const int index = target == 1 ? corner : edge;
            // Between grab and hover distance only the coloured sphere appears. The highlight, and
            // with it the chance to grab, comes with the shorter distance.
            if (d < kGrabDistance)
            {
                if (target == 1)
                    roi->HighlightCorner(index, primary);
                else
                    roi->HighlightEdge(index, primary);
                m_hintIcon = target == 1 ? 2 : 3;
            }
            else if (target == 1)
            {
                roi->HighlightCorner(-1, primary);
            }
            else
            {
                roi->HighlightEdge(-1, primary);
            }
            // A hand highlights either a corner or an edge, so the other kind is cleared.
            if (target == 1)
                roi->HighlightEdge(-1, primary);
            else
                roi->HighlightCorner(-1, primary);
            m_highlighting = true;
            if (geometry)
            {
                geometry->AddVertex(target == 1 ? cornerWorld : edgeWorld, kTargetSphere, colour);
                geometry->EndSpheres();
            }
        }
    }
    if (!capturing && geometry)
    {
        geometry->AddVertex(worldTip, kTipSphere, glm::ivec4(255, 0, 0, 127));
        // The sync call sits between adding the vertex and ending the batch, while the sphere is
        // still pending.
        if (UserGeometrySync* sync = core->GetUserGeometrySync())
            sync->AddSpheres();
        geometry->EndSpheres();
    }
    if (!roi->GetEnableResizingForMaskOctree() && !roi->GetLocked())
        m_hintIcon = 1;
    if (m_draggingCorner)
    {
        m_dragPoint = tip;
        glm::vec3 point = tip;
        roi->DragCorner(point, primary);
        roi->SetPerformRoi(true);
        m_hintIcon = 2;
        if (octree)
            octree->UpdateMaxFixedLevelByRoi(roi->GetMin(), roi->GetMax());
    }
    else if (m_draggingEdge)
    {
        m_dragPoint = tip;
        glm::vec3 point = tip;
        roi->DragEdge(point, primary);
        roi->SetPerformRoi(true);
        m_hintIcon = 3;
    }
    // The attached project follows the box; there is none with one project.
    if (core && core->HasBoundProject() && (m_boxChanged || m_draggingCorner || m_draggingEdge))
    {
        VoxelProject* attached = core->GetAttachedProject();
        ROIManager* attachedRoi = attached && attached != project ? attached->GetROIManager() : nullptr;
        if (attachedRoi)
        {
            attachedRoi->SetRoiBB(roi->GetMin(), roi->GetMax(), true);
            attachedRoi->SetPerformRoi(true);
        }
    }
    if (m_boxChanged)
    {
        roi->SetPerformRoi(true);
        m_boxChanged = false;
    }
}

void RoiToolLogic::UpdateMaskColorGesture()
{
    std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    if (!renderer)
        return;
    const std::shared_ptr<MaskProofLogger> logger = renderer->GetMaskProofLogger();
    const bool running = logger && logger->GetSessionState() == MaskProofLogger::SESSION_RUNNING;
    // The gesture works only during a running proofing session; outside one, colours that it has
    // hidden are shown again.
    if (!running)
    {
        if (m_colorsHiddenByGesture)
            renderer->SetShowMaskColors(true);
        return;
    }
    const VRHandControllerPtr own = OwnController();
    const VRHandControllerPtr other = OtherController();
    if (!own || !other)
        return;
    const float distance = glm::distance(own->GetPosition(), other->GetPosition());
    // Bringing the controllers closer than 0.15 hides the mask colours, moving them apart shows
    // them. Testing the current state first limits the vibration to the moment of hiding.
    if (distance < 0.15f)
    {
        if (renderer->GetShowMaskColors())
        {
            m_colorsHiddenByGesture = true;
            renderer->SetShowMaskColors(false);
            Pulse(own, 2.0f);
            Pulse(other, 2.0f);
        }
    }
    else if (m_colorsHiddenByGesture)
    {
        renderer->SetShowMaskColors(true);
    }
}

void RoiToolLogic::DrawHintIcon(const VRHandControllerPtr& controller, bool capturing)
{
    Core* core = GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    if (capturing || m_hintIcon <= 0 || m_hintIcon > 8 || !geometry || !controller || !QX::HasCurrentGLContext())
        return;
    const glm::mat4 hand = ControllerWorld(core, controller);
    // The columns of the pose are the hand's axes, so the icon stays beside the tip and turns with
    // the controller.
    const glm::vec3 x = glm::vec3(hand[0]);
    const glm::vec3 y = glm::vec3(hand[1]);
    const glm::vec3 z = glm::vec3(hand[2]);
    const glm::vec3 tip = GetControllerTip(controller);
    const bool labels = ConfigManager::GetBoolVariable("showButtonLabels");
    // With button labels on, the icon moves 0.04 further out to leave them room; its width stays
    // 0.05.
    const float x0 = labels ? 0.07f : 0.03f;
    const float x1 = labels ? 0.12f : 0.08f;
    geometry->SetQuadTexture(ToolIcons::Get(kHintIcons[m_hintIcon]), glm::ivec2(0), glm::ivec2(0));
    // Three corners define the quad: origin, end of the width and end of the height, each side
    // being 0.05 long.
    geometry->AddVertex(tip + x0 * x + 0.01f * y + 0.025f * z, 1.0f, glm::ivec4(255));
    geometry->AddVertex(tip + x1 * x + 0.01f * y + 0.025f * z, 1.0f, glm::ivec4(255));
    geometry->AddVertex(tip + x0 * x + 0.01f * y + 0.075f * z, 1.0f, glm::ivec4(255));
    geometry->EndAlphaPlanes(false);
    // Only the corner icon carries the resolution label, since dragging a corner changes the
    // highest level that fits the region.
    if (m_hintIcon != 2)
        return;
    VoxelProject* project = Project();
    OctreeDriver* octree = Octree();
    LabelTextureFactory* labelsFactory = core->GetLabelTextureFactory();
    if (!project || !octree || !labelsFactory)
        return;
    ProjectIO::Project file = project->GetProjectFile();
    // Levels count from 0 but are shown from 1: a highest level of 3 with a pyramid height of 5
    // reads "4 of 6".
    const std::string text = "<b>Max Res:</b>\n" + std::to_string(octree->GetMaxFixedLevel() + 1) + " of " +
                             std::to_string(file.GetPyramidHeight() + 1);
    TextEngine* engine = TextEngine::GetInstance();
    const int style = engine->GetFontStyleIndex("Large");
    const std::shared_ptr<QX::Texture> label =
        labelsFactory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, glm::ivec2(72, 72), false);
    // Keeps the label centre 0.035 beyond the icon's outer edge in both layouts: 0.08 to 0.115 and
    // 0.12 to 0.155. The 0.05 along z is the middle of the icon.
    const float offset = labels ? 0.155f : 0.115f;
    geometry->SetQuadTexture(label, glm::ivec2(0), glm::ivec2(0));
    geometry->AddVertex(tip + offset * x + 0.01f * y + 0.05f * z, 0.0004f, glm::ivec4(255));
    geometry->EndBillboards();
}
