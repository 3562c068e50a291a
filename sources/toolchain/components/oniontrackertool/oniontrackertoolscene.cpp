/*
 * Draws the tool's tablet text and cursor and turns the touchpad into a dial for stepping through
 * frames. Touch events feed m_dial; Update advances it, loads another frame when its detent has
 * changed and redraws the tablet, and Draw then adds the cursor. The colour and frame skip kept
 * here are also used by the logic and menu components, so a change made there shows in the next
 * cursor and tablet text.
 */
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"

#include <cstdio>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/tool.h"

namespace
{
// Both sizes are multiplied by the radiusMultiplier setting; the sphere marks colour-series mode,
// the point plain placing.
constexpr float kSphereSize = 0.003f;
constexpr float kPointSize = 0.001f;
} // namespace

OnionTrackerToolScene::OnionTrackerToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

OnionTrackerToolScene::~OnionTrackerToolScene() = default;

void OnionTrackerToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    // At rest in the middle of detent 0.
    m_dial.detentCount[0] = kDialDetents;
    m_dial.velocity[0] = 0.0f;
    // A detent spans two pi divided by the count, so half of one is pi divided by it: with 10
    // detents, each would span 36 degrees and the dial would rest at 18.
    m_dial.angle[0] = 3.14159265f / kDialDetents;
    m_dial.currentDetent[0] = 0;
    m_dialCallback = [this] {
        // Turning the dial is no swipe.
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    m_dial.onDetentChanged = m_dialCallback;
    // Starting from the dial's own detent keeps the first Update from seeing a turn that never
    // happened.
    m_previousDialIndex = m_dial.currentDetent[0];
    m_frameSkip = 1;
    m_color = 0;
    m_previousColor = 0;
}

void OnionTrackerToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    // Without a GL context the display is not attached here, and RenderTablet returns early for as
    // long as there is no node.
    if (QX::HasCurrentGLContext())
        m_display.Attach(m_model.root.get());
}

void OnionTrackerToolScene::SetColor(int id)
{
    // The eraser is never remembered as the previous colour. Going from 2 to the eraser stores 2,
    // and setting the eraser again keeps it, so SetColor(GetPreviousColor()) returns to 2.
    if (m_color != kEraser)
        m_previousColor = m_color;
    m_color = id;
}

VoxelProject* OnionTrackerToolScene::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

bool OnionTrackerToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                          int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD && controller)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        m_dial.Touch(glm::vec2(axis.first, axis.second));
    }
    return true;
}

bool OnionTrackerToolScene::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD)
        m_dial.Untouch();
    return true;
}

int OnionTrackerToolScene::DialStep(int previous, int current)
{
    const int last = kDialDetents - 1;
    if (current == previous)
        return 0;
    // The two wrap-around cases come before the plain comparison, which would read them the wrong
    // way round: last to 0 is one detent up, not a long way down.
    if (previous == last && current == 0)
        return -1;
    if (previous == 0 && current == last)
        return 1;
    // A falling index means forwards, so 3 to 2 gives 1 and 2 to 3 gives -1. The result is one
    // step however many detents were passed: 5 to 2 also gives 1.
    return current < previous ? 1 : -1;
}

void OnionTrackerToolScene::Update(float seconds)
{
    VoxelProject* project = Project();
    if (!project)
        return;
    // The dial must be advanced before its detent is read, or the turn would be noticed one update
    // late.
    m_dial.Update(m_tool->GetController(), seconds);
    const int index = m_dial.currentDetent[0];
    const int step = DialStep(m_previousDialIndex, index);
    // Stored before the step is acted on, so one change of detent loads one frame.
    m_previousDialIndex = index;
    if (step != 0)
    {
        // Edited mask blocks are written before the frame changes under them.
        OctreeDriver* octree = project->GetOctree();
        octree->ClearOutdatedMaskRasters();
        octree->SaveUpdatedMaskBlocks(true);
        // A frame outside the series leaves the volume where it is.
        project->LoadFrame(project->GetCurrentFrameId() + step * m_frameSkip, true);
    }
    RenderTablet();
}

std::string OnionTrackerToolScene::TabletText() const
{
    VoxelProject* project = Project();
    if (!project)
        return std::string();
    OnionTrackingManager* manager = project->GetOnionTrackingManager();
    // A project can be found only through the tool, so m_tool is known to be set here.
    OnionTrackerToolLogic* logic = m_tool->GetComponent<OnionTrackerToolLogic>();
    // Frames count from 0 in the project and from 1 on the tablet.
    const int frame = project->GetCurrentFrameId() + 1;
    char text[256];
    if (logic && logic->GetSelectMode())
        std::snprintf(text, sizeof text,
                      "Current Track: <c#a0a010ff>Selecting</c><n>Frame: <c#a0a010ff>%d</c><n>"
                      "Frame Skip: <c#a0a010ff>%d</c>",
                      frame, m_frameSkip);
    else
        std::snprintf(text, sizeof text,
                      "Current Track: <c#a0a010ff>%d</c><n>Frame: <c#a0a010ff>%d</c><n>"
                      "Frame Skip: <c#a0a010ff>%d</c>",
                      manager ? manager->GetCurrentSeriesID() : 0, frame, m_frameSkip);
    return text;
}

void OnionTrackerToolScene::RenderTablet()
{
    // Drawing needs both an attached node and a current context, so the text is left out when
    // either is missing.
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    engine->DrawText(TabletText(), glm::ivec4(255), engine->GetFontStyleIndex("Small"), glm::vec2(10.0f, 25.0f),
                     TextEngine::ALIGN_LEFT, false);
    m_display.End();
}

void OnionTrackerToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the screen's material: it is drawn with the
    // model, showing the last redrawn picture.
    DefaultToolScene::Draw(list, camera);
    DrawCursor();
}

void OnionTrackerToolScene::DrawCursor()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // No cursor is drawn without a project, and past this test m_tool is known to be set.
    if (!geometry || !sync || !controller || !Project())
        return;
    const glm::vec3 tip = GetControllerTip(controller);
    // Handled first, because the eraser has its own mark and its id must not reach the colour
    // lookup below.
    if (m_color == kEraser)
    {
        geometry->AddCross(*sync, tip, ToolDrawing::kCrossHalfLength, ToolDrawing::kCrossWidth, ToolDrawing::kRed);
        return;
    }
    const glm::ivec4 colour(GetOnionColorValue(m_color), 255);
    const float multiplier = ConfigManager::GetFloatVariable("radiusMultiplier");
    OnionTrackerToolLogic* logic = m_tool->GetComponent<OnionTrackerToolLogic>();
    if (logic && logic->GetColorSeriesMode())
    {
        // The vertex is added first, then passed to the sync object, and EndSpheres closes the
        // batch; the points below follow the same order.
        geometry->AddVertex(tip, kSphereSize * multiplier, colour);
        sync->AddSpheres();
        geometry->EndSpheres();
        return;
    }
    geometry->AddVertex(tip, kPointSize * multiplier, colour);
    sync->AddPoints();
    geometry->EndPoints();
}
