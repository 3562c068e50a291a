/*
 * Moves the centre of a hovered, enabled element: a half width of 100 shifts it by 30.
 */
#include "qxframework/qxgui/slidingbutton.h"

void SlidingButton::Apply(float, QX::RenderProxy&, glm::vec2& halfSize, glm::vec2& center, bool hovered, bool, bool)
{
    if (hovered && IsEnabled())
        center.x += 0.3f * halfSize.x;
}

GUIActor* SlidingButton::Clone() const
{
    return new SlidingButton();
}
