/*
 * Plays a parsed script into a set of plain fields, frame by frame, for the fakes derived from it.
 * Restart rewinds and applies frame 0; each Advance counts one frame on and applies the steps that
 * have come due. The constructor applies nothing, so frame 0's steps wait for the first of these
 * calls.
 */
#include "qxframework/qxvr/scripted/fakeruntime.h"

#include <algorithm>

FakeRuntimeScript::FakeRuntimeScript(std::vector<VRScript::Step> steps) : m_steps(std::move(steps)) {}

FakeRuntimeScript::~FakeRuntimeScript() = default;

void FakeRuntimeScript::Restart()
{
    m_nextStep = 0;
    m_frame = 0;
    // Clearing comes before the frame-0 steps; the other way round it would wipe what they set.
    Reset();
    ApplyUpTo(0);
}

void FakeRuntimeScript::Advance()
{
    if (m_frame < VRScript::k_maxFrame)
        ++m_frame;
    ApplyUpTo(m_frame);
}

void FakeRuntimeScript::ApplyUpTo(int32_t frame)
{
    // The cursor only moves forward and stops at the first later step, so steps must be in frame
    // order. With steps at 0, 2 and 2, Advance to 1 applies none and Advance to 2 applies both.
    while (m_nextStep < m_steps.size() && m_steps[m_nextStep].frame <= frame)
        ApplyStep(m_steps[m_nextStep++]);
}

void FakeRuntimeScript::Reset()
{
    m_headPosition = glm::vec3(0.0f);
    m_headOrientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    for (int hand = 0; hand < 2; ++hand)
    {
        m_handPositions[hand] = glm::vec3(0.0f);
        m_handOrientations[hand] = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    m_eyeWidth = 320;
    m_eyeHeight = 240;
    std::fill(std::begin(m_tangents), std::end(m_tangents), 1.0f);
    m_separation = 0.063f;
    m_mounted = false;
}

void FakeRuntimeScript::ApplyStep(const VRScript::Step& step)
{
    if (step.head.hasPosition)
        m_headPosition = step.head.position;
    if (step.head.hasOrientation)
        m_headOrientation = step.head.orientation;
    const VRScript::DeviceStep& device = step.device;
    // Negative means the step leaves this alone.
    if (device.mounted >= 0)
        m_mounted = device.mounted == 1;
    if (device.eyeWidth > 0)
    {
        m_eyeWidth = device.eyeWidth;
        m_eyeHeight = device.eyeHeight;
    }
    if (device.hasTangents)
        std::copy(std::begin(device.tangents), std::end(device.tangents), std::begin(m_tangents));
    if (device.separation >= 0.0f)
        m_separation = device.separation;
    for (int hand = 0; hand < 2; ++hand)
    {
        const VRScript::Pose& pose = step.hands[hand].pose;
        if (pose.hasPosition)
            m_handPositions[hand] = pose.position;
        if (pose.hasOrientation)
            m_handOrientations[hand] = pose.orientation;
    }
}
