/*
 * Steps the project through its frames as the touchpad dial turns and shows the current frame
 * number on the controller's display. Touch and untouch events feed the dial; Update advances it,
 * compares the new detent with the last one and, on a change, saves mask work before loading the
 * next frame. ReadParameters sets up the dial and Init attaches the display. Drawing the number
 * needs a current GL context, so without one the frames still change but the display does not.
 */
#include "toolchain/components/autotracking/autotrackingtoolscene.h"

#include <cstdio>

#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/tool.h"

AutoTrackingToolScene::AutoTrackingToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

AutoTrackingToolScene::~AutoTrackingToolScene() = default;

int AutoTrackingToolScene::FrameStepForDetents(int prev, int cur)
{
    const int last = kDialDetents - 1;
    // The wrap has to be left out of the plain comparison: 7 to 0 looks like turning back but is
    // one detent on, and gives -1. A jump over several detents still counts as one step, so 5 to 2
    // gives 1, as 3 to 2 does.
    if ((cur < prev && !(prev == last && cur == 0)) || (prev == 0 && cur == last))
        return 1;
    if ((cur > prev && !(prev == 0 && cur == last)) || (prev == last && cur == 0))
        return -1;
    return 0;
}

void AutoTrackingToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    // A fresh dial drops the old state and the old callback, so all settings and the callback are
    // assigned again below.
    m_dial = TouchpadDial();
    m_dial.detentCount[0] = kDialDetents;
    m_dial.coast[0] = false;
    m_dial.velocity[0] = 0.0f;
    m_dialCallback = [this] {
        // Turning the dial is no swipe.
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    m_dial.onDetentChanged = m_dialCallback;
    // Both start at the dial's own position, so the first Update sees no change and loads no
    // frame.
    m_lastDetent = m_previousDetent = m_dial.currentDetent[0];
    m_frameStep = 1;
}

void AutoTrackingToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    if (QX::HasCurrentGLContext())
        m_display.Attach(m_model.root.get());
    // No frame has the number -1, so the next Update redraws the display.
    m_shownFrame = -1;
}

bool AutoTrackingToolScene::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool AutoTrackingToolScene::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool AutoTrackingToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                          int button)
{
    // Only the touchpad reaches the dial, but a touch of any button is reported as used.
    if (button == QX::VR::BUTTON_TOUCHPAD && controller)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        m_dial.Touch(glm::vec2(axis.first, axis.second));
    }
    return true;
}

bool AutoTrackingToolScene::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD)
        m_dial.Untouch();
    return true;
}

void AutoTrackingToolScene::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    // The dial must advance before its detent is read, or the step would come one update late.
    m_dial.Update(m_tool->GetController(), seconds);
    const int prev = m_lastDetent;
    const int cur = m_dial.currentDetent[0];
    m_previousDetent = prev;
    m_lastDetent = cur;
    if (const int direction = FrameStepForDetents(prev, cur))
    {
        OctreeDriver* octree = project->GetOctree();
        // The masks are dealt with while the old frame is still current, before LoadFrame moves
        // on. From frame 10, a turn from detent 3 to 2 with a step of 1 loads frame 11.
        octree->ClearOutdatedMaskRasters();
        octree->SaveUpdatedMaskBlocks(true);
        project->LoadFrame(project->GetCurrentFrameId() + direction * m_frameStep, true);
    }
    // Compared after the load and apart from the dial, so a frame changed elsewhere is shown too.
    if (project->GetCurrentFrameId() != m_shownFrame)
        RedrawDisplay(project->GetCurrentFrameId());
}

void AutoTrackingToolScene::RedrawDisplay(int frame)
{
    // Leaving early keeps m_shownFrame as it was, so Update tries again next time.
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    TextEngine* engine = TextEngine::GetInstance();
    if (!engine)
        return;
    m_display.Begin();
    char text[64];
    // Frames count from 0 inside and from 1 on the display: frame 0 reads 1.
    std::snprintf(text, sizeof text, "Frame: <c#a0a010ff>%d</c>", frame + 1);
    engine->DrawText(text, glm::ivec4(255), engine->GetFontStyleIndex("Small"), glm::vec2(10.0f, 25.0f),
                     TextEngine::ALIGN_LEFT, false);
    m_display.End();
    m_shownFrame = frame;
    ++m_redrawCount;
}

void AutoTrackingToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the screen's material: it is drawn with the
    // model, showing the last redrawn picture.
    DefaultToolScene::Draw(list, camera);
}
