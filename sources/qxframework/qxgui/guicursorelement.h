#pragma once

#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guielement.h"

// An element that follows the cursors of the surface it is registered
// with: its children register first, then its move and press receivers
// with the same mask, so the children hear every cursor event before it.
// The value SetActive last received is kept for the widget's handlers.
class ORV_API GUICursorElement : public GUIElement,
                                 public QX::EventReceiver<QX::GUICursorMove>,
                                 public QX::EventReceiver<QX::GUICursorPress>
{
public:
    ~GUICursorElement() override;

    // The mask becomes the element's event mask; the manager is kept to
    // unregister from.
    void RegisterEvents(QX::EventManager* manager, uint64_t mask) override;
    void UnregisterEvents() override;
    void SetActive(bool active) override;

    bool IsActive() const { return m_active; }
    QX::EventManager* GetManager() const { return m_eventManager; }
    // Registered with a manager that still exists, and not unregistered
    // since.
    bool IsRegistered() const;

protected:
    GUICursorElement() = default;
    // The element part, the active flag and the manager; the copy is not
    // registered.
    GUICursorElement(const GUICursorElement& other);

    bool m_active = true;
    QX::EventManager* m_eventManager = nullptr;
    bool m_registered = false;
};

// A cursor element that takes the wheel too: its scroll receiver registers
// after the move and press ones, with the same mask.
class ORV_API GUIWheelElement : public GUICursorElement, public QX::EventReceiver<QX::GUICursorScroll>
{
public:
    ~GUIWheelElement() override;

    void RegisterEvents(QX::EventManager* manager, uint64_t mask) override;
    void UnregisterEvents() override;

protected:
    GUIWheelElement() = default;
    // Not registered, as the cursor element's copy.
    GUIWheelElement(const GUIWheelElement& other);
};
