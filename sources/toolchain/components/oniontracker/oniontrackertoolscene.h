/*
 * Extends the default tool scene with a frame buffer, a touchpad dial and a callback, held by
 * value and open to other classes.
 */
#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The onion tracker tool's scene.
class ORV_API OnionTrackerToolScene : public DefaultToolScene
{
public:
    explicit OnionTrackerToolScene(Tool* tool);
    ~OnionTrackerToolScene() override;

    QX::FrameBuffer m_frameBuffer;
    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
};
