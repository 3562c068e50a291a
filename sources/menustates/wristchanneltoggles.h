#pragma once

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class Core;
class GUIElement;

// The wrist menu's channel check boxes (the wrist menu's events, mask 32).
class ORV_API WristChannelToggles : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    // Listens to the core's event manager under mask 32.
    explicit WristChannelToggles(Core* core);
    ~WristChannelToggles() override;
    WristChannelToggles(const WristChannelToggles&) = delete;
    WristChannelToggles& operator=(const WristChannelToggles&) = delete;

    // "ToggleChn" turns a channel of the current render on or off and echoes
    // the box's state to the wrist menu's listeners; "ToggleSelection" makes
    // the bound project (0), the attached one (1) or both (2) current. An
    // argument that names no channel or choice is ignored.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // The wrist menu's root (not owned; null: no wrist menu); a root is
    // refreshed at once.
    void SetRoot(GUIElement* root);
    GUIElement* GetRoot() const { return m_root; }
    // With a root, a bound project and no attached one: each channel's box
    // takes the channel's colour and is ticked when the current render shows
    // the channel.
    void Refresh();
    // Ticks the channel's box unless off; off also lowers the channel's
    // slider to 3. Nothing while two projects are loaded or for channels
    // above 3.
    void SetChannelChecked(int channel, bool off);

private:
    void ToggleChannel(const QX::BasicEvents::GUIAction& event, int channel);
    void ToggleSelection(int selection);
    void Echo(const QX::BasicEvents::GUIAction& echo);

    Core* m_core;
    GUIElement* m_root = nullptr;
};
