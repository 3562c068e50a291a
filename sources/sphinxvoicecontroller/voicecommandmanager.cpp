#include "online/http/replylimits.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

#include <sys/stat.h>

#include <cctype>
#include <mutex>

#include <boost/filesystem/operations.hpp>
#include <json/value.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "online/http/service.h"
#include "online/http/urlresponse.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/projectvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/settingsvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler.h"

namespace fs = boost::filesystem;
using QX::FileSystem;
using QX::Location;

namespace VoiceCmd
{
// What the manager shares with the upload's completion, which may run on an
// HTTP worker after the manager is gone.
struct VoiceLogState
{
    std::mutex mutex;
    Json::Value log = Json::Value(Json::objectValue);
    std::string key;
    // Set by the destructor once the log is written: a late completion then
    // leaves document and file alone, so the run's entries stay.
    bool closed = false;
};

namespace
{
constexpr const char* kValid = "ValidVoiceCommands";
constexpr const char* kInvalid = "InvalidVoiceCommands";
constexpr const char* kSourceName = "sphinxvoicecontroller/voicecommandmanager";

void LogSource(int line)
{
    PrintFunc("File:%s\nline:%d\n", kSourceName, line);
}

fs::path LogPath()
{
    return FileSystem::GetLocationRoot(Location::LocalAppData) / VoiceCommandManager::kLogFileName;
}

void Scramble(std::string& bytes, const std::string& key)
{
    if (!bytes.empty())
        QX::KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), key.c_str());
}

// The file unscrambled; false when there is none or it cannot be read.
bool ReadLogText(const std::string& key, std::string& text)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(LogPath(), error))
        return false;
    QX::FileHandle file = FileSystem::OpenFile(LogPath(), QX::IFile::FILE_READ, Location::WorkingDir);
    if (!file.Valid() || !file.ReadAll(text))
        return false;
    Scramble(text, key);
    return true;
}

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

VoiceCommandManager::VoiceCommandManager(Core* core) : m_core(core), m_log(std::make_shared<VoiceLogState>())
{
    m_log->key = ConfigManager::GetStringVariable(kLogKeyVariable);
    boost::system::error_code error;
    if (fs::is_regular_file(LogPath(), error))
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
    std::string text;
    if (!ReadLogText(m_log->key, text))
        return;
    m_log->log = Json::Value(Json::objectValue);
    Json::Value parsed;
    std::string errors;
    if (UsageService::ParseJson(text, parsed, &errors) && !parsed.isObject())
        errors = "the log is not a JSON object\n";
    if (!errors.empty())
    {
        while (!errors.empty() && errors.back() == '\n')
            errors.pop_back();
        Print(PRINT_WARNING, "Failed to parse log file: %s", errors.c_str());
        LogSource(__LINE__);
        Print(PRINT_WARNING, "Any existing log data has been lost");
        LogSource(__LINE__);
        return;
    }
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
    WebUtils::UrlRequest request;
    request.SetUrl(UsageService::ActionUrl(base, "logVoiceCommands"));
    request.SetMethod(WebUtils::UrlRequest::POST);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        std::string text;
        if (!ReadLogText(m_log->key, text))
            return;
        request.SetData(text);
    }
    std::shared_ptr<VoiceLogState> state = m_log;
    request.SetFinishedCallback([state](WebUtils::UrlResponsePtr response) {
        const int status = response ? response->GetStatusCode() : 0;
        if (status != 200)
            return;
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed)
            return;
        state->log = Json::Value(Json::objectValue);
        boost::system::error_code error;
        fs::remove(LogPath(), error);
    });
    WebUtils::Service::GetInstance()->AddRequest(request);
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
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    std::string text = Json::writeString(builder, m_log->log) + "\n";
    Scramble(text, m_log->key);

    const fs::path path = LogPath();
    boost::system::error_code error;
    fs::create_directories(path.parent_path(), error);
    QX::AtomicFileWriter writer(path, 0600);
    if (writer.Valid() && writer.GetHandle().Write(text.data(), text.size()) && writer.Commit())
        return;
    Print(PRINT_WARNING, "Could not save the voice command log: %s", writer.GetError().c_str());
    LogSource(__LINE__);
}
} // namespace VoiceCmd
