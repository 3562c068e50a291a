#pragma once

#include <functional>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The skeleton tool's scene.
class ORV_API SWCToolScene : public DefaultToolScene
{
public:
    explicit SWCToolScene(Tool* tool);
    ~SWCToolScene() override;

    TwoAxisTouchpadDial m_radiusDial;
    std::function<void()> m_dialCallback;
    // Seconds the touchpad has been touched before the dial engages.
    float m_touchTime = 0.0f;
    VRHandControllerPtr m_touchingController;
    bool m_dialEngaged = false;
};
