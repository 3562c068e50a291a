#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "qxframework/qxexport.h"
#include "sphinxvoicecontroller/voicecommandtypes.h"

class Core;

namespace QX
{
class EventManager;
}

namespace VoiceCmd
{
class VoiceCommandHandler;
struct VoiceLogState;

// Turns one transcribed, lower-cased utterance into one command of a fixed
// vocabulary: the first command pattern (ascending id) found in the text,
// its keyword values pulled from the same text, published as a
// VoiceCommandEvent to the three handler groups. An utterance that matches
// nothing is answered on the HUD with what was heard.
//
// It also keeps a usage log of recognised and unrecognised utterances,
// scrambled with the setting "voiceLogKey" in the user's data folder
// (written atomically, owner only), posted at the next start to the usage
// service's "logVoiceCommands" and deleted once the service answers 200.
class ORV_API VoiceCommandManager
{
public:
    // The log file, relative to the user's data folder.
    static constexpr const char* kLogFileName = "whisperTranscriptions/VoiceCommands.log";
    static constexpr const char* kLogKeyVariable = "voiceLogKey";

    // Loads the previous run's log and posts it when it holds entries, then
    // compiles the keyword patterns. core may be null (no replies, no
    // handlers).
    explicit VoiceCommandManager(Core* core);
    // Writes the log; an upload still under way touches nothing afterwards.
    ~VoiceCommandManager();
    VoiceCommandManager(const VoiceCommandManager&) = delete;
    VoiceCommandManager& operator=(const VoiceCommandManager&) = delete;

    // The visualisation, project and settings groups, in that order.
    void CreateHandlers();
    // Registering an id again replaces its pattern and keywords.
    void RegisterCommand(int id, const std::string& pattern, const std::vector<int>& keywords);
    void ProcessTranscription(QX::EventManager* events, const std::string& text);

private:
    void MatchCommand(const std::string& text, int& commandId, std::map<int, std::string>& arguments) const;
    void DispatchCommand(QX::EventManager* events, int commandId, const std::map<int, std::string>& arguments);
    void LoadLog();
    void SendLog();
    void SaveLog();

    Core* m_core;
    std::map<int, boost::regex> m_commandPatterns;
    std::map<int, std::vector<int>> m_commandKeywords;
    std::map<int, boost::regex> m_keywordPatterns;
    std::vector<std::unique_ptr<VoiceCommandHandler>> m_handlers;
    // The log document and the file, shared with the upload's completion.
    std::shared_ptr<VoiceLogState> m_log;
    std::vector<std::string> m_validCommands;
    std::vector<std::string> m_invalidCommands;
};
} // namespace VoiceCmd
