/*
 * Declares a DefaultToolScene that adds one frame buffer, held by value and so living as long as
 * the scene.
 */
#pragma once

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"

// The point tracer tool's scene.
class ORV_API PointTracerToolScene : public DefaultToolScene
{
public:
    explicit PointTracerToolScene(Tool* tool);
    ~PointTracerToolScene() override;

    QX::FrameBuffer m_frameBuffer;
};
