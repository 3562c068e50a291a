#include "engine/usage/versionchecker.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>

#include <json/value.h>

#include "configsettings/configmanager.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxfilesystem/safepath.h"

// What the checker shares with its requests' callbacks.
struct VersionCheckState
{
    std::atomic<int> state{VersionChecker::NO_ANSWER};
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::string installerName;
};

namespace
{
constexpr const char* kVersionCheckerSourceName = "engine/usage/versionchecker";
// How long the first answer's worker waits before it asks for the installer.
constexpr auto kInstallerRequestDelay = std::chrono::milliseconds(100);

std::string BodyOf(const WebUtils::UrlResponsePtr& response)
{
    std::string body;
    if (response)
        response->GetString(body);
    return body;
}

void OnInstallerAnswer(VersionCheckState& state, const std::string& body)
{
    std::string name;
    switch (VersionAnswer::InstallerName(body, name))
    {
        case VersionAnswer::NAME:
        {
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                state.installerName = name;
            }
            state.state = VersionChecker::UPDATE_AVAILABLE;
            Print(PRINT_INFO, "An update is available: %s", name.c_str());
            break;
        }
        case VersionAnswer::UNSAFE_NAME:
            Print(PRINT_WARNING, "The update service named an installer that is not a plain file name; it is ignored");
            PrintFunc("File:%s\nline:%d\n", kVersionCheckerSourceName, __LINE__);
            break;
        case VersionAnswer::NO_NAME:
            break;
    }
}
} // namespace

namespace VersionAnswer
{
bool LatestVersion(const std::string& body, int& latest)
{
    Json::Value answer;
    if (!ParseJson(body, answer) || !answer.isObject() || !answer.isMember("version"))
        return false;
    const Json::Value& version = answer["version"];
    if (version.isString())
        return UsageService::LeadingInt(version.asString(), latest);
    if (version.isIntegral())
    {
        if (!version.isInt())
            return false;
        latest = version.asInt();
        return true;
    }
    if (version.isDouble())
    {
        const double value = version.asDouble();
        if (!std::isfinite(value) || value <= INT_MIN - 1.0 || value >= INT_MAX + 1.0)
            return false;
        latest = static_cast<int>(value);
        return true;
    }
    return false;
}

InstallerAnswer InstallerName(const std::string& body, std::string& name)
{
    Json::Value answer;
    if (!ParseJson(body, answer) || !answer.isObject() || !answer.isMember("fileName"))
        return NO_NAME;
    const Json::Value& fileName = answer["fileName"];
    if (!fileName.isString() || !QX::SafePath::IsSafeFileName(fileName.asString()))
        return UNSAFE_NAME;
    name = fileName.asString();
    return NAME;
}
} // namespace VersionAnswer

VersionChecker::VersionChecker(const std::string& buildString, const std::string& licenseID)
    : m_licenseID(licenseID), m_isLocalBuild(buildString == "local"), m_state(std::make_shared<VersionCheckState>())
{
    if (m_isLocalBuild)
        m_buildNumber = INT_MAX;
    else if (!UsageService::LeadingInt(buildString, m_buildNumber))
        m_buildNumber = 0;
    CheckForUpdate();
}

VersionChecker::~VersionChecker()
{
    m_state->closed = true;
}

void VersionChecker::CheckForUpdate()
{
    std::string base;
    if (!UsageService::ConfiguredBase(base))
        return;
    WebUtils::UrlRequest request;
    request.SetUrl(UsageService::ActionUrl(base, "latestVersion"));
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    // The identifier goes to the service only; the service layer logs no
    // query.
    request.AddParameter("license", m_licenseID);
    request.AddParameter("version", std::to_string(m_buildNumber));

    std::shared_ptr<VersionCheckState> state = m_state;
    const std::string installerUrl = UsageService::ActionUrl(base, "getInstallerName");
    const int buildNumber = m_buildNumber;
    request.SetFinishedCallback([state, installerUrl, buildNumber](WebUtils::UrlResponsePtr response) {
        if (state->closed)
            return;
        int latest = 0;
        if (!VersionAnswer::LatestVersion(BodyOf(response), latest))
        {
            state->state = NO_VERSION;
            return;
        }
        if (latest <= buildNumber)
        {
            state->state = UP_TO_DATE;
            return;
        }
        WebUtils::UrlRequest installer;
        installer.SetUrl(installerUrl);
        installer.SetMethod(WebUtils::UrlRequest::GET);
        installer.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
        installer.SetFinishedCallback([state](WebUtils::UrlResponsePtr answer) {
            if (!state->closed)
                OnInstallerAnswer(*state, BodyOf(answer));
        });
        std::this_thread::sleep_for(kInstallerRequestDelay);
        if (!state->closed)
            WebUtils::Service::GetInstance()->AddRequest(installer);
    });
    WebUtils::Service::GetInstance()->AddRequest(request);
}

int VersionChecker::GetBuildNumber() const
{
    return m_buildNumber;
}

bool VersionChecker::IsLocalBuild() const
{
    return m_isLocalBuild;
}

int VersionChecker::IsUpdateAvailable() const
{
    return m_state->state;
}

std::string VersionChecker::GetUpdateInstallerName() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->installerName;
}

int VersionChecker::AskShouldUpdate()
{
    // The answer given with "do not ask again" ticked, 6 (Yes) or 7 (No);
    // 0 while the user is to be asked.
    const std::string remembered = "OrvaneUpdate" + std::to_string(m_promptNumber);
    const int kept = ConfigManager::GetIntVariable(remembered.c_str());
    if (kept == Platform::DIALOG_YES || kept == Platform::DIALOG_NO)
        return kept;
    Platform::MessageBoxRequest request;
    request.text = "A new version of Orvane is available. Would you like to install it now?";
    request.caption = "Update Available";
    request.buttons = Platform::DialogButtons::YesNo;
    request.icon = Platform::DialogIcon::Information;
    request.systemModal = false;
    request.offerDoNotAskAgain = true;
    bool doNotAskAgain = false;
    const int result = Platform::ShowMessageBoxWithCheck(request, doNotAskAgain);
    if (doNotAskAgain && (result == Platform::DIALOG_YES || result == Platform::DIALOG_NO))
        ConfigManager::SetIntVariable(remembered.c_str(), result);
    return result;
}
