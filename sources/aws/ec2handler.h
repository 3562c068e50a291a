#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/s3/s3client.h"
#include "qxframework/qxexport.h"

class UserAuthenticator;
namespace CloudApi
{
class EC2Client;
}

// The signed-in user's compute instances: those tagged "UserID" with the
// user's id, listed, started and stopped. Calls block until the service
// answers.
class ORV_API EC2Handler
{
public:
    struct InstanceDetails
    {
        std::string instanceID;
        std::string instanceState;
    };

    explicit EC2Handler(UserAuthenticator* users);
    ~EC2Handler();

    // A client from the login's compute credentials, at "ec2Endpoint"; none
    // when that endpoint may not carry them (CloudAccount::ConfiguredEndpoint).
    void SetCredentials();
    // Drops the keys and the client: nothing is sent until SetCredentials.
    void ClearCredentials();
    // Every page of the user's instances; empty on failure.
    std::vector<InstanceDetails> DescribeInstances();
    bool StartInstance(const std::string& instanceID);
    bool StopInstance(const std::string& instanceID);

private:
    // The client after SetCredentials with the login's current keys.
    std::shared_ptr<CloudApi::EC2Client> Renewed();

    UserAuthenticator* m_users;
    S3::Credentials m_credentials;
    std::shared_ptr<CloudApi::EC2Client> m_client;
    std::string m_userID;
};
