/*
 * Turns strokes on the touchpad into a dial angle, the angle into a target frame and the target
 * frame into a load. Update runs Turn, Step and Commit in that order. Turn moves two angles
 * together: m_dialAngle is what is drawn, m_stepAngle what has built up towards the next step.
 * Step takes whole steps off the latter and moves m_targetFrame, and Commit loads that frame once
 * the timer and the project allow it. The selected colour lives here as well and is passed to the
 * menu's radio when it is set or restored.
 */
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>

#include "engine/core.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kTurnRadius = 0.3f;
constexpr float kTrackRadius = 0.01f;
constexpr float kSpring = 2.0f;
constexpr float kFriction = 0.97f;
constexpr float kRestVelocity = 0.2f;
constexpr float kDetentPulse = 0.5f;
// The spring acts beyond a hundredth of a step.
constexpr float kStepsPerRadian = 1.2732395f;
// In steps, not radians: 0.01 is about 0.008 radians.
constexpr float kSpringDeadZone = 0.01f;
} // namespace

PointTracerToolScene::PointTracerToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

PointTracerToolScene::~PointTracerToolScene() = default;

void PointTracerToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    m_dialAngle = m_stepAngle = m_dialVelocity = 0.0f;
    m_color = m_previousColor = 0;
    m_targetFrame = 0;
    m_commitTimer = 0;
    m_isFramePending = false;
}

void PointTracerToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    // The base Init has to run first, as the model is read here. The node pointers found below
    // point into that model and are null if it lacks the named node.
    QX::SceneNode* root = m_model.root.get();
    m_arrowNode = root ? root->FindNode("arrow") : nullptr;
    m_trackpadNode = root ? root->FindNode("trackpad") : nullptr;
    // Kept so that each turn is applied to the pose as loaded and does not build on the previous
    // turn.
    if (m_trackpadNode && !m_trackpadNode->m_localMatrices.empty())
        m_trackpadRest = m_trackpadNode->m_localMatrices.front();
    if (QX::HasCurrentGLContext())
        m_display.Attach(root);
}

VoxelProject* PointTracerToolScene::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

std::string PointTracerToolScene::GetColorName() const
{
    return PointTraceManager::GetColorNameByID(GetColor());
}

// The eraser is never saved as the previous colour. From colour 3, choosing 7 saves 3, and
// choosing 7 again leaves that 3 in place for RestorePreviousColor.
void PointTracerToolScene::SetColor(int id)
{
    if (m_color != kEraser)
        m_previousColor = m_color;
    m_color = id;
    SelectColorRadio();
}

void PointTracerToolScene::RestorePreviousColor()
{
    m_color = m_previousColor;
    SelectColorRadio();
}

void PointTracerToolScene::SelectColorRadio()
{
    if (PointTracerToolMenuHandler* menu = m_tool ? m_tool->GetComponent<PointTracerToolMenuHandler>() : nullptr)
        menu->SelectColorRadio(m_color);
}

bool PointTracerToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int)
{
    // Any button's touch counts as the touchpad here, since the button is not looked at.
    m_isTouchpadTouched = true;
    if (controller)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        const glm::vec2 touch(axis.first, axis.second);
        const float length = glm::length(touch);
        // Recording where the finger lands makes the first turn start there and not at the end of
        // the last stroke. Near the centre the division is skipped, as the length may be zero.
        m_lastTouchDirection = length > 0.001f ? touch / length : touch;
    }
    return true;
}

bool PointTracerToolScene::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    m_isTouchpadTouched = false;
    return true;
}

// The rate is the number of frames in one second, at least 1, with fractions cut off: 2.7 gives 2.
// A rate above the frame count falls back to single frames, so 10 with 5 frames gives 1.
int PointTracerToolScene::FrameStep(float rate, int frameCount)
{
    float step = std::max(rate, 1.0f);
    if (step > static_cast<float>(frameCount))
        step = 1.0f;
    return static_cast<int>(step);
}

void PointTracerToolScene::Turn(const VRHandControllerPtr& controller, float seconds)
{
    if (m_isTouchpadTouched)
    {
        // A missing controller reads as the pad's centre and so turns nothing.
        const std::pair<float, float> axis = controller ? controller->GetAxis(0) : std::make_pair(0.0f, 0.0f);
        const glm::vec2 touch(axis.first, axis.second);
        const float length = glm::length(touch);
        if (length > kTurnRadius)
        {
            const glm::vec2 d = touch / length;
            const glm::vec2 last = m_lastTouchDirection;
            // For unit vectors the cross product is the sine of the angle between them, positive
            // when counterclockwise: from (1, 0) to (0.98, 0.199) it is 0.199, a turn of about 0.2
            // radians. The clamp keeps rounding from pushing it past 1, where asin gives NaN.
            const float cross = std::clamp(d.y * last.x - d.x * last.y, -1.0f, 1.0f);
            const float delta = std::asin(cross);
            m_lastTouchDirection = d;
            m_dialAngle += delta;
            m_stepAngle += delta;
            // Smoothing keeps one jerky tick from setting the coasting speed: from rest, 0.1
            // radians in 0.02 seconds gives 0.3 * 5 = 1.5 radians per second. A tick of zero
            // length is skipped to avoid dividing by zero.
            if (seconds > 0.0f)
                m_dialVelocity = 0.3f * delta / seconds + 0.7f * m_dialVelocity;
        }
        else if (length > kTrackRadius)
            m_lastTouchDirection = touch / length;
        return;
    }
    // Back towards the last step, and coasting.
    const float s = m_stepAngle * kStepsPerRadian;
    // Here s is the leftover angle in steps: 0.3 radians is about 0.38, so the dial is drawn back
    // at 2 radians per second. This is reached only once the finger is off the pad.
    if (s < -kSpringDeadZone)
    {
        m_dialAngle += kSpring * seconds;
        m_stepAngle += kSpring * seconds;
    }
    else if (s > kSpringDeadZone)
    {
        m_dialAngle -= kSpring * seconds;
        m_stepAngle -= kSpring * seconds;
    }
    // The friction takes 3 percent per call, whatever the tick's length. Coasting also feeds
    // m_stepAngle, so a quick flick can go on stepping frames after the release.
    m_dialVelocity *= kFriction;
    m_dialAngle += m_dialVelocity * seconds;
    m_stepAngle += m_dialVelocity * seconds;
    if (std::fabs(m_dialVelocity) < kRestVelocity)
        m_dialVelocity = 0.0f;
}

// Takes at most one step per call and leaves the rest for the next: 0.9 radians gives one step and
// keeps about 0.115. Counterclockwise goes back in time, clockwise forward.
void PointTracerToolScene::Step(const VRHandControllerPtr& controller, VoxelProject* project)
{
    if (m_stepAngle <= kStepAngle && m_stepAngle >= -kStepAngle)
        return;
    const int frames = project->GetFrameCount();
    const int step = FrameStep(project->GetFrameHzValue(), frames);
    if (controller)
        controller->Vibrate(kDetentPulse, 0);
    m_isFramePending = true;
    if (m_stepAngle > kStepAngle)
    {
        m_stepAngle -= kStepAngle;
        m_targetFrame -= step;
    }
    else
    {
        m_stepAngle += kStepAngle;
        m_targetFrame += step;
    }
    if (SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>())
        swipe->CancelSwipe();
    // Wraps at both ends. With 10 frames and a step of 3, going back from 1 gives (-2 + 10) % 10 =
    // 8, and going forward from 8 gives 21 % 10 = 1.
    m_targetFrame = frames > 0 ? (m_targetFrame + frames) % frames : 0;
    if (m_targetFrame <= 0)
        m_targetFrame = 0;
}

// Steps made within the interval merge into one load of the latest target. While the project is
// busy the request stays pending and is tried again after the next interval.
void PointTracerToolScene::Commit(VoxelProject* project)
{
    if (m_commitTimer <= kCommitMs)
        return;
    m_commitTimer = 0;
    if (project->GetType() != BaseProject::Voxel || project->GetCurrentFrameId() == m_targetFrame)
        m_isFramePending = false;
    else if (project->IsPlaying())
    {
        // Playback wins over the dial: the pending request is dropped and the target follows the
        // playing frame.
        m_targetFrame = project->GetCurrentFrameId();
        m_isFramePending = false;
    }
    else if (!project->IsBusy())
    {
        if (m_isFramePending)
        {
            project->LoadFrame(m_targetFrame, true);
            m_isFramePending = false;
        }
        else
            // Something else moved the frame.
            m_targetFrame = project->GetCurrentFrameId();
    }
}

void PointTracerToolScene::Update(float seconds)
{
    m_commitTimer += static_cast<int32_t>(seconds * 1000.0f);
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // Runs before the project is looked up, so the dial turns and coasts even with nothing loaded.
    Turn(controller, seconds);
    VoxelProject* project = Project();
    if (!project)
    {
        m_targetFrame = 0;
        return;
    }
    Step(controller, project);
    Commit(project);
    RenderTablet();
}

// Shows the target and not the loaded frame, so the number follows the dial ahead of the load.
std::string PointTracerToolScene::FrameLine() const
{
    char text[64];
    std::snprintf(text, sizeof text, "Frame: <c#a0a010ff>%d</c>", m_targetFrame);
    return text;
}

std::string PointTracerToolScene::ColorLine() const
{
    if (m_color == kEraser)
        return "<c#aa2222ff>ERASER MODE</c>";
    // The name is an argument, never the format.
    char text[96];
    std::snprintf(text, sizeof text, "Color: <c#a0a010ff>%s</c>", GetColorName().c_str());
    return text;
}

void PointTracerToolScene::RenderTablet()
{
    // The node is there only after Init has attached the display, which needs a GL context, and
    // drawing needs one as well.
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    const int regular = engine->GetFontStyleIndex("Regular");
    const glm::ivec4 white(255);
    engine->DrawText(FrameLine(), white, regular, glm::vec2(10.0f, 30.0f), TextEngine::ALIGN_LEFT, false);
    engine->DrawText(ColorLine(), white, regular, glm::vec2(10.0f, 60.0f), TextEngine::ALIGN_LEFT, false);
    m_display.End();
}

void PointTracerToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // No highlight on this tool; the screen is drawn with the model.
    SetHighlighted(false);
    DefaultToolScene::Draw(list, camera);
}

void PointTracerToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                              const VRHandControllerPtr& controller)
{
    // A rotation about z, given column by column as glm expects. Its positive sense is
    // counterclockwise, the same as in Turn, so the drawn pad follows the finger.
    AnimateWithTurnedTouchpad(model, list, controller, m_trackpadNode, m_trackpadRest,
                              glm::mat4(glm::vec4(std::cos(m_dialAngle), std::sin(m_dialAngle), 0.0f, 0.0f),
                                        glm::vec4(-std::sin(m_dialAngle), std::cos(m_dialAngle), 0.0f, 0.0f),
                                        glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)));
    if (m_arrowNode)
    {
        // The arrow stays unturned relative to its parent; MarkDirty tells the node that its
        // matrix was written directly.
        m_arrowNode->m_localMatrices.front() = glm::mat4(1.0f);
        m_arrowNode->MarkDirty();
    }
}
