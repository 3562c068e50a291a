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
    m_eventMask = mask;
    m_eventManager = manager;
}

void GUICursorElement::UnregisterEvents()
{
    GUIElement::UnregisterEvents();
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
