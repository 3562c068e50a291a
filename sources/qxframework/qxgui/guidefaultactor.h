#pragma once

#include "qxframework/qxgui/guiactor.h"

// The actor of elements that name none, or one that is not registered: it
// does nothing.
class ORV_API GUIDefaultActor : public GUIActor
{
public:
    void Apply(float dt, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center, bool hovered, bool pressed,
               bool selected) override;
    GUIActor* Clone() const override;
};
