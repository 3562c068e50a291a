#include "online/backend/backendcalls.h"

#include <mutex>
#include <map>

#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "online/http/joinurl.h"

namespace BackEnd
{
namespace
{
constexpr const char* kBackEndCallsSourceName = "online/backend/backendcalls";

// One log line per variable and reason while the variable stays unusable: a
// caller may ask at every call. A usable address starts the count again.
std::mutex s_loggedMutex;
std::map<std::string, std::string> s_logged;

void LogOnce(const char* variable, const std::string& reason)
{
    {
        std::lock_guard<std::mutex> lock(s_loggedMutex);
        std::string& last = s_logged[variable];
        if (last == reason)
            return;
        last = reason;
    }
    Print(PRINT_WARNING, "Nothing is sent to the service of the configuration variable \"%s\": %s", variable,
          reason.c_str());
    PrintFunc("File:%s\nline:%d\n", kBackEndCallsSourceName, __LINE__);
}

void ForgetLogged(const char* variable)
{
    std::lock_guard<std::mutex> lock(s_loggedMutex);
    s_logged.erase(variable);
}
} // namespace

namespace
{
bool Configured(const char* variable, std::string& base, bool secret)
{
    std::string address = ConfigManager::GetStringVariable(variable);
    if (address.empty())
    {
        LogOnce(variable, "it is empty");
        return false;
    }
    const std::string reason =
        secret ? UsageService::CheckSecretAddress(address) : UsageService::CheckAddress(address);
    if (!reason.empty())
    {
        // The address stays out of the log: it may carry more than a host.
        LogOnce(variable, reason);
        return false;
    }
    ForgetLogged(variable);
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    base = address;
    return true;
}
} // namespace

bool ConfiguredBase(const char* variable, std::string& base)
{
    return Configured(variable, base, false);
}

bool ConfiguredSecretBase(const char* variable, std::string& base)
{
    return Configured(variable, base, true);
}

std::string EncodeSegment(const std::string& segment)
{
    std::string encoded;
    WebUtils::UrlEncode(segment, encoded);
    std::string out;
    out.reserve(encoded.size());
    for (char c : encoded)
    {
        if (c == '+')
            out += "%2B";
        else
            out += c;
    }
    return out;
}

std::string CallUrl(const std::string& base, const std::vector<std::string>& segments)
{
    std::vector<std::string> encoded;
    encoded.reserve(segments.size());
    for (const std::string& segment : segments)
        encoded.push_back(EncodeSegment(segment));
    return JoinUrl(base, encoded);
}

void AddClientSecret(WebUtils::UrlRequest& request)
{
    request.SetHeader(kClientSecretHeader, ConfigManager::GetStringVariable(kClientSecretVariable));
}

void AddJsonApiHeaders(WebUtils::UrlRequest& request)
{
    request.SetHeader("Accept", kJsonApiType);
    request.SetHeader("Content-Type", kJsonApiType);
}

std::string CompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = false;
    return Json::writeString(writer, value) + "\n";
}
} // namespace BackEnd
