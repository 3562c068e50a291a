#include "qxframework/qxgui/highlightgrowbutton.h"

void HighlightGrowButton::Apply(float, QX::RenderProxy&, glm::vec2& halfSize, glm::vec2&, bool hovered, bool, bool)
{
    if (hovered && IsEnabled())
        halfSize *= kGrowth;
}

GUIActor* HighlightGrowButton::Clone() const
{
    return new HighlightGrowButton();
}
