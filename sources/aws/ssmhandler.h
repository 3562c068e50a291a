#pragma once

#include <memory>
#include <string>

#include "platform/s3/s3client.h"
#include "qxframework/qxexport.h"

class UserAuthenticator;
namespace CloudApi
{
class SSMClient;
}

// PowerShell commands sent to one of the user's instances. Calls block until
// the service answers; the command's own outcome is not awaited.
class ORV_API SSMHandler
{
public:
    explicit SSMHandler(UserAuthenticator* users);
    ~SSMHandler();

    // A client from the login's compute credentials, at "ssmEndpoint"; none
    // when that endpoint may not carry them (CloudAccount::ConfiguredEndpoint).
    void SetCredentials();
    void ClearCredentials();
    // An empty working directory sends only the commands.
    bool SendPowerShellCommand(const std::string& instanceID, const std::string& commands,
                               const std::string& workingDirectory);

private:
    // The client after SetCredentials with the login's current keys.
    std::shared_ptr<CloudApi::SSMClient> Renewed();

    UserAuthenticator* m_users;
    S3::Credentials m_credentials;
    std::shared_ptr<CloudApi::SSMClient> m_client;
    std::string m_userID;
};
