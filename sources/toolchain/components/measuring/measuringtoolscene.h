/*
 * Declares a DefaultToolScene that holds a frame buffer by value, so both are destroyed together.
 */
#pragma once

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"

// The measuring tool's scene.
class ORV_API MeasuringToolScene : public DefaultToolScene
{
public:
    explicit MeasuringToolScene(Tool* tool);
    ~MeasuringToolScene() override;

    QX::FrameBuffer m_frameBuffer;
};
