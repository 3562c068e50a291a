/*
 * Dispatches GUI actions by name through a table of callbacks. ListenToAllActions has to be called
 * before events arrive, as the constructor does not register; the destructor removes the receiver.
 */
#include "menustates/actionmenustate.h"

#include "logging/logging.h"

// Keeps the source pointer without copying the text, so it must outlive the state.
ActionMenuState::ActionMenuState(MenuStateMachine* machine, const char* source, int line)
    : IState(machine), m_source(source), m_line(line)
{
}

ActionMenuState::~ActionMenuState()
{
    m_actions.clear();
    if (QX::EventManager* events = IState::GetEventManager())
        events->RemoveListener<QX::BasicEvents::GUIAction>(this);
}

void ActionMenuState::ListenToAllActions()
{
    if (QX::EventManager* events = IState::GetEventManager())
        events->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
}

void ActionMenuState::OnEvent(const QX::BasicEvents::GUIAction& action)
{
    const auto entry = m_actions.find(action.m_action);
    if (entry != m_actions.end())
    {
        entry->second(action);
        return;
    }
    Print(PRINT_WARNING, "Unknown event: %s", action.m_action.c_str());
    PrintFunc("File:%s\nline:%d\n", m_source, m_line);
}
