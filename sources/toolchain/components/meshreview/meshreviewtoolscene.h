#pragma once

#include <functional>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The mesh review tool's scene.
class ORV_API MeshReviewToolScene : public DefaultToolScene
{
public:
    explicit MeshReviewToolScene(Tool* tool);
    ~MeshReviewToolScene() override;

    TwoAxisTouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    QX::FrameBuffer m_frameBuffer;
};
