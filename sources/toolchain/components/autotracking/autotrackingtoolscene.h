#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The automatic tracking tool's scene.
class ORV_API AutoTrackingToolScene : public DefaultToolScene
{
public:
    explicit AutoTrackingToolScene(Tool* tool);
    ~AutoTrackingToolScene() override;

    QX::FrameBuffer m_frameBuffer;
    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
};
