#pragma once

#include <functional>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The mesh corrector tool's scene.
class ORV_API MeshCorrectorToolScene : public DefaultToolScene
{
public:
    explicit MeshCorrectorToolScene(Tool* tool);
    ~MeshCorrectorToolScene() override;

    TwoAxisTouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    // Seconds the touchpad has been touched before the dial engages.
    float m_touchTime = 0.0f;
    VRHandControllerPtr m_touchController;
    bool m_dialEngaged = false;
};
