#include "aws/cloudaccount.h"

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

bool Relogin(UserAuthenticator* users)
{
    return users && users->LogInWithToken() == 0;
}
} // namespace CloudAccount
