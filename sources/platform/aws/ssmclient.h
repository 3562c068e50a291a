#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/aws/awsapi.h"

namespace CloudApi
{
// The remote-command service (JSON 1.1) at "ssmEndpoint".
class ORV_API SSMClient : public ServiceClient
{
public:
    SSMClient(const std::string& region, const S3::Credentials& credentials, const std::string& endpoint);

    // SendCommand for the instances with the document and its parameters.
    S3::Outcome SendCommand(const std::vector<std::string>& instanceIds, const std::string& documentName,
                            const std::map<std::string, std::vector<std::string>>& parameters);
};
} // namespace CloudApi
