#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"

struct UsageLogState;

// Keeps a local log of how the engine is used, one record per session, and
// sends it to the usage and version service when the engine starts. The log
// is "metrics.json" in the program-data folder, scrambled with a fixed key
// (which hides it from a glance, nothing more), readable by its owner only
// and holding at most the last kMaxSessions sessions. Nothing is sent while
// the configuration variable "usageServiceAddress" is empty; a report the
// service acknowledges (status 200) deletes the log, anything else keeps it
// for the next start.
// Update, LogEvent and UpdateLogTime belong to the engine's main thread.
class ORV_API UsageReporter
{
public:
    // The current session.
    struct ORV_API Session
    {
        // The identifier the host supplies; "license" in the log.
        std::string licenseID;
        // -1 for a local build.
        int buildNumber = 0;
        float runTime = 0.0f;
        // UTC, "%Y-%m-%dT%TZ".
        std::string startTimeStamp;
        std::map<std::string, float> logTimes;
        std::map<std::string, int> events;
    };

    // The log's file name in the program-data location.
    static constexpr const char* kLogFileName = "metrics.json";
    // Seconds between saves.
    static constexpr float kSaveInterval = 30.0f;
    // Sessions the log keeps, the current one included.
    static constexpr int kMaxSessions = 100;

    // buildString: a decimal build number or "local". Loads the log, reports
    // it when a service address is set, and saves the new session.
    UsageReporter(const std::string& buildString, const std::string& licenseID);
    ~UsageReporter();
    UsageReporter(const UsageReporter&) = delete;
    UsageReporter& operator=(const UsageReporter&) = delete;

    // Once per frame with the frame time; saves every kSaveInterval seconds.
    void Update(float seconds);
    // Counts one occurrence of the event.
    void LogEvent(const std::string& name);
    // Adds seconds to the time spent on the activity.
    void UpdateLogTime(const std::string& name, float seconds);

private:
    void Save();

    Session m_session;
    // The stored log and its mutex, shared with the save tasks and the
    // report's callback, which may outlive this object.
    std::shared_ptr<UsageLogState> m_state;
    float m_secondsSinceSave = 0.0f;
    // Numbers the saves, so that a save's task never overwrites a later one.
    uint64_t m_saves = 0;
};
