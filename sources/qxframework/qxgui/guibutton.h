#pragma once

#include <string>

#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guielement.h"

// A clickable element (XML class "Button"). It follows the cursors of the
// surface it is registered with and publishes, with the element's event
// mask: GUIHover when a hand enters or leaves it, GUIPress at a press over
// it and GUIAction (ongoing) at the release that completes the click. Its
// look comes from its actor and its shader only.
class ORV_API GUIButton : public GUIElement,
                          public QX::EventReceiver<QX::GUICursorMove>,
                          public QX::EventReceiver<QX::GUICursorPress>
{
public:
    GUIButton() = default;
    ~GUIButton() override;

    // The children first, then the two receivers with the mask; the mask
    // becomes the element's event mask.
    void RegisterEvents(QX::EventManager* manager, uint64_t mask) override;
    void UnregisterEvents() override;
    void SetActive(bool active) override;
    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    bool IsActive() const { return m_active; }
    void SetAction(const std::string& action) { m_action = action; }
    void SetArgument(const std::string& argument) { m_argument = argument; }
    const std::string& GetAction() const { return m_action; }
    const std::string& GetArgument() const { return m_argument; }
    QX::EventManager* GetManager() const { return m_eventManager; }

protected:
    GUIButton(const GUIButton& other);

    // Publishes GUIAction with this widget's action and argument.
    void PublishAction(bool isChecked, float value, float value2, bool isOngoing, int32_t hand);

    bool m_active = true;
    std::string m_action;
    std::string m_argument;
    QX::EventManager* m_eventManager = nullptr;
};
