#pragma once

#include <cstdint>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The DVID slice tool's scene: the controller as every tool draws it, and a
// touchpad dial of six detents that steps a locked slice one voxel along its
// normal per detent (forward +1, back -1; a jump of more detents in one
// frame does not move it).
class ORV_API DVIDSliceToolScene : public DefaultToolScene
{
public:
    static constexpr int32_t kDetents = 6;

    explicit DVIDSliceToolScene(Tool* tool);
    ~DVIDSliceToolScene() override;

    // The touchpad (button 3) starts and ends a dial touch; every touch is
    // taken.
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;

    // The step between two detents read one frame apart: +1, -1 or 0.
    static int DialStep(int previous, int current);

    TouchpadDial m_dial;
    int32_t m_lastDetent = 0;
};
