#pragma once

#include <functional>
#include <map>
#include <string>

#include "menustates/istate.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

// A menu state that runs its GUI actions from a table: it hears every GUI
// action of the machine's event manager once it listens (so also those of
// the machine's own panels) and reports a name its table lacks as
// "Unknown event: <name>", followed by its source's place. The receiver
// leaves the event manager with the state.
class ORV_API ActionMenuState : public IState, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    using Action = std::function<void(const QX::BasicEvents::GUIAction&)>;

    // source and line: the place the unknown-event report names.
    ActionMenuState(MenuStateMachine* machine, const char* source, int line);
    ~ActionMenuState() override;

    // Runs the action of that name; an unknown name is reported.
    void OnEvent(const QX::BasicEvents::GUIAction& action) override;

protected:
    // Registers the receiver with every mask bit.
    void ListenToAllActions();

    std::map<std::string, Action> m_actions;

private:
    const char* m_source;
    int m_line;
};
