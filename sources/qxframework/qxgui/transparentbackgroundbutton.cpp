/*
 * Colours the element on each pass from its hover and selection state.
 */
#include "qxframework/qxgui/transparentbackgroundbutton.h"

#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"

void TransparentBackgroundButton::Apply(float, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2&,
                                        bool hovered, bool, bool selected)
{
    if (hovered)
    {
        // A hovered but disabled element also returns below, so neither colour variable is set for
        // it in this pass.
        if (IsEnabled())
            Highlight(proxy, halfSize);
        return;
    }
    proxy.SetColor(GUILoader::GetInstance()->GetColorVariable(selected ? "Button" : "Transparent"));
}

GUIActor* TransparentBackgroundButton::Clone() const
{
    return new TransparentBackgroundButton();
}
