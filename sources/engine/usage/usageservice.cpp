#include "engine/usage/usageservice.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "online/http/loopback.h"

namespace UsageService
{
namespace
{
constexpr const char* kUsageServiceSourceName = "engine/usage/usageservice";

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
    {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::string CheckAddress(const std::string& address)
{
    for (char c : address)
    {
        if (static_cast<unsigned char>(c) <= 32 || c == 127)
            return "it holds a blank or a control character";
    }
    const bool plain = StartsWithNoCase(address, "http://");
    if (!plain && !StartsWithNoCase(address, "https://"))
        return "it is neither an https:// nor an http:// address";
    if (address.find_first_of("?#") != std::string::npos)
        return "it holds a query or a fragment";
    const size_t hostStart = address.find("://") + 3;
    const std::string authority = address.substr(hostStart, address.find('/', hostStart) - hostStart);
    if (authority.find('@') != std::string::npos)
        return "it holds a user name";
    std::string host;
    std::string port;
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return "its host is malformed";
        host = authority.substr(0, close + 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return "its host is malformed";
        port = rest.empty() ? std::string() : rest.substr(1);
    }
    else
    {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    }
    if (host.empty())
        return "it names no host";
    if (port.find_first_not_of("0123456789") != std::string::npos)
        return "its port is not a number";
    std::string lowerHost;
    for (char c : host)
        lowerHost += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    (void)plain;
    return std::string();
}

std::string CheckSecretAddress(const std::string& address)
{
    const std::string reason = CheckAddress(address);
    if (!reason.empty() || !StartsWithNoCase(address, "http://"))
        return reason;
    const size_t hostStart = address.find("://") + 3;
    const std::string authority = address.substr(hostStart, address.find('/', hostStart) - hostStart);
    std::string host = authority[0] == '[' ? authority.substr(0, authority.find(']') + 1)
                                           : authority.substr(0, authority.find(':'));
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!WebUtils::IsLoopbackHost(host))
        return "plain http carries no password, token or key away from this machine; use https";
    return std::string();
}

namespace
{
bool Configured(std::string& base, bool secret)
{
    std::string address = ConfigManager::GetStringVariable(kAddressVariable);
    if (address.empty())
        return false;
    const std::string reason = secret ? CheckSecretAddress(address) : CheckAddress(address);
    if (!reason.empty())
    {
        // The address itself stays out of the log: it may carry more than a host.
        Print(PRINT_WARNING, "The usage service address (\"%s\") is not used: %s", kAddressVariable, reason.c_str());
        PrintFunc("File:%s\nline:%d\n", kUsageServiceSourceName, __LINE__);
        return false;
    }
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    base = address;
    return true;
}
} // namespace

bool ConfiguredBase(std::string& base)
{
    return Configured(base, false);
}

bool ConfiguredSecretBase(std::string& base)
{
    return Configured(base, true);
}

std::string ActionUrl(const std::string& base, const std::string& action)
{
    return base + "/" + kApplication + "/" + action + "/";
}

bool LeadingInt(const std::string& text, int& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}
} // namespace UsageService
