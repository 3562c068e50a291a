#pragma once

#include "qxframework/qxgui/guiactor.h"

// "NavBarButton": while hovered the element grows by 3 % and takes the
// colour variable "Button" brightened by a quarter. Leaving does not restore
// the colour: it stays until something else sets one.
class ORV_API NavBarButton : public GUIActor
{
public:
    static constexpr float kBrightening = 1.25f;

    void Apply(float dt, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center, bool hovered, bool pressed,
               bool selected) override;
    GUIActor* Clone() const override;

protected:
    // The hovered look, whatever the enabled flag.
    static void Highlight(QX::RenderProxy& proxy, glm::vec2& halfSize);
};
