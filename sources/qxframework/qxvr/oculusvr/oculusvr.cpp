/*
 * Connects the Oculus runtime's tracking, input and swap chains to the device interface. Init
 * opens the session and reads the headset description; CreateFramebuffers needs both to make the
 * eye buffers and the mirror. In a frame, Update samples poses and buttons, PollEvents reports
 * what changed, BeginEye and EndEye wrap the drawing of an eye, and Submit hands both eyes to the
 * runtime. The eye poses stay in the runtime's space in m_eyeRenderPose, so that BeginEye and
 * Submit work from the same sample.
 */
#include "qxframework/qxvr/oculusvr/oculusvr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <epoxy/gl.h>
#include <glm/gtc/quaternion.hpp>

#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxvr/qxtexturebuffer.h"

namespace
{
constexpr int k_touchButtonEntries = 6;
constexpr int k_hapticAxes = 5;
constexpr float k_fullAmplitude = 255.0f;
constexpr float k_handTriggerPressed = 0.3f;
constexpr float k_indexTriggerPressed = 0.1f;
// Frame seconds become haptic counter units (the counter holds whole
// milliseconds x 1000).
constexpr float k_counterPerSecond = 100000.0f;

// glm::quat's constructor takes w first while ovrQuatf stores it last, so the components are
// passed by name.
glm::quat ToQuat(const ovrQuatf& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

ovrQuatf FromQuat(const glm::quat& q)
{
    return ovrQuatf{q.x, q.y, q.z, q.w};
}

glm::vec3 ToVec(const ovrVector3f& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

// The fourth component is 1, so a translation in k_runtimeToWorld would apply to the point too.
glm::vec3 ToWorld(const ovrVector3f& v)
{
    return glm::vec3(QX::VR::k_runtimeToWorld * glm::vec4(ToVec(v), 1.0f));
}

glm::mat4 ToWorldRotation(const ovrQuatf& q)
{
    return QX::VR::k_runtimeToWorld * glm::mat4_cast(ToQuat(q));
}

// Guards the conversion in Vibrate. NaN and infinity fail isfinite, and the limit of 1.0e6 keeps
// the counter at or below 1,000,000 x 1000 = 1.0e9, which fits a 32-bit int.
bool VibrateArgumentsUsable(float duration, int axis)
{
    if (axis < 0 || axis >= k_hapticAxes)
    {
        Print(PRINT_WARNING, "Vibrate: axis %d is not one of 0-%d; ignored", axis, k_hapticAxes - 1);
        return false;
    }
    if (!std::isfinite(duration) || duration < 0.0f || duration > 1.0e6f)
    {
        Print(PRINT_WARNING, "Vibrate: duration %g is not a usable length; ignored", duration);
        return false;
    }
    return true;
}
} // namespace

// m_buttons gets its six entries here because GetButtons writes by index and does not resize it.
// With the input state zeroed, a controller asked before its first SetInputState reports nothing
// pressed.
OculusController::OculusController(const std::string& name, ovrSession session)
    : QX::VR::IHandController(name, 1), m_buttons(k_touchButtonEntries, 0), m_hapticCounters(k_hapticAxes, 0),
      m_session(session)
{
    std::memset(&m_inputState, 0, sizeof(m_inputState));
}

// Worked out at each use rather than stored, so when the primary hand changes, axes and buttons
// follow at once.
int OculusController::Hand() const
{
    return IsPrimary() ? ovrHand_Right : ovrHand_Left;
}

void OculusController::SetPose(const ovrPosef& pose)
{
    SetPosition(ToWorld(pose.Position));
    SetOrientation(ToWorldRotation(pose.Orientation));
}

void OculusController::SetInputState(const ovrInputState& state)
{
    m_inputState = state;
}

std::vector<std::pair<float, float>> OculusController::GetAxes() const
{
    const int hand = Hand();
    m_axes.clear();
    m_axes.emplace_back(m_inputState.Thumbstick[hand].x, m_inputState.Thumbstick[hand].y);
    m_axes.emplace_back(m_inputState.IndexTrigger[hand], 0.0f);
    m_axes.emplace_back(m_inputState.HandTrigger[hand], 0.0f);
    return m_axes;
}

// Builds one word per button from its pressed and touched bits. PollEvents passes the position in
// this list to the listener as the button number, so reordering the entries changes what listeners
// receive.
std::vector<int> OculusController::GetButtons() const
{
    const bool right = Hand() == ovrHand_Right;
    const uint32_t buttons = m_inputState.Buttons;
    const uint32_t touches = m_inputState.Touches;
    const auto word = [](bool pressed, bool touched) {
        return (pressed ? QX::VR::k_buttonPressed : 0) | (touched ? QX::VR::k_buttonTouched : 0);
    };
    // The runtime keeps the face buttons of both hands in one mask under different bits, so the
    // hand decides which bits are tested.
    const uint32_t menu = right ? ovrButton_B : ovrButton_Y;
    const uint32_t a = right ? ovrButton_A : ovrButton_X;
    const uint32_t thumb = right ? ovrButton_RThumb : ovrButton_LThumb;
    const uint32_t trigger = right ? ovrTouch_RIndexTrigger : ovrTouch_LIndexTrigger;
    const int hand = Hand();
    m_buttons[0] = word(buttons & menu, touches & menu);
    // Entries 1, 2 and 5 are built without a touch bit, so they cannot cause touch events.
    m_buttons[1] = word(buttons & a, false);
    m_buttons[2] = word(m_inputState.HandTrigger[hand] > k_handTriggerPressed, false);
    m_buttons[3] = word(buttons & thumb, touches & thumb);
    // The press comes from the analogue value and the touch from the runtime's own bit: a finger
    // resting on the trigger at 0.05 gives touched without pressed.
    m_buttons[4] = word(m_inputState.IndexTrigger[hand] > k_indexTriggerPressed, touches & trigger);
    m_buttons[5] = word(buttons & ovrButton_Enter, false);
    return m_buttons;
}

// A new call replaces what is left of the counter and does not add to it. The fraction is cut
// before the multiplication: 12.7 becomes 12000, and 0.9 becomes 0, which plays nothing.
void OculusController::Vibrate(float duration, int axis)
{
    if (VibrateArgumentsUsable(duration, axis))
        m_hapticCounters[axis] = static_cast<int>(duration) * 1000;
}

// The counter may end below zero, which counts as finished. From 2000 with frames of 1/90 s, each
// frame takes 1111: it plays at 2000 and at 889, then stops at -222.
void OculusController::UpdateHaptics(float seconds)
{
    const ovrControllerType type = IsPrimary() ? ovrControllerType_RTouch : ovrControllerType_LTouch;
    if (m_hapticCounters[0] <= 0)
    {
        // Zero is sent on each idle frame; this is what ends a vibration that has run out.
        ovr_SetControllerVibration(m_session, type, 0.0f, 0.0f);
        return;
    }
    ovr_SetControllerVibration(m_session, type, 0.0f, k_fullAmplitude);
    m_hapticCounters[0] -= static_cast<int>(seconds * k_counterPerSecond);
}

// DBL_MIN is the smallest positive normal double, in effect time zero, so the first Submit finds
// the refresh interval long past.
OculusVR::OculusVR()
    : m_lastSubmitTime(DBL_MIN), m_currentLeft(k_touchButtonEntries, 0), m_currentRight(k_touchButtonEntries, 0),
      m_previousLeft(k_touchButtonEntries, 0), m_previousRight(k_touchButtonEntries, 0)
{
    Print(PRINT_INFO, "Creating OculusVR");
    std::memset(m_eyeRenderDesc, 0, sizeof(m_eyeRenderDesc));
    std::memset(&m_luid, 0, sizeof(m_luid));
    std::memset(&m_hmdDesc, 0, sizeof(m_hmdDesc));
    for (int eye = 0; eye < 2; ++eye)
    {
        // An identity rotation needs w = 1; an all-zero quaternion would not be a rotation.
        m_hmdToEyePose[eye] = ovrPosef{ovrQuatf{0.0f, 0.0f, 0.0f, 1.0f}, ovrVector3f{0.0f, 0.0f, 0.0f}};
        m_eyeRenderPose[eye] = m_hmdToEyePose[eye];
    }
}

// The order matters: the mirror and the eye buffers are destroyed through the session handle, so
// they go before ovr_Destroy. The frame buffer goes after DropMirror, which still binds it.
OculusVR::~OculusVR()
{
    Print(PRINT_INFO, "Exiting OculusVR");
    DropMirror();
    if (m_mirrorFramebuffer)
        glDeleteFramebuffers(1, &m_mirrorFramebuffer);
    m_eyeBuffers[0].reset();
    m_eyeBuffers[1].reset();
    if (m_session)
        ovr_Destroy(m_session);
    m_session = nullptr;
    m_leftController.reset();
    m_rightController.reset();
    m_devices.clear();
}

bool OculusVR::Init(int width, int height)
{
    ovrInitParams params = {};
    ovr_Initialize(&params);
    if (!OVR_SUCCESS(ovr_Create(&m_session, &m_luid)) || !m_session)
    {
        // Other methods take a null m_session to mean that no session is open, and return early.
        m_session = nullptr;
        ovrErrorInfo error;
        // The reason is fetched and logged before ovr_Shutdown closes the runtime.
        ovr_GetLastErrorInfo(&error);
        Print(PRINT_WARNING, "Unable to init Oculus runtime: %s", error.ErrorString);
        ovr_Shutdown();
        return false;
    }
    // CreateFramebuffers, BeginEye and Submit all take the field of view from this copy, so an eye
    // is drawn and shown with the same tangents.
    m_hmdDesc = ovr_GetHmdDesc(m_session);
    Print(PRINT_INFO, "VR Product name: %s", m_hmdDesc.ProductName);
    Print(PRINT_INFO, "VR Manufacturer: %s", m_hmdDesc.Manufacturer);
    m_mirrorWidth = width;
    m_mirrorHeight = height;
    // Init resets the choice, so a call to SetSplitEyeDisplay has to come after it to last.
    m_splitEyeDisplay = true;
    return true;
}

// Passing no session asks about the headset alone, so this can be called before Init.
bool OculusVR::IsAvailable()
{
    return ovr_GetHmdDesc(nullptr).Type != ovrHmd_None;
}

bool OculusVR::CreateFramebuffers()
{
    if (!m_session)
        return false;
    for (int eye = 0; eye < 2; ++eye)
    {
        ovrSizei size = ovr_GetFovTextureSize(m_session, static_cast<ovrEyeType>(eye), m_hmdDesc.DefaultEyeFov[eye],
                                              1.0f);
        // Doubling both sides gives four times the pixels: 1000 x 1100 becomes 2000 x 2200.
        size.w *= 2;
        size.h *= 2;
        m_eyeBuffers[eye].reset(new TextureBuffer(m_session, size.w, size.h));
    }
    // The sizes can be read before the check for empty buffers, because a TextureBuffer keeps its
    // requested size even without a chain.
    m_totalWidth = m_eyeBuffers[0]->GetSize().w + m_eyeBuffers[1]->GetSize().w;
    m_maxHeight = std::max(m_eyeBuffers[0]->GetSize().h, m_eyeBuffers[1]->GetSize().h);
    if (m_eyeBuffers[0]->IsEmpty() || m_eyeBuffers[1]->IsEmpty())
    {
        Print(PRINT_ERROR, "OculusVR: the runtime made no swap chain for an eye");
        return false;
    }
    for (int eye = 0; eye < 2; ++eye)
        m_eyeRenderDesc[eye] =
            ovr_GetRenderDesc2(m_session, static_cast<ovrEyeType>(eye), m_hmdDesc.DefaultEyeFov[eye]);
    // The frame buffer has to exist before MakeMirror attaches a texture to it. It outlives the
    // single mirror: a resize only changes what is attached.
    if (!m_mirrorFramebuffer)
        glGenFramebuffers(1, &m_mirrorFramebuffer);
    MakeMirror();
    // The eye textures are sRGB; with this enabled, GL encodes linear shader output as it writes
    // to them.
    glEnable(GL_FRAMEBUFFER_SRGB);
    return true;
}

// Makes a mirror of the stored size and attaches it for reading. On failure m_mirrorTexture stays
// null and Submit skips the copy; Submit tries again only once the window size differs from the
// stored one.
void OculusVR::MakeMirror()
{
    ovrMirrorTextureDesc desc = {};
    desc.Format = OVR_FORMAT_R8G8B8A8_UNORM_SRGB;
    desc.Width = m_mirrorWidth;
    desc.Height = m_mirrorHeight;
    desc.MirrorOptions = m_splitEyeDisplay ? ovrMirrorOption_Default : ovrMirrorOption_LeftEyeOnly;
    ovrMirrorTexture mirror = nullptr;
    if (!OVR_SUCCESS(ovr_CreateMirrorTextureWithOptionsGL(m_session, &desc, &mirror)) || !mirror)
    {
        ovrErrorInfo error;
        ovr_GetLastErrorInfo(&error);
        Print(PRINT_INFO, "ERROR: Failed to create mirror texture: %s", error.ErrorString);
        m_mirrorTexture = nullptr;
        return;
    }
    m_mirrorTexture = mirror;
    unsigned texture = 0;
    ovr_GetMirrorTextureBufferGL(m_session, m_mirrorTexture, &texture);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Does nothing without a mirror. The texture is detached before the runtime destroys it, so the
// frame buffer does not keep a reference to it.
void OculusVR::DropMirror()
{
    if (!m_mirrorTexture)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ovr_DestroyMirrorTexture(m_session, m_mirrorTexture);
    m_mirrorTexture = nullptr;
}

// Takes one tracking sample and derives the eye poses, the set of controllers and their input from
// it. m_eyeRenderDesc is filled by CreateFramebuffers, so that has to run first.
void OculusVR::Update(float seconds)
{
    if (!m_session)
        return;
    for (int eye = 0; eye < 2; ++eye)
        m_hmdToEyePose[eye] = m_eyeRenderDesc[eye].HmdToEyePose;
    const double displayTime = ovr_GetPredictedDisplayTime(m_session, 0);
    // Taken right before the tracking sample and passed on by Submit, so the runtime can measure
    // how old the poses are.
    m_sensorSampleTime = ovr_GetTimeInSeconds();
    const ovrTrackingState tracking = ovr_GetTrackingState(m_session, displayTime, true);
    const glm::quat head = ToQuat(tracking.HeadPose.ThePose.Orientation);
    const glm::vec3 headPosition = ToVec(tracking.HeadPose.ThePose.Position);
    for (int eye = 0; eye < 2; ++eye)
    {
        // The eye's offset is turned by the head before it is added. With the head at (0, 1.7, 0)
        // turned 90 degrees about y, an offset of (0.032, 0, 0) puts the eye at (0, 1.7, -0.032).
        const glm::quat rotation = head * ToQuat(m_hmdToEyePose[eye].Orientation);
        const glm::vec3 position = headPosition + head * ToVec(m_hmdToEyePose[eye].Position);
        m_eyeRenderPose[eye] = ovrPosef{FromQuat(rotation), ovrVector3f{position.x, position.y, position.z}};
    }
    // Runs before the loop below, so a hand that has just come into tracking gets its pose and
    // buttons in the same frame.
    UpdateControllers((tracking.HandStatusFlags[ovrHand_Left] & ovrStatus_OrientationTracked) != 0,
                      (tracking.HandStatusFlags[ovrHand_Right] & ovrStatus_OrientationTracked) != 0);

    // The members are references, so the loop updates the device's own button lists and not
    // copies.
    struct Hand
    {
        std::shared_ptr<OculusController>& controller;
        int hand;
        ovrControllerType type;
        std::vector<int>& previous;
        std::vector<int>& current;
    };
    Hand hands[] = {{m_leftController, ovrHand_Left, ovrControllerType_LTouch, m_previousLeft, m_currentLeft},
                    {m_rightController, ovrHand_Right, ovrControllerType_RTouch, m_previousRight, m_currentRight}};
    for (Hand& hand : hands)
    {
        if (!hand.controller)
            continue;
        hand.controller->SetPose(tracking.HandPoses[hand.hand].ThePose);
        ovrInputState input;
        std::memset(&input, 0, sizeof(input));
        ovr_GetInputState(m_session, hand.type, &input);
        hand.controller->SetInputState(input);
        // The old words move to previous before current is overwritten, as PollEvents compares the
        // two. A second Update before PollEvents would hide the changes of the first.
        hand.previous = hand.current;
        hand.current = hand.controller->GetButtons();
        hand.controller->UpdateHaptics(seconds);
    }
}

// Brings m_devices in line with the tracked hands: controllers of lost hands are erased first,
// then missing ones are made. m_controllersChanged describes this update alone, so PollEvents has
// to run before the next one.
void OculusVR::UpdateControllers(bool leftTracked, bool rightTracked)
{
    m_controllersChanged = false;
    // Leaves early in the two steady cases. With a single hand tracked the list is walked each
    // time, but changes only when a hand came or went.
    if ((leftTracked && rightTracked && m_devices.size() == 2) || (!leftTracked && !rightTracked && m_devices.empty()))
        return;
    bool rightPresent = false;
    bool leftPresent = false;
    for (auto it = m_devices.begin(); it != m_devices.end();)
    {
        auto* controller = dynamic_cast<QX::VR::IHandController*>(it->get());
        if (controller && controller->IsPrimary())
        {
            // Stays true even when the controller is erased below; the creation step also asks for
            // rightTracked, so no new one is made.
            rightPresent = true;
            if (!rightTracked)
            {
                // erase returns the next element, so continue has to bypass the increment or that
                // element would be skipped.
                it = m_devices.erase(it);
                m_rightController.reset();
                m_controllersChanged = true;
                continue;
            }
        }
        else if (controller)
        {
            leftPresent = true;
            if (!leftTracked)
            {
                it = m_devices.erase(it);
                m_leftController.reset();
                m_controllersChanged = true;
                continue;
            }
        }
        ++it;
    }
    if (!rightPresent && rightTracked)
    {
        m_rightController = std::make_shared<OculusController>("right_controller", m_session);
        m_devices.push_back(m_rightController);
        m_controllersChanged = true;
    }
    if (!leftPresent && leftTracked)
    {
        m_leftController = std::make_shared<OculusController>("left_controller", m_session);
        m_devices.push_back(m_leftController);
        m_controllersChanged = true;
    }
    OVASSERT(m_devices.size() < 3, "Something went very wrong, more than 2 devices present for Oculus");
}

// Reports a changed set of controllers before any button event, so the listener knows them when
// the events arrive. It compares the lists left by Update without altering them: a second call
// before the next Update repeats the same events.
void OculusVR::PollEvents(VRDeviceListener* listener)
{
    if (!listener)
        return;
    if (m_controllersChanged)
        listener->SetControllers(m_devices, m_leftController, m_rightController);
    if (!m_leftController && !m_rightController)
        return;
    struct Hand
    {
        VRControllerPtr controller;
        VRControllerPtr other;
        const std::vector<int>& current;
        const std::vector<int>& previous;
    };
    const Hand hands[] = {{m_leftController, m_rightController, m_currentLeft, m_previousLeft},
                          {m_rightController, m_leftController, m_currentRight, m_previousRight}};
    for (const Hand& hand : hands)
    {
        if (hand.current.size() != k_touchButtonEntries || hand.previous.size() != k_touchButtonEntries)
            continue;
        for (int entry = 0; entry < k_touchButtonEntries; ++entry)
        {
            const int now = hand.current[entry];
            const int before = hand.previous[entry];
            // XOR leaves the bits that changed. From touched to touched and pressed, only the
            // pressed bit differs, so OnButtonPress is the one call made. When both bits change,
            // the touch event comes first.
            if ((now ^ before) & QX::VR::k_buttonTouched)
            {
                if (now & QX::VR::k_buttonTouched)
                {
                    Print(PRINT_INFO, "VREvent: ButtonTouch");
                    listener->OnButtonTouch(hand.controller, hand.other, entry);
                }
                else
                {
                    Print(PRINT_INFO, "VREvent: ButtonUntouch");
                    listener->OnButtonUntouch(hand.controller, hand.other, entry);
                }
            }
            if ((now ^ before) & QX::VR::k_buttonPressed)
            {
                if (now & QX::VR::k_buttonPressed)
                {
                    Print(PRINT_INFO, "VREvent: ButtonPress");
                    listener->OnButtonPress(hand.controller, hand.other, entry);
                }
                else
                {
                    Print(PRINT_INFO, "VREvent: ButtonUnpress");
                    listener->OnButtonUnpress(hand.controller, hand.other, entry);
                }
            }
        }
    }
}

// An eye other than 0 or 1, or one without a buffer, leaves the view untouched. The pose is the
// one Submit sends later, so Update must not run between the two.
void OculusVR::BeginEye(int eye, EyeView& view)
{
    if (eye < 0 || eye > 1 || !m_eyeBuffers[eye])
        return;
    m_eyeBuffers[eye]->SetAndClearRenderSurface();
    view.width = m_eyeBuffers[eye]->GetSize().w;
    view.height = m_eyeBuffers[eye]->GetSize().h;
    view.orientation = ToWorldRotation(m_eyeRenderPose[eye].Orientation);
    view.position = ToWorld(m_eyeRenderPose[eye].Position);
    const ovrFovPort& fov = m_hmdDesc.DefaultEyeFov[eye];
    view.tangentLeft = fov.LeftTan;
    view.tangentRight = fov.RightTan;
    view.tangentUp = fov.UpTan;
    view.tangentDown = fov.DownTan;
}

// Committing moves the chain on to its next image, so the depth texture of the eye just drawn has
// to be fetched before this.
void OculusVR::EndEye(int eye)
{
    if ((eye == 0 || eye == 1) && m_eyeBuffers[eye])
        m_eyeBuffers[eye]->Commit();
}

unsigned OculusVR::GetEyeDepthTexture(int eye)
{
    if ((eye != 0 && eye != 1) || !m_eyeBuffers[eye])
        return 0;
    return m_eyeBuffers[eye]->GetDepthTexture();
}

const TextureBuffer* OculusVR::GetEyeBuffer(int eye) const
{
    return eye == 0 || eye == 1 ? m_eyeBuffers[eye].get() : nullptr;
}

void OculusVR::Submit(const QX::ScreenBufferSizes& sizes)
{
    if (!m_session || !m_eyeBuffers[0] || !m_eyeBuffers[1] || m_eyeBuffers[0]->IsEmpty() ||
        m_eyeBuffers[1]->IsEmpty())
        return;
    // Window resizes are noticed here. The stored size is updated even if MakeMirror fails, so a
    // refused mirror is not requested again each frame.
    if (m_mirrorWidth != sizes.m_windowWidth || m_mirrorHeight != sizes.m_windowHeight)
    {
        DropMirror();
        m_mirrorWidth = sizes.m_windowWidth;
        m_mirrorHeight = sizes.m_windowHeight;
        MakeMirror();
    }

    ovrLayerEyeFov layer;
    std::memset(&layer, 0, sizeof(layer));
    layer.Header.Type = ovrLayerType_EyeFov;
    layer.Header.Flags = ovrLayerFlag_HighQuality | ovrLayerFlag_TextureOriginAtBottomLeft;
    for (int eye = 0; eye < 2; ++eye)
    {
        layer.ColorTexture[eye] = m_eyeBuffers[eye]->GetChain();
        layer.Viewport[eye] = ovrRecti{ovrVector2i{0, 0}, m_eyeBuffers[eye]->GetSize()};
        layer.Fov[eye] = m_hmdDesc.DefaultEyeFov[eye];
        // The runtime uses this pose to adjust the finished picture to the head's later position,
        // so it must be the one the eye was drawn with.
        layer.RenderPose[eye] = m_eyeRenderPose[eye];
    }
    layer.SensorSampleTime = m_sensorSampleTime;
    ovrViewScaleDesc viewScale;
    viewScale.HmdToEyePose[0] = m_hmdToEyePose[0];
    viewScale.HmdToEyePose[1] = m_hmdToEyePose[1];
    viewScale.HmdSpaceToWorldScaleInMeters = 500.0f;

    // A headset that reports no usable rate is not waited for (1 / 0 would
    // wait for ever).
    const double rate = m_hmdDesc.DisplayRefreshRate;
    // Polls the clock without sleeping. At 90 Hz, with 4 ms gone since the last submission, it
    // spins for about 7.1 ms more.
    double now = ovr_GetTimeInSeconds();
    if (std::isfinite(rate) && rate > 0.0)
        while (now - m_lastSubmitTime < 1.0 / rate)
            now = ovr_GetTimeInSeconds();
    m_lastSubmitTime = now;

    const ovrLayerHeader* layers = &layer.Header;
    ovr_SubmitFrame2(m_session, 0, &viewScale, &layers, 1);

    if (!m_mirrorTexture)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The source rows run from m_mirrorHeight down to 0, which turns the mirror upright, as its
    // top row comes first. Both sizes are equal by now, so nothing is scaled.
    glBlitFramebuffer(0, m_mirrorHeight, m_mirrorWidth, 0, 0, 0, sizes.m_windowWidth, sizes.m_windowHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Nothing to do: the eye buffers do not depend on the window, and Submit compares the mirror's
// size itself.
void OculusVR::Resize(const QX::ScreenBufferSizes&) {}

void OculusVR::RefreshMSAA() {}

void OculusVR::BindDrawTarget() {}

int OculusVR::GetViewCount()
{
    return 2;
}

glm::vec3 OculusVR::GetHeadPosition()
{
    return (ToWorld(m_eyeRenderPose[0].Position) + ToWorld(m_eyeRenderPose[1].Position)) * 0.5f;
}

VRControllerList OculusVR::GetDevices()
{
    return m_devices;
}

int OculusVR::GetTrackingSpace()
{
    return 1;
}

bool OculusVR::UsesMultisampling()
{
    return false;
}

// No window is -1 wide, so the next Submit sees a changed size and rebuilds the mirror with the
// new option. Without a mirror the choice is just stored for the next MakeMirror.
void OculusVR::SetSplitEyeDisplay(bool split)
{
    if (m_mirrorTexture && split != m_splitEyeDisplay)
        m_mirrorWidth = -1;
    m_splitEyeDisplay = split;
}

bool OculusVR::IsSplitEyeDisplay()
{
    return m_splitEyeDisplay;
}

int OculusVR::GetHardwareType()
{
    return VR_HARDWARE_OCULUS;
}

std::string OculusVR::GetControllerModel(bool)
{
    return std::string();
}

bool OculusVR::IsHeadsetMounted()
{
    ovrSessionStatus status = {};
    if (!m_session || !OVR_SUCCESS(ovr_GetSessionStatus(m_session, &status)))
        return false;
    return status.HmdMounted;
}

bool OculusVR::HasAButton()
{
    return true;
}

// The distance in the runtime's units, not converted to world space. It is 0 until an Update has
// copied the eye offsets.
float OculusVR::GetEyeSeparation()
{
    return m_hmdToEyePose[1].Position.x - m_hmdToEyePose[0].Position.x;
}
