/*
 * Subscribes an element and its subtree to cursor move, press and scroll events and takes them off
 * again. Overrides run the base version first, and the manager pointer stored at registration is
 * what later removal works through. The scroll part keeps no pointer of its own and reads the one
 * the cursor part stored.
 */
#include "qxframework/qxgui/guicursorelement.h"

GUICursorElement::GUICursorElement(const GUICursorElement& other)
    : GUIElement(other),
      QX::EventReceiver<QX::GUICursorMove>(),
      QX::EventReceiver<QX::GUICursorPress>(),
      m_active(other.m_active),
      m_eventManager(other.m_eventManager)
{
}

GUICursorElement::~GUICursorElement() = default;

void GUICursorElement::RegisterEvents(QX::EventManager* manager, uint64_t mask)
{
    GUIElement::RegisterEvents(manager, mask);
    if (manager)
    {
        manager->Register<QX::GUICursorMove>(this, mask);
        manager->Register<QX::GUICursorPress>(this, mask);
    }
    // A null manager is stored too, so IsRegistered turns false and a later UnregisterEvents
    // removes nothing here.
    m_eventMask = mask;
    m_eventManager = manager;
    m_registered = manager != nullptr;
}

bool GUICursorElement::IsRegistered() const
{
    // The receiver forgets a manager that goes away; this element's copy of
    // the pointer does not.
    return m_registered && m_eventManager && QX::EventReceiver<QX::GUICursorMove>::GetEventManager() == m_eventManager;
}

void GUICursorElement::UnregisterEvents()
{
    GUIElement::UnregisterEvents();
    // The pointer stays set, because GUIWheelElement::UnregisterEvents still reads it after this
    // returns.
    m_registered = false;
    if (!m_eventManager)
        return;
    m_eventManager->RemoveListener<QX::GUICursorMove>(this);
    m_eventManager->RemoveListener<QX::GUICursorPress>(this);
}

void GUICursorElement::SetActive(bool active)
{
    GUIElement::SetActive(active);
    m_active = active;
}

GUIWheelElement::GUIWheelElement(const GUIWheelElement& other)
    : GUICursorElement(other), QX::EventReceiver<QX::GUICursorScroll>()
{
}

GUIWheelElement::~GUIWheelElement() = default;

void GUIWheelElement::RegisterEvents(QX::EventManager* manager, uint64_t mask)
{
    GUICursorElement::RegisterEvents(manager, mask);
    if (manager)
        manager->Register<QX::GUICursorScroll>(this, mask);
}

void GUIWheelElement::UnregisterEvents()
{
    GUICursorElement::UnregisterEvents();
    if (GUICursorElement::m_eventManager)
        GUICursorElement::m_eventManager->RemoveListener<QX::GUICursorScroll>(this);
}
