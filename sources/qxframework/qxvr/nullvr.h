#pragma once

#include "qxframework/qxvr/desktopvr.h"

// The plain desktop view: one eye, which the application takes from its
// desktop camera, drawn into the device's frame buffer and copied to the
// window when the eye ends.
class ORV_API NullVR : public DesktopVRDevice
{
public:
    // Tangent of the vertical half-angle (about 39.98 degrees).
    static constexpr float k_tangentUp = 0.83849674f;

    NullVR();
    ~NullVR() override;

    // Eye 0: the frame-buffer size, no rotation, at the origin, tangents
    // up and down k_tangentUp and left and right the aspect times that;
    // binds the frame buffer.
    void BeginEye(int eye, EyeView& view) override;
    // Copies the frame buffer into the window at its size.
    void EndEye(int eye) override;
    // The same copy over (0, 0, width x factor, height x factor).
    void EndEyeMultisampled(int eye, int factor) override;
    int GetViewCount() override;
    // Nothing: the picture reached the window in EndEye.
    void Submit(const QX::ScreenBufferSizes& sizes) override;
};
