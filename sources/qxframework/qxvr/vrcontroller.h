#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
namespace VR
{
// Runtime poses (y-up, metres) into the engine's world (z-up): +90 degrees
// about x. Runtime y becomes world z, runtime z becomes world -y.
ORV_API extern const glm::mat4 k_runtimeToWorld;
// A runtime pose (rotation and translation) in the world.
ORV_API glm::mat4 RuntimePoseToWorld(const glm::mat4& runtimePose);

// The pointer of a hand controller leaves it tilted -30 degrees about the
// controller's x axis; the 4x4 form has an all-zero fourth column.
ORV_API extern const glm::mat4 k_pointerTilt;
// Where the pointer starts, in the controller's frame.
ORV_API extern const glm::vec3 k_pointerOffset;

// Codes of the buttons passed with every button event and indices into
// IHandController::GetButtons.
enum ButtonCode
{
    BUTTON_MENU = 0,
    BUTTON_A = 1,
    BUTTON_GRIP = 2,
    BUTTON_TOUCHPAD = 3,
    BUTTON_TRIGGER = 4,
    BUTTON_ENTER = 5,
    BUTTON_OTHER = 6,
};
// Bits of a button word.
constexpr int k_buttonTouched = 1;
constexpr int k_buttonPressed = 2;

// Values of IController::GetDeviceKind.
enum DeviceKind
{
    DEVICE_OTHER = 0,
    DEVICE_HEADSET = 1,
    DEVICE_HAND = 2,
    DEVICE_TRACKING_REFERENCE = 3,
};

// One tracked device of a VR device: a hand controller, the headset or a
// tracking reference, in world coordinates. Held through shared pointers by
// its device and by the listener, so it may outlive the device.
class ORV_API IController
{
public:
    IController(const std::string& name, uint32_t deviceIndex);
    virtual ~IController();

    virtual int GetDeviceKind() const;
    // Called once per tracking update.
    virtual void UpdateHaptics(float seconds);
    // Both follow the new value by 1 / "controllerSmoothing" of the way per
    // call (below 1 counts as 1: the value is copied); the first call after
    // construction jumps.
    virtual void SetPosition(const glm::vec3& position);
    // Rotation only; the result's translation column is (0, 0, 0, 1).
    virtual void SetOrientation(const glm::mat4& orientation);

    const glm::mat4& GetOrientation() const { return m_orientation; }
    const glm::vec3& GetPosition() const { return m_position; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    uint32_t GetDeviceIndex() const { return m_deviceIndex; }

    // The fraction of the way a smoothed pose moves per call: 1 over
    // "controllerSmoothing", taken as 1 for a setting below 1 (its default
    // 0 among them) or not finite.
    static float SmoothingFactor();

protected:
    glm::mat4 m_orientation;
    glm::vec3 m_position;
    std::string m_name;
    uint32_t m_deviceIndex;
};

// A hand controller of any VR device.
class ORV_API IHandController : public IController
{
public:
    using IController::IController;

    int GetDeviceKind() const override { return DEVICE_HAND; }
    // Stick or touchpad positions.
    virtual std::vector<std::pair<float, float>> GetAxes() const = 0;
    // One word per button code: bit 0 touched, bit 1 pressed.
    virtual std::vector<int> GetButtons() const = 0;
    // One axis and one button word without copying the lists, for per-frame
    // readers; (0, 0) and 0 outside them.
    virtual std::pair<float, float> GetAxis(int index) const;
    virtual int GetButton(int code) const;
    virtual void Vibrate(float duration, int axis) = 0;
    // Orientation x pointer tilt.
    virtual glm::mat4 GetPointerOrientation() const;
    // Position + orientation x pointer tilt x pointer offset.
    virtual glm::vec3 GetPointerOrigin() const;

    // Set by the listener when it is handed the controllers.
    bool IsPrimary() const { return m_primary; }
    void SetPrimary(bool primary) { m_primary = primary; }

private:
    bool m_primary = false;
};
} // namespace VR
} // namespace QX
