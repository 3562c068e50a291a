/*
 * Declares a scene that owns a two-axis touchpad dial, a callback to go with it and a frame
 * buffer, on top of DefaultToolScene.
 */
#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The counting tool's scene.
class ORV_API CountingToolScene : public DefaultToolScene
{
public:
    explicit CountingToolScene(Tool* tool);
    ~CountingToolScene() override;

    TwoAxisTouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    QX::FrameBuffer m_frameBuffer;
};
