#include "sphinxvoicecontroller/voicecommandhandler.h"

#include <glm/vec2.hpp>

#include "engine/core.h"
#include "hud/hud.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "qxframework/qxtextengine/textengine.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace VoiceCmd
{
namespace
{
constexpr int kReplyMs = 5000;
constexpr int kWrapWidth = 1200;
} // namespace

void ShowReply(Core* core, const std::string& text)
{
    HUD* hud = core ? core->GetHUD() : nullptr;
    if (!hud)
        return;
    std::string wrapped = text;
    if (TextEngine* engine = TextEngine::GetInstance())
    {
        // Wrapped at 72 dpi; the text engine's other users keep theirs.
        const glm::ivec2 before = engine->GetDPI();
        engine->SetDPI(72, 72);
        wrapped = engine->GetWordWrappedString(text, kWrapWidth, engine->GetFontStyleIndex("Heading1"));
        engine->SetDPI(before.x, before.y);
    }
    hud->ShowText(wrapped, kReplyMs, glm::vec2(0.0f), 1);
}

void VoiceCommandHandler::ShowMessage(const std::string& text) const
{
    ShowReply(m_core, text);
}

void VoiceCommandHandler::ShowTryToSay(const std::string& hint) const
{
    ShowMessage("I didn't catch that. Try to say: \"" + hint + "\"");
}

void VoiceCommandHandler::RegisterCommands(std::initializer_list<int> ids)
{
    VoiceCommandManager* manager = m_core ? m_core->GetVoiceCommandManager() : nullptr;
    if (!manager)
        return;
    for (int id : ids)
        if (const CommandPattern* row = FindCommandPattern(id))
            manager->RegisterCommand(id, row->pattern, row->keywords);
}

void VoiceCommandHandler::RegisterReceiver()
{
    QX::EventManager* events = m_core ? m_core->GetEventManager() : nullptr;
    if (events && GetEventManager() != events)
        events->Register<VoiceCommandEvent>(this, QX::k_allEventsMask);
}

const std::string& Argument(const VoiceCommandEvent& event, int keyword)
{
    static const std::string empty;
    const auto found = event.arguments.find(keyword);
    return found != event.arguments.end() ? found->second : empty;
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

void TouchKeyFrame(Core* core)
{
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (!keyFrames || !keyFrames->GetAreKeyFramesActive())
        return;
    const std::pair<int32_t, int32_t> time = keyFrames->GetKeyFrameTime(KeyFrameManager::k_userTrack);
    if (time.first == -1 && time.second == -1)
        return;
    if (const std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(KeyFrameManager::k_userTrack))
        track->AddKeyFrame(time.first, time.second, false);
}

void VoiceCommandHandler::RunGuarded(const std::function<void()>& work)
{
    try
    {
        work();
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "A voice command failed: %s", error.what());
    }
}

SwitchOutcome DecideSwitch(const std::string& word, bool current, bool& newValue)
{
    newValue = current;
    if (word.empty())
        return SWITCH_HINT;
    if (word == "toggle")
    {
        newValue = !current;
        return SWITCH_APPLY;
    }
    newValue = IsSwitchOn(word);
    return newValue == current ? SWITCH_ALREADY : SWITCH_APPLY;
}
} // namespace VoiceCmd
