#include "aws/cloudaccount.h"

#include "configsettings/configmanager.h"
#include "engine/usage/usageservice.h"
#include "logging/logging.h"
#include "online/login/userauthenticator.h"

namespace CloudAccount
{
std::string IdFromRole(const std::string& roleId)
{
    const size_t colon = roleId.rfind(':');
    return colon == std::string::npos ? roleId : roleId.substr(colon + 1);
}

S3::Credentials ComputeCredentials(const UserAuthenticator& users)
{
    S3::Credentials credentials;
    credentials.accessKeyId = users.GetAwsTokenID();
    credentials.secretAccessKey = users.GetAwsTokenSecret();
    credentials.sessionToken = users.GetAwsSessionToken();
    return credentials;
}

bool ConfiguredEndpoint(const char* variable, const std::string& fallback, std::string& endpoint)
{
    std::string address = ConfigManager::GetStringVariable(variable);
    if (address.empty())
        address = fallback;
    const std::string reason = UsageService::CheckSecretAddress(address);
    if (!reason.empty())
    {
        // The address stays out of the log: it may carry more than a host.
        Print(PRINT_WARNING, "The cloud endpoint \"%s\" is not used: %s", variable, reason.c_str());
        PrintFunc("File:%s\nline:%d\n", "cloudaccount.cpp", __LINE__);
        return false;
    }
    endpoint = address;
    return true;
}

bool Relogin(UserAuthenticator* users)
{
    return users && users->LogInWithToken() == 0;
}
} // namespace CloudAccount
