/*
 * Runs a headset model from script steps and direct calls, and renders two eyes for it without
 * hardware. Init loads the steps and applies those of frame 0; each Update counts a frame, applies
 * what is due and pushes the poses to the tracked devices, and PollEvents then reports differences
 * since the last poll. A step whose condition does not hold stops both the count and the steps
 * behind it. For drawing, BeginEye binds an eye's target, EndEye resolves it into that eye's
 * image, and Submit shows eye 0's image, so they go in that order.
 */
#include "qxframework/qxvr/scripted/scriptedvr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "qxframework/qxfbo.h"

namespace
{
constexpr uint32_t k_headsetIndex = 0;

// Rotation is applied first and translation second, so the fourth column of the result is the
// position itself, which callers read back after the conversion to the world.
glm::mat4 RuntimePose(const glm::vec3& position, const glm::quat& orientation)
{
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(orientation);
}

glm::mat4 RotationOf(const glm::mat4& pose)
{
    glm::mat4 rotation = pose;
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return rotation;
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The quaternion made unit; false for one without a usable length.
bool Normalised(const glm::quat& q, glm::quat& unit)
{
    const float length = glm::length(q);
    // The lower bound keeps the division below from blowing up on a near-zero quaternion. One of
    // (2, 0, 0, 0) has length 2 and comes out as (1, 0, 0, 0).
    if (!std::isfinite(length) || !(length > 1e-6f))
        return false;
    unit = q / length;
    return true;
}

// One slot for the whole process, made on first use: the host can set it before any device exists,
// and every ScriptedVR shares it.
ScriptedVR::WaitCheck& WaitCheckSlot()
{
    static ScriptedVR::WaitCheck check;
    return check;
}

ScriptedVR::PlayAction& PlayActionSlot()
{
    static ScriptedVR::PlayAction action;
    return action;
}

// A steady clock, so a change of the system time neither shortens nor stretches a wait.
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

ScriptedVR::ScriptedVR() : ScriptedVR(std::string()) {}

ScriptedVR::ScriptedVR(const std::string& scriptPath) : m_scriptPath(scriptPath)
{
    Print(PRINT_INFO, "Creating ScriptedVR");
    Reset();
}

ScriptedVR::~ScriptedVR()
{
    Print(PRINT_INFO, "Exiting ScriptedVR");
}

const char* ScriptedVR::HandName(int hand)
{
    return hand == VRScript::HAND_LEFT ? "left_controller" : "right_controller";
}

// Restores the script cursor and the model, but not the frame buffers or the callbacks. The
// tracked devices are made anew, so pointers taken earlier no longer refer to the current ones.
void ScriptedVR::Reset()
{
    m_steps.clear();
    m_nextStep = 0;
    m_frame = 0;
    m_ready = false;
    m_waitSince = -1.0;
    // The largest size_t matches no step index, so no step counts as already waited for.
    m_waitedStep = static_cast<size_t>(-1);
    m_waiting = false;
    m_headPosition = glm::vec3(0.0f);
    m_headOrientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_headset = std::make_shared<ScriptedHeadset>("headset", k_headsetIndex);
    for (int hand = 0; hand < 2; ++hand)
    {
        // The slot is emptied first because SetHandPresent does nothing for a hand that is already
        // there; without this, the old controller and its buttons would survive.
        m_hands[hand] = HandSlot();
        SetHandPresent(hand, true);
        m_sentHands[hand].reset();
    }
    m_controllersSent = false;
    m_hardwareType = VR_HARDWARE_OTHER;
    m_hasAButton = true;
    m_mounted = false;
    m_primaryModel.clear();
    m_secondaryModel.clear();
    m_eyeWidth = 320;
    m_eyeHeight = 240;
    std::fill(std::begin(m_tangents), std::end(m_tangents), 1.0f);
    m_separation = 0.063f;
}

bool ScriptedVR::Init(int, int)
{
    Reset();
    // With no path the step list stays empty and only direct calls change the model.
    if (!m_scriptPath.empty())
    {
        std::string error;
        if (!VRScript::ReadFile(m_scriptPath, m_steps, error))
        {
            Print(PRINT_ERROR, "ScriptedVR: %s: %s", m_scriptPath.c_str(), error.c_str());
            return false;
        }
    }
    // Every step is checked before any is applied, so a script that needs an absent callback fails
    // here and not in the middle of a run. Returning early leaves m_ready false, as Reset set it.
    for (const VRScript::Step& step : m_steps)
    {
        if (!step.wait.empty() && !WaitCheckSlot())
        {
            Print(PRINT_ERROR, "ScriptedVR: %s: line %d: nothing here can tell when \"%s\" holds",
                  m_scriptPath.c_str(), step.line, step.wait.c_str());
            return false;
        }
        if (!step.play.empty() && !PlayActionSlot())
        {
            Print(PRINT_ERROR, "ScriptedVR: %s: line %d: nothing here can play \"%s\"", m_scriptPath.c_str(),
                  step.line, step.play.c_str());
            return false;
        }
    }
    // Stops at a step that waits; that step and those after it are left to Update.
    while (m_nextStep < m_steps.size() && m_steps[m_nextStep].frame <= 0 && !Waiting())
        ApplyStep(m_steps[m_nextStep++]);
    m_ready = true;
    return true;
}

void ScriptedVR::SetWaitCheck(WaitCheck check)
{
    WaitCheckSlot() = std::move(check);
}

void ScriptedVR::SetPlayAction(PlayAction action)
{
    PlayActionSlot() = std::move(action);
}

// Not a plain query: it starts the clock of a wait, and it records when the wait is over. It looks
// only at the next step, and only once that step is due, so a wait's time limit does not run while
// its frame is still ahead.
bool ScriptedVR::Waiting()
{
    if (m_nextStep >= m_steps.size())
        return false;
    const VRScript::Step& step = m_steps[m_nextStep];
    if (step.frame > m_frame || step.wait.empty())
        return false;
    // Without this mark the condition would be asked again between the count and the applying of
    // the step, and could hold the step a second time.
    if (m_waitedStep == m_nextStep)
        return false; // held, or given up
    const WaitCheck& check = WaitCheckSlot();
    const double now = SteadySeconds();
    if (check && !check(step.wait))
    {
        if (m_waitSince < 0.0)
            m_waitSince = now;
        // The time is measured from the first failed check: one at 10 s keeps the step waiting
        // until the clock reaches 130 s.
        if (now - m_waitSince < k_maxWaitSeconds)
            return true;
        Print(PRINT_WARNING, "ScriptedVR: line %d: gave up waiting for \"%s\" after %.0f s", step.line,
              step.wait.c_str(), k_maxWaitSeconds);
    }
    // Once the condition held the step goes on, whatever the condition does
    // next.
    m_waitedStep = m_nextStep;
    // Cleared so that the next step that waits is timed from its own start.
    m_waitSince = -1.0;
    return false;
}

bool ScriptedVR::IsAvailable()
{
    return m_ready;
}

// The order within a step matters: the play action starts first, then head and device values
// change, then each hand, and the swap comes last.
void ScriptedVR::ApplyStep(const VRScript::Step& step)
{
    if (!step.play.empty() && PlayActionSlot())
        PlayActionSlot()(step.play);
    if (step.head.hasPosition)
        m_headPosition = step.head.position;
    if (step.head.hasOrientation)
        m_headOrientation = step.head.orientation;

    // Negative numbers and false "has" flags mean that the step does not mention the value, so the
    // earlier one stays.
    const VRScript::DeviceStep& device = step.device;
    if (device.hardwareType >= 0)
        m_hardwareType = device.hardwareType;
    if (device.aButton >= 0)
        m_hasAButton = device.aButton == 1;
    if (device.mounted >= 0)
        m_mounted = device.mounted == 1;
    if (device.hasPrimaryModel)
        m_primaryModel = device.primaryModel;
    if (device.hasSecondaryModel)
        m_secondaryModel = device.secondaryModel;
    if (device.eyeWidth > 0)
        SetEyeSize(device.eyeWidth, device.eyeHeight);
    if (device.hasTangents)
        SetTangents(device.tangents[0], device.tangents[1], device.tangents[2], device.tangents[3]);
    if (device.separation >= 0.0f)
        m_separation = device.separation;

    for (int hand = 0; hand < 2; ++hand)
    {
        const VRScript::HandStep& change = step.hands[hand];
        // Presence is settled before the rest, so one step can bring a hand back and also pose it
        // or press its buttons.
        if (change.present >= 0)
            SetHandPresent(hand, change.present == 1);
        const bool changes = change.pose.hasPosition || change.pose.hasOrientation || change.touch ||
                             change.untouch || change.press || change.release || !change.axes.empty();
        HandSlot& slot = m_hands[hand];
        if (!slot.controller)
        {
            if (changes)
                Print(PRINT_WARNING, "ScriptedVR: line %d: the %s hand is absent; its changes are skipped",
                      step.line, hand == VRScript::HAND_LEFT ? "left" : "right");
            continue;
        }
        if (change.pose.hasPosition)
            slot.position = change.pose.position;
        if (change.pose.hasOrientation)
            slot.orientation = change.pose.orientation;
        for (int button = 0; button < VRScript::k_buttonCount; ++button)
        {
            // The four masks hold one bit per button code: a press mask of 5 presses buttons 0 and
            // 2. Setting goes before clearing, so a button named in both press and release ends up
            // released.
            const int bit = 1 << button;
            if (change.touch & bit)
                slot.controller->SetButtonBits(button, QX::VR::k_buttonTouched, true);
            if (change.untouch & bit)
                slot.controller->SetButtonBits(button, QX::VR::k_buttonTouched, false);
            if (change.press & bit)
                slot.controller->SetButtonBits(button, QX::VR::k_buttonPressed, true);
            if (change.release & bit)
                slot.controller->SetButtonBits(button, QX::VR::k_buttonPressed, false);
        }
        for (const VRScript::AxisMove& move : change.axes)
            slot.controller->SetAxis(move.axis, move.value.x, move.value.y);
    }
    // Swapping last means the changes above go to the hands as they were before the swap.
    if (step.swap)
        SwapHands();
}

glm::mat4 ScriptedVR::EyePose(int eye) const
{
    // With a separation of 0.063 eye 0 sits at -0.0315 and eye 1 at +0.0315. The offset is
    // multiplied on the right of the head pose, so it follows the head's own x axis as the head
    // turns.
    const float offset = (eye == 0 ? -0.5f : 0.5f) * m_separation;
    return QX::VR::RuntimePoseToWorld(RuntimePose(m_headPosition, m_headOrientation) *
                                      glm::translate(glm::mat4(1.0f), glm::vec3(offset, 0.0f, 0.0f)));
}

bool ScriptedVR::CreateFramebuffers()
{
    m_multisampled = ConfigManager::GetBoolVariable("MSAA");
    bool complete = true;
    for (int eye = 0; eye < 2; ++eye)
    {
        // The four buffers are made together on the first call; a later call creates their storage
        // again in the same objects.
        if (!m_drawTargets[eye])
        {
            m_drawTargets[eye].reset(new QX::FrameBuffer());
            m_drawTargets[eye]->SetSRGB(true);
            m_drawTargets[eye]->SetDepthStencil(true);
            m_images[eye].reset(new QX::FrameBuffer());
        }
        // The create call stands before "&& complete" on purpose in each of these lines: with the
        // operands reversed, one failure would skip the creation of all later buffers.
        if (m_multisampled)
            complete = m_drawTargets[eye]->CreateMultisample(m_eyeWidth, m_eyeHeight, true, true, true, true) == 0 &&
                       complete;
        else
            complete = m_drawTargets[eye]->Create(m_eyeWidth, m_eyeHeight, true, true, true, true) == 0 && complete;
        complete = m_images[eye]->Create(m_eyeWidth, m_eyeHeight, false, true, true, true) == 0 && complete;
    }
    return complete;
}

void ScriptedVR::EnsureFramebuffers()
{
    // Eye 0's target stands for all four buffers, since CreateFramebuffers makes them in one go.
    if (!m_drawTargets[0])
    {
        if (!CreateFramebuffers())
            Print(PRINT_ERROR, "ScriptedVR: the eye frame buffers are not complete");
        return;
    }
    // Sizes are brought up to date on each call, which is how a size changed by a step or by
    // SetEyeSize reaches the buffers.
    for (int eye = 0; eye < 2; ++eye)
    {
        if (m_multisampled)
            m_drawTargets[eye]->ResizeMultisample(m_eyeWidth, m_eyeHeight);
        else
            m_drawTargets[eye]->Resize(m_eyeWidth, m_eyeHeight);
        m_images[eye]->Resize(m_eyeWidth, m_eyeHeight);
    }
}

// An eye outside 0-1 leaves the view and the current eye untouched. The buffers are made or
// resized before the view is filled, so the size reported is the one they were asked to have.
void ScriptedVR::BeginEye(int eye, EyeView& view)
{
    if (eye < 0 || eye > 1)
        return;
    SetCurrentEye(eye);
    EnsureFramebuffers();
    const glm::mat4 pose = EyePose(eye);
    view.width = m_eyeWidth;
    view.height = m_eyeHeight;
    view.orientation = RotationOf(pose);
    view.position = glm::vec3(pose[3]);
    view.tangentLeft = m_tangents[0];
    view.tangentRight = m_tangents[1];
    view.tangentUp = m_tangents[2];
    view.tangentDown = m_tangents[3];
    m_drawTargets[eye]->Bind();
}

void ScriptedVR::EndEye(int eye)
{
    if (eye < 0 || eye > 1 || !m_drawTargets[eye])
        return;
    m_drawTargets[eye]->BindForRead();
    m_images[eye]->BindForDraw();
    // Both rectangles have the same size, as OpenGL requires when a multisampled buffer is
    // resolved by a blit.
    glBlitFramebuffer(0, 0, m_eyeWidth, m_eyeHeight, 0, 0, m_eyeWidth, m_eyeHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

unsigned ScriptedVR::GetEyeDepthTexture(int eye)
{
    // Makes the buffers if nothing has been drawn yet, so the target below exists. Any eye other
    // than 1 reads as eye 0.
    EnsureFramebuffers();
    return m_drawTargets[eye == 1 ? 1 : 0]->GetDepthTexture()->name;
}

void ScriptedVR::Resize(const QX::ScreenBufferSizes&)
{
    // The eyes keep the script's size whatever the window does.
}

void ScriptedVR::RefreshMSAA()
{
    const bool msaa = ConfigManager::GetBoolVariable("MSAA");
    if (msaa == m_multisampled)
        return;
    // The flag also picks the kind of resize in EnsureFramebuffers, so it has to change together
    // with the targets. The images are single-sampled either way and are left alone.
    m_multisampled = msaa;
    for (auto& target : m_drawTargets)
        if (target)
            target->Recreate(msaa);
}

int ScriptedVR::GetViewCount()
{
    return 2;
}

glm::vec3 ScriptedVR::GetHeadPosition()
{
    return glm::vec3(QX::VR::RuntimePoseToWorld(RuntimePose(m_headPosition, m_headOrientation))[3]);
}

// A step at frame 3 that waits keeps the count at 3. The Update that finds its condition true
// counts on to 4, then applies that step and any others due by 4. Poses are handed over last, so
// the devices show this frame's steps and any direct calls made before.
void ScriptedVR::Update(float seconds)
{
    // The count stops at the last frame a script can name, and while a step
    // waits for its condition.
    if (m_frame < VRScript::k_maxFrame && !Waiting())
        ++m_frame;
    while (m_nextStep < m_steps.size() && m_steps[m_nextStep].frame <= m_frame && !Waiting())
        ApplyStep(m_steps[m_nextStep++]);
    // Asked after the loop, so it tells whether the step that is now next is being held.
    m_waiting = Waiting();

    const glm::mat4 head = QX::VR::RuntimePoseToWorld(RuntimePose(m_headPosition, m_headOrientation));
    m_headset->SetPosition(glm::vec3(head[3]));
    m_headset->SetOrientation(RotationOf(head));
    for (HandSlot& slot : m_hands)
    {
        if (!slot.controller)
            continue;
        // The slot keeps the pose in the runtime convention; only the controller object receives
        // the world pose.
        const glm::mat4 pose = QX::VR::RuntimePoseToWorld(RuntimePose(slot.position, slot.orientation));
        slot.controller->SetPosition(glm::vec3(pose[3]));
        slot.controller->SetOrientation(RotationOf(pose));
        slot.controller->UpdateHaptics(seconds);
    }
}

void ScriptedVR::Submit(const QX::ScreenBufferSizes& sizes)
{
    if (!m_images[0] || sizes.m_framebufferWidth <= 0 || sizes.m_framebufferHeight <= 0)
        return;
    // The resolved image is read, not the draw target: a blit from a multisampled buffer may not
    // change the size, and this one stretches the eye to the whole window.
    m_images[0]->BindForRead();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, m_eyeWidth, m_eyeHeight, 0, 0, sizes.m_framebufferWidth, sizes.m_framebufferHeight,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ScriptedVR::PollEvents(VRDeviceListener* listener)
{
    if (!listener)
        return;
    const VRControllerPtr left = m_hands[VRScript::HAND_LEFT].controller;
    const VRControllerPtr right = m_hands[VRScript::HAND_RIGHT].controller;
    // Controllers are compared by pointer, so a hand that left and came back between two polls
    // counts as new; the shared pointers in m_sentHands keep the old one alive, so its address
    // cannot be reused. The flag covers a first poll with both hands absent, where empty pointers
    // would match.
    if (!m_controllersSent || m_sentHands[0] != left || m_sentHands[1] != right)
    {
        m_controllersSent = true;
        m_sentHands[0] = left;
        m_sentHands[1] = right;
        listener->SetControllers(GetDevices(), left, right);
    }
    for (int hand = 0; hand < 2; ++hand)
    {
        HandSlot& slot = m_hands[hand];
        if (!slot.controller)
            continue;
        const VRControllerPtr controller = slot.controller;
        const VRControllerPtr other = m_hands[1 - hand].controller;
        // A copy taken before the listener is called, so a button the listener changes during
        // these calls shows up at the next poll. A press and release that both fall between two
        // polls leave the word as it was.
        const std::vector<int> words = slot.controller->GetButtons();
        for (int button = 0; button < VRScript::k_buttonCount; ++button)
            ReportButtonChanges(*listener, controller, other, button, slot.polled[button], words[button]);
        slot.polled = words;
    }
}

VRControllerList ScriptedVR::GetDevices()
{
    VRControllerList devices{m_headset};
    for (const HandSlot& slot : m_hands)
        if (slot.controller)
            devices.push_back(slot.controller);
    return devices;
}

int ScriptedVR::GetTrackingSpace()
{
    return 0;
}

bool ScriptedVR::UsesMultisampling()
{
    return m_multisampled;
}

void ScriptedVR::BindDrawTarget()
{
    // Any current eye other than 1 falls back to eye 0, and nothing is bound before the targets
    // exist.
    const int eye = m_currentEye == 1 ? 1 : 0;
    if (m_drawTargets[eye])
        m_drawTargets[eye]->Bind();
}

int ScriptedVR::GetHardwareType()
{
    return m_hardwareType;
}

std::string ScriptedVR::GetControllerModel(bool primary)
{
    return primary ? m_primaryModel : m_secondaryModel;
}

bool ScriptedVR::IsHeadsetMounted()
{
    return m_mounted;
}

bool ScriptedVR::HasAButton()
{
    return m_hasAButton;
}

float ScriptedVR::GetEyeSeparation()
{
    return m_separation;
}

bool ScriptedVR::ValidHand(int hand) const
{
    return hand == VRScript::HAND_LEFT || hand == VRScript::HAND_RIGHT;
}

bool ScriptedVR::SetHeadPose(const glm::vec3& position, const glm::quat& orientation)
{
    glm::quat unit;
    // Both values are checked before either is stored, so a refused call changes nothing. The unit
    // form is kept because glm's conversion to a matrix assumes it.
    if (!Finite(position) || !Normalised(orientation, unit))
        return false;
    m_headPosition = position;
    m_headOrientation = unit;
    return true;
}

bool ScriptedVR::SetHandPose(int hand, const glm::vec3& position, const glm::quat& orientation)
{
    glm::quat unit;
    if (!ValidHand(hand) || !m_hands[hand].controller || !Finite(position) || !Normalised(orientation, unit))
        return false;
    m_hands[hand].position = position;
    m_hands[hand].orientation = unit;
    return true;
}

bool ScriptedVR::SetTouched(int hand, int button, bool touched)
{
    // ValidHand comes first because the hand indexes the array right after it; an absent hand then
    // stops the chain before its empty pointer is used.
    return ValidHand(hand) && m_hands[hand].controller &&
           m_hands[hand].controller->SetButtonBits(button, QX::VR::k_buttonTouched, touched);
}

bool ScriptedVR::SetPressed(int hand, int button, bool pressed)
{
    return ValidHand(hand) && m_hands[hand].controller &&
           m_hands[hand].controller->SetButtonBits(button, QX::VR::k_buttonPressed, pressed);
}

bool ScriptedVR::SetAxis(int hand, int axis, float x, float y)
{
    return ValidHand(hand) && m_hands[hand].controller && m_hands[hand].controller->SetAxis(axis, x, y);
}

// Asking for the state the hand already has succeeds and keeps its controller, pose and buttons.
bool ScriptedVR::SetHandPresent(int hand, bool present)
{
    if (!ValidHand(hand))
        return false;
    HandSlot& slot = m_hands[hand];
    if (present == static_cast<bool>(slot.controller))
        return true;
    // The whole slot is replaced, including the polled words: a new controller starts with all
    // words 0, and old ones would show up as changes it never had.
    slot = HandSlot();
    // Index 0 belongs to the headset, so hands 0 and 1 are created with 1 and 2.
    if (present)
        slot.controller = std::make_shared<ScriptedController>(HandName(hand), static_cast<uint32_t>(hand + 1));
    return true;
}

void ScriptedVR::SwapHands()
{
    // Whole slots trade places, so pose and polled words travel with their controller and the swap
    // itself looks like no button change. Names belong to the side, so they are set again
    // afterwards.
    std::swap(m_hands[0], m_hands[1]);
    for (int hand = 0; hand < 2; ++hand)
        if (m_hands[hand].controller)
            m_hands[hand].controller->SetName(HandName(hand));
}

bool ScriptedVR::SetHardwareType(int type)
{
    // A range test over the enumeration, which holds only while these two stay its first and last
    // values.
    if (type < VR_HARDWARE_HTC || type > VR_HARDWARE_NONE)
        return false;
    m_hardwareType = type;
    return true;
}

void ScriptedVR::SetHasAButton(bool has)
{
    m_hasAButton = has;
}

void ScriptedVR::SetHeadsetMounted(bool mounted)
{
    m_mounted = mounted;
}

void ScriptedVR::SetControllerModels(const std::string& primary, const std::string& secondary)
{
    m_primaryModel = primary;
    m_secondaryModel = secondary;
}

// Only records the size; the buffers follow the next time EnsureFramebuffers runs.
bool ScriptedVR::SetEyeSize(int width, int height)
{
    if (width < 1 || height < 1 || width > VRScript::k_maxEyeSide || height > VRScript::k_maxEyeSide)
        return false;
    m_eyeWidth = width;
    m_eyeHeight = height;
    return true;
}

bool ScriptedVR::SetTangents(float left, float right, float up, float down)
{
    const float tangents[4] = {left, right, up, down};
    // All four are checked before any is stored, so one bad value keeps the old set whole.
    for (float tangent : tangents)
        if (!std::isfinite(tangent) || !(tangent > 0.0f))
            return false;
    std::copy(std::begin(tangents), std::end(tangents), std::begin(m_tangents));
    return true;
}

bool ScriptedVR::SetEyeSeparation(float metres)
{
    // Zero is accepted and puts both eyes at the head's position.
    if (!std::isfinite(metres) || metres < 0.0f)
        return false;
    m_separation = metres;
    return true;
}

std::shared_ptr<ScriptedController> ScriptedVR::GetHand(int hand) const
{
    // The caller shares ownership, so the controller outlives its removal from the hand, but
    // Update no longer moves it.
    return ValidHand(hand) ? m_hands[hand].controller : nullptr;
}

std::shared_ptr<QX::Texture> ScriptedVR::GetEyeTexture(int eye) const
{
    if (eye < 0 || eye > 1 || !m_images[eye])
        return nullptr;
    // This is the resolved image, so it shows what the last EndEye for this eye copied, not
    // drawing still in progress.
    return m_images[eye]->GetColorTexture();
}
