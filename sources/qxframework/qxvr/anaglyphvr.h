#pragma once

#include "qxframework/qxcamera.h"
#include "qxframework/qxvr/desktopvr.h"

class Core;
class ITransformation;
namespace QX
{
class VRWorldTransform;
}

// Red/cyan stereo on the desktop window: both eyes draw into the one frame
// buffer, the left through a red colour mask and the right through a cyan
// one, each turned 1 degree inwards from the desktop camera and set apart by
// a separation that grows with the current project's distance from the
// user. The application may move the desktop camera for each eye: both eyes
// follow the camera as it was at eye 0, and Submit puts it back exactly
// there.
class ORV_API AnaglyphVR : public DesktopVRDevice
{
public:
    // Tangent of the vertical half-angle (about 29.98 degrees).
    static constexpr float k_tangentUp = 0.57699645f;
    // Separation per unit of distance between the project and the pivot
    // (2 degrees in radians).
    static constexpr float k_separationPerDistance = 0.034910105f;
    // Turn of each eye about y (1 degree in radians).
    static constexpr float k_toeIn = 0.017453279f;

    // core is not owned; it must outlive the device.
    explicit AnaglyphVR(Core* core);
    ~AnaglyphVR() override;

    void BeginEye(int eye, EyeView& view) override;
    // Nothing: both eyes go to the window at Submit.
    void EndEye(int eye) override;
    void EndEyeMultisampled(int eye, int factor) override;
    int GetViewCount() override;
    void Submit(const QX::ScreenBufferSizes& sizes) override;
    float GetEyeSeparation() override;

    // The separation for a project placed by transformation: its distance
    // from the world position of the VR world transform's pivot, times
    // k_separationPerDistance.
    static float SeparationFor(const ITransformation& transformation, const QX::VRWorldTransform& world);
    // Rz(90 degrees) x C(direction) x Ry(-+k_toeIn): the eye's orientation
    // for a desktop camera looking along direction (a unit vector).
    static glm::mat4 EyeOrientation(int eye, const glm::vec3& direction);

private:
    Core* m_core;
    float m_eyeSeparation = 0.032f;
    // The desktop camera at eye 0, kept whole: setting its position,
    // direction and up again would normalise the direction anew and move
    // it by a rounding step.
    QX::Camera m_savedCamera;
    bool m_cameraSaved = false;
};
