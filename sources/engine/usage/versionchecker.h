#pragma once

#include <memory>
#include <string>

#include "qxframework/qxexport.h"

struct VersionCheckState;

// Asks the usage and version service whether a newer build exists and, when
// one does, for the file name of its installer. The host reads the outcome,
// asks the user (AskShouldUpdate) and downloads, verifies and starts the
// installer itself: the engine never fetches or runs it. No check runs while
// the configuration variable "usageServiceAddress" is empty.
class ORV_API VersionChecker
{
public:
    // IsUpdateAvailable's answers.
    enum UpdateState
    {
        NO_ANSWER = 0,
        NO_VERSION = 1,
        UP_TO_DATE = 2,
        UPDATE_AVAILABLE = 3,
    };

    // buildString: a decimal build number or "local" (which no release is
    // newer than). Starts the check.
    VersionChecker(const std::string& buildString, const std::string& licenseID);
    // Answers that arrive later change nothing.
    ~VersionChecker();
    VersionChecker(const VersionChecker&) = delete;
    VersionChecker& operator=(const VersionChecker&) = delete;

    // Asks again; returns at once. The state and installer name stay as they
    // are until new answers arrive.
    void CheckForUpdate();

    int GetBuildNumber() const;
    bool IsLocalBuild() const;
    // An UpdateState; any thread.
    int IsUpdateAvailable() const;
    // A single safe file name, empty until an update is available; any thread.
    std::string GetUpdateInstallerName() const;

    // Asks the user (Yes or No, with a "do not ask again" box) whether to
    // install the update now: 6 Yes, 7 No, 0 when no one could be asked.
    // An answer given with the box ticked is kept (the configuration
    // variable "OrvaneUpdate0": 0 to ask, else that answer) and returned
    // from then on without asking.
    int AskShouldUpdate();

private:
    // Completes the name of the variable that keeps the "do not ask again"
    // answer; the same for every later update.
    int m_promptNumber = 0;
    int m_buildNumber = 0;
    std::string m_licenseID;
    bool m_isLocalBuild = false;
    // Shared with the answers' callbacks, which may outlive this object.
    std::shared_ptr<VersionCheckState> m_state;
};

// The reading of the service's answers.
namespace VersionAnswer
{
// The first answer's "version": its leading decimal number. False when the
// body is no JSON object, has no "version" or none that fits an int.
bool LatestVersion(const std::string& body, int& latest);

enum InstallerAnswer
{
    NO_NAME,
    UNSAFE_NAME,
    NAME,
};
// The second answer's "fileName", accepted only as one safe file name.
InstallerAnswer InstallerName(const std::string& body, std::string& name);
} // namespace VersionAnswer
