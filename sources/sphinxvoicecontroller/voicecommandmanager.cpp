#include "sphinxvoicecontroller/voicecommandmanager.h"

#include <cctype>
#include <mutex>

#include <json/value.h>

#include "configsettings/configmanager.h"
#include "engine/usage/scrambledlog.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/projectvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/settingsvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler.h"

using QX::Location;

namespace VoiceCmd
{
// What the manager shares with the upload's completion, which may run on an
// HTTP worker after the manager is gone.
struct VoiceLogState
{
    explicit VoiceLogState(const std::string& key)
        : file(Location::LocalAppData, VoiceCommandManager::kLogFileName, key, "voice command log",
               "sphinxvoicecontroller/voicecommandmanager")
    {
    }
    std::mutex mutex;
    const ScrambledJsonLog file;
    Json::Value log = Json::Value(Json::objectValue);
    // Set by the destructor once the log is written: a late completion then
    // leaves document and file alone, so the run's entries stay.
    bool closed = false;
};

namespace
{
constexpr const char* kValid = "ValidVoiceCommands";
constexpr const char* kInvalid = "InvalidVoiceCommands";

bool HasEntries(const Json::Value& log)
{
    if (!log.isObject())
        return false;
    for (const char* member : {kValid, kInvalid})
    {
        const Json::Value& list = log[member];
        if ((list.isArray() || list.isObject()) && !list.empty())
            return true;
    }
    return false;
}

void Append(Json::Value& log, const char* member, const std::vector<std::string>& entries)
{
    Json::Value& list = log[member];
    if (!list.isArray())
        list = Json::Value(Json::arrayValue);
    for (const std::string& entry : entries)
        list.append(entry);
}

std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Patterns are program constants; a long utterance can still exhaust the
// matcher's budget, which counts as no match.
bool Search(const std::string& text, const boost::regex& pattern, boost::smatch& match)
{
    try
    {
        return boost::regex_search(text, match, pattern);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

VoiceCommandManager::VoiceCommandManager(Core* core)
    : m_core(core), m_log(std::make_shared<VoiceLogState>(ConfigManager::GetStringVariable(kLogKeyVariable)))
{
    if (m_log->file.Exists())
    {
        LoadLog();
        bool send = false;
        {
            std::lock_guard<std::mutex> lock(m_log->mutex);
            send = HasEntries(m_log->log);
        }
        if (send)
            SendLog();
    }
    for (const KeywordPattern& row : KeywordPatterns())
        m_keywordPatterns[row.id] = boost::regex(row.pattern, boost::regex::perl);
}

VoiceCommandManager::~VoiceCommandManager()
{
    SaveLog();
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->closed = true;
}

void VoiceCommandManager::CreateHandlers()
{
    m_handlers.clear();
    m_handlers.emplace_back(new VisualizationVoiceCommandHandler(m_core));
    m_handlers.emplace_back(new ProjectVoiceCommandHandler(m_core));
    m_handlers.emplace_back(new SettingsVoiceCommandHandler(m_core));
}

void VoiceCommandManager::RegisterCommand(int id, const std::string& pattern, const std::vector<int>& keywords)
{
    m_commandPatterns[id] = boost::regex(pattern, boost::regex::perl);
    m_commandKeywords[id] = keywords;
}

void VoiceCommandManager::ProcessTranscription(QX::EventManager* events, const std::string& text)
{
    int commandId = CMD_NOT_UNDERSTOOD;
    std::map<int, std::string> arguments;
    MatchCommand(text, commandId, arguments);
    DispatchCommand(events, commandId, arguments);
}

void VoiceCommandManager::MatchCommand(const std::string& text, int& commandId,
                                       std::map<int, std::string>& arguments) const
{
    commandId = CMD_NOT_UNDERSTOOD;
    arguments.clear();
    arguments[KW_TEXT] = text;
    boost::smatch match;
    for (const auto& command : m_commandPatterns)
    {
        if (!Search(text, command.second, match))
            continue;
        commandId = command.first;
        const auto keywords = m_commandKeywords.find(command.first);
        if (keywords == m_commandKeywords.end())
            return;
        for (int keyword : keywords->second)
        {
            std::string value;
            const auto pattern = m_keywordPatterns.find(keyword);
            if (pattern != m_keywordPatterns.end() && Search(text, pattern->second, match) && match[1].matched)
                value = match[1].str();
            arguments[keyword] = value;
        }
        return;
    }
}

void VoiceCommandManager::DispatchCommand(QX::EventManager* events, int commandId,
                                          const std::map<int, std::string>& arguments)
{
    const auto text = arguments.find(KW_TEXT);
    const std::string heard = text != arguments.end() ? text->second : std::string();
    if (commandId == CMD_NOT_UNDERSTOOD)
    {
        const std::string trimmed = Trimmed(heard);
        m_invalidCommands.push_back(trimmed);
        ShowReply(m_core, "I didn\xE2\x80\x99t catch that. I heard: \"" + trimmed + "\"");
        Print(PRINT_WARNING, "Unknown voice command: %s", heard.c_str());
        return;
    }
    VoiceCommandEvent event;
    event.commandId = commandId;
    event.arguments = arguments;
    if (events)
        events->Dispatch(event, QX::k_allEventsMask);
    m_validCommands.push_back(heard);
}

void VoiceCommandManager::LoadLog()
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    Json::Value parsed;
    if (!m_log->file.Read(parsed))
        return;
    m_log->log = Json::Value(Json::objectValue);
    for (const char* member : {kValid, kInvalid})
    {
        const Json::Value& list = parsed[member];
        if (!list.isArray())
            continue;
        Json::Value& kept = m_log->log[member] = Json::Value(Json::arrayValue);
        for (const Json::Value& entry : list)
            if (entry.isString())
                kept.append(entry);
    }
}

void VoiceCommandManager::SendLog()
{
    std::string base;
    // No usable address: nothing is sent and the file stays.
    if (!UsageService::ConfiguredBase(base))
        return;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        if (!m_log->file.ReadText(text))
            return;
    }
    std::shared_ptr<VoiceLogState> state = m_log;
    m_log->file.Send(UsageService::ActionUrl(base, "logVoiceCommands"), text, [state]() {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed)
            return;
        state->log = Json::Value(Json::objectValue);
        state->file.Remove();
    });
}

void VoiceCommandManager::SaveLog()
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    if (!m_log->log.isObject())
        m_log->log = Json::Value(Json::objectValue);
    Append(m_log->log, kValid, m_validCommands);
    Append(m_log->log, kInvalid, m_invalidCommands);
    m_validCommands.clear();
    m_invalidCommands.clear();
    if (!HasEntries(m_log->log))
        return;
    m_log->file.Write(m_log->log);
}
} // namespace VoiceCmd
