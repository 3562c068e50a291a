/*
 * Answers OpenVR calls from a scripted state instead of a driver. ApplyStep folds a step into the
 * device table, hand roles, event queue and eye settings, and the getters read those members
 * together with the head, hand and eye values inherited from the script base. Init restarts the
 * script and WaitGetPoses moves it on; the other calls leave it where it is. GetGenericInterface
 * hands out this same object for both interfaces, so system and compositor share one state.
 * Submissions, pulses and call counts lie outside Reset, so they go on growing across restarts.
 */
#include "qxframework/qxvr/scripted/fakeopenvr.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t k_token = 0x0F4E;

// The runtime's three-by-four form of a pose.
vr::HmdMatrix34_t PoseMatrix(const glm::vec3& position, const glm::quat& orientation)
{
    // glm indexes by column first and the OpenVR matrix by row first, hence the swapped indices
    // below. A quarter turn about Y sends +X to -Z: rotation[0][2] is -1 and lands in m.m[2][0].
    // The position fills the fourth column.
    const glm::mat3 rotation = glm::mat3_cast(orientation);
    vr::HmdMatrix34_t m;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            m.m[row][column] = rotation[column][row];
        m.m[row][3] = position[row];
    }
    return m;
}

vr::HmdMatrix34_t Translation(float x)
{
    // glm's quaternion constructor takes w first, so this is the identity rotation.
    return PoseMatrix(glm::vec3(x, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}
} // namespace

FakeOpenVR::FakeOpenVR(std::vector<VRScript::Step> steps) : FakeRuntimeScript(std::move(steps))
{
    // The member defaults leave each device disconnected and without a class; this fills in the
    // headset and controllers before the first Init.
    Reset();
}

std::shared_ptr<FakeOpenVR> FakeOpenVR::FromFile(const std::string& path, std::string& error)
{
    // The base name must be spelled out, since this class's own FromFile hides the template.
    return FakeRuntimeScript::FromFile<FakeOpenVR>(path, error);
}

std::shared_ptr<FakeOpenVR> FakeOpenVR::FromText(const std::string& text, std::string& error)
{
    return FakeRuntimeScript::FromText<FakeOpenVR>(text, error);
}

std::shared_ptr<FakeOpenVR> FakeOpenVR::InstallText(const std::string& text, std::string& error)
{
    // The caller gets the same object that is installed, so it can inspect what was recorded.
    // After a bad script, a runtime installed earlier stays in place.
    std::shared_ptr<FakeOpenVR> fake = FromText(text, error);
    if (fake)
        vr::InstallRuntime(fake);
    return fake;
}

void FakeOpenVR::Reset()
{
    FakeRuntimeScript::Reset();
    // Fresh entries also drop buttons, axes and properties left by an earlier run. This has to
    // come before the defaults below, which it would otherwise wipe.
    for (Device& device : m_devices)
        device = Device();
    m_devices[0].deviceClass = vr::TrackedDeviceClass_HMD;
    m_devices[0].renderModel = "fake_headset";
    for (int index : {1, 2})
    {
        m_devices[index].deviceClass = vr::TrackedDeviceClass_Controller;
        m_devices[index].renderModel = "fake_controller";
    }
    for (int index : {0, 1, 2})
        m_devices[index].connected = true;
    m_roles[0] = 1;
    m_roles[1] = 2;
    m_events.clear();
    for (int eye = 0; eye < 2; ++eye)
    {
        // Clearing the flags is enough: the old matrices and projections stay in memory but are
        // not read while their flag is false.
        m_hasEyeToHead[eye] = false;
        m_hasProjection[eye] = false;
    }
    m_trackingSpace = vr::TrackingUniverseStanding;
    m_refuseVersion = false;
    m_noCompositor = false;
}

void FakeOpenVR::ApplyStep(const VRScript::Step& step)
{
    FakeRuntimeScript::ApplyStep(step);
    const VRScript::OpenVRStep& openvr = step.openvr;
    // A step holds only changes. Here -1 is a real value, a hand without a device, and anything
    // lower means the step leaves the role alone.
    for (int hand = 0; hand < 2; ++hand)
        if (openvr.roles[hand] >= -1)
            m_roles[hand] = openvr.roles[hand];
    // Runs after the roles so that "present" reaches the device a hand has now: if a step gives
    // the left hand device 3 and sets it present, device 3 is connected and device 1 stays as it
    // was.
    for (int hand = 0; hand < 2; ++hand)
    {
        const int present = step.hands[hand].present;
        if (present >= 0 && m_roles[hand] >= 0)
            m_devices[m_roles[hand]].connected = present == 1;
    }
    // Comes after the hands, so an explicit "connected" wins over "present" in the same step.
    // Indices are used as they come and must lie within the table.
    for (const VRScript::OpenVRDeviceEntry& entry : openvr.devices)
    {
        Device& target = m_devices[entry.index];
        if (entry.deviceClass >= 0)
            target.deviceClass = entry.deviceClass;
        if (entry.hasModel)
            target.model = entry.model;
        if (entry.hasManufacturer)
            target.manufacturer = entry.manufacturer;
        if (entry.hasRenderModel)
            target.renderModel = entry.renderModel;
        if (entry.connected >= 0)
            target.connected = entry.connected == 1;
    }
    // A button mask replaces the previous one whole, whereas an axis that is not named keeps its
    // value.
    for (const VRScript::OpenVRState& state : openvr.states)
    {
        Device& target = m_devices[state.device];
        if (state.hasPressed)
            target.pressed = state.pressed;
        if (state.hasTouched)
            target.touched = state.touched;
        for (const VRScript::AxisMove& move : state.axes)
            target.axes[move.axis] = vr::VRControllerAxis_t{move.value.x, move.value.y};
    }
    for (const VRScript::OpenVRProperty& property : openvr.properties)
        m_devices[property.device].properties[property.id] = property.value;
    // New events queue behind those not yet polled, so a slow reader still gets them in script
    // order.
    for (const VRScript::OpenVREvent& scripted : openvr.events)
    {
        vr::VREvent_t event;
        // The event holds a union and fields the script does not set; zeroing makes them read as 0
        // rather than stack garbage.
        std::memset(&event, 0, sizeof(event));
        event.eventType = scripted.type;
        event.trackedDeviceIndex =
            scripted.device < 0 ? vr::k_unTrackedDeviceIndexInvalid : static_cast<uint32_t>(scripted.device);
        event.data.controller.button = scripted.button;
        m_events.push_back(event);
    }
    if (openvr.trackingSpace >= 0)
        m_trackingSpace = openvr.trackingSpace;
    for (int eye = 0; eye < 2; ++eye)
    {
        // Once given, an eye's transform or projection holds until Reset; a later step can replace
        // it but not withdraw it.
        if (openvr.hasEyeToHead[eye])
        {
            m_hasEyeToHead[eye] = true;
            std::memcpy(m_eyeToHead[eye].m, openvr.eyeToHead[eye], sizeof(m_eyeToHead[eye].m));
        }
        if (openvr.hasProjection[eye])
        {
            m_hasProjection[eye] = true;
            std::copy(openvr.projection[eye], openvr.projection[eye] + 4, m_projection[eye]);
        }
    }
    // For both switches 1 turns on, another non-negative value turns off, and a negative one keeps
    // the present setting.
    if (openvr.refuseVersion >= 0)
        m_refuseVersion = openvr.refuseVersion == 1;
    if (openvr.noCompositor >= 0)
        m_noCompositor = openvr.noCompositor == 1;
}

uint32_t FakeOpenVR::Init(vr::EVRInitError* error, vr::EVRApplicationType)
{
    // Starting succeeds whatever the switches say; they take effect in the version check and the
    // interface lookup. The error pointer is written without a test, so it must not be null.
    Restart();
    m_running = true;
    *error = vr::VRInitError_None;
    return k_token;
}

void FakeOpenVR::Shutdown()
{
    // Only a shutdown that ends a running session counts; a repeated call adds nothing.
    if (m_running)
        ++m_shutdowns;
    m_running = false;
}

bool FakeOpenVR::IsInterfaceVersionValid(const char* version)
{
    // The refusal concerns the system interface alone; the compositor's version stays valid even
    // with m_noCompositor set, and its lookup then fails.
    if (std::strcmp(version, vr::IVRSystem_Version) == 0)
        return !m_refuseVersion;
    return std::strcmp(version, vr::IVRCompositor_Version) == 0;
}

void* FakeOpenVR::GetGenericInterface(const char* version, vr::EVRInitError* error)
{
    void* found = nullptr;
    // The cast matters because each base sits at its own address within this object. A plain this
    // turned into void* would make the caller use the wrong virtual table.
    if (m_running && std::strcmp(version, vr::IVRSystem_Version) == 0 && !m_refuseVersion)
        found = static_cast<vr::IVRSystem*>(this);
    else if (m_running && std::strcmp(version, vr::IVRCompositor_Version) == 0 && !m_noCompositor)
        found = static_cast<vr::IVRCompositor*>(this);
    if (error)
        *error = found ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
    return found;
}

const char* FakeOpenVR::ErrorDescription(vr::EVRInitError)
{
    return nullptr;
}

bool FakeOpenVR::Known(vr::TrackedDeviceIndex_t index) const
{
    // Checks the range only, not the connection. The index is unsigned, so the invalid index, its
    // largest value, fails too.
    return index < vr::k_unMaxTrackedDeviceCount;
}

void FakeOpenVR::GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height)
{
    *width = static_cast<uint32_t>(m_eyeWidth);
    *height = static_cast<uint32_t>(m_eyeHeight);
}

void FakeOpenVR::GetProjectionRaw(vr::EVREye eye, float* left, float* right, float* top, float* bottom)
{
    const int e = eye == vr::Eye_Right ? 1 : 0;
    // A scripted projection goes out unchanged and must carry its own signs. The shared tangents
    // get theirs below: 1.0, 1.2, 0.9, 1.1 become left -1.0, right 1.2, top -0.9, bottom 1.1 for
    // both eyes.
    if (m_hasProjection[e])
    {
        *left = m_projection[e][0];
        *right = m_projection[e][1];
        *top = m_projection[e][2];
        *bottom = m_projection[e][3];
        return;
    }
    *left = -m_tangents[0];
    *right = m_tangents[1];
    *top = -m_tangents[2];
    *bottom = m_tangents[3];
}

vr::HmdMatrix34_t FakeOpenVR::GetEyeToHeadTransform(vr::EVREye eye)
{
    const int e = eye == vr::Eye_Right ? 1 : 0;
    if (m_hasEyeToHead[e])
        return m_eyeToHead[e];
    // Half the separation to each side: 0.064 puts the left eye at -0.032 and the right at 0.032.
    // A scripted matrix replaces this entirely, so the separation no longer affects that eye.
    return Translation((e == 0 ? -0.5f : 0.5f) * m_separation);
}

vr::TrackedDeviceIndex_t FakeOpenVR::GetTrackedDeviceIndexForControllerRole(vr::ETrackedControllerRole role)
{
    int index = -1;
    if (role == vr::TrackedControllerRole_LeftHand)
        index = m_roles[0];
    else if (role == vr::TrackedControllerRole_RightHand)
        index = m_roles[1];
    // A disconnected device hides its role, but m_roles keeps the index, so the hand returns once
    // the device is connected again.
    if (index < 0 || !m_devices[index].connected)
        return vr::k_unTrackedDeviceIndexInvalid;
    return static_cast<vr::TrackedDeviceIndex_t>(index);
}

vr::ETrackedDeviceClass FakeOpenVR::GetTrackedDeviceClass(vr::TrackedDeviceIndex_t index)
{
    if (!Known(index) || !m_devices[index].connected)
        return vr::TrackedDeviceClass_Invalid;
    return static_cast<vr::ETrackedDeviceClass>(m_devices[index].deviceClass);
}

int32_t FakeOpenVR::GetInt32TrackedDeviceProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop,
                                                  vr::ETrackedPropertyError* error)
{
    // Keeps the low 32 bits, so a stored -1 still comes back as -1.
    return static_cast<int32_t>(GetUint64TrackedDeviceProperty(index, prop, error));
}

uint64_t FakeOpenVR::GetUint64TrackedDeviceProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop,
                                                    vr::ETrackedPropertyError* error)
{
    int64_t value = 0;
    bool present = false;
    if (Known(index))
    {
        // Looking up with find adds no entry for an unknown property, which yields 0 with an
        // error. Unlike the strings, numbers are answered for disconnected devices too.
        const auto found = m_devices[index].properties.find(prop);
        present = found != m_devices[index].properties.end();
        if (present)
            value = found->second;
    }
    if (error)
        *error = present ? vr::TrackedProp_Success : vr::TrackedProp_Unknown;
    return static_cast<uint64_t>(value);
}

uint32_t FakeOpenVR::GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop,
                                                    char* buffer, uint32_t bufferSize,
                                                    vr::ETrackedPropertyError* error)
{
    const std::string* text = nullptr;
    if (Known(index) && m_devices[index].connected)
    {
        if (prop == vr::Prop_ModelNumber_String)
            text = &m_devices[index].model;
        else if (prop == vr::Prop_RenderModelName_String)
            text = &m_devices[index].renderModel;
        else if (prop == vr::Prop_ManufacturerName_String)
            text = &m_devices[index].manufacturer;
    }
    // Set before the empty check: a known but empty string reports success with length 0.
    if (error)
        *error = text ? vr::TrackedProp_Success : vr::TrackedProp_Unknown;
    if (!text || text->empty())
        return 0;
    // The size includes the closing zero and is returned even if nothing was copied, so a caller
    // can ask first and allocate after. "fake_headset" needs 13 bytes; a buffer of 12 is left
    // untouched.
    const uint32_t size = static_cast<uint32_t>(text->size() + 1);
    if (buffer && bufferSize >= size)
        std::memcpy(buffer, text->c_str(), size);
    return size;
}

bool FakeOpenVR::PollNextEvent(vr::VREvent_t* event, uint32_t eventSize)
{
    // A wrong struct size leaves the event in the queue for a later call.
    if (m_events.empty() || eventSize != sizeof(vr::VREvent_t))
        return false;
    *event = m_events.front();
    m_events.pop_front();
    return true;
}

bool FakeOpenVR::GetControllerState(vr::TrackedDeviceIndex_t index, vr::VRControllerState_t* state,
                                    uint32_t stateSize)
{
    if (!Known(index) || stateSize != sizeof(vr::VRControllerState_t))
        return false;
    const Device& device = m_devices[index];
    // Fields not filled below stay 0, the packet number among them, so it cannot be used to detect
    // a change.
    std::memset(state, 0, sizeof(*state));
    state->ulButtonPressed = device.pressed;
    state->ulButtonTouched = device.touched;
    // Wearing the headset shows as its proximity button. The bit is added to the scripted mask, so
    // taking the headset off does not clear one the script pressed itself.
    if (index == vr::k_unTrackedDeviceIndex_Hmd && m_mounted)
        state->ulButtonPressed |= vr::ButtonMaskFromId(vr::k_EButton_ProximitySensor);
    std::copy(std::begin(device.axes), std::end(device.axes), state->rAxis);
    return true;
}

void FakeOpenVR::TriggerHapticPulse(vr::TrackedDeviceIndex_t index, uint32_t axis, unsigned short microseconds)
{
    m_pulses.push_back(Pulse{index, axis, microseconds});
}

vr::ETrackingUniverseOrigin FakeOpenVR::GetTrackingSpace()
{
    return static_cast<vr::ETrackingUniverseOrigin>(m_trackingSpace);
}

vr::EVRCompositorError FakeOpenVR::WaitGetPoses(vr::TrackedDevicePose_t* renderPoses, uint32_t renderPoseCount,
                                                vr::TrackedDevicePose_t*, uint32_t)
{
    ++m_waits;
    // Advancing before the poses are filled in makes them belong to the new step.
    Advance();
    // Entries beyond the device table are left as the caller had them.
    const uint32_t count = std::min(renderPoseCount, vr::k_unMaxTrackedDeviceCount);
    for (uint32_t index = 0; index < count; ++index)
    {
        vr::TrackedDevicePose_t& pose = renderPoses[index];
        std::memset(&pose, 0, sizeof(pose));
        pose.bDeviceIsConnected = m_devices[index].connected;
        pose.bPoseIsValid = m_devices[index].connected;
        glm::vec3 position(0.0f);
        glm::quat orientation(1.0f, 0.0f, 0.0f, 0.0f);
        if (index == vr::k_unTrackedDeviceIndex_Hmd)
        {
            position = m_headPosition;
            orientation = m_headOrientation;
        }
        // A hand's pose follows its role, not a fixed index. If both hands name one device the
        // right hand wins, and a device that is neither head nor hand stays at the origin,
        // unrotated.
        for (int hand = 0; hand < 2; ++hand)
            if (m_roles[hand] == static_cast<int>(index))
            {
                position = m_handPositions[hand];
                orientation = m_handOrientations[hand];
            }
        pose.mDeviceToAbsoluteTracking = PoseMatrix(position, orientation);
    }
    return vr::VRCompositorError_None;
}

vr::EVRCompositorError FakeOpenVR::Submit(vr::EVREye eye, const vr::Texture_t* texture,
                                          const vr::VRTextureBounds_t* bounds, vr::EVRSubmitFlags)
{
    if (!texture)
        return vr::VRCompositorError_Refused;
    // For OpenGL the handle is the texture name stored as a pointer value, so it is narrowed back
    // to a number. Of the bounds, only whether they were given is kept.
    m_submissions.push_back(Submission{eye, static_cast<unsigned>(reinterpret_cast<uintptr_t>(texture->handle)),
                                       texture->eType, texture->eColorSpace, bounds != nullptr});
    return vr::VRCompositorError_None;
}
