#pragma once

#include <string>

#include "qxframework/qxgui/guicursorelement.h"

// A clickable element (XML class "Button"). It follows the cursors of the
// surface it is registered with and publishes, with the element's event
// mask: GUIHover when a hand enters or leaves it, GUIPress at a press over
// it and GUIAction (ongoing) at the release that completes the click. Its
// look comes from its actor and its shader only.
class ORV_API GUIButton : public GUICursorElement
{
public:
    GUIButton() = default;
    ~GUIButton() override;

    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    void SetAction(const std::string& action) { m_action = action; }
    void SetArgument(const std::string& argument) { m_argument = argument; }
    const std::string& GetAction() const { return m_action; }
    const std::string& GetArgument() const { return m_argument; }

protected:
    GUIButton(const GUIButton& other);

    // Publishes GUIAction with this widget's action and argument.
    void PublishAction(bool isChecked, float value, float value2, bool isOngoing, int32_t hand);

    std::string m_action;
    std::string m_argument;
};
