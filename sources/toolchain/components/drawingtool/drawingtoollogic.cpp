/*
 * Turns the trigger, grip and touchpad of one hand into strokes in the current project's
 * DrawingManager. The button handlers mostly change state (the held trigger, the hand's colour
 * index, the dial), and Update does the work of each frame in order: colour, dial, brush size,
 * radial sections, painting, cursor. Nodes gather in m_currentStroke, which Paint redraws each
 * frame until FinishStroke hands it to the manager. Erasing is no separate mode but the colour
 * index kEraser, so the grip swaps that index and puts the saved one back. ReadParameters has to
 * run first, as it fills the actions the radial sections are given.
 */
#include "toolchain/components/drawingtool/drawingtoollogic.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

namespace
{
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

// The colour index that means erasing; painting, finishing and the grip all compare with it.
constexpr int kEraser = DrawingManager::k_eraserIndex;
// Sent in a shared erase node where a painted node carries m_strokeCounter.
constexpr uint16_t kEraseStrokeId = 0xFFFF;
// The two values of a node's action, by which a shared point is either painted or erased.
constexpr int kAddAction = 1;
constexpr int kEraseAction = 2;
// The narration player's recording state.
constexpr int kNarrationRecording = 1;

bool Pressed(const VRHandControllerPtr& controller, int button)
{
    // GetButton returns a set of bits, so the pressed bit is masked out. A null controller counts
    // as not pressed.
    return controller && (controller->GetButton(button) & QX::VR::k_buttonPressed);
}
} // namespace

DrawingToolLogic::DrawingToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DrawingToolLogic::~DrawingToolLogic() = default;

VoxelProject* DrawingToolLogic::Project() const
{
    // Null when the tool, its core or the project is missing, so callers need a single test. It is
    // looked up on each call and not kept, so a change of project is followed.
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

DrawingManager* DrawingToolLogic::Drawings() const
{
    VoxelProject* project = Project();
    return project ? project->GetDrawingManager() : nullptr;
}

bool DrawingToolLogic::Hand() const
{
    // The key to the manager's colour and brush settings, which are kept per hand; without a tool
    // it reads as the secondary hand.
    return m_tool && m_tool->IsPrimary();
}

bool DrawingToolLogic::Sharing() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return false;
    MultiplayerClient* client = core->GetMultiplayerClient();
    NarrationPlayer* narration = core->GetNarrationPlayer();
    // Either one is enough: a connected client or a recording narration. Null services count as
    // not sharing.
    return (client && client->GetState() == MultiplayerClient::Connected) ||
           (narration && narration->GetState() == kNarrationRecording);
}

bool DrawingToolLogic::IsHidden()
{
    return false;
}

void DrawingToolLogic::SetUpDial(TouchpadDial& dial)
{
    dial.detentCount[0] = kSizeDetents;
    dial.coast[0] = false;
    dial.wrap = false;
    dial.angle[0] = 0.0f;
    dial.currentDetent[0] = 0;
    dial.velocity[0] = 0.0f;
}

void DrawingToolLogic::ReadParameters(const pugi::xml_node&)
{
    // The icons are fetched only with a current GL context. Without one they stay null, while the
    // actions below are still set, so the logic works without drawing.
    if (QX::HasCurrentGLContext())
    {
        m_previousIcon = ToolIcons::Get("previous_icon.pvr");
        m_nextIcon = ToolIcons::Get("next_icon.pvr");
        m_clearIcon = ToolIcons::Get("x.pvr");
        m_planeIcon = ToolIcons::Get("stopIcon.pvr");
        m_cubeIcon = ToolIcons::Get("singleVolume.pvr");
    }
    // Each action looks the manager up when it runs, so it acts on the project open at that time
    // and does nothing without one. They capture this and so depend on the component's lifetime.
    m_undo = [this] {
        if (DrawingManager* drawings = Drawings())
            drawings->Undo();
    };
    m_redo = [this] {
        if (DrawingManager* drawings = Drawings())
            drawings->Redo();
    };
    m_clear = [this] {
        if (DrawingManager* drawings = Drawings())
            drawings->ClearDrawings(false);
    };
    m_swapBrush = [this] {
        // A brush type other than 0 goes back to 0, and 0 goes to 1, so the two brushes alternate.
        if (DrawingManager* drawings = Drawings())
            drawings->SetBrushType(Hand(), drawings->GetBrushType(Hand()) != 0 ? 0 : 1);
    };
    m_nextColor = [this] {
        if (DrawingManager* drawings = Drawings())
            drawings->SelectColor(drawings->GetColorIndex(Hand()) + 1, Hand());
    };
    m_previousColor = [this] {
        // Backwards skips the eraser.
        if (DrawingManager* drawings = Drawings())
        {
            // Colour 0 steps to 6, and the others go down by one: 3 becomes 2.
            const int index = drawings->GetColorIndex(Hand());
            drawings->SelectColor(index == 0 ? 6 : index - 1, Hand());
        }
    };
    // Has to follow the icons and actions above, because the sections are handed their present
    // values.
    SetRadialSections();
    SetUpDial(m_dial);
    m_dial.onDetentChanged = [this] {
        // Turning the dial is no swipe.
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    m_sizeDetent = 0;
}

void DrawingToolLogic::SetRadialSections()
{
    // The radial menu may not be there yet when the parameters are read. Returning early leaves
    // m_radialReady false, and Update tries again on each frame until the component is found.
    RadialMenuComponent* radial = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!radial)
        return;
    const auto set = [radial](int direction, const std::shared_ptr<QX::Texture>& icon, const char* label,
                              const std::function<void()>& action) {
        radial->SetIcon(direction, icon);
        radial->SetAction(direction, RadialEventKind::Select, action);
        radial->SetLabel(direction, label);
    };
    set(RadialDirection::Up, m_planeIcon, "Swap Brush", m_swapBrush);
    set(RadialDirection::Down, m_clearIcon, "Clear", m_clear);
    set(RadialDirection::Left, m_previousIcon, "Undo", m_undo);
    set(RadialDirection::Right, m_nextIcon, "Redo", m_redo);
    // Ends the retries in Update.
    m_radialReady = true;
}

bool DrawingToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    switch (button)
    {
    case BUTTON_TRIGGER:
        // Only noted here; Update paints for as long as the flag stands, so a stroke grows by
        // frames and not by events.
        m_triggerHeld = true;
        return true;
    case BUTTON_GRIP:
        if (DrawingManager* drawings = Drawings())
        {
            // The colour is saved before the eraser replaces it; the other way round the eraser
            // itself would be saved and the release could not restore the colour. If the eraser
            // was already chosen, it is saved too and stays chosen after the release.
            drawings->SetSavedColorIndex(Hand(), drawings->GetColorIndex(Hand()));
            drawings->SetColorIndex(Hand(), kEraser);
        }
        return true;
    default:
        return false;
    }
}

void DrawingToolLogic::FinishStroke()
{
    // Does nothing while erasing, which keeps a stroke that was under way when the grip went down.
    // It is neither lost nor added: it goes on if the trigger is still held when the grip is
    // released, or is finished by the last step of Update. The counter moves only when a stroke
    // was really added, so an empty press uses up no id.
    DrawingManager* drawings = Drawings();
    if (!drawings || drawings->GetColorIndex(Hand()) == kEraser || m_currentStroke.empty())
        return;
    drawings->AddStroke(m_currentStroke);
    m_currentStroke.clear();
    ++m_strokeCounter;
}

bool DrawingToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    switch (button)
    {
    case BUTTON_TRIGGER:
        // With the grip still held this adds nothing, and the nodes wait for Update to finish them
        // once the colour is back.
        FinishStroke();
        m_triggerHeld = false;
        return true;
    case BUTTON_GRIP:
        if (DrawingManager* drawings = Drawings())
            drawings->SetColorIndex(Hand(), drawings->GetSavedColorIndex(Hand()));
        return true;
    default:
        return false;
    }
}

bool DrawingToolLogic::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button != BUTTON_TOUCHPAD)
        return false;
    // A missing controller counts as a touch at the pad's centre.
    const std::pair<float, float> axis = controller ? controller->GetAxis(0) : std::pair<float, float>(0.0f, 0.0f);
    m_dial.Touch(glm::vec2(axis.first, axis.second));
    // The detent last applied goes back to 0 with the new touch. Update changes the size only when
    // the dial's detent differs from this, so resting a finger at detent 0 leaves the brush size
    // as it was.
    m_sizeDetent = 0;
    return true;
}

bool DrawingToolLogic::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button != BUTTON_TOUCHPAD)
        return false;
    m_dial.Untouch();
    m_sizeDetent = 0;
    return true;
}

// Erases or adds at the tip for one frame, then draws the unfinished stroke. It relies on Update
// having found a drawing manager, which proves that the tool, its core and the project exist; that
// is why they are used here without tests.
void DrawingToolLogic::Paint(DrawingManager& drawings, const VRHandControllerPtr& controller, const glm::vec3& tip,
                             const glm::vec3& normal, float scale)
{
    const bool strokeHand = controller ? controller->IsPrimary() : Hand();
    const int color = drawings.GetColorIndex(strokeHand);
    // Nodes are stored in the project's space, so that drawings move, turn and scale with the
    // project.
    const glm::vec3 tipInProject = GetControllerTipInProject(controller);
    // Measured between world positions, so the spacing under the hand is the same at any project
    // scale.
    const bool moved = glm::distance(tip, m_lastTip) > kNodeSpacing;
    if (color == kEraser)
    {
        DrawingManager::Drawing& drawing = drawings.GetCurrentUserDrawing();
        // World size to project size: a brush of 0.02 at scale 2 reaches 0.01 in the project.
        const float reach = m_nodeSize / scale;
        // A stroke goes as a whole once one of its nodes lies within reach; the stretches between
        // nodes are not tested. The size is read anew on each pass because drawing refers to the
        // manager's own list, which shrinks with each erased stroke.
        for (size_t i = 0; i < drawing.size();)
        {
            bool hit = false;
            for (const DrawingManager::DrawingNode& node : drawing[i])
                hit = hit || glm::distance(node.position, tipInProject) < reach;
            // The next stroke moves into the erased one's place.
            if (hit)
                drawings.EraseStroke(static_cast<int>(i));
            else
                ++i;
        }
        // Local erasing runs each frame, but the shared erase is sent only after the tip has moved
        // by the node spacing, which limits the messages while the hand rests.
        if (Sharing() && moved)
        {
            DrawingManager::DrawingNode erase;
            erase.position = tipInProject;
            erase.normal = normal;
            erase.color = glm::vec3(drawings.GetColor(strokeHand));
            erase.size = reach;
            erase.strokeId = kEraseStrokeId;
            erase.action = kEraseAction;
            erase.brushMode = 0;
            if (MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient())
                client->UpdateDrawingPoints(erase);
            m_lastTip = tip;
        }
        // Leaves before the drawing below, so a stroke kept from before the grip was pressed is
        // not shown while erasing.
        return;
    }
    if (moved)
    {
        DrawingManager::DrawingNode node;
        node.position = tipInProject;
        node.normal = normal;
        node.color = glm::vec3(drawings.GetColor(strokeHand));
        // Divided by the scale here and multiplied by it when drawn: 0.02 at scale 2 is stored as
        // 0.01 and drawn as 0.02 again. Zooming the project later changes the drawn size with it.
        node.size = m_nodeSize / scale;
        // The same for all nodes until FinishStroke moves the counter on, which ties the shared
        // points together as one stroke.
        node.strokeId = m_strokeCounter;
        node.action = kAddAction;
        node.brushMode = drawings.GetBrushType(strokeHand);
        m_currentStroke.push_back(node);
        if (MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient())
            client->UpdateDrawingPoints(node);
        m_lastTip = tip;
    }
    if (m_currentStroke.empty())
        return;
    // The whole unfinished stroke is sent to the renderer each frame, since the manager does not
    // hold it yet. Positions go from project to world with the full matrix, normals with its 3x3
    // part, which leaves out the translation.
    const glm::mat4 model = Project()->GetTransformation()->GetCorrectedTransform();
    const glm::mat3 turn(model);
    for (const DrawingManager::DrawingNode& node : m_currentStroke)
        drawings.AddRenderVertex(glm::vec3(model * glm::vec4(node.position, 1.0f)), scale * node.size,
                                 glm::ivec3(node.color), turn * node.normal);
    drawings.CloseRenderStroke();
    // One brush mode goes with each closed stroke. The first node decides it, so swapping the
    // brush in mid-stroke does not change how the stroke under way is drawn.
    drawings.AddRenderBrushMode(m_currentStroke.front().brushMode);
}

void DrawingToolLogic::DrawCursor(DrawingManager& drawings, const glm::vec3& tip, const glm::mat3& rotation)
{
    GeometryRenderer* renderer = m_tool->GetCore()->GetGeometryRenderer();
    if (!renderer)
        return;
    const float c = m_cursorSize;
    if (drawings.GetBrushType(Hand()) == 0)
    {
        const glm::ivec3 white(255);
        // Three corners give the plane, upper left, upper right and lower left, in the
        // controller's own x and y. With c = 0.02 they span 0.04 across and 0.02 down, centred on
        // the tip.
        renderer->AddOpaqueVertex(tip + rotation * glm::vec3(-c, c / 2.0f, 0.0f), c, white);
        renderer->AddOpaqueVertex(tip + rotation * glm::vec3(c, c / 2.0f, 0.0f), c, white);
        renderer->AddOpaqueVertex(tip + rotation * glm::vec3(-c, -c / 2.0f, 0.0f), c, white);
        renderer->SetQuadTexture(drawings.GetColorTexture(Hand()), glm::ivec2(0), glm::ivec2(0));
        renderer->EndPlanes();
    }
    else
    {
        // Chosen so that the corner (b, b, b) lies at the cursor size from the tip: 0.02 gives b =
        // 0.01155, and b times sqrt(3) is 0.02 again.
        const float b = c * kCubeHalfDiagonal;
        // Read from right to left: scaled about its own centre, turned with the controller, then
        // moved to the tip.
        const glm::mat4 box = glm::translate(glm::mat4(1.0f), tip) * glm::mat4(rotation) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(b));
        renderer->AddBox(box, drawings.GetColor(Hand()));
        renderer->EndBoxes();
    }
}

void DrawingToolLogic::Update(float seconds)
{
    // A manager found here means that the tool, core and project are there as well, so the rest of
    // the update uses them untested. The controller may still be null.
    DrawingManager* drawings = Drawings();
    if (!drawings)
        return;
    if (!m_radialReady)
        SetRadialSections();
    Core* core = m_tool->GetCore();
    const VRHandControllerPtr controller = m_tool->GetController();
    // A grip release the tool never saw.
    if (!Pressed(controller, BUTTON_GRIP) && drawings->GetColorIndex(Hand()) == kEraser)
        drawings->SetColorIndex(Hand(), drawings->GetSavedColorIndex(Hand()));
    // Has to run before the detent is compared below, as it refreshes both currentDetent and
    // drivenThisFrame.
    m_dial.Update(controller, seconds);

    ITransformation* transformation = Project()->GetTransformation();
    const float scale = transformation->GetScale();
    const glm::vec3 tip = GetControllerTip(controller);
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    // Stays the identity without a controller. Without a world transform the pose is the
    // controller's own position and orientation.
    glm::mat4 pose(1.0f);
    if (controller)
        pose = world ? world->PlaceInWorld(controller->GetOrientation(), controller->GetPosition())
                     : glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
    // The third column of the pose is the controller's z axis in the world. The inverse takes it
    // into project space, and Paint's forward matrix takes it back when drawing.
    const glm::vec3 normal = glm::mat3(transformation->GetInverseCorrectedTransform()) * glm::vec3(pose[2]);

    if (m_dial.currentDetent[0] != m_sizeDetent && m_dial.drivenThisFrame)
    {
        // Detent 0 gives 0.005 and detent 3 gives 4 * 0.005 = 0.02, the default size. The cursor
        // follows, so it shows the size the next node will have.
        m_nodeSize = static_cast<float>(m_dial.currentDetent[0] + 1) * kSizeStep;
        m_cursorSize = m_nodeSize;
        m_sizeDetent = m_dial.currentDetent[0];
    }

    if (RadialMenuComponent* radial = m_tool->GetComponent<RadialMenuComponent>())
    {
        // Undo and redo give way to colour stepping while shared; the icons
        // are rebuilt only when that changes.
        const int stepping = Sharing() ? 1 : 0;
        // m_shownStepping starts at -1, so the first update sets the icons whether or not the
        // drawing is shared.
        if (stepping != m_shownStepping)
        {
            m_shownStepping = stepping;
            radial->SetIcon(RadialDirection::Left, m_previousIcon);
            radial->SetIcon(RadialDirection::Right, m_nextIcon);
        }
        // Set on every frame, unlike the icons, so Left and Right follow the start or end of
        // sharing at once.
        radial->SetAction(RadialDirection::Left, RadialEventKind::Select, stepping ? m_previousColor : m_undo);
        radial->SetLabel(RadialDirection::Left, stepping ? "Prev Color" : "Undo");
        radial->SetAction(RadialDirection::Right, RadialEventKind::Select, stepping ? m_nextColor : m_redo);
        radial->SetLabel(RadialDirection::Right, stepping ? "Next Color" : "Redo");
        const int brush = drawings->GetBrushType(Hand());
        if (brush != m_shownBrushType)
        {
            m_shownBrushType = brush;
            // The icon shows the brush in use, not the one a select would switch to.
            radial->SetIcon(RadialDirection::Up, brush == 1 ? m_cubeIcon : m_planeIcon);
            radial->SetAction(RadialDirection::Up, RadialEventKind::Select, m_swapBrush);
            radial->SetLabel(RadialDirection::Up, "Swap Brush");
        }
    }

    // Comes after the colour, size and brush are settled, so a node added now carries this frame's
    // values.
    if (m_triggerHeld)
        Paint(*drawings, controller, tip, normal, scale);

    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    // No cursor is drawn during a key frame capture or its preview.
    if (controller && !(keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview())))
        DrawCursor(*drawings, tip, glm::mat3(pose));

    // A trigger release the tool never saw.
    if (!Pressed(controller, BUTTON_TRIGGER) && !m_currentStroke.empty() &&
        drawings->GetColorIndex(Hand()) != kEraser)
    {
        // Also reached when the trigger came up while erasing: FinishStroke kept the nodes then,
        // and they are added on the first frame with the colour restored.
        FinishStroke();
        m_triggerHeld = false;
    }
}
