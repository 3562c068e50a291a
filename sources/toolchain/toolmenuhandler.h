#pragma once

#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "toolchain/toolcomponent.h"

class GUIElement;

// The base of every tool's menu: a component in the tool's one menu-handler
// slot that builds the menu panel and hears its GUI actions and presses. Both
// receivers share one blocked flag, so the menu machine mutes them together;
// they are registered when the tool is chosen for a hand and leave the event
// manager when the handler is destroyed.
class ORV_API ToolMenuHandler : public ToolComponent,
                                public QX::EventReceiver<QX::BasicEvents::GUIAction>,
                                public QX::EventReceiver<QX::BasicEvents::GUIPress>
{
public:
    explicit ToolMenuHandler(Tool* tool);
    ~ToolMenuHandler() override;

    // Builds a second copy of the menu (for the narrator's display): the
    // stored menu root is kept as it was and the new tree returned.
    virtual GUIElement* CreateDetachedMenu();
    // Menus that keep project-dependent state reset it here.
    virtual void OnProjectChanged();
    // The handler also hears the wrist menu's events (mask 32) and the main
    // panel's (mask 1).
    virtual bool ReceivesWristMenuEvents();
    virtual bool ReceivesMainPanelEvents();
    // Copies of the shared palette: "Red", "Orange", "Yellow", "Green",
    // "Cyan", "Blue", "Violet", as RGBA from 0 to 1.
    virtual std::vector<glm::vec4> GetColorValues();
    virtual std::vector<std::string> GetColorNames();

    // Loads the menu's GUI file, keeps its root as the menu root, sets up its
    // widgets and returns the root (owned by the caller).
    virtual GUIElement* CreateMenu() = 0;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override = 0;
    // Presses need nothing by default.
    void OnEvent(const QX::BasicEvents::GUIPress& event) override;

    // A menu value as a base-10 integer from low to high; anything else is
    // ignored with a log line naming the action (false).
    static bool ParseMenuValue(const QX::BasicEvents::GUIAction& event, int low, int high, int& value);

    GUIElement* GetMenuRoot() const { return m_menuRoot; }
    bool IsBlocked() const { return m_isBlocked; }
    void SetBlocked(bool blocked) { m_isBlocked = blocked; }

protected:
    // Not owned; null until the menu is first built.
    GUIElement* m_menuRoot = nullptr;
};
