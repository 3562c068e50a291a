#include "aws/ec2handler.h"

#include "aws/cloudaccount.h"
#include "logging/logging.h"
#include "online/login/userauthenticator.h"
#include "platform/aws/ec2client.h"

namespace
{
const char* kEc2Source = "ec2handler.cpp";
const char* kEc2Region = "us-east-2";
} // namespace

EC2Handler::EC2Handler(UserAuthenticator* users) : m_users(users) {}

EC2Handler::~EC2Handler() = default;

void EC2Handler::SetCredentials()
{
    if (!m_users)
        return;
    std::string endpoint;
    if (!CloudAccount::ConfiguredEndpoint("ec2Endpoint", std::string(), endpoint))
    {
        // Nothing goes out until an endpoint that may carry the keys is set.
        ClearCredentials();
        return;
    }
    m_credentials = CloudAccount::ComputeCredentials(*m_users);
    m_userID = CloudAccount::IdFromRole(m_users->GetAwsRoleID());
    m_client = std::make_shared<CloudApi::EC2Client>(kEc2Region, m_credentials, endpoint);
}

std::shared_ptr<CloudApi::EC2Client> EC2Handler::Renewed()
{
    SetCredentials();
    return m_credentials.Empty() ? nullptr : m_client;
}

void EC2Handler::ClearCredentials()
{
    // No call goes out with the keys of a user who logged out.
    m_credentials = S3::Credentials();
    m_userID.clear();
    m_client.reset();
}

std::vector<EC2Handler::InstanceDetails> EC2Handler::DescribeInstances()
{
    std::vector<InstanceDetails> result;
    if (!m_client)
        return result;
    std::vector<CloudApi::InstanceEntry> instances;
    const S3::Outcome outcome = CloudAccount::WithRelogin(
        m_users, m_client, [this] { return Renewed(); }, [&](CloudApi::EC2Client& client) {
            instances.clear();
            return client.DescribeInstances("tag:UserID", {m_userID}, instances);
        });
    if (!outcome.Ok())
    {
        Print(PRINT_ERROR, "EC2 error describing instances: %s", outcome.message.c_str());
        PrintFunc("File:%s\nline:%d\n", kEc2Source, __LINE__);
        return result;
    }
    for (const CloudApi::InstanceEntry& instance : instances)
        result.push_back({instance.instanceId, instance.state});
    return result;
}

bool EC2Handler::StartInstance(const std::string& instanceID)
{
    if (!m_client)
        return false;
    const S3::Outcome outcome = CloudAccount::WithRelogin(
        m_users, m_client, [this] { return Renewed(); },
        [&](CloudApi::EC2Client& client) { return client.StartInstances(instanceID); });
    if (!outcome.Ok())
    {
        Print(PRINT_ERROR, "EC2 error starting instance %s: %s", instanceID.c_str(), outcome.message.c_str());
        PrintFunc("File:%s\nline:%d\n", kEc2Source, __LINE__);
    }
    return outcome.Ok();
}

bool EC2Handler::StopInstance(const std::string& instanceID)
{
    if (!m_client)
        return false;
    const S3::Outcome outcome = CloudAccount::WithRelogin(
        m_users, m_client, [this] { return Renewed(); },
        [&](CloudApi::EC2Client& client) { return client.StopInstances(instanceID); });
    if (!outcome.Ok())
    {
        Print(PRINT_ERROR, "EC2 error stopping instance %s: %s", instanceID.c_str(), outcome.message.c_str());
        PrintFunc("File:%s\nline:%d\n", kEc2Source, __LINE__);
    }
    return outcome.Ok();
}
