/*
 * Runs an OpenVR headset as a rendering device and keeps a table of tracked devices under the
 * runtime's device indices. After Start and CreateFramebuffers, a frame goes through Update, then
 * BeginEye and EndEye for both eyes, then Submit. The pose array that Update fills is shared: the
 * eye views, the head position, the device poses and the connected flags read by RefreshDevices
 * come from it. PollEvents drains the runtime's event queue, brings the table and the hand
 * assignment up to date when devices or roles change, and passes button events to the listener.
 */
#include "qxframework/qxvr/vivevr/vivevr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <epoxy/gl.h>

#include "logging/logging.h"
#include "qxframework/qxvr/vivevr/vivecontroller.h"

namespace
{
constexpr const char* k_sourceName = "sources\\qxframework\\qxvr\\vivevr\\vivevr";
constexpr int k_wantedSamples = 4;
// Releases of a debounced button closer than this to the last accepted one
// are dropped.
constexpr float k_debounceSeconds = 0.2f;
// The headset's remote-streaming state (a driver's own property).
constexpr vr::ETrackedDeviceProperty k_streamProperty = static_cast<vr::ETrackedDeviceProperty>(10100);
constexpr int32_t k_streamConnected = 3;

// Set while a Windows MR touchpad is held down with a finger on it.
bool g_padPressed = false;

// OpenVR stores three rows of four values while glm stores columns, so a glm column gathers one
// value from each row. The absent fourth row is filled in as 0, 0, 0, 1. A translation held in
// m[0][3], m[1][3] and m[2][3] ends up in result[3].
glm::mat4 ToMat4(const vr::HmdMatrix34_t& m)
{
    glm::mat4 result(1.0f);
    for (int column = 0; column < 4; ++column)
        result[column] = glm::vec4(m.m[0][column], m.m[1][column], m.m[2][column], column == 3 ? 1.0f : 0.0f);
    return result;
}

// Works on its own copy of the matrix, so the caller's pose keeps its translation.
glm::mat4 RotationOf(glm::mat4 pose)
{
    pose[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return pose;
}

bool IsHandController(const VRControllerPtr& device)
{
    return device && device->GetDeviceKind() == QX::VR::DEVICE_HAND;
}
} // namespace

ViveVR::ViveVR()
    : m_poses(new vr::TrackedDevicePose_t[vr::k_unMaxTrackedDeviceCount]), m_table(vr::k_unMaxTrackedDeviceCount)
{
    Print(PRINT_INFO, "Creating ViveVR");
    // The array form of new leaves the poses uninitialised. Zeroed, they report no device as
    // connected, so RefreshDevices adds nothing before the first Update.
    std::memset(m_poses.get(), 0, sizeof(vr::TrackedDevicePose_t) * vr::k_unMaxTrackedDeviceCount);
}

ViveVR::~ViveVR()
{
    Print(PRINT_INFO, "Exiting ViveVR");
    // When no eye buffers exist, no GL call is made, so a GL context is not needed then.
    if (m_eyes[0].renderFramebuffer || m_eyes[1].renderFramebuffer)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        DeleteEyeBuffers(m_eyes[0]);
        DeleteEyeBuffers(m_eyes[1]);
    }
    if (m_system)
        vr::VR_ShutdownInternal();
    // The controllers hold the same raw pointer, which must not be used after the shutdown.
    // Detaching them below makes their Refresh and UpdateHaptics leave it alone, even when someone
    // else keeps the objects alive.
    m_system = nullptr;
    // The listener may hold on to them.
    for (const VRControllerPtr& device : m_table)
        if (auto* controller = dynamic_cast<ViveController*>(device.get()))
            controller->Detach();
    for (const VRControllerPtr& device : m_devices)
        if (auto* controller = dynamic_cast<ViveController*>(device.get()))
            controller->Detach();
    m_secondary.reset();
    m_primary.reset();
}

bool ViveVR::Init(int, int)
{
    return Start(nullptr);
}

bool ViveVR::InitWithError(std::string& errorText)
{
    errorText.clear();
    return Start(&errorText);
}

bool ViveVR::Start(std::string* errorText)
{
    vr::EVRInitError error = vr::VRInitError_None;
    m_system = vr::VR_Init(&error, vr::VRApplication_Scene);
    if (error != vr::VRInitError_None)
    {
        m_system = nullptr;
        const char* description = vr::VR_GetVRInitErrorAsEnglishDescription(error);
        Print(PRINT_WARNING, "Unable to init VR runtime: %s", description);
        PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
        if (errorText)
            *errorText = description;
        return false;
    }
    // Here the runtime has started but its compositor has not. m_system stays set, so the
    // destructor still shuts the runtime down, and errorText stays empty.
    if (!vr::VRCompositor())
    {
        Print(PRINT_WARNING, "Compositor initialization failed. See log file for details\n");
        PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
        return false;
    }
    // Makes the next polled event, of whatever type, assign the controllers before it is handled.
    m_controllersPending = true;
    // On a first start no hand index is known yet, so a Windows MR headset is stored as
    // VR_HARDWARE_WMR. Later calls of GetHardwareType work the answer out again but do not change
    // the stored value, which BeginEye and PollEvents use.
    m_hardwareType = GetHardwareType();
    const glm::mat4 right = ToMat4(m_system->GetEyeToHeadTransform(vr::Eye_Right));
    const glm::mat4 left = ToMat4(m_system->GetEyeToHeadTransform(vr::Eye_Left));
    // Both transforms are relative to the head, so eyes at x = -0.032 and x = 0.032 give a
    // separation of 0.064.
    m_eyeSeparation = right[3].x - left[3].x;
    return true;
}

bool ViveVR::IsAvailable()
{
    return m_system && vr::VRCompositor();
}

// Builds two frame buffers for one eye: a multisampled one to draw into and a single-sample one
// that EndEye resolves into. CreateFramebuffers must have set the render size and the sample count
// first.
bool ViveVR::CreateEyeBuffers(EyeBuffers& eye)
{
    const GLsizei w = static_cast<GLsizei>(m_renderWidth);
    const GLsizei h = static_cast<GLsizei>(m_renderHeight);
    glGenFramebuffers(1, &eye.renderFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, eye.renderFramebuffer);

    glGenTextures(1, &eye.depthTexture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, eye.depthTexture);
    // Depth and colour must agree in sample count and in fixed sample locations (the last
    // argument), or GL reports the frame buffer as incomplete. Change both textures together.
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_samples, GL_DEPTH24_STENCIL8, w, h, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, eye.depthTexture,
                           0);

    glGenTextures(1, &eye.colorTexture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, eye.colorTexture);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_samples, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, eye.colorTexture, 0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    // The check applies to the frame buffer bound at the moment, so it has to come before the
    // resolve frame buffer is bound.
    const GLenum renderStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);

    glGenFramebuffers(1, &eye.resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, eye.resolveFramebuffer);
    glGenTextures(1, &eye.resolveTexture);
    glBindTexture(GL_TEXTURE_2D, eye.resolveTexture);
    // The default minification filter expects mipmaps. Just level 0 is allocated, so without these
    // two settings the texture would count as incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, eye.resolveTexture, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    const GLenum resolveStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // On failure the GL objects are not freed here. Their names stay in the eye's record, so a
    // later CreateFramebuffers or the destructor deletes them.
    if (renderStatus != GL_FRAMEBUFFER_COMPLETE || resolveStatus != GL_FRAMEBUFFER_COMPLETE)
    {
        Print(PRINT_ERROR, "OpenVR eye frame buffer of %u x %u is not complete (0x%x, 0x%x)", m_renderWidth,
              m_renderHeight, renderStatus, resolveStatus);
        return false;
    }
    return true;
}

// GL ignores the name 0 in these calls, so a partly filled record can be passed. The reset at the
// end matters because a nonzero renderFramebuffer is how other methods tell that an eye has
// buffers.
void ViveVR::DeleteEyeBuffers(EyeBuffers& eye)
{
    glDeleteFramebuffers(1, &eye.renderFramebuffer);
    glDeleteFramebuffers(1, &eye.resolveFramebuffer);
    glDeleteTextures(1, &eye.depthTexture);
    glDeleteTextures(1, &eye.colorTexture);
    glDeleteTextures(1, &eye.resolveTexture);
    eye = EyeBuffers();
}

bool ViveVR::CreateFramebuffers()
{
    if (!m_system)
        return false;
    m_system->GetRecommendedRenderTargetSize(&m_renderWidth, &m_renderHeight);
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Keeps the count between 1 and the wanted 4: a driver limit of 8 gives 4, a limit of 2 gives
    // 2, and a limit of 0 gives 1.
    m_samples = std::max(1, std::min(k_wantedSamples, static_cast<int>(maxSamples)));
    // A repeated call replaces the buffers, so the earlier ones are deleted first; creating new
    // ones would overwrite their names and leak them.
    for (EyeBuffers& eye : m_eyes)
        if (eye.renderFramebuffer)
            DeleteEyeBuffers(eye);
    const bool left = CreateEyeBuffers(m_eyes[0]);
    // The right eye is not attempted when the left one has failed.
    const bool right = left && CreateEyeBuffers(m_eyes[1]);
    return left && right;
}

// Binds the eye's frame buffer and fills the view from the poses of the last Update, so Update has
// to come earlier in the frame. Eye 0 is left and 1 is right; with another index, or without a
// runtime, the view is left untouched.
void ViveVR::BeginEye(int eye, EyeView& view)
{
    if (eye < 0 || eye > 1 || !m_system)
        return;
    // With this on, colours written to the sRGB texture are taken as linear and encoded by GL.
    // EndEye turns it off again.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_MULTISAMPLE);
    glBindFramebuffer(GL_FRAMEBUFFER, m_eyes[eye].renderFramebuffer);
    glViewport(0, 0, static_cast<GLsizei>(m_renderWidth), static_cast<GLsizei>(m_renderHeight));
    view.width = static_cast<int32_t>(m_renderWidth);
    view.height = static_cast<int32_t>(m_renderHeight);

    const vr::EVREye runtimeEye = eye == 0 ? vr::Eye_Left : vr::Eye_Right;
    glm::mat4 eyeFromHead(1.0f);
    // For Windows MR the eye is just shifted sideways by half the separation, without the rotation
    // the runtime's transform may carry. A separation of 0.064 puts the left eye at -0.032 and the
    // right one at 0.032.
    if (m_hardwareType == VR_HARDWARE_WMR || m_hardwareType == VR_HARDWARE_WMR_MOTION_CONTROLLERS)
        eyeFromHead[3].x = (eye == 0 ? -0.5f : 0.5f) * m_eyeSeparation;
    else
        eyeFromHead = ToMat4(m_system->GetEyeToHeadTransform(runtimeEye));
    // Read from right to left: the eye's offset in head space, then the head's pose in the
    // runtime's tracking space, then the change to world space. The order cannot be swapped, since
    // the offset has to turn with the head.
    const glm::mat4 pose =
        QX::VR::k_runtimeToWorld * ToMat4(m_poses[vr::k_unTrackedDeviceIndex_Hmd].mDeviceToAbsoluteTracking) *
        eyeFromHead;
    view.position = glm::vec3(pose[3]);
    view.orientation = RotationOf(pose);

    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    m_system->GetProjectionRaw(runtimeEye, &left, &right, &top, &bottom);
    // The runtime gives signed tangents of the half angles, while the view gets their sizes: a
    // left value of -1.2 becomes 1.2.
    view.tangentLeft = std::fabs(left);
    view.tangentRight = std::fabs(right);
    view.tangentUp = std::fabs(top);
    view.tangentDown = std::fabs(bottom);
}

void ViveVR::EndEye(int eye)
{
    if (eye < 0 || eye > 1 || !m_eyes[eye].renderFramebuffer)
        return;
    const GLint w = static_cast<GLint>(m_renderWidth);
    const GLint h = static_cast<GLint>(m_renderHeight);
    // With the conversion off, the blit copies the encoded colour values as they are into the
    // plain RGBA8 texture.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_MULTISAMPLE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_eyes[eye].renderFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_eyes[eye].resolveFramebuffer);
    // Source and target rectangles must have the same size, because GL rejects a scaled blit from
    // a multisampled buffer. Depth is not resolved; GetEyeDepthTexture returns the multisampled
    // texture.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glEnable(GL_MULTISAMPLE);
}

unsigned ViveVR::GetEyeDepthTexture(int eye)
{
    return eye == 0 || eye == 1 ? m_eyes[eye].depthTexture : 0;
}

unsigned ViveVR::GetResolveTexture(int eye) const
{
    return eye == 0 || eye == 1 ? m_eyes[eye].resolveTexture : 0;
}

// The eye buffers take their size from the runtime in CreateFramebuffers, so a new window size
// changes nothing here. Submit gets the window's current size as an argument.
void ViveVR::Resize(const QX::ScreenBufferSizes&) {}

void ViveVR::RefreshMSAA() {}

void ViveVR::BindDrawTarget() {}

int ViveVR::GetViewCount()
{
    return 2;
}

bool ViveVR::UsesMultisampling()
{
    return true;
}

glm::vec3 ViveVR::GetHeadPosition()
{
    const glm::mat4 head =
        QX::VR::k_runtimeToWorld * ToMat4(m_poses[vr::k_unTrackedDeviceIndex_Hmd].mDeviceToAbsoluteTracking);
    return glm::vec3(head[3]);
}

// Call it after EndEye of both eyes, since it reads the resolve buffers. The compositor gets its
// textures first, then the window gets its mirror; without a compositor the mirror is still drawn.
void ViveVR::Submit(const QX::ScreenBufferSizes& sizes)
{
    if (!m_eyes[0].resolveFramebuffer)
        return;
    if (vr::IVRCompositor* compositor = vr::VRCompositor())
    {
        for (int eye = 0; eye < 2; ++eye)
        {
            // For OpenGL the handle field carries the texture name itself as a pointer-sized
            // value, not the address of a variable.
            const vr::Texture_t texture = {reinterpret_cast<void*>(static_cast<uintptr_t>(m_eyes[eye].resolveTexture)),
                                           vr::TextureType_OpenGL, vr::ColorSpace_Linear};
            compositor->Submit(eye == 0 ? vr::Eye_Left : vr::Eye_Right, &texture, nullptr, vr::Submit_Default);
        }
    }
    const GLint w = static_cast<GLint>(m_renderWidth);
    const GLint h = static_cast<GLint>(m_renderHeight);
    const GLint W = sizes.m_framebufferWidth;
    const GLint H = sizes.m_framebufferHeight;
    glDisable(GL_MULTISAMPLE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_eyes[0].resolveFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (m_splitEyeDisplay)
    {
        // Both halves meet at W / 2, so an odd width leaves no gap: with W = 1001 the left eye
        // covers 0 to 500 and the right eye 500 to 1001.
        glBlitFramebuffer(0, 0, w, h, 0, 0, W / 2, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_eyes[1].resolveFramebuffer);
        glBlitFramebuffer(0, 0, w, h, W / 2, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    else
    {
        // The picture is stretched to twice the window's height and centred, and GL clips what
        // falls outside. With H = 1000 it spans -500 to 1500, so the window shows the middle half
        // of the eye's height across its full width.
        glBlitFramebuffer(0, 0, w, h, 0, static_cast<GLint>(-0.5 * H), W, static_cast<GLint>(1.5 * H),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_MULTISAMPLE);
}

void ViveVR::Update(float seconds)
{
    if (!m_system)
        return;
    // The old value is saved before the new one is read, so a caller can compare IsStreamConnected
    // with WasStreamConnected to notice a change between two updates.
    m_streamConnectedBefore = m_streamConnected;
    m_streamConnected =
        m_system->GetInt32TrackedDeviceProperty(vr::k_unTrackedDeviceIndex_Hmd, k_streamProperty) == k_streamConnected;
    // Counts the time since the last accepted release and stops once the limit is reached, so it
    // does not grow without end. PollEvents sets it back to 0.
    if (m_releaseTimer < k_debounceSeconds)
        m_releaseTimer += seconds;
    vr::IVRCompositor* compositor = vr::VRCompositor();
    if (!compositor)
        return;
    // Blocks until the compositor lets the next frame begin, which paces the caller to the
    // headset. The array is indexed by device, the same way as m_table.
    compositor->WaitGetPoses(m_poses.get(), vr::k_unMaxTrackedDeviceCount, nullptr, 0);
    for (uint32_t index = 0; index < vr::k_unMaxTrackedDeviceCount; ++index)
    {
        const VRControllerPtr& device = m_table[index];
        if (!device)
            continue;
        const glm::mat4 pose = QX::VR::k_runtimeToWorld * ToMat4(m_poses[index].mDeviceToAbsoluteTracking);
        device->SetPosition(glm::vec3(pose[3]));
        device->SetOrientation(RotationOf(pose));
        // A controller plays at most one piece of a pulse per call, so a long vibration is spread
        // over several frames.
        device->UpdateHaptics(seconds);
    }
}

// Asks twice: the first call, without a buffer, returns the needed size including the terminator,
// and the second fills the buffer. A size of 0 means there is nothing to read and gives an empty
// string. The extra zero byte keeps the text terminated even if the second call writes nothing.
std::string ViveVR::StringProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop) const
{
    if (!m_system)
        return std::string();
    const uint32_t size = m_system->GetStringTrackedDeviceProperty(index, prop, nullptr, 0);
    if (size == 0)
        return std::string();
    std::vector<char> buffer(size + 1, '\0');
    m_system->GetStringTrackedDeviceProperty(index, prop, buffer.data(), size);
    return std::string(buffer.data());
}

// The hand indices are -1 while no controller is assigned, so a negative index is answered here
// and not cast to a huge unsigned one.
std::string ViveVR::GetDeviceModel(int index)
{
    if (index < 0)
        return std::string();
    return StringProperty(static_cast<vr::TrackedDeviceIndex_t>(index), vr::Prop_ModelNumber_String);
}

bool ViveVR::IsWindowsMRIndex(int index)
{
    return WindowsMRController::IsModel(GetDeviceModel(index));
}

// Translates a runtime button id into the listener's code. Windows MR controllers have their own
// mapping, and for their first axis the result also depends on the controller's current state and
// on g_padPressed, so the call can change state.
int ViveVR::ButtonCode(const vr::VREvent_t& event, bool windowsMR)
{
    const uint32_t id = event.data.controller.button;
    if (!windowsMR)
    {
        switch (id)
        {
        case vr::k_EButton_ApplicationMenu:
            return QX::VR::BUTTON_MENU;
        case vr::k_EButton_Grip:
            return QX::VR::BUTTON_GRIP;
        case vr::k_EButton_A:
            return QX::VR::BUTTON_A;
        case vr::k_EButton_Axis0:
            return QX::VR::BUTTON_TOUCHPAD;
        case vr::k_EButton_Axis1:
            return QX::VR::BUTTON_TRIGGER;
        default:
            return QX::VR::BUTTON_OTHER;
        }
    }
    switch (id)
    {
    case vr::k_EButton_Grip:
        return QX::VR::BUTTON_GRIP;
    // On Windows MR this id means the menu button. BUTTON_A is given for a touchpad press instead,
    // further down.
    case vr::k_EButton_A:
        return QX::VR::BUTTON_MENU;
    case vr::k_EButton_Axis1:
        return QX::VR::BUTTON_TRIGGER;
    case vr::k_EButton_Axis2:
        return QX::VR::BUTTON_TOUCHPAD;
    case vr::k_EButton_Axis0:
        break;
    default:
        return QX::VR::BUTTON_OTHER;
    }
    // The touchpad counts as a press only with a finger on it.
    vr::VRControllerState_t state;
    // If the read fails, the axes stay 0 and the event is treated as one without a finger on the
    // pad.
    std::memset(&state, 0, sizeof(state));
    m_system->GetControllerState(event.trackedDeviceIndex, &state, sizeof(state));
    if (state.rAxis[0].x != 0.0f && state.rAxis[0].y != 0.0f)
    {
        g_padPressed = true;
        return QX::VR::BUTTON_A;
    }
    // The finger may already be gone when the release arrives, so the flag remembers that the
    // press was reported. A press at (0.3, -0.2) sets it and gives BUTTON_A; a release at (0, 0)
    // clears it and gives BUTTON_A too, so the listener sees a matching pair. A further release at
    // (0, 0) gives BUTTON_OTHER.
    if (g_padPressed && event.eventType == vr::VREvent_ButtonUnpress)
    {
        g_padPressed = false;
        return QX::VR::BUTTON_A;
    }
    return QX::VR::BUTTON_OTHER;
}

// Handles the queued events until it is empty. Device and role events lead to a new assignment,
// button events go to the listener, and other types are dropped. Without a listener or a runtime
// the queue is not read at all.
void ViveVR::PollEvents(VRDeviceListener* listener)
{
    if (!listener || !m_system)
        return;
    vr::VREvent_t event;
    while (m_system->PollNextEvent(&event, sizeof(event)))
    {
        // Done before the event's controller is looked up, so that even the first button event
        // finds a filled table. The connected flags come from Update, which therefore has to run
        // before the first poll.
        if (m_controllersPending)
        {
            m_controllersPending = false;
            AssignControllers(*listener);
        }
        const uint32_t index = event.trackedDeviceIndex;
        // An event that belongs to no device carries an index beyond the table, which gives an
        // empty controller.
        VRControllerPtr controller = index < m_table.size() ? m_table[index] : VRControllerPtr();
        const bool primaryFirst = controller && controller == m_primary;
        // The listener gets the hand that caused the event first and the other one second. An
        // event from a device that is not the primary hand is passed with the secondary hand
        // first.
        const VRControllerPtr first = primaryFirst ? m_primary : m_secondary;
        const VRControllerPtr second = primaryFirst ? m_secondary : m_primary;

        const bool windowsMR = index != vr::k_unTrackedDeviceIndexInvalid && IsWindowsMRIndex(static_cast<int>(index));
        const int code = ButtonCode(event, windowsMR);
        // Two buttons are debounced: the grip on Oculus hardware, and on Windows MR controllers
        // the id that ButtonCode maps to BUTTON_TOUCHPAD, which is Axis2. Presses are not
        // filtered.
        const bool debounced = (m_hardwareType == VR_HARDWARE_OCULUS && code == QX::VR::BUTTON_GRIP) ||
                               (windowsMR && code == QX::VR::BUTTON_TOUCHPAD);
        if (debounced && event.eventType == vr::VREvent_ButtonUnpress)
        {
            // With updates of 0.09 seconds after an accepted release, the timer reads 0.09, 0.18
            // and 0.27, so the next release passes from the third update on. The timer also starts
            // at 0, so releases in the first 0.2 seconds of updates are dropped.
            if (m_releaseTimer < k_debounceSeconds)
                continue;
            m_releaseTimer = 0.0f;
        }

        switch (event.eventType)
        {
        case vr::VREvent_TrackedDeviceActivated:
            Print(PRINT_INFO, "VREvent: Tracked device activated");
            AssignControllers(*listener);
            break;
        case vr::VREvent_TrackedDeviceDeactivated:
            Print(PRINT_INFO, "VREvent: Tracked device deactivated");
            AssignControllers(*listener);
            break;
        case vr::VREvent_TrackedDeviceRoleChanged:
            Print(PRINT_INFO, "VREvent: Tracked device RoleChanged");
            AssignControllers(*listener);
            break;
        case vr::VREvent_TrackedDeviceUpdated:
            Print(PRINT_INFO, "VREvent: TrackedDeviceUpdated");
            break;
        case vr::VREvent_ButtonPress:
            Print(PRINT_INFO, "VREvent: ButtonPress");
            listener->OnButtonPress(first, second, code);
            break;
        case vr::VREvent_ButtonUnpress:
            Print(PRINT_INFO, "VREvent: ButtonUnpress");
            listener->OnButtonUnpress(first, second, code);
            break;
        case vr::VREvent_ButtonTouch:
            Print(PRINT_INFO, "VREvent: ButtonTouch");
            listener->OnButtonTouch(first, second, code);
            break;
        case vr::VREvent_ButtonUntouch:
            Print(PRINT_INFO, "VREvent: ButtonUntouch");
            listener->OnButtonUntouch(first, second, code);
            break;
        default:
            break;
        }
    }
}

// Brings the device table up to date, decides which index is the primary and which the secondary
// hand, and hands the result to the listener. The table has to come first, since the hands are
// looked up in it.
void ViveVR::AssignControllers(VRDeviceListener& listener)
{
    RefreshDevices();
    // The runtime's invalid index has all bits set and becomes -1 in this cast, the value used
    // here for no controller.
    const int32_t left = static_cast<int32_t>(
        m_system->GetTrackedDeviceIndexForControllerRole(vr::TrackedControllerRole_LeftHand));
    const int32_t right = static_cast<int32_t>(
        m_system->GetTrackedDeviceIndexForControllerRole(vr::TrackedControllerRole_RightHand));
    // A controller that holds a role keeps it when the runtime swaps hands.
    if (left != -1 && left == m_primaryIndex)
        m_secondaryIndex = right;
    else if (right != -1 && right == m_secondaryIndex)
        m_primaryIndex = left;
    else
    {
        // With no role to keep, the left hand becomes the secondary and the right hand the
        // primary.
        m_secondaryIndex = left;
        m_primaryIndex = right;
    }
    if (m_secondaryIndex >= 0 && m_secondaryIndex < static_cast<int32_t>(m_table.size()))
        m_secondary = m_table[m_secondaryIndex];
    if (m_primaryIndex >= 0 && m_primaryIndex < static_cast<int32_t>(m_table.size()))
        m_primary = m_table[m_primaryIndex];
    // A device that holds a role but is not a hand controller is passed on as an empty pointer.
    listener.SetControllers(m_devices, IsHandController(m_secondary) ? m_secondary : VRControllerPtr(),
                            IsHandController(m_primary) ? m_primary : VRControllerPtr());
}

// Compares the connected flags of the last Update with the table and changes just the entries that
// differ, so a device that stays connected keeps its object. m_table and m_devices have to be
// changed together.
void ViveVR::RefreshDevices()
{
    for (uint32_t index = 0; index < vr::k_unMaxTrackedDeviceCount; ++index)
    {
        VRControllerPtr& entry = m_table[index];
        const bool connected = m_poses[index].bDeviceIsConnected;
        if (connected && !entry)
        {
            VRControllerPtr device = CreateDevice(index);
            // A device class without an object leaves the entry empty and is tried again at the
            // next refresh.
            if (!device)
                continue;
            m_devices.push_back(device);
            entry = device;
            Print(PRINT_INFO, "Added OpenVR device: %s", device->GetName().c_str());
        }
        else if (!connected && entry)
        {
            // The list is searched by the entry's pointer and the log line needs its name, so the
            // entry is reset last.
            m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), entry), m_devices.end());
            Print(PRINT_INFO, "Removed OpenVR device: %s", entry->GetName().c_str());
            entry.reset();
        }
    }
}

// The runtime's device class picks the type of object, and the render model's name becomes the
// device's name. Classes not listed give null, which RefreshDevices skips.
VRControllerPtr ViveVR::CreateDevice(vr::TrackedDeviceIndex_t index)
{
    const std::string name = StringProperty(index, vr::Prop_RenderModelName_String);
    switch (m_system->GetTrackedDeviceClass(index))
    {
    case vr::TrackedDeviceClass_HMD:
        return std::make_shared<OpenVRTrackedDevice>(name, index, QX::VR::DEVICE_HEADSET);
    case vr::TrackedDeviceClass_Controller:
        // The controller class is chosen once, by model number, and fixes the button and axis
        // layout for the life of the object.
        if (IsWindowsMRIndex(static_cast<int>(index)))
            return std::make_shared<WindowsMRController>(name, index, m_system);
        return std::make_shared<ViveController>(name, index, m_system);
    case vr::TrackedDeviceClass_TrackingReference:
        return std::make_shared<OpenVRTrackedDevice>(name, index, QX::VR::DEVICE_TRACKING_REFERENCE);
    default:
        return nullptr;
    }
}

VRControllerList ViveVR::GetDevices()
{
    return m_devices;
}

VRControllerPtr ViveVR::GetDevice(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_table.size()))
        return nullptr;
    return m_table[index];
}

// Seated is 1, standing is 0 and another space is 2. Without a runtime or compositor the answer is
// the same as for seated.
int ViveVR::GetTrackingSpace()
{
    vr::IVRCompositor* compositor = m_system ? vr::VRCompositor() : nullptr;
    if (!compositor)
        return 1;
    switch (compositor->GetTrackingSpace())
    {
    case vr::TrackingUniverseSeated:
        return 1;
    case vr::TrackingUniverseStanding:
        return 0;
    default:
        return 2;
    }
}

void ViveVR::SetSplitEyeDisplay(bool split)
{
    m_splitEyeDisplay = split;
}

bool ViveVR::IsSplitEyeDisplay()
{
    return m_splitEyeDisplay;
}

// Goes by the headset's manufacturer name, which has to match exactly. For Windows MR the model of
// an assigned controller decides further, so the answer can change once controllers are assigned.
// Without a runtime the stored value is returned.
int ViveVR::GetHardwareType()
{
    if (!m_system)
        return m_hardwareType;
    const std::string manufacturer =
        StringProperty(vr::k_unTrackedDeviceIndex_Hmd, vr::Prop_ManufacturerName_String);
    if (manufacturer == "HTC")
        return VR_HARDWARE_HTC;
    if (manufacturer == "WindowsMR")
    {
        // Prefers the primary hand. With neither hand assigned the index is -1, whose model is
        // empty, so the plain VR_HARDWARE_WMR is returned.
        const int index = m_primaryIndex != -1 ? m_primaryIndex : m_secondaryIndex;
        return IsWindowsMRIndex(index) ? VR_HARDWARE_WMR_MOTION_CONTROLLERS : VR_HARDWARE_WMR;
    }
    if (manufacturer == "Oculus")
        return VR_HARDWARE_OCULUS;
    return VR_HARDWARE_OTHER;
}

std::string ViveVR::GetControllerModel(bool primary)
{
    return GetDeviceModel(primary ? m_primaryIndex : m_secondaryIndex);
}

// The runtime reports the headset's proximity sensor as a button of the headset's own device. The
// state is zeroed first, so a failed read counts as not mounted.
bool ViveVR::IsHeadsetMounted()
{
    if (!m_system)
        return false;
    vr::VRControllerState_t state;
    std::memset(&state, 0, sizeof(state));
    m_system->GetControllerState(vr::k_unTrackedDeviceIndex_Hmd, &state, sizeof(state));
    return (state.ulButtonPressed & vr::ButtonMaskFromId(vr::k_EButton_ProximitySensor)) != 0;
}

bool ViveVR::IsStreamConnected()
{
    return m_streamConnected;
}

bool ViveVR::WasStreamConnected()
{
    return m_streamConnectedBefore;
}

// Asks for the set of buttons the controller supports, not for what is pressed now. The secondary
// hand is asked first and the primary one when there is no secondary; with neither the answer is
// false.
bool ViveVR::HasAButton()
{
    const int32_t index = m_secondaryIndex != -1 ? m_secondaryIndex : m_primaryIndex;
    if (index == -1 || !m_system)
        return false;
    const uint64_t buttons = m_system->GetUint64TrackedDeviceProperty(static_cast<vr::TrackedDeviceIndex_t>(index),
                                                                      vr::Prop_SupportedButtons_Uint64);
    return (buttons & vr::ButtonMaskFromId(vr::k_EButton_A)) != 0;
}

float ViveVR::GetEyeSeparation()
{
    return m_eyeSeparation;
}
