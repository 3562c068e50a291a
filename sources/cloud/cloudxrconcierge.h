#pragma once

#include <cstdint>
#include <string>

#include "configsettings/configmanager.h"

class Core;

// The cloud-streaming broker's client: status reports and dashboard
// commands. Only what the engine calls so far.
class CloudXRConcierge
{
public:
    explicit CloudXRConcierge(Core*) {}

    // 0 "Launching", 1 "Ready", 2 "Active", anything else "Stale".
    void ReportServerStatus(int32_t)
    {
        // pending: cloud
    }
    // Kept for the next report.
    void SetErrorMessage(const std::string&)
    {
        // pending: cloud
    }
    void ReportFingerprint()
    {
        // pending: cloud
    }
    // Account id, administrator id, last presentation status, presentation
    // title, elapsed seconds, duration, project name, in a headset.
    void ReportPresentationStatus(const std::string&, const std::string&, int32_t, const std::string&, float, float,
                                  const std::string&, bool)
    {
        // pending: cloud
    }
    // Asks the dashboard for the account's commands and runs them.
    void PullCommands(const std::string&)
    {
        // pending: cloud
    }
    void SetKey(const std::string&)
    {
        // pending: cloud
    }
    int32_t GetLastPresentationStatus() const
    {
        // pending: cloud
        return 0;
    }
    void SetReportToDashboard(bool)
    {
        // pending: cloud
    }
    // The dashboard service's base address: the configuration variable
    // "dashboardAddress"; empty when none is set.
    static std::string GetDashboardAddress() { return ConfigManager::GetStringVariable("dashboardAddress"); }
    bool GetHasJoinedClass() const
    {
        // pending: cloud
        return false;
    }
    // The class code of the hardware class this machine joined.
    std::string GetHardwareClassCode() const
    {
        // pending: cloud
        return std::string();
    }
};
