/*
 * Turns controller input into skeleton edits: placing, joining, moving, retyping and deleting
 * nodes, Sholl analysis, and linking counted points along shortest paths. The current mode decides
 * what the trigger does. Button events record the trigger and change the mode; Update then finds
 * the hovered node, draws the cursor, runs the mode's held action and stores the hover for the
 * next frame. The helper graph and the path previews are computed on background threads, which
 * report through members that the main thread reads in Update. StopTool and the destructor wait
 * for those threads.
 */
#include "toolchain/components/swctool/swctoollogic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "projects/dataslicerenderer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/swctool/swcsnap.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

namespace
{
using QX::VR::BUTTON_A;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;
using QX::VR::k_buttonPressed;

// Radial directions as the menu numbers them.
constexpr int kUp = RadialDirection::Up;
constexpr int kDown = RadialDirection::Down;
constexpr int kLeft = RadialDirection::Left;
constexpr int kRight = RadialDirection::Right;

constexpr int kMessageMs = 5000;
// UpdateCursor shows this message again each frame while the path is missing, so the short time
// lets it vanish soon after the condition ends.
constexpr int kPathMessageMs = 200;
// The unit diagonal along which the skeleton transform's scale is measured.
const glm::vec3 kDiagonal(0.57735f, 0.57735f, 0.57735f);

const glm::ivec4 kHighlight(9, 255, 0, 200);
const glm::ivec4 kCursor(0, 0, 255, 200);
const glm::ivec4 kCursorTouched(100, 0, 0, 200);
const glm::ivec4 kSnapped(255, 0, 0, 200);
const glm::ivec4 kEraseCross(255, 0, 0, 127);
const glm::ivec4 kShollPointer(50, 50, 120, 127);
const glm::ivec4 kLinkCross(0, 0, 255, 127);
const glm::ivec4 kTraceCross(0, 255, 0, 127);

glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

bool Pressed(const VRHandControllerPtr& controller, int button)
{
    return controller && (controller->GetButton(button) & k_buttonPressed) != 0;
}

// The read-back of the analysed patch and its analysis, shared by every
// instance and used within one call on the main thread.
std::vector<uint8_t>& ReadBackBuffer()
{
    static std::vector<uint8_t> buffer;
    return buffer;
}

SWCSnapImage& SnapImage()
{
    static SWCSnapImage image;
    return image;
}
} // namespace

// Without a world transform the controller's own pose, translation times orientation, serves as
// the world pose. Without a controller the result is the identity, so callers need no null check
// of their own.
glm::mat4 SWCToolLogic::ControllerWorld(Core* core, const VRHandControllerPtr& controller)
{
    if (!controller)
        return glm::mat4(1.0f);
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    return world ? world->PlaceInWorld(controller->GetOrientation(), controller->GetPosition())
                 : glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
}

SWCToolLogic::SWCToolLogic(Tool* tool) : ToolComponent(tool)
{
    m_nodeType = FirstTypeId(ConfigManager::GetStringVariable("swcTypes"));
}

// Both kinds of background work capture this, so they must end before the members go. Destroying a
// std::thread that is still joinable would also terminate the program.
SWCToolLogic::~SWCToolLogic()
{
    WaitForPathJobs();
    JoinHelperThread();
}

// The text before the first colon is the id: "3:axon" gives 3, and text without a colon is used
// whole. std::stoi skips leading blanks and stops at the first character that is not a digit. It
// throws for empty, non-numeric or out-of-range text, which here gives a warning and type 0.
int SWCToolLogic::FirstTypeId(const std::string& types)
{
    const std::string first = types.substr(0, types.find(':'));
    try
    {
        return std::stoi(first);
    }
    catch (const std::exception&)
    {
        Print(PRINT_WARNING, "The first skeleton type \"%s\" of \"swcTypes\" is not a number; new nodes get type 0",
              first.c_str());
        PrintFunc("File:%s\nline:%d\n", "sources\\toolchain\\components\\swctool\\swctoollogic", __LINE__);
        return 0;
    }
}

// ---------------------------------------------------------------- access

Core* SWCToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

VoxelProject* SWCToolLogic::Project() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

// A non-null manager implies that the tool, the core and the project exist. OnButtonUnpress,
// UpdateShollDrag and UpdateCursor rely on this when they use the project or the core without a
// further check.
SWCManager* SWCToolLogic::Manager() const
{
    VoxelProject* project = Project();
    return project ? project->GetSWCManager() : nullptr;
}

SWCToolScene* SWCToolLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<SWCToolScene>() : nullptr;
}

// The controller's own hand wins; the tool's hand is used only while there is no controller. The
// result picks between the left and right configuration variables, so each hand has its own snap
// channel, patch size, radius lock and cut plane switch.
bool SWCToolLogic::PrimaryHand() const
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    return controller ? controller->IsPrimary() : (m_tool && m_tool->IsPrimary());
}

// 0 turns snapping off. Any other value turns it on, and Snap maps 2, 3 and 4 to green, blue and
// alpha and the rest to red.
int SWCToolLogic::SnapChannel() const
{
    return ConfigManager::GetIntVariable(PrimaryHand() ? "assistedTracingCh.R" : "assistedTracingCh.L");
}

float SWCToolLogic::PatchSize() const
{
    return ConfigManager::GetFloatVariable(PrimaryHand() ? "patchSizeR" : "patchSizeL");
}

bool SWCToolLogic::RadiusLocked() const
{
    return ConfigManager::GetBoolVariable(PrimaryHand() ? "lockRadiusR" : "lockRadiusL");
}

// The w of 0 leaves the translation out. Scales of 1, 1 and 2 along the axes give sqrt((1 + 1 + 4)
// / 3), about 1.41, so an uneven transform yields a root mean square and not the scale of one
// axis.
float SWCToolLogic::SwcScale() const
{
    SWCManager* manager = Manager();
    return manager ? glm::length(glm::vec3(manager->GetTransform() * glm::vec4(kDiagonal, 0.0f))) : 1.0f;
}

float SWCToolLogic::WorldScale() const
{
    VoxelProject* project = Project();
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    return transformation ? transformation->GetScale() : 1.0f;
}

// Converts the cursor radius from world space into the skeleton's own units. With a cursor radius
// of 0.012, a world scale of 0.002 and a skeleton scale of 3, the node gets 0.012 / 0.002 / 3 = 2.
// FollowNodeRadius goes the other way.
float SWCToolLogic::NodeRadius() const
{
    return (m_cursorRadius / WorldScale()) / SwcScale();
}

// With snapping on this is the point Snap stored last, so a button press uses the position found
// in an earlier frame and not the tip at the moment of the press.
glm::vec3 SWCToolLogic::PlacePosition(const VRHandControllerPtr& controller) const
{
    return SnapChannel() != 0 ? m_snappedPosition : GetControllerTipInProject(controller);
}

// Sets the scene's radius step from a node, so that the points placed after it have about its
// size. One step is 0.003 world units: a node radius of 2.25 with skeleton scale 3 and world scale
// 0.002 gives 0.0135, which is 4.5 steps and is cut to 4. A locked radius is left alone.
void SWCToolLogic::FollowNodeRadius(int64_t id)
{
    SWCManager* manager = Manager();
    SWCToolScene* scene = Scene();
    if (!manager || !scene || RadiusLocked())
        return;
    const float world = manager->GetVertex(id, true).x * SwcScale() * WorldScale();
    scene->SetRadiusStep(static_cast<int>(world * 333.33334f));
}

void SWCToolLogic::Pulse() const
{
    if (const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr)
        controller->Vibrate(1.0f, 0);
}

// The columns are the controller's axes and position in project space. The inverse transform
// scales the axes too, so a world length multiplied by a column becomes a project length;
// UpdateHover and Snap depend on this for the patch size.
glm::mat4 SWCToolLogic::GetControllerFrameInProject(const VRHandControllerPtr& controller) const
{
    VoxelProject* project = Project();
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    const glm::mat4 world = ControllerWorld(GetCore(), controller);
    return transformation ? transformation->GetInverseCorrectedTransform() * world : world;
}

// ---------------------------------------------------------------- life

void SWCToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_frameBuffer.reset(new QX::FrameBuffer());
    // The side length must match what the analysis expects; Snap checks the texture's size again
    // before it reads the pixels back.
    m_frameBuffer->CreateOnFirstUse(SWCSnapImage::kSide, SWCSnapImage::kSide, false, true, true, false);
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    m_checkMarkIcon = ToolIcons::Get("checkMark.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    m_xIcon = ToolIcons::Get("x.pvr");
    m_spinIcon = ToolIcons::Get("spin.pvr");
    m_blankIcon = ToolIcons::Get("blank.pvr");
    m_arrowIcon = ToolIcons::Get("Decorator_Arrow.pvr");
    m_arrowXIcon = ToolIcons::Get("Decorator_ArrowX.pvr");
    // Comes after the icons are loaded, because SetMode fills the radial menu with them.
    SetMode(MODE_IDLE);
}

// Blocks until the previews have finished. The valid() test is needed because waiting on a future
// without shared state is undefined.
void SWCToolLogic::WaitForPathJobs()
{
    for (std::future<void>& job : m_pathJobs)
        if (job.valid())
            job.wait();
    m_pathJobs.clear();
}

// joinable() is false before the first start and after a join, so this can be called repeatedly.
void SWCToolLogic::JoinHelperThread()
{
    if (m_helperThread.joinable())
        m_helperThread.join();
}

int SWCToolLogic::StopTool()
{
    // The previews and the calculation read the helper graph that is
    // cleared below.
    WaitForPathJobs();
    JoinHelperThread();
    // Lets the next entry into linking mode build a new graph.
    m_helperGraphStarted = false;
    // Must follow the join: the calculation holds m_mutex for its whole run, and SetMode gives up
    // when it cannot take that lock.
    SetMode(MODE_IDLE);
    SWCManager* manager = Manager();
    if (!manager)
        return 0;
    manager->ClearHelperGraph();
    manager->SetVisualizeAllHelperGraphEdges(false);
    return 0;
}

// ---------------------------------------------------------------- modes

void SWCToolLogic::SetMode(int mode)
{
    // The lock is only tried, so the main thread does not wait here for the graph calculation.
    // While that runs the request is dropped and the mode stays; Update repeats the requests it
    // derives from the grip and from the visibility flag. Nothing called below may call SetMode,
    // since this thread already owns the mutex.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (mode == MODE_LINKING)
    {
        // The flag survives MODE_HIDDEN and MODE_ERASE, so showing the traces again can return to
        // linking instead of idle.
        m_linkingMode = true;
        // Runs before the radial menu is refilled, because starting the graph switches its edges
        // on and the menu then offers to hide them. The new thread waits for m_mutex until SetMode
        // returns.
        StartHelperGraphCalculation();
    }
    else if (mode == MODE_LINKING_TRACE)
        m_linkingMode = true;
    else if (mode == MODE_ERASE)
    {
        // Both helpers write m_mode themselves, and m_previousMode is taken from it below. Erasing
        // out of a link trace therefore returns to MODE_LINKING when the grip is released, and
        // erasing out of MODE_TRACING returns to MODE_HOVER.
        if (m_mode == MODE_LINKING_TRACE)
            AcceptTrace();
        else
            FinishSegment();
    }
    else if (mode != MODE_HIDDEN)
        m_linkingMode = false;
    // Each mode change drops the anchor, so a caller that wants one sets it after SetMode, as the
    // trigger press in linking mode does.
    m_anchorNode = -1;
    m_previousMode = m_mode;
    m_mode = mode;
    UpdateRadialMenu();
    if (SWCToolMenuHandler* menu = m_tool ? m_tool->GetComponent<SWCToolMenuHandler>() : nullptr)
        menu->SyncCheckboxes();
}

void SWCToolLogic::UpdateRadialMenu()
{
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    // The menu is made after this component: it is filled on the first
    // frame that has it.
    m_radialPending = !menu;
    if (!menu)
        return;
    SWCManager* manager = Manager();
    const int select = RadialEventKind::Select;
    // Icon, action and label are replaced together, so a direction set here cannot keep one mode's
    // action under another mode's label.
    const auto set = [&](int direction, const std::shared_ptr<QX::Texture>& icon, const std::function<void()>& action,
                         const char* label) {
        menu->SetIcon(direction, icon);
        menu->SetAction(direction, select, action);
        menu->SetLabel(direction, label);
    };
    const auto blank = [&](int direction) { set(direction, m_blankIcon, nullptr, ""); };
    switch (m_mode)
    {
    case MODE_LINKING:
    {
        // Icon and label name what the next selection will do, so they show the opposite of the
        // current state.
        const bool edges = manager && manager->GetVisualizeAllHelperGraphEdges();
        set(kLeft, m_nextIcon, [this] { ToggleLinkingMode(); }, "Disable Linking Mode");
        blank(kRight);
        set(kUp, edges ? m_hideIcon : m_showIcon, [this] { ToggleGraphEdges(); }, edges ? "Hide Graph" : "Show Graph");
        break;
    }
    case MODE_LINKING_TRACE:
    {
        const bool direct = manager && manager->GetIsDirectLinkingEnabled();
        set(kLeft, m_xIcon, [this] { DeleteTrace(); }, "Delete Current Trace ");
        set(kRight, m_checkMarkIcon, [this] { AcceptTrace(); }, "Accept Current Trace");
        set(kUp, direct ? m_arrowXIcon : m_arrowIcon, [this] { ToggleDirectLinking(); },
            direct ? "Disable Direct Linking" : "Enable Direct Linking");
        set(kDown, m_spinIcon, [this] { UndoTraceStep(); }, "Undo Trace Step");
        break;
    }
    case MODE_HIDDEN:
        blank(kLeft);
        blank(kRight);
        set(kUp, m_showIcon, [this] { ToggleTraces(); }, "Show Traces");
        blank(kDown);
        break;
    case MODE_ERASE:
        blank(kLeft);
        blank(kRight);
        blank(kUp);
        break;
    default:
        set(kLeft, m_nextIcon, [this] { ToggleLinkingMode(); }, "Enable Linking Mode");
        set(kRight, m_checkMarkIcon, [this] { FinishSegment(); }, "Finish Current Segment");
        set(kUp, m_hideIcon, [this] { ToggleTraces(); }, "Hide Traces");
        break;
    }
}

void SWCToolLogic::ToggleLinkingMode()
{
    SetMode(m_mode == MODE_LINKING ? MODE_IDLE : MODE_LINKING);
}

// Forgets the current node, so that the next point starts an unconnected segment. This also runs
// under SetMode's lock and so assigns m_mode directly. When it is called from the radial menu no
// refill is needed, because MODE_HOVER uses the same default entries. With nothing hovered,
// UpdateModeActions goes on from hover to idle.
void SWCToolLogic::FinishSegment()
{
    Core* core = GetCore();
    BaseProject* bound = core ? core->GetProject() : nullptr;
    if (SWCManager* manager = bound ? bound->GetSWCManager() : nullptr)
        manager->SetShollRadius(0.0f);
    m_currentNode = -1;
    if (m_mode != MODE_EDIT_TYPE && m_mode != MODE_SHOLL && m_mode != MODE_LINKING)
        m_mode = MODE_HOVER;
}

// Applies the new visibility to the attached project as well and then changes the mode to match.
// The flag is set before the mode, since Update corrects a mode that disagrees with the manager's
// flag.
void SWCToolLogic::ToggleTraces()
{
    SWCManager* manager = Manager();
    if (!manager)
        return;
    const bool shown = manager->GetShowSWC();
    manager->SetShowSWC(!shown);
    Core* core = GetCore();
    if (core && core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
            if (SWCManager* other = attached->GetSWCManager())
                other->SetShowSWC(!shown);
    if (shown)
    {
        // An open trace is committed before hiding, while m_mode still tells that there is one.
        if (m_mode == MODE_LINKING_TRACE)
            manager->TempTracingToSWC(m_nodeType);
        SetMode(MODE_HIDDEN);
    }
    else
        SetMode(m_linkingMode ? MODE_LINKING : MODE_IDLE);
    m_currentNode = -1;
}

void SWCToolLogic::ToggleGraphEdges()
{
    SWCManager* manager = Manager();
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!manager)
        return;
    const bool shown = !manager->GetVisualizeAllHelperGraphEdges();
    manager->SetVisualizeAllHelperGraphEdges(shown);
    // The action remains the same toggle, so refreshing the icon and the label is enough.
    if (menu)
    {
        menu->SetIcon(kUp, shown ? m_hideIcon : m_showIcon);
        menu->SetLabel(kUp, shown ? "Hide Graph" : "Show Graph");
    }
}

void SWCToolLogic::ToggleDirectLinking()
{
    SWCManager* manager = Manager();
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!manager)
        return;
    const bool enabled = !manager->GetIsDirectLinkingEnabled();
    manager->SetIsDirectLinkingEnabled(enabled);
    if (menu)
    {
        menu->SetIcon(kUp, enabled ? m_arrowXIcon : m_arrowIcon);
        menu->SetLabel(kUp, enabled ? "Disable Direct Linking" : "Enable Direct Linking");
    }
}

void SWCToolLogic::DeleteTrace()
{
    if (SWCManager* manager = Manager())
        manager->ClearTempTrace();
    SetMode(MODE_LINKING);
}

void SWCToolLogic::AcceptTrace()
{
    if (SWCManager* manager = Manager())
        manager->TempTracingToSWC(m_nodeType);
    m_mode = MODE_LINKING;
}

// Takes back one step of the manager's trace together with the last entry of m_linkList, so the
// next path request starts from the shortened list. Once the trace is empty the tool returns to
// linking mode.
void SWCToolLogic::UndoTraceStep()
{
    SWCManager* manager = Manager();
    // Nothing recorded yet: the trace holds no step to take back.
    if (!manager || manager->IsTempTraceEmpty())
        return;
    manager->UndoTempTrace();
    if (!m_linkList.empty())
        m_linkList.pop_back();
    if (manager->IsTempTraceEmpty())
        SetMode(MODE_LINKING);
}

// ---------------------------------------------------------------- input

bool SWCToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    SWCManager* manager = Manager();
    // Without skeletons the presses go nowhere, but the face button still
    // changes the tool.
    if (!manager)
        return button != BUTTON_A;
    if (button != BUTTON_TRIGGER)
        return false;
    m_triggerHeld = true;
    // Restarted at each press. UpdateModeActions compares it with kHoldSeconds to tell a click
    // from a hold.
    m_triggerHoldTime = 0.0f;
    // The radius measured by Snap is not finite when no ring of the image qualifies. This test
    // keeps such a radius out of the skeleton.
    const bool finite = std::isfinite(m_cursorRadius);
    switch (m_mode)
    {
    case MODE_IDLE:
        if (finite)
        {
            glm::vec3 position = PlacePosition(controller);
            m_currentNode = manager->InsertPoint(position, NodeRadius(), m_nodeType);
            SetMode(MODE_TRACING);
        }
        break;
    case MODE_HOVER:
        // Pressing on a node continues from it: it becomes the current node, and the radius step
        // follows its size.
        if (m_hoveredNode != -1)
        {
            m_currentNode = m_hoveredNode;
            SetMode(MODE_TRACING);
            FollowNodeRadius(m_currentNode);
        }
        break;
    case MODE_TRACING:
        // On free space a new node is added and joined to the current one. On an existing node
        // only an edge is added, which can close a loop or join two segments. In both cases the
        // node reached becomes the current one.
        if (m_hoveredNode == -1 && finite)
        {
            glm::vec3 position = PlacePosition(controller);
            const int64_t added = manager->InsertPoint(position, NodeRadius(), m_nodeType);
            manager->InsertEdge(added, m_currentNode);
            m_currentNode = added;
        }
        else if (m_hoveredNode != -1)
        {
            manager->InsertEdge(m_hoveredNode, m_currentNode);
            m_currentNode = m_hoveredNode;
            FollowNodeRadius(m_currentNode);
        }
        break;
    case MODE_MOVE:
        SetMode(MODE_HOVER);
        break;
    case MODE_HIDDEN:
        manager->SetShowSWC(true);
        m_currentNode = -1;
        SetMode(m_linkingMode ? MODE_LINKING : MODE_IDLE);
        break;
    case MODE_SHOLL:
        if (m_hoveredNode != -1)
            manager->SetShollOrigin(m_hoveredNode);
        break;
    case MODE_LINKING:
        if (finite && m_hoveredNode != -1)
        {
            Pulse();
            m_currentNode = m_hoveredNode;
            // Discards whatever list an earlier trace left behind and starts again with this node
            // alone.
            m_linkList.assign(1, m_hoveredNode);
            SetMode(MODE_LINKING_TRACE);
            m_anchorNode = m_currentNode;
        }
        break;
    default:
        break;
    }
    return false;
}

bool SWCToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    SWCManager* manager = Manager();
    if (!manager || button != BUTTON_TRIGGER)
        return false;
    m_triggerHeld = false;
    m_triggerHoldTime = 0.0f;
    if (m_mode == MODE_MOVE)
        SetMode(MODE_IDLE);
    else if (m_mode == MODE_SHOLL)
    {
        VoxelProject* project = Project();
        Core* core = GetCore();
        manager->ComputeShollAnalysis(project->GetProjectFile().GetVoxelUnit(),
                                      core ? core->GetCaptureManager() : nullptr);
    }
    else if (m_mode == MODE_LINKING_TRACE)
    {
        // A release over nothing commits the trace. Over a new node it extends the list; over a
        // listed node it commits, provided the list has more than one entry. For example, pressing
        // and releasing on node 7 leaves {7} open, releasing on 12 makes {7, 12} and computes the
        // path, and releasing on 12 again commits it.
        if (m_hoveredNode == -1)
        {
            manager->TempTracingToSWC(m_nodeType);
            SetMode(MODE_LINKING);
        }
        else
        {
            Pulse();
            m_currentNode = m_hoveredNode;
            if (std::find(m_linkList.begin(), m_linkList.end(), m_hoveredNode) == m_linkList.end())
            {
                m_linkList.push_back(m_hoveredNode);
                if (m_linkList.size() >= 2)
                    manager->ComputeShortestPath(m_linkList, false);
            }
            else if (m_linkList.size() > 1)
            {
                manager->TempTracingToSWC(m_nodeType);
                SetMode(MODE_LINKING);
            }
        }
    }
    return true;
}

// While the pad is touched UpdateHover finds no node except in erase mode, and the cursor changes
// colour.
bool SWCToolLogic::OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == BUTTON_TOUCHPAD)
        m_touchpadTouched = true;
    return false;
}

bool SWCToolLogic::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == BUTTON_TOUCHPAD)
        m_touchpadTouched = false;
    return false;
}

// ---------------------------------------------------------------- frame

void SWCToolLogic::Update(float seconds)
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // The calculation thread asks; the menu changes only here, between
    // frames it draws.
    const int request = m_controlsRequest.exchange(-1);
    // -1 means no request, 0 disables the menu's controls and 1 enables them. The exchange empties
    // the slot, so a request is handled once. If both values arrive between two frames the later
    // one counts, which is the state that should last.
    if (request >= 0)
        if (SWCToolMenuHandler* menu = m_tool ? m_tool->GetComponent<SWCToolMenuHandler>() : nullptr)
            menu->SetControlsEnabled(request == 1);

    if (m_radialPending)
        UpdateRadialMenu();
    const bool grip = Pressed(controller, BUTTON_GRIP);
    // The grip is a temporary switch: erase mode lasts while it is held, and the recorded mode
    // returns on release.
    if (grip && m_mode != MODE_ERASE)
        SetMode(MODE_ERASE);
    else if (!grip && m_mode == MODE_ERASE)
        SetMode(m_previousMode);
    if (m_triggerHeld)
        m_triggerHoldTime += seconds;

    SWCManager* manager = Manager();
    if (!manager)
        return;
    // The manager's flag decides. If it changes by another route than this tool's menu, the mode
    // follows here.
    if (m_mode != MODE_HIDDEN && !manager->GetShowSWC())
        SetMode(MODE_HIDDEN);
    else if (m_mode == MODE_HIDDEN && manager->GetShowSWC())
        SetMode(m_linkingMode ? MODE_LINKING : MODE_IDLE);

    // The dial's step is loaded first; with snapping on, Snap then replaces the radius with the
    // measured one during UpdateCursor. The hover search has to come before the cursor and the
    // mode actions, which both use its result.
    if (SWCToolScene* scene = Scene())
        m_cursorRadius = static_cast<float>(scene->GetRadiusStep()) * kRadiusPerStep;
    UpdateHover(controller);
    UpdateCursor(controller);
    UpdateModeActions(controller);
    // Stored last, because UpdateHover and UpdateModeActions compare the two ids to notice a new
    // node. Storing it before them would suppress the pulse and the path preview.
    m_lastHoveredNode = m_hoveredNode;
    if (ConfigManager::GetBoolVariable(PrimaryHand() ? "swcCutR" : "swcCutL"))
        UpdateCutPlane(controller);
}

void SWCToolLogic::UpdateHover(const VRHandControllerPtr& controller)
{
    SWCManager* manager = Manager();
    // Selects the nodes to search: skeleton vertices, or the helper graph's nodes in the two
    // linking modes.
    const bool skeleton = m_mode != MODE_LINKING && m_mode != MODE_LINKING_TRACE;
    glm::vec3 query = GetControllerTipInProject(controller);
    // With snapping on, the search starts at the middle of the patch. Snap's patch runs
    // PatchSize() / 2 from the tip along negative Z, so its middle lies PatchSize() / 4 away.
    if (SnapChannel() != 0)
        query -= (PatchSize() / 4.0f) * glm::vec3(GetControllerFrameInProject(controller)[2]);
    bool hovered = false;
    int64_t id = -1;
    glm::vec3 position(0.0f);
    // While the calculation replaces the helper nodes nothing is read from
    // them.
    const bool readable = skeleton ? true : !m_calculating && manager->GetHelperNodeCount() > 0;
    if (readable && !(m_touchpadTouched && m_mode != MODE_ERASE))
    {
        glm::vec3 swcQuery = query;
        const std::pair<int64_t, glm::vec4> nearest = manager->GetNearestPoint(swcQuery, skeleton);
        position = glm::vec3(nearest.second.y, nearest.second.z, nearest.second.w);
        // Measured from the node's surface and converted to world units: 5 units from the centre,
        // a radius of 3 and a world scale of 0.002 give 0.004. Inside the node the gap is
        // negative, which also counts as hovering.
        const float gap = (glm::distance(query, position) - nearest.second.x) * WorldScale();
        hovered = gap < kHoverDistance && (!skeleton || manager->HasVertex(nearest.first));
        id = nearest.first;
    }
    if (hovered)
    {
        m_hoveredNode = id;
        manager->SetHoveredNode(true, position);
        if (m_mode == MODE_LINKING && id != m_lastHoveredNode)
            Pulse();
        return;
    }
    // Clears the preview in the frame in which the tip leaves a node, not again in each frame
    // after it.
    if (m_hoveredNode != -1)
        manager->ClearOnTheFlyTrace();
    m_hoveredNode = -1;
    manager->SetHoveredNode(false, glm::vec3(0.0f));
    m_pathNotFound = false;
}

void SWCToolLogic::UpdateModeActions(const VRHandControllerPtr& controller)
{
    SWCManager* manager = Manager();
    const bool hovered = m_hoveredNode != -1;
    switch (m_mode)
    {
    case MODE_IDLE:
        if (!m_triggerHeld && hovered)
            SetMode(MODE_HOVER);
        break;
    case MODE_HOVER:
        if (!m_triggerHeld && !hovered)
            SetMode(MODE_IDLE);
        else if (m_triggerHeld && m_triggerHoldTime >= kHoldSeconds)
            SetMode(MODE_MOVE);
        break;
    case MODE_ERASE:
        // Holding the trigger deletes each node the tip sweeps over. The id is reset at once,
        // because it no longer names a node.
        if (m_triggerHeld && hovered)
        {
            manager->DeletePoint(m_hoveredNode);
            m_hoveredNode = -1;
        }
        break;
    case MODE_TRACING:
        // A long press on a node passes through three modes. The press starts tracing, reaching
        // kHoldSeconds returns to hover here, and the next frame finds the trigger still held in
        // hover and starts moving. This works because the timer is not reset on the way.
        if (m_triggerHeld && m_triggerHoldTime >= kHoldSeconds)
        {
            m_currentNode = -1;
            SetMode(MODE_HOVER);
        }
        break;
    case MODE_MOVE:
        if (m_triggerHeld && hovered)
        {
            // The node comes from this frame's hover search and is not remembered, so moving
            // pauses when the search finds nothing.
            glm::vec3 tip = GetControllerTipInProject(controller);
            manager->UpdatePosition(m_hoveredNode, tip);
        }
        break;
    case MODE_EDIT_TYPE:
        if (m_triggerHeld && hovered)
            manager->UpdateType(m_hoveredNode, m_nodeType);
        break;
    case MODE_SHOLL:
        UpdateShollDrag(controller);
        break;
    case MODE_LINKING_TRACE:
        // A preview is launched when the hovered node changes and not in every frame, because each
        // one may start a background job.
        if (m_hoveredNode != m_lastHoveredNode && std::isfinite(m_cursorRadius))
            LaunchPathPreview();
        break;
    default:
        break;
    }
}

void SWCToolLogic::UpdateShollDrag(const VRHandControllerPtr& controller)
{
    SWCManager* manager = Manager();
    VoxelProject* project = Project();
    Core* core = GetCore();
    const SWCP::Vertex origin = manager->GetShollOrigin();
    // A radius of 0 stands for an origin that has not been chosen.
    if (origin.radius == 0.0f || !Pressed(controller, BUTTON_TRIGGER) || !m_triggerHeld)
        return;
    const int interval = ConfigManager::GetIntVariable("shollRadiusInterval");
    if (interval <= 0)
        return;
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const float d = glm::distance(glm::vec3(origin.x, origin.y, origin.z), tip);
    // Rounds to the nearest multiple of the interval: with an interval of 10, a distance of 23
    // gives 20, 25 gives 30 and 4 gives 0. A result of 0 leaves the stored radius unchanged.
    const int r = static_cast<int>(static_cast<float>(interval) * std::round(d / static_cast<float>(interval)));
    if (r > 0)
        manager->SetShollRadius(static_cast<float>(r));
    std::string unit = project->GetProjectFile().GetVoxelUnit();
    if (unit.empty())
        unit = "units";
    char text[96];
    std::snprintf(text, sizeof text, "%d %s", r, unit.c_str());
    TextEngine* engine = TextEngine::GetInstance();
    LabelTextureFactory* labels = core ? core->GetLabelTextureFactory() : nullptr;
    GeometryRenderer* front = project->GetGrFront();
    // The radius is already stored at this point, so a missing context or renderer costs only the
    // label.
    if (!engine || !labels || !front || !QX::HasCurrentGLContext())
        return;
    const int style = engine->GetFontStyleIndex("Large");
    const glm::ivec2 size = engine->GetTextSize(text, ToolDrawing::kWhite, style);
    const std::shared_ptr<QX::Texture> texture =
        labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size, false);
    front->AddVertex(GetControllerTip(controller), 0.00025f, ToolDrawing::kWhite);
    front->SetQuadTexture(texture, size, size / 2);
    front->EndBillboards();
}

void SWCToolLogic::UpdateCutPlane(const VRHandControllerPtr& controller)
{
    VoxelProject* project = Project();
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation || !controller)
        return;
    const glm::mat4 world = ControllerWorld(GetCore(), controller);
    // The plane faces along the controller's negative Y axis. As a direction it is transformed
    // with a w of 0, so the translation does not affect it.
    const glm::vec3 n = -glm::vec3(world[1]);
    glm::vec3 normal = glm::vec3(transformation->GetInverseMatrix() * glm::vec4(n, 0.0f)) *
                       transformation->GetCorrection();
    // Normalising a zero vector would divide by zero and give a plane of NaNs.
    if (glm::length(normal) == 0.0f)
        return;
    normal = glm::normalize(normal);
    const glm::vec3 p = Apply(transformation->GetInverseCorrectedTransform(), glm::vec3(world[3]));
    // The plane holds (normal, d) with dot(normal, x) + d = 0 for its points. For the normal (0,
    // 1, 0) through (0, 3, 0), d is -3.
    const glm::vec4 plane(normal, -glm::dot(normal, p));
    project->SetCutPlaneObject(plane, false);
    Core* core = GetCore();
    // A bound project is cut by the same plane. The comparison below avoids setting it twice on
    // one project.
    if (core && core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
            if (attached != project)
                attached->SetCutPlaneObject(plane, false);
}

// ---------------------------------------------------------------- cursor

void SWCToolLogic::UpdateCursor(const VRHandControllerPtr& controller)
{
    Core* core = GetCore();
    VoxelProject* project = Project();
    SWCManager* manager = Manager();
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    // During a key frame capture nothing is drawn here, so the cursor stays out of the pictures.
    // Snap and UpdateHud are skipped as well.
    if (!manager || !transformation || (keyFrames && keyFrames->GetIsCapturing()))
        return;
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    UserGeometrySync* sync = core->GetUserGeometrySync();
    const float g = SwcScale();
    const float k = transformation->GetScale();
    const bool skeleton = m_mode != MODE_LINKING && m_mode != MODE_LINKING_TRACE;
    const glm::mat4 model = transformation->GetCorrectedTransform();
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const int channel = SnapChannel();

    if (renderer)
        for (const int64_t id : {m_hoveredNode, m_anchorNode})
        {
            // Helper nodes must not be read while the calculation thread replaces them.
            if (id == -1 || (!skeleton && m_calculating))
                continue;
            // The vector is ordered radius first, then position: x is the radius, and y, z and w
            // are the coordinates.
            const glm::vec4 v = manager->GetVertex(id, skeleton);
            // Twice the scaled radius makes the highlight larger than the node, and the floor of
            // 0.002 keeps it visible on very small ones.
            renderer->AddVertex(Apply(model, glm::vec3(v.y, v.z, v.w)), std::max(0.002f, k * 2.0f * v.x * g),
                                kHighlight);
            renderer->EndSpheres();
        }

    const glm::ivec4 colour = m_touchpadTouched ? kCursorTouched : kCursor;
    // Called in idle and tracing mode only, so snapping runs only there. Snap has to come before
    // the sphere is drawn, since it sets both the position and the radius used for it.
    const auto cursor = [&] {
        if (channel != 0)
        {
            Snap(controller, GetControllerFrameInProject(controller), model, tip, channel);
            if (renderer)
            {
                renderer->AddVertex(Apply(model, m_snappedPosition), m_cursorRadius, kSnapped);
                renderer->EndSpheres();
            }
            return;
        }
        if (!renderer)
            return;
        renderer->AddVertex(Apply(model, tip), m_cursorRadius, colour);
        if (sync)
            sync->AddSpheres();
        if (ConfigManager::GetBoolVariable("cylinderPreviewSWC"))
        {
            // The preview cylinder runs from the tip to a point 0.01 world units along the
            // controller's Y axis.
            const glm::vec3 y(ControllerWorld(core, controller)[1]);
            renderer->AddVertex(GetControllerTip(controller) + 0.01f * y, m_cursorRadius, colour);
            renderer->EndCylinderStrip();
        }
        else
            renderer->EndSpheres();
    };
    switch (m_mode)
    {
    case MODE_TRACING:
        if (renderer)
        {
            const glm::vec4 from = manager->GetVertex(m_currentNode, true);
            renderer->AddVertex(Apply(model, glm::vec3(from.y, from.z, from.w)), 0.001f, colour);
            renderer->AddVertex(Apply(model, channel != 0 ? m_snappedPosition : tip), 0.001f, colour);
            renderer->EndLineStrip();
        }
        cursor();
        break;
    case MODE_IDLE:
        cursor();
        break;
    case MODE_EDIT_TYPE:
        if (renderer)
        {
            const glm::vec4 c = GetVec4Color(m_nodeType);
            renderer->AddVertex(Apply(model, tip), 0.01f,
                                glm::ivec4(static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.z),
                                           static_cast<int>(c.w)));
            renderer->EndSpheres();
        }
        break;
    case MODE_SHOLL:
        // The pointer is left out while the trigger is pressed, when UpdateShollDrag can show its
        // label at the tip.
        if (renderer && !Pressed(controller, BUTTON_TRIGGER))
        {
            renderer->AddVertex(Apply(model, tip), 0.0025f, kShollPointer);
            renderer->EndSpheres();
        }
        break;
    case MODE_LINKING:
        if (renderer && sync)
            renderer->AddCross(*sync, Apply(model, tip), 0.01f, 0.001f, kLinkCross);
        break;
    case MODE_LINKING_TRACE:
        if (m_pathNotFound)
            if (HUD* hud = core->GetHUD())
                hud->ShowText("Path not found", kPathMessageMs, 1);
        if (renderer && sync)
            renderer->AddCross(*sync, Apply(model, tip), 0.01f, 0.001f, kTraceCross);
        break;
    case MODE_ERASE:
        if (renderer && sync)
            renderer->AddCross(*sync, Apply(model, tip), 0.01f, 0.001f, kEraseCross);
        break;
    default:
        break;
    }
    UpdateHud();
}

void SWCToolLogic::UpdateHud()
{
    Core* core = GetCore();
    HUD* hud = core ? core->GetHUD() : nullptr;
    SWCManager* manager = Manager();
    if (!hud || !manager)
        return;
    if (m_calculating)
    {
        hud->ShowProgressBar();
        const int64_t total = manager->GetHelperNodeCount();
        // Avoids a division by zero before there are nodes. With 50 of 200 nodes done the bar
        // stands at 0.25.
        if (total > 0)
            hud->SetProgress(static_cast<float>(manager->GetNumberOfNodesCalculated()) / static_cast<float>(total));
        m_progressShown = true;
        return;
    }
    // A calculation that found nothing shows no message, but its bar goes.
    if (m_progressShown)
    {
        hud->HideProgressBar();
        m_progressShown = false;
    }
    const int64_t found = m_connectionsFound;
    if (found <= 0)
        return;
    hud->HideProgressBar();
    hud->ShowText("Calculation complete. Found " + std::to_string(found) + " connections between " +
                      std::to_string(manager->GetHelperNodeCount()) + " nodes.",
                  kMessageMs, 1);
    Pulse();
    // Reset so that the message and the pulse come once per calculation.
    m_connectionsFound = 0;
}

void SWCToolLogic::Snap(const VRHandControllerPtr&, const glm::mat4& frame, const glm::mat4& model,
                        const glm::vec3& tip, int channel)
{
    VoxelProject* project = Project();
    if (!project || !m_frameBuffer || !QX::HasCurrentGLContext())
        return;
    // The patch is a square whose side h is half the configured size. The tip sits in the middle
    // of its near edge, and the patch extends from there along negative Z.
    const float h = PatchSize() / 2.0f;
    const glm::vec3 x(frame[0]), y(frame[1]), z(frame[2]);
    const std::shared_ptr<DataSliceRenderer> slices = project->GetDataSliceRenderer();
    if (slices)
        for (const glm::vec3& corner : {tip - (h / 2.0f) * x, tip + (h / 2.0f) * x, tip - (h / 2.0f) * x - h * z})
            slices->AddVertex(Apply(model, corner), 0.0f, ToolDrawing::kWhite);

    // These are the centre of the patch, the middles of its far and right edges, and a point just
    // above the centre. Their differences form the axes of the slice matrix, so coordinates from
    // -1 to 1 span the patch, and the inverse takes world points into that range.
    const glm::vec3 mw = Apply(model, tip - 0.5f * h * z);
    const glm::vec3 fw = Apply(model, tip - h * z);
    const glm::vec3 rw = Apply(model, tip + h * (0.5f * x - 0.5f * z));
    const glm::vec3 uw = Apply(model, tip + h * (0.01f * y - 0.5f * z));
    const glm::mat4 slice(glm::vec4(rw - mw, 0.0f), glm::vec4(fw - mw, 0.0f), glm::vec4(uw - mw, 0.0f),
                          glm::vec4(mw, 1.0f));

    // Rendering the slice and the copy below change the frame buffer bindings. They are saved here
    // and restored afterwards, so that later drawing still reaches the caller's target.
    GLint drawBinding = 0, readBinding = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    const int side = SWCSnapImage::kSide;
    if (QX::FrameBuffer* target = project->GetOctree()->RenderSlice(glm::inverse(slice), glm::mat4(1.0f), true))
    {
        target->BindForRead();
        m_frameBuffer->BindForDraw();
        glBlitFramebuffer(0, 0, side, side, 0, 0, side, side, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    if (slices)
    {
        slices->SetSliceTexture(m_frameBuffer->GetColorTexture());
        slices->EndSlices();
    }

    m_frameBuffer->BindTexture(0);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // Analyse reads exactly 512 rows of 512 bytes, so a texture of another size must not reach it.
    // The earlier snapped position then stays in use.
    if (width != side || height != side)
        return;
    std::vector<uint8_t>& pixels = ReadBackBuffer();
    // Rows are padded to a multiple of 4 bytes, as the pack alignment below requires. At a width
    // of 512 there is no padding, which gives Analyse the contiguous rows it expects.
    pixels.resize(static_cast<size_t>((width + 3) / 4 * 4) * static_cast<size_t>(height));
    const GLenum component = channel == 2 ? GL_GREEN : channel == 3 ? GL_BLUE : channel == 4 ? GL_ALPHA : GL_RED;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Copies the texture into main memory, so the call waits until the GPU has finished drawing
    // it.
    glGetTexImage(GL_TEXTURE_2D, 0, component, GL_UNSIGNED_BYTE, pixels.data());

    const SWCSnapImage::Result found = SnapImage().Analyse(pixels.data());
    // Turns the pixel into patch coordinates: column 256 gives 0, on the line through the tip, and
    // row 256 gives -0.5, half the patch's depth ahead. Row 0 is level with the tip. The w of 0
    // leaves out the frame's translation, since tip already supplies the position.
    const glm::vec4 offset(static_cast<float>(found.cx) / side - 0.5f, 0.0f, -static_cast<float>(found.cy) / side,
                           0.0f);
    m_snappedPosition = tip + h * glm::vec3(frame * offset);
    // The pixel radius becomes a fraction of the side and then a world length, taken as a root
    // mean square over the three axes. With h = 0.05 and a combined scale of 1, 51.2 pixels give
    // 0.1 * 0.05 = 0.005. A radius that is not finite stays so, and OnButtonPress tests for it.
    const float e = found.radiusPixels / side;
    const glm::vec3 v(model * frame * glm::vec4(e, e, e, 0.0f));
    m_cursorRadius = std::sqrt((h * v.x) * (h * v.x) * 0.33333334f + (h * v.y) * (h * v.y) * 0.33333334f +
                               (h * v.z) * (h * v.z) * 0.33333334f);
}

// ---------------------------------------------------------------- background work

void SWCToolLogic::StartHelperGraphCalculation()
{
    VoxelProject* project = Project();
    // One calculation serves until StopTool resets the flag, so entering linking mode again does
    // not start another.
    if (m_helperGraphStarted || !project || !project->GetSWCManager())
        return;
    // A calculation that ended and was not stopped leaves its thread to join.
    JoinHelperThread();
    // Set here, before the thread starts, so that no frame reads the helper
    // nodes while the thread replaces them; the bar shows from now on.
    m_calculating = true;
    Core* core = GetCore();
    if (HUD* hud = core ? core->GetHUD() : nullptr)
    {
        hud->ShowProgressBar();
        m_progressShown = true;
    }
    // Every counting point of every colour, in list order, read here on the
    // thread that edits them.
    std::vector<std::vector<double>> nodes;
    if (CountingPointManager* counts = project->GetCountingPointManager())
        for (const CountingPointManager::ColorPoint& point : counts->GetCountPointList())
            nodes.push_back({point.position.x, point.position.y, point.position.z});
    // The thread shares ownership of the manager and has its own copy of the points, so neither
    // can disappear while it works.
    const std::shared_ptr<SWCManager> manager = project->GetSharedSWCManager();
    m_helperThread = std::thread([this, manager, nodes] { BuildHelperGraph(manager, nodes); });
    manager->SetVisualizeHelperGraph(true);
    manager->SetVisualizeAllHelperGraphEdges(true);
    m_helperGraphStarted = true;
}

void SWCToolLogic::BuildHelperGraph(const std::shared_ptr<SWCManager>& manager,
                                    const std::vector<std::vector<double>>& nodes)
{
    // Held for the whole calculation, which makes SetMode refuse changes meanwhile. Update turns
    // the 0 below, and later the 1, into disabling and enabling the menu's controls.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controlsRequest = 0;
    m_calculating = true;
    m_connectionsFound = 0;
    manager->SetHelperNodes(nodes);
    m_connectionsFound = manager->RecalculateHelperGraph();
    // Cleared after the result is stored, because UpdateHud looks for the result as soon as this
    // flag is false.
    m_calculating = false;
    m_controlsRequest = 1;
}

void SWCToolLogic::LaunchPathPreview()
{
    VoxelProject* project = Project();
    const std::shared_ptr<SWCManager> manager = project->GetSharedSWCManager();
    // The old preview belongs to the node hovered before, so it goes even when no new one follows.
    manager->ClearOnTheFlyTrace();
    m_pathNotFound = false;
    if (m_hoveredNode == -1)
        return;
    m_currentNode = m_hoveredNode;
    // A node already in the list adds no new leg to the path, so there is nothing to preview.
    if (m_linkList.empty() || std::find(m_linkList.begin(), m_linkList.end(), m_hoveredNode) != m_linkList.end())
        return;
    // Drops finished jobs so that the list does not keep growing. The zero wait only asks for the
    // state. Removing a job that still runs would block, because a future from std::async waits in
    // its destructor.
    m_pathJobs.remove_if([](std::future<void>& job) {
        return !job.valid() || job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The job gets its own list, since the main thread may extend or shorten m_linkList while it
    // runs.
    auto ids = std::make_shared<std::vector<int64_t>>(m_linkList);
    ids->push_back(m_hoveredNode);
    std::shared_ptr<const std::vector<int64_t>> copy = ids;
    m_pathJobs.push_back(std::async(std::launch::async, [this, manager, copy] { PathPreviewJob(manager, copy); }));
    ++m_pathJobsLaunched;
}

// Runs on a background thread and passes true for a preview, where the trigger release passes
// false. With direct linking enabled a missing path is not reported.
void SWCToolLogic::PathPreviewJob(const std::shared_ptr<SWCManager>& manager,
                                  std::shared_ptr<const std::vector<int64_t>> ids)
{
    const bool found = manager->ComputeShortestPath(*ids, true);
    m_pathNotFound = !(found || manager->GetIsDirectLinkingEnabled());
}
