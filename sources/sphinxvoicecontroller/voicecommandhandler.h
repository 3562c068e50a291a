#pragma once

#include <functional>
#include <string>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandtypes.h"

class Core;

namespace VoiceCmd
{
// The base of a group of voice commands: it hears every published command
// and answers on the HUD. A group registers its commands with Core's manager
// in its constructor, then calls RegisterReceiver.
class ORV_API VoiceCommandHandler : public QX::EventReceiver<VoiceCommandEvent>
{
public:
    ~VoiceCommandHandler() override = default;

    // The text word-wrapped in "Heading1", centred on the HUD for 5 s; a
    // later reply replaces it.
    void ShowMessage(const std::string& text) const;
    // "I didn't catch that. Try to say: "HINT"".
    void ShowTryToSay(const std::string& hint) const;

protected:
    explicit VoiceCommandHandler(Core* core) : m_core(core) {}
    // The table's pattern and keywords of each id, through Core's manager.
    void RegisterCommands(std::initializer_list<int> ids);
    // With Core's event manager, all events, unless listed already.
    void RegisterReceiver();
    // Nothing the group's work throws reaches the event delivery: it is
    // logged and the command ends.
    static void RunGuarded(const std::function<void()>& work);

    Core* m_core;
};

// The switch word against the current value: 1 the hint (empty word), 2
// "already" (nothing changes), 0 apply newValue.
// The value of a keyword of the event; "" when it has none.
ORV_API const std::string& Argument(const VoiceCommandEvent& event, int keyword);
ORV_API const char* OnOff(bool on);
// The user's key frame under the clock, when key frames are active, takes
// the changed world state.
ORV_API void TouchKeyFrame(Core* core);

// The reply procedure of the manager and every group.
ORV_API void ShowReply(Core* core, const std::string& text);

enum SwitchOutcome
{
    SWITCH_APPLY = 0,
    SWITCH_HINT = 1,
    SWITCH_ALREADY = 2,
};
ORV_API SwitchOutcome DecideSwitch(const std::string& word, bool current, bool& newValue);
} // namespace VoiceCmd
