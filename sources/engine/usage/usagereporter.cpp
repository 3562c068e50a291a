#include "engine/usage/usagereporter.h"

#include <mutex>

#include <json/value.h>

#include "engine/usage/scrambledlog.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "misc/timestamp.h"
#include "online/http/service.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

using QX::Location;

namespace
{
constexpr const char* kSessions = "sessions";
} // namespace

// What the reporter shares with its save tasks and its report's callback.
struct UsageLogState
{
    std::mutex mutex;
    const ScrambledJsonLog file{Location::ProgramData, UsageReporter::kLogFileName, ORV_USAGE_LOG_KEY, "usage log",
                                "engine/usage/usagereporter"};
    // The sessions loaded at start, until a report is acknowledged.
    Json::Value storedLog = Json::Value(Json::objectValue);
    // The number of the latest save written.
    uint64_t written = 0;
};

namespace
{
void Load(UsageLogState& state)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value parsed;
    if (!state.file.Read(parsed))
        return;
    state.storedLog = Json::Value(Json::objectValue);
    const Json::Value& sessions = parsed[kSessions];
    state.storedLog[kSessions] = sessions.isArray() ? sessions : Json::Value(Json::arrayValue);
}

void Report(const std::shared_ptr<UsageLogState>& state, const std::string& url)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->file.ReadText(text))
            return;
    }
    state->file.Send(url, text, [state]() {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->storedLog = Json::Value(Json::objectValue);
        state->file.Remove();
    });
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

    state.file.Write(log);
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
    m_session.startTimeStamp = GetCurrentTimestamp();

    if (m_state->file.Exists())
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
