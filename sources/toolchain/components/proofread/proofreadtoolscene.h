#pragma once

#include <functional>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The proofreading tool's scene.
class ORV_API ProofreadToolScene : public DefaultToolScene
{
public:
    explicit ProofreadToolScene(Tool* tool);
    ~ProofreadToolScene() override;

    TwoAxisTouchpadDial m_radiusDial;
    std::function<void()> m_dialCallback;
    // Seconds the touchpad has been touched before the dial engages.
    float m_touchTime = 0.0f;
    VRHandControllerPtr m_touchingController;
    bool m_dialEngaged = false;
};
