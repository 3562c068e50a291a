#pragma once

#include <string>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"

// The coordinate tool's scene: the tip's position on the controller's screen.
class ORV_API CoordinateReaderScene : public DefaultToolScene
{
public:
    explicit CoordinateReaderScene(Tool* tool);
    ~CoordinateReaderScene() override;

    QX::FrameBuffer m_frameBuffer;
    std::string m_readoutText;
    // "World" or "Object", and the unit shown in it.
    std::string m_frameName;
    std::string m_unitLabel;
};
