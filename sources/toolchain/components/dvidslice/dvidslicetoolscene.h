#pragma once

#include <functional>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The DVID slice tool's scene.
class ORV_API DVIDSliceToolScene : public DefaultToolScene
{
public:
    explicit DVIDSliceToolScene(Tool* tool);
    ~DVIDSliceToolScene() override;

    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
};
