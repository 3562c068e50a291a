#include "qxframework/qxgui/navbarbutton.h"

#include "qxframework/qxgui/highlightgrowbutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"

void NavBarButton::Apply(float, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2&, bool hovered, bool, bool)
{
    if (hovered && IsEnabled())
        Highlight(proxy, halfSize);
}

GUIActor* NavBarButton::Clone() const
{
    return new NavBarButton();
}

void NavBarButton::Highlight(QX::RenderProxy& proxy, glm::vec2& halfSize)
{
    halfSize *= HighlightGrowButton::kGrowth;
    proxy.SetColor(GUILoader::GetInstance()->GetColorVariable("Button") * kBrightening);
}
