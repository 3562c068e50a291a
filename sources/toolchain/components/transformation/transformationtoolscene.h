#pragma once

#include "toolchain/components/defaulttoolscene.h"

// The transformation tool's scene: the controller, and in point-set mode a
// marker at the tip where the next point goes, red for the first point of a
// pair and blue for the second.
class ORV_API TransformationToolScene : public DefaultToolScene
{
public:
    explicit TransformationToolScene(Tool* tool);
    ~TransformationToolScene() override;

    void Draw(QX::RenderList& list, QX::Camera& camera) override;
};
