#pragma once

#include <memory>
#include <string>

#include "platform/s3/s3client.h"
#include "qxframework/qxexport.h"

class UserAuthenticator;

namespace CloudAccount
{
// The text after the last ":" of a role id; the whole id without one.
ORV_API std::string IdFromRole(const std::string& roleId);

// Runs the call on the client; when it failed with an expired token
// ("ExpiredToken" from storage and EC2, "ExpiredTokenException" from the
// JSON services), logs in again with the stored user token and, when that
// worked, runs it once more on the client `renew` returns, one made with the
// new keys (null: the first outcome stands). The old client keeps the
// expired keys: repeating on it would fail again.
template <typename Client, typename Renew, typename Call>
S3::Outcome WithRelogin(UserAuthenticator* users, std::shared_ptr<Client> client, Renew renew, Call call);

ORV_API bool Relogin(UserAuthenticator* users);

// The compute set of the login's temporary credentials (EC2 and SSM).
ORV_API S3::Credentials ComputeCredentials(const UserAuthenticator& users);

// The endpoint in the configuration variable (`fallback` when it is empty)
// when it may carry credentials: https, or plain http only to this machine
// (UsageService::CheckSecretAddress). False otherwise, with a warning that names
// the variable but not the address.
ORV_API bool ConfiguredEndpoint(const char* variable, const std::string& fallback, std::string& endpoint);
} // namespace CloudAccount

template <typename Client, typename Renew, typename Call>
S3::Outcome CloudAccount::WithRelogin(UserAuthenticator* users, std::shared_ptr<Client> client, Renew renew, Call call)
{
    S3::Outcome outcome = call(*client);
    if ((outcome.errorName == "ExpiredToken" || outcome.errorName == "ExpiredTokenException") && Relogin(users))
    {
        const std::shared_ptr<Client> renewed = renew();
        if (renewed)
            return call(*renewed);
    }
    return outcome;
}
