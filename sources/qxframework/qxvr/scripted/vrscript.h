#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

// The steps of a scripted headset, read from JSON Lines: one object per
// line, each keyed by the frame at which it applies. Poses are in the
// runtime convention (y-up, metres); orientations are unit quaternions
// [w, x, y, z]. See "VR devices" in docs/vr.md for the keys.
namespace VRScript
{
constexpr int k_buttonCount = 6;
constexpr int k_axisCount = 5;
// Frames beyond this are refused (about 2 years at 90 frames a second).
constexpr int64_t k_maxFrame = 0x7FFFFFFF;
// Eye targets larger than this on a side are refused.
constexpr int k_maxEyeSide = 8192;
// Scripts larger than this are refused unread.
constexpr uint64_t k_maxBytes = 64ull << 20;

enum Hand
{
    HAND_LEFT = 0,
    HAND_RIGHT = 1,
};

struct Pose
{
    bool hasPosition = false;
    glm::vec3 position = glm::vec3(0.0f);
    bool hasOrientation = false;
    glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
};

struct AxisMove
{
    int axis = 0;
    glm::vec2 value = glm::vec2(0.0f);
};

struct HandStep
{
    // -1 unchanged, 0 dropped, 1 present.
    int present = -1;
    Pose pose;
    // Bit masks over the button codes.
    int touch = 0;
    int untouch = 0;
    int press = 0;
    int release = 0;
    std::vector<AxisMove> axes;
};

struct DeviceStep
{
    int hardwareType = -1; // -1 unchanged
    int aButton = -1;      // -1 unchanged, else 0 or 1
    int mounted = -1;      // -1 unchanged, else 0 or 1
    bool hasPrimaryModel = false;
    std::string primaryModel;
    bool hasSecondaryModel = false;
    std::string secondaryModel;
    int eyeWidth = 0; // 0 unchanged
    int eyeHeight = 0;
    bool hasTangents = false;
    float tangents[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // left, right, up, down
    float separation = -1.0f;                      // below 0 unchanged
};

// What a fake OpenVR runtime adds (raw ids and properties; see docs/vr.md).
struct OpenVRDeviceEntry
{
    int index = 0;
    int deviceClass = -1; // -1 unchanged
    bool hasModel = false;
    std::string model;
    bool hasManufacturer = false;
    std::string manufacturer;
    bool hasRenderModel = false;
    std::string renderModel;
    int connected = -1; // -1 unchanged, else 0 or 1
};

struct OpenVREvent
{
    uint32_t type = 0;
    // -1 is the runtime's invalid index.
    int device = 0;
    uint32_t button = 0;
};

struct OpenVRState
{
    int device = 0;
    bool hasPressed = false;
    uint64_t pressed = 0; // bit n is button id n
    bool hasTouched = false;
    uint64_t touched = 0;
    std::vector<AxisMove> axes;
};

struct OpenVRProperty
{
    int device = 0;
    int32_t id = 0;
    int64_t value = 0;
};

struct OpenVRStep
{
    std::vector<OpenVRDeviceEntry> devices;
    // Per hand: -2 unchanged, -1 none, else a device index.
    int roles[2] = {-2, -2};
    std::vector<OpenVREvent> events;
    std::vector<OpenVRState> states;
    std::vector<OpenVRProperty> properties;
    int trackingSpace = -1; // -1 unchanged
    // Per eye: three rows of four.
    bool hasEyeToHead[2] = {false, false};
    float eyeToHead[2][12] = {};
    // Per eye: left, right, top, bottom.
    bool hasProjection[2] = {false, false};
    float projection[2][4] = {};
    // -1 unchanged, else 0 or 1.
    int refuseVersion = -1;
    int noCompositor = -1;
};

// What a fake Oculus runtime adds.
struct OculusHandStep
{
    int tracked = -1;          // -1 unchanged, else 0 or 1
    float indexTrigger = -1.0f; // below 0 unchanged
    float handTrigger = -1.0f;
    bool hasThumbstick = false;
    glm::vec2 thumbstick = glm::vec2(0.0f);
};

struct OculusStep
{
    bool hasButtons = false;
    uint32_t buttons = 0;
    bool hasTouches = false;
    uint32_t touches = 0;
    OculusHandStep hands[2];
    float refreshRate = -1.0f; // below 0 unchanged
    int noSession = -1;        // -1 unchanged, else 0 or 1
    int noSwapChain = -1;
    int noMirror = -1;
};

struct Step
{
    int32_t frame = 0;
    // Line of the script, from 1.
    int line = 0;
    Pose head;
    DeviceStep device;
    HandStep hands[2];
    bool swap = false;
    // A condition the script waits for before this step ("microphone",
    // "hud"): the script's frames stand still until it holds. Empty: none.
    std::string wait;
    // Something the step starts ("microphone": the stand-in microphone's
    // file plays again from its beginning). Empty: none.
    std::string play;
    OpenVRStep openvr;
    OculusStep oculus;
};

// Tracked-device indices a fake OpenVR runtime knows.
constexpr int k_openVRDeviceCount = 64;

// The conditions a step may wait for: the stand-in microphone has played
// its whole file ("microphone"), a spoken command is being recorded
// ("listening"), the HUD shows a message ("hud").
bool IsWaitName(const std::string& name);
// What a step may start: the stand-in microphone's file again ("microphone").
bool IsPlayName(const std::string& name);

// The button code of a name ("menu", "a", "grip", "touchpad" or "stick",
// "trigger", "enter"); -1 for another name.
int ButtonCode(const std::string& name);

// Parses the whole text. On failure false, with error "line N: reason" and
// steps left as they were. Frames must not decrease from line to line;
// blank lines are skipped.
bool Parse(const std::string& text, std::vector<Step>& steps, std::string& error);
// Reads and parses a file; a file that cannot be read or is too large fails
// with the reason in error.
bool ReadFile(const std::string& path, std::vector<Step>& steps, std::string& error);
} // namespace VRScript
