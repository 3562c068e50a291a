#include "engine/usage/usagereporter.h"

#include <ctime>
#include <mutex>

#include <boost/filesystem/operations.hpp>
#include <json/value.h>
#include <json/writer.h>

#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;
using QX::FileSystem;
using QX::Location;

// What the reporter shares with its save tasks and its report's callback.
struct UsageLogState
{
    std::mutex mutex;
    // The sessions loaded at start, until a report is acknowledged.
    Json::Value storedLog = Json::Value(Json::objectValue);
    // The number of the latest save written.
    uint64_t written = 0;
};

namespace
{
constexpr const char* kUsageReporterSourceName = "engine/usage/usagereporter";
constexpr const char* kSessions = "sessions";

void LogSource(int line)
{
    PrintFunc("File:%s\nline:%d\n", kUsageReporterSourceName, line);
}

void Scramble(std::string& bytes)
{
    if (!bytes.empty())
        QX::KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), ORV_USAGE_LOG_KEY);
}

// The log file's text, unscrambled; false when there is none. Under the
// state's mutex.
bool ReadLogText(std::string& text)
{
    if (!FileSystem::IsFile(UsageReporter::kLogFileName, Location::ProgramData))
        return false;
    QX::FileHandle file = FileSystem::OpenFile(UsageReporter::kLogFileName, QX::IFile::FILE_READ, Location::ProgramData);
    if (!file.Valid() || !file.ReadAll(text))
        return false;
    Scramble(text);
    return true;
}

void Load(UsageLogState& state)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string text;
    if (!ReadLogText(text))
        return;
    state.storedLog = Json::Value(Json::objectValue);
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
    const Json::Value& sessions = parsed[kSessions];
    state.storedLog[kSessions] = sessions.isArray() ? sessions : Json::Value(Json::arrayValue);
}

void Report(const std::shared_ptr<UsageLogState>& state, const std::string& url)
{
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    request.SetMethod(WebUtils::UrlRequest::POST);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    request.SetHeader("Content-Type", "application/json");
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        std::string text;
        if (!ReadLogText(text))
            return;
        request.SetData(text);
    }
    request.SetFinishedCallback([state](WebUtils::UrlResponsePtr response) {
        const int status = response ? response->GetStatusCode() : 0;
        if (status != 200)
        {
            Print(PRINT_INFO, "The usage report was not acknowledged (status %d); it is sent again at the next start",
                  status);
            return;
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->storedLog = Json::Value(Json::objectValue);
        boost::system::error_code error;
        fs::remove(FileSystem::GetLocationRoot(Location::ProgramData) / UsageReporter::kLogFileName, error);
    });
    WebUtils::Service::GetInstance()->AddRequest(request);
}

Json::Value SessionToJson(const UsageReporter::Session& session)
{
    Json::Value value(Json::objectValue);
    value["license"] = session.licenseID;
    value["build"] = session.buildNumber;
    value["timestamp"] = session.startTimeStamp;
    value["runtime"] = static_cast<double>(session.runTime);
    Json::Value& logTimes = value["logtimes"] = Json::Value(Json::objectValue);
    for (const auto& entry : session.logTimes)
        logTimes[entry.first] = static_cast<double>(entry.second);
    Json::Value& events = value["events"] = Json::Value(Json::objectValue);
    for (const auto& entry : session.events)
        events[entry.first] = entry.second;
    return value;
}

// Runs on the task pool: the stored log as it is now (not as it was when
// the save was asked for, so sessions a report delivered in between stay
// out) plus the session, trimmed to the newest sessions.
void WriteLog(UsageLogState& state, const Json::Value& session, uint64_t number)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    if (number <= state.written)
        return;
    state.written = number;
    const Json::Value& stored = state.storedLog[kSessions];
    Json::Value log(Json::objectValue);
    Json::Value& sessions = log[kSessions] = Json::Value(Json::arrayValue);
    const Json::ArrayIndex count = stored.isArray() ? stored.size() : 0;
    const Json::ArrayIndex keep = UsageReporter::kMaxSessions - 1;
    for (Json::ArrayIndex i = count > keep ? count - keep : 0; i < count; ++i)
        sessions.append(stored[i]);
    sessions.append(session);

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    std::string text = Json::writeString(builder, log) + "\n";
    Scramble(text);

    fs::path root;
    std::string error = "the program-data folder cannot be made";
    if (FileSystem::EnsureLocationRoot(Location::ProgramData, root))
    {
        QX::AtomicFileWriter writer(root / UsageReporter::kLogFileName, 0600);
        if (writer.Valid() && writer.GetHandle().Write(text.data(), text.size()) && writer.Commit())
            return;
        error = writer.GetError();
    }
    Print(PRINT_WARNING, "Could not save the usage log: %s", error.c_str());
    LogSource(__LINE__);
}

std::string CurrentTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    return std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc) > 0 ? std::string(text) : std::string();
}
} // namespace

UsageReporter::UsageReporter(const std::string& buildString, const std::string& licenseID)
    : m_state(std::make_shared<UsageLogState>())
{
    m_session.licenseID = licenseID;
    if (buildString == "local")
        m_session.buildNumber = -1;
    else if (!UsageService::LeadingInt(buildString, m_session.buildNumber))
        m_session.buildNumber = 0;
    m_session.startTimeStamp = CurrentTimeStamp();

    if (FileSystem::IsFile(kLogFileName, Location::ProgramData))
    {
        Load(*m_state);
        std::string base;
        if (UsageService::ConfiguredBase(base))
            Report(m_state, UsageService::ActionUrl(base, "reportUsage"));
    }
    Save();
}

UsageReporter::~UsageReporter() = default;

void UsageReporter::Update(float seconds)
{
    m_session.runTime += seconds;
    m_secondsSinceSave += seconds;
    if (m_secondsSinceSave > kSaveInterval)
        Save();
}

void UsageReporter::LogEvent(const std::string& name)
{
    ++m_session.events[name];
}

void UsageReporter::UpdateLogTime(const std::string& name, float seconds)
{
    m_session.logTimes[name] += seconds;
}

void UsageReporter::Save()
{
    m_secondsSinceSave = 0.0f;
    std::shared_ptr<UsageLogState> state = m_state;
    Json::Value session = SessionToJson(m_session);
    const uint64_t number = ++m_saves;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [state, session, number](std::function<void()>&) { WriteLog(*state, session, number); }));
}
