#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The key frame tool's scene.
class ORV_API KeyFrameToolScene : public DefaultToolScene
{
public:
    explicit KeyFrameToolScene(Tool* tool);
    ~KeyFrameToolScene() override;

    QX::FrameBuffer m_frameBuffer;
    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
};
