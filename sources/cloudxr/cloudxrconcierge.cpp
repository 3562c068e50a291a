#include "cloudxr/cloudxrconcierge.h"

#include <chrono>
#include <condition_variable>
#include <deque>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "engine/usage/usageservice.h"
#include "ipc/ipccommand.h"
#include "ipc/nnglistener.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "online/backend/backendcalls.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "platform/machineid/machineidentity.h"

namespace
{
constexpr const char* kSourceName = "cloudxr/cloudxrconcierge";
constexpr const char* kRegion = "us-east-2";

// The body of a finished 200 reply; empty otherwise.
std::string BodyOf(const WebUtils::UrlResponsePtr& response)
{
    std::string body;
    if (response && response->IsFinished() && response->GetStatusCode() == 200)
        response->GetString(body);
    return body;
}

Json::Value Parse(const std::string& body)
{
    Json::Value value;
    ParseJson(body, value);
    return value;
}

WebUtils::UrlRequest Request(int method, const std::string& url)
{
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    request.SetMethod(method);
    // Classes, a success, queued command lines: small lists at most.
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kList);
    return request;
}
} // namespace

struct CloudXRConcierge::CommandQueue
{
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::string> lines;
    bool stop = false;
    // From the pull's sending until its last command has run.
    std::atomic<bool> busy{false};
};

CloudXRConcierge::CloudXRConcierge(Core* core)
    : m_core(core), m_macAddress(MachineIdentity::HardwareAddress()), m_fingerprint(MachineIdentity::Fingerprint()),
      m_machineName(MachineIdentity::ComputerName()), m_queue(std::make_shared<CommandQueue>())
{
    m_commandThread = std::thread(&CloudXRConcierge::RunCommands, this);
}

CloudXRConcierge::~CloudXRConcierge()
{
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->stop = true;
        m_queue->lines.clear();
    }
    m_queue->condition.notify_all();
    m_commandThread.join();
}

std::string CloudXRConcierge::GetDashboardAddress()
{
    return ConfigManager::GetStringVariable(kDashboardAddressVariable);
}

std::vector<std::string> CloudXRConcierge::GetEnrolledClasses()
{
    std::string base;
    if (!BackEnd::ConfiguredBase(kDashboardAddressVariable, base))
        return {};
    WebUtils::UrlRequest request = Request(WebUtils::UrlRequest::GET, base + "/getHardEnrollment/");
    BackEnd::AddClientSecret(request);
    request.AddParameter("region", kRegion);
    request.AddParameter("address", m_macAddress);
    request.AddParameter("name", m_machineName);
    return ParseEnrolledClasses(BodyOf(WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request)));
}

bool CloudXRConcierge::JoinClass(const std::string& classId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hasJoinedClass = false;
        m_hardwareClassCode.clear();
    }
    std::string base;
    if (!BackEnd::ConfiguredBase(kDashboardAddressVariable, base))
        return false;
    WebUtils::UrlRequest request = Request(WebUtils::UrlRequest::POST, base + "/updateHardClassItem/");
    BackEnd::AddClientSecret(request);
    request.SetHeader("Content-Type", "application/json");
    Json::Value body(Json::objectValue);
    body["address"] = m_macAddress;
    body["classID"] = classId;
    body["name"] = m_machineName;
    body["region"] = kRegion;
    request.SetData(BackEnd::CompactJson(body));
    const Json::Value reply = Parse(BodyOf(WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request)));
    // Only a true boolean: "true", 1 or "yes" are no acceptance.
    const bool joined = reply.isObject() && reply["success"].isBool() && reply["success"].asBool();
    if (joined)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hasJoinedClass = true;
        m_hardwareClassCode = classId;
    }
    return joined;
}

bool CloudXRConcierge::GetHasJoinedClass() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasJoinedClass;
}

std::string CloudXRConcierge::GetHardwareClassCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasJoinedClass ? m_hardwareClassCode : std::string();
}

void CloudXRConcierge::PullCommands(const std::string& identifier)
{
    if (identifier.empty() && !GetHasJoinedClass())
        return;
    std::string base;
    if (!BackEnd::ConfiguredBase(kDashboardAddressVariable, base))
        return;
    // One pull at a time: a pull whose commands still run takes the next
    // ones itself.
    if (m_queue->busy.exchange(true))
        return;
    WebUtils::UrlRequest request = Request(WebUtils::UrlRequest::GET, base + "/pullCommands/");
    BackEnd::AddClientSecret(request);
    request.AddParameter("identifier", identifier.empty() ? m_macAddress : identifier);
    std::shared_ptr<CommandQueue> queue = m_queue;
    // The worker only hands the lines over: commands may need the HTTP
    // service themselves.
    request.SetFinishedCallback([queue](WebUtils::UrlResponsePtr response) {
        std::vector<std::string> lines;
        if (!response || response->HasFailed())
            Print(PRINT_INFO, "pull-commands request failed");
        else if (response->IsFinished())
        {
            std::string body;
            response->GetString(body);
            lines = ParsePulledCommands(body);
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (!queue->stop)
                queue->lines.insert(queue->lines.end(), lines.begin(), lines.end());
            if (queue->lines.empty())
                queue->busy = false;
        }
        queue->condition.notify_all();
    });
    WebUtils::Service::GetInstance()->AddRequest(request);
}

void CloudXRConcierge::RunCommands()
{
    std::shared_ptr<CommandQueue> queue = m_queue;
    while (true)
    {
        std::string line;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->condition.wait(lock, [&] { return queue->stop || !queue->lines.empty(); });
            if (queue->stop)
                return;
            line = queue->lines.front();
            queue->lines.pop_front();
        }
        RunCommandLine(line);
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->lines.empty())
            queue->busy = false;
    }
}

void CloudXRConcierge::RunCommandLine(const std::string& line)
{
    std::string word;
    std::string argument;
    SplitCommandLine(line, word, argument);
    const int id = CommandId(word);
    if (id < 0)
        return;
    // The same limits as on the command socket: the dashboard's lines come
    // from the network.
    if (IsIPCArgumentTooLong(id, argument.size() + 1))
    {
        Print(PRINT_WARNING, "Dashboard command %s refused: %s", word.c_str(), kIPCTooLongReply);
        return;
    }
    std::shared_ptr<IPCCommand> command = NNGListener::CreateCommand(id, m_core);
    if (!command)
        return;
    // The argument with its terminating byte, alive until the command ends.
    const std::string data = argument;
    command->Execute(data.c_str(), data.size() + 1);
    while (true)
    {
        while (command->HasReplies())
            Print(PRINT_INFO, "Dashboard command executed: %s", command->PopReply().c_str());
        if (command->IsFinished())
            break;
        {
            std::lock_guard<std::mutex> lock(m_queue->mutex);
            if (m_queue->stop)
            {
                command->Abandon();
                return;
            }
        }
        command->RunWaitingStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CloudXRConcierge::ReportPresentationStatus(const std::string& identifier, const std::string& classCode,
                                                int32_t status, const std::string& narrationName, float position,
                                                float duration, const std::string& projectOpen,
                                                int32_t applicationState)
{
    m_lastPresentationStatus = status;
    std::string base;
    if (!BackEnd::ConfiguredBase(kDashboardAddressVariable, base))
        return;
    Json::Value body(Json::objectValue);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        body["userID"] = m_userID;
        body["userName"] = m_userName;
        body["classCode"] = classCode.empty() ? (m_hasJoinedClass ? m_hardwareClassCode : std::string()) : classCode;
    }
    body["identifier"] = identifier.empty() ? m_macAddress : identifier;
    body["narrationStatus"] = PresentationStatusText(status);
    body["narrationName"] = narrationName;
    body["narrationPlaybackPosition"] = position;
    body["narrationDuration"] = duration;
    body["projectOpen"] = projectOpen;
    body["orvStatus"] = applicationState == 1 ? "Connected" : "Ready";
    body["fingerprint"] = m_fingerprint;
    body["machineName"] = m_machineName;
    WebUtils::UrlRequest request = Request(WebUtils::UrlRequest::POST, base + "/cacheNarrationStatus/");
    BackEnd::AddClientSecret(request);
    request.SetHeader("Content-Type", "application/json");
    request.SetData(BackEnd::CompactJson(body));
    WebUtils::Service::GetInstance()->AddRequest(request);
}

void CloudXRConcierge::ReportServerStatus(int32_t status)
{
    std::string base;
    if (!BackEnd::ConfiguredBase(kConciergeAddressVariable, base))
        return;
    WebUtils::Service::GetInstance()->AddRequest(Request(
        WebUtils::UrlRequest::POST,
        BackEnd::CallUrl(base, {UsageService::kApplication, "acceptServerStatus", ServerStatusText(status)})));
}

void CloudXRConcierge::ReportFingerprint()
{
    std::string base;
    if (!BackEnd::ConfiguredBase(kConciergeAddressVariable, base))
        return;
    WebUtils::Service::GetInstance()->AddRequest(
        Request(WebUtils::UrlRequest::POST,
                BackEnd::CallUrl(base, {UsageService::kApplication, "acceptMacAddress", m_fingerprint})));
}

void CloudXRConcierge::SetErrorMessage(const std::string& message)
{
    Print(PRINT_INFO, "setting error message - %s", message.c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorMessage = message;
}

std::string CloudXRConcierge::GetErrorMessage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorMessage;
}

void CloudXRConcierge::SetHardwareClassUser(const std::string& userId, const std::string& userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userID = userId;
    m_userName = userName;
}

void CloudXRConcierge::SetKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_key.empty() && key.empty())
    {
        Print(PRINT_ERROR, "reset key (the old key is not logged)");
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
    }
    m_key = key;
}

std::string CloudXRConcierge::GetKey() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_key;
}
