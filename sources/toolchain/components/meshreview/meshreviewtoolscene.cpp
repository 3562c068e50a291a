/*
 * Keeps the controller's small display up to date and models its trackpad as a dial with detents,
 * spring and momentum. Each Update redraws the text, passes the touch state to StepDial and
 * vibrates once per tick returned; AnimateMovingParts then turns the trackpad node by the angle
 * StepDial accumulated. The dial is only felt and seen: turning it changes neither colour nor
 * action.
 */
#include "toolchain/components/meshreview/meshreviewtoolscene.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kQuarterPi = 0.7853982f;
// Beyond this distance from the centre the thumb turns the dial. Between kTrackRadius and this
// only its direction is remembered, and closer in the direction is too ill-defined to use.
constexpr float kTurnRadius = 0.3f;
constexpr float kTrackRadius = 0.01f;
constexpr float kReturnSpeed = 2.0f;
// Applied once per untouched frame, not per second: a velocity of 1 falls below kStopVelocity on
// the 53rd frame and is then set to zero.
constexpr float kVelocityDecay = 0.97f;
constexpr float kStopVelocity = 0.2f;

const char* const kActions[] = {"Count", "Delete", "Move", "Change"};
const char* const kColors[] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Eraser"};
} // namespace

MeshReviewToolScene::MeshReviewToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

MeshReviewToolScene::~MeshReviewToolScene() = default;

void MeshReviewToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    m_reviewColor = 0;
}

bool MeshReviewToolScene::IsHidden()
{
    return false;
}

void MeshReviewToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    m_trackpad = m_model.root ? m_model.root->FindNode("trackpad") : nullptr;
    // Init has to store the rest matrix before the first animation, since every later rotation is
    // built on it.
    if (m_trackpad && !m_trackpad->m_localMatrices.empty())
        m_trackpadRest = m_trackpad->m_localMatrices.front();
    if (QX::HasCurrentGLContext() && m_model.root)
        m_display.Attach(m_model.root.get());
}

std::string MeshReviewToolScene::ActionLine(int actionIndex)
{
    const int index = actionIndex >= 0 && actionIndex < 4 ? actionIndex : 0;
    return std::string("Action: <c#a0a010ff>") + kActions[index] + "</c>";
}

// A negative id, which GetReviewColor can return, gives an empty name instead of reading outside
// the table.
std::string MeshReviewToolScene::ColorLine(int color)
{
    if (color == kEraser)
        return "<c#aa2222ff>ERASER MODE</c>";
    const char* name = color >= 0 && color < 8 ? kColors[color] : "";
    return std::string("Color: <c#a0a010ff>") + name + "</c>";
}

void MeshReviewToolScene::RedrawDisplay()
{
    // The strings are refreshed before the check, so the getters stay current even without a
    // display or GL context.
    m_shownActionLine = ActionLine(m_actionIndex);
    m_shownColorLine = ColorLine(GetReviewColor());
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    const int small = engine->GetFontStyleIndex("Small");
    const glm::ivec4 white(255);
    engine->DrawText(m_shownActionLine, white, small, glm::vec2(10.0f, 20.0f), TextEngine::ALIGN_LEFT, false);
    engine->DrawText(m_shownColorLine, white, small, glm::vec2(10.0f, 60.0f), TextEngine::ALIGN_LEFT, false);
    m_display.End();
}

int MeshReviewToolScene::StepDial(bool touched, const glm::vec2& axis, float dt)
{
    if (touched)
    {
        const float r = glm::length(axis);
        if (r > kTurnRadius)
        {
            const glm::vec2 u = axis / r;
            // For two unit vectors the cross product is the sine of the angle between them: from
            // (1, 0) to (0.8, 0.6) it is 0.6, a step of about 0.64 radians. The clamp keeps
            // rounding from pushing asin out of its domain. The initial zero direction gives a
            // step of 0.
            const float cross = m_lastTouchDirection.x * u.y - m_lastTouchDirection.y * u.x;
            const float step = std::asin(glm::clamp(cross, -1.0f, 1.0f));
            m_lastTouchDirection = u;
            m_dialAngle += step;
            m_dialAccumulator += step;
            // Blends 30% of the new speed with 70% of the old and skips a zero dt, which would
            // divide by zero. From rest, a step of 0.1 in 0.01 s gives 3 radians per second.
            if (dt > 0.0f)
                m_dialVelocity = step * 0.3f / dt + m_dialVelocity * 0.7f;
        }
        else if (r > kTrackRadius)
            m_lastTouchDirection = axis / r;
    }
    else
    {
        if (std::fabs(m_dialAccumulator) > 0.01f * kQuarterPi)
        {
            // Springs back towards the last detent at up to 2 radians per second, without
            // overshooting: 0.5 with dt 0.1 becomes 0.3. Angle and accumulator move together, so
            // their difference stays a whole number of eighth turns.
            const float back = std::min(std::fabs(m_dialAccumulator), kReturnSpeed * dt);
            const float signedBack = m_dialAccumulator > 0.0f ? -back : back;
            m_dialAccumulator += signedBack;
            m_dialAngle += signedBack;
        }
        m_dialVelocity *= kVelocityDecay;
        if (std::fabs(m_dialVelocity) < kStopVelocity)
            m_dialVelocity = 0.0f;
        m_dialAngle += m_dialVelocity * dt;
        m_dialAccumulator += m_dialVelocity * dt;
    }
    int ticks = 0;
    // Each full eighth of a turn is taken out as one tick, and the rest stays for the spring: 1.0
    // leaves about 0.215 and one tick. Turning the other way also counts upwards, so the result
    // has no direction.
    while (m_dialAccumulator > kQuarterPi)
    {
        m_dialAccumulator -= kQuarterPi;
        ++ticks;
    }
    while (m_dialAccumulator < -kQuarterPi)
    {
        m_dialAccumulator += kQuarterPi;
        ++ticks;
    }
    return ticks;
}

void MeshReviewToolScene::Update(float seconds)
{
    RedrawDisplay();
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (!controller)
        return;
    const std::pair<float, float> axis = controller->GetAxis(0);
    const int ticks = StepDial(m_model.touchpadTouched, glm::vec2(axis.first, axis.second), seconds);
    for (int i = 0; i < ticks; ++i)
        controller->Vibrate(0.5f, 0);
}

void MeshReviewToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                             const VRHandControllerPtr& controller)
{
    DefaultToolScene::AnimateMovingParts(model, list, controller);
    // After the default animation, which would put the trackpad back at rest.
    if (m_trackpad && !m_trackpad->m_localMatrices.empty())
    {
        // Built from the rest matrix every time, so rotations don't pile up from frame to frame;
        // multiplying on the right turns the pad about its own Z axis.
        m_trackpad->m_localMatrices.front() =
            m_trackpadRest * glm::rotate(glm::mat4(1.0f), m_dialAngle, glm::vec3(0.0f, 0.0f, 1.0f));
        m_trackpad->MarkDirty();
    }
}

void MeshReviewToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the tablet's material and is drawn with the
    // model.
    DefaultToolScene::Draw(list, camera);
}
