#pragma once

#include "qxframework/qxgui/guiactor.h"

// "SlidingButton": while hovered the element slides right by 15 % of its
// width.
class ORV_API SlidingButton : public GUIActor
{
public:
    void Apply(float dt, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center, bool hovered, bool pressed,
               bool selected) override;
    GUIActor* Clone() const override;
};
