/*
 * Keeps a touchpad dial with its callback, and a frame buffer with two flags; the dirty flag
 * starts true, the mask flag false.
 */
#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The region-of-interest tool's scene.
class ORV_API RoiToolScene : public DefaultToolScene
{
public:
    explicit RoiToolScene(Tool* tool);
    ~RoiToolScene() override;

    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    QX::FrameBuffer m_frameBuffer;
    bool m_displayDirty = true;
    bool m_displayShowsMask = false;
};
