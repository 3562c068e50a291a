#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The cut plane tool's scene.
class ORV_API CutPlaneToolScene : public DefaultToolScene
{
public:
    explicit CutPlaneToolScene(Tool* tool);
    ~CutPlaneToolScene() override;

    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    QX::FrameBuffer m_frameBuffer;
};
