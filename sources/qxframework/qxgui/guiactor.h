#pragma once

#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
class RenderProxy;
}

// The behaviour of one GUI element: it may reshape, move or recolour the
// element on every layout pass, after the constraints are resolved and before
// the element uses its size and centre, so its changes last one pass. One
// actor per element, never shared.
class ORV_API GUIActor
{
public:
    GUIActor() = default;
    virtual ~GUIActor();

    // hovered: either hand is over the element; pressed: a press over it
    // goes on; selected: the element is the current choice of its group.
    virtual void Apply(float dt, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center, bool hovered,
                       bool pressed, bool selected) = 0;
    // A new, enabled actor of the same class.
    virtual GUIActor* Clone() const = 0;
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    virtual bool IsEnabled() const { return m_enabled; }

protected:
    GUIActor(const GUIActor&) = default;
    GUIActor& operator=(const GUIActor&) = default;

    bool m_enabled = true;
};
