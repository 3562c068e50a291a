#pragma once

#include "toolchain/components/defaulttoolscene.h"

// The transformation tool's scene.
class ORV_API TransformationToolScene : public DefaultToolScene
{
public:
    explicit TransformationToolScene(Tool* tool);
    ~TransformationToolScene() override;
};
