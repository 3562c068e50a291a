#pragma once

// Shared pieces of the GUI tests: elements placed by constraints, the root
// context of the layout examples, and a recorder of what widgets publish.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guielement.h"

namespace GuiTest
{
// halfHeight 1, aspect 2, 200 x 100 pixels: the root spans (-2, 1, 2, -1)
// at 0.02 units per pixel.
inline GUILayoutContext WideContext(float pointsPerPixel = 1.0f)
{
    GUILayoutContext context;
    context.halfHeight = 1.0f;
    context.aspect = 2.0f;
    context.widthPixels = 200;
    context.heightPixels = 100;
    context.pointsPerPixelX = pointsPerPixel;
    context.pointsPerPixelY = pointsPerPixel;
    return context;
}

// The linear colour the loader gives a proxy for an sRGB colour.
inline glm::vec4 Linear(const glm::vec4& srgb)
{
    return glm::vec4(std::pow(srgb.r, 2.2f), std::pow(srgb.g, 2.2f), std::pow(srgb.b, 2.2f), srgb.a);
}

// Fills its parent: the constraints the loader gives a root.
inline void Fill(GUIElement& element)
{
    for (int32_t kind : {GUI_CONSTRAINT_TOP, GUI_CONSTRAINT_LEFT, GUI_CONSTRAINT_RIGHT, GUI_CONSTRAINT_BOTTOM})
        element.AddConstraint(kind, GUI_UNIT_ABS, 0.0f);
}

// left, top, right and bottom of the element after layout.
inline glm::vec4 Rect(const GUIElement& element)
{
    return glm::vec4(element.m_center.x - element.m_halfSize.x, element.m_center.y + element.m_halfSize.y,
                     element.m_center.x + element.m_halfSize.x, element.m_center.y - element.m_halfSize.y);
}

// Places the element at an absolute rectangle of a parent at the origin's
// root: left and top distances from the root's left and top edges, size.
template <typename Element>
Element* Place(GUIElement& parent, Element* element, float left, float top, float width, float height)
{
    element->SetNameAndActor("", nullptr);
    element->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, left);
    element->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, top);
    element->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, width);
    element->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, height);
    parent.AddChild(element);
    return element;
}

// Every GUIHover, GUIPress and GUIAction of a mask, as lines.
class Recorder : public QX::EventReceiver<QX::BasicEvents::GUIHover>,
                 public QX::EventReceiver<QX::BasicEvents::GUIPress>,
                 public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    Recorder(QX::EventManager& manager, uint64_t mask)
    {
        manager.Register<QX::BasicEvents::GUIHover>(this, mask);
        manager.Register<QX::BasicEvents::GUIPress>(this, mask);
        manager.Register<QX::BasicEvents::GUIAction>(this, mask);
    }
    void OnEvent(const QX::BasicEvents::GUIHover& e) override
    {
        lines.push_back("hover " + e.m_action + " hand " + std::to_string(e.m_hand) +
                        (e.m_isHovered ? " in" : " out") + Value(e.m_value));
    }
    void OnEvent(const QX::BasicEvents::GUIPress& e) override
    {
        lines.push_back("press " + e.m_action + " " + e.m_argument + " hand " + std::to_string(e.m_hand));
    }
    void OnEvent(const QX::BasicEvents::GUIAction& e) override
    {
        lines.push_back("action " + e.m_action + " '" + e.m_argument + "' hand " + std::to_string(e.m_hand) +
                        (e.m_isChecked ? " checked" : "") + (e.m_isOngoing ? " ongoing" : " final") +
                        Value(e.m_value) + Value(e.m_value2));
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;

private:
    static std::string Value(float value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), " %g", value);
        return text;
    }
};
} // namespace GuiTest
