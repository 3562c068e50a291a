#pragma once

#include "qxframework/qxgui/navbarbutton.h"

// "TransparentBackgroundButton": hovered, as NavBarButton (while enabled);
// otherwise, enabled or not, the colour variable "Button" when the element
// is selected, else "Transparent", on every pass.
class ORV_API TransparentBackgroundButton : public NavBarButton
{
public:
    void Apply(float dt, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center, bool hovered, bool pressed,
               bool selected) override;
    GUIActor* Clone() const override;
};
