#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxframework/qxexport.h"

class Core;

// Ties the machine to the cloud-streaming concierge, to which a streaming
// server reports its state and fingerprint, and to the classroom dashboard,
// which keeps the machine's enrolment in a hardware class, receives its
// presentation reports and queues commands for it. The reports and the
// command pull return at once; enrolment and joining wait for the answer.
class ORV_API CloudXRConcierge
{
public:
    // The configuration variables with the two services' base addresses;
    // empty (the default): nothing is sent.
    static constexpr const char* kConciergeAddressVariable = "conciergeAddress";
    static constexpr const char* kDashboardAddressVariable = "dashboardAddress";

    // Presentation status codes: 0 "Completed", 1 "Playing", 2 "Paused",
    // 3 "Stopped"; server status codes: 0 "Launching", 1 "Ready",
    // 2 "Active", any other "Stale".
    static std::string PresentationStatusText(int32_t status);
    static std::string ServerStatusText(int32_t status);
    // The IPC command a dashboard command word runs, or -1 for a word that
    // is not one of "-l" (0), "-p" (5), "-m" (6), "-t" (7), "-w" (8) and
    // "-s" (14).
    static int CommandId(const std::string& word);

    // The enrolment reply: "id:name" for each class object of the JSON
    // array, in order; empty for a reply that is no array.
    static std::vector<std::string> ParseEnrolledClasses(const std::string& body);
    // The pulled commands: the strings of the JSON array, in order; empty
    // for a reply that is no array.
    static std::vector<std::string> ParsePulledCommands(const std::string& body);
    // A command line's word (before the first blank) and argument (after
    // it); a line without a blank is both.
    static void SplitCommandLine(const std::string& line, std::string& word, std::string& argument);

    explicit CloudXRConcierge(Core* core);
    // Waits for the command that runs, if any; what is still queued is
    // dropped.
    ~CloudXRConcierge();
    CloudXRConcierge(const CloudXRConcierge&) = delete;
    CloudXRConcierge& operator=(const CloudXRConcierge&) = delete;

    // The dashboard's base address (the variable's text); empty when none
    // is set.
    static std::string GetDashboardAddress();

    // "id:name" for each class this machine is enrolled in; waits.
    std::vector<std::string> GetEnrolledClasses();
    // True when the dashboard took the machine into the class; waits.
    bool JoinClass(const std::string& classId);
    bool GetHasJoinedClass() const;
    // The joined class's code; empty while no class is joined.
    std::string GetHardwareClassCode() const;

    // Asks for the commands queued for the identifier (this machine's
    // hardware address when empty) and runs them, one after another, on the
    // concierge's own thread. Sends nothing with an empty identifier before
    // a class was joined, nor while an earlier pull is still asked or run.
    void PullCommands(const std::string& identifier);
    void PullCommands() { PullCommands(std::string()); }

    // The application state is 1 "Connected", any other value "Ready".
    void ReportPresentationStatus(const std::string& identifier, const std::string& classCode, int32_t status,
                                  const std::string& narrationName, float position, float duration,
                                  const std::string& projectOpen, int32_t applicationState);
    void ReportServerStatus(int32_t status);
    void ReportFingerprint();

    void SetErrorMessage(const std::string& message);
    std::string GetErrorMessage() const;
    void SetHardwareClassUser(const std::string& userId, const std::string& userName);
    // The key is kept for the host; never logged.
    void SetKey(const std::string& key);
    std::string GetKey() const;
    void SetLastPresentationStatus(int32_t status) { m_lastPresentationStatus = status; }
    int32_t GetLastPresentationStatus() const { return m_lastPresentationStatus; }
    void SetReportToDashboard(bool report) { m_reportToDashboard = report; }
    bool GetReportToDashboard() const { return m_reportToDashboard; }

    const std::string& GetMacAddress() const { return m_macAddress; }
    const std::string& GetFingerprint() const { return m_fingerprint; }
    const std::string& GetMachineName() const { return m_machineName; }

private:
    void RunCommands();
    void RunCommandLine(const std::string& line);

    Core* m_core;
    mutable std::mutex m_mutex; // the texts below that change after construction
    std::string m_errorMessage;
    std::string m_key;
    const std::string m_macAddress;
    const std::string m_fingerprint;
    const std::string m_machineName;
    std::string m_hardwareClassCode;
    std::string m_userID;
    std::string m_userName;
    std::atomic<bool> m_reportToDashboard{false};
    bool m_hasJoinedClass = false;
    std::atomic<int32_t> m_lastPresentationStatus{0};

    // The pulled commands' queue, shared with the pull's completion, which
    // may come after the concierge is gone, and its thread.
    struct CommandQueue;
    std::shared_ptr<CommandQueue> m_queue;
    std::thread m_commandThread;
};
