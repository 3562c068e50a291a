/*
 * Changes nothing when applied, so constraints alone decide size and centre.
 */
#include "qxframework/qxgui/guidefaultactor.h"

void GUIDefaultActor::Apply(float, QX::RenderProxy&, glm::vec2&, glm::vec2&, bool, bool, bool)
{
}

GUIActor* GUIDefaultActor::Clone() const
{
    return new GUIDefaultActor();
}
