#include "aws/ssmhandler.h"

#include "aws/cloudaccount.h"
#include "logging/logging.h"
#include "online/login/userauthenticator.h"
#include "platform/aws/ssmclient.h"

namespace
{
const char* kSsmSource = "ssmhandler.cpp";
const char* kSsmRegion = "us-east-2";
} // namespace

SSMHandler::SSMHandler(UserAuthenticator* users) : m_users(users) {}

SSMHandler::~SSMHandler() = default;

void SSMHandler::SetCredentials()
{
    if (!m_users)
        return;
    std::string endpoint;
    if (!CloudAccount::ConfiguredEndpoint("ssmEndpoint", std::string(), endpoint))
    {
        // Nothing goes out until an endpoint that may carry the keys is set.
        ClearCredentials();
        return;
    }
    m_credentials = CloudAccount::ComputeCredentials(*m_users);
    m_userID = CloudAccount::IdFromRole(m_users->GetAwsRoleID());
    m_client = std::make_shared<CloudApi::SSMClient>(kSsmRegion, m_credentials, endpoint);
}

std::shared_ptr<CloudApi::SSMClient> SSMHandler::Renewed()
{
    SetCredentials();
    return m_credentials.Empty() ? nullptr : m_client;
}

void SSMHandler::ClearCredentials()
{
    // No call goes out with the keys of a user who logged out.
    m_credentials = S3::Credentials();
    m_userID.clear();
    m_client.reset();
}

bool SSMHandler::SendPowerShellCommand(const std::string& instanceID, const std::string& commands,
                                       const std::string& workingDirectory)
{
    if (!m_client)
        return false;
    std::map<std::string, std::vector<std::string>> parameters = {{"commands", {commands}}};
    if (!workingDirectory.empty())
        parameters["workingDirectory"] = {workingDirectory};
    const S3::Outcome outcome = CloudAccount::WithRelogin(
        m_users, m_client, [this] { return Renewed(); }, [&](CloudApi::SSMClient& client) {
            return client.SendCommand({instanceID}, "AWS-RunPowerShellScript", parameters);
        });
    if (!outcome.Ok())
    {
        Print(PRINT_ERROR, "SSM error running PowerShell command: %s", outcome.message.c_str());
        PrintFunc("File:%s\nline:%d\n", kSsmSource, __LINE__);
    }
    return outcome.Ok();
}
