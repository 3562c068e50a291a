#pragma once

#include <string>
#include <vector>

#include "platform/aws/awsapi.h"

namespace CloudApi
{
struct ORV_API InstanceEntry
{
    std::string instanceId;
    std::string state; // the state's name: "running", "stopped", ...
};

// One DescribeInstances reply page: every instance of every reservation in
// order, and the token of the next page (empty on the last). False when the
// XML is not such a reply or an instance lacks its id.
ORV_API bool ParseDescribeInstancesPage(const std::string& xml, std::vector<InstanceEntry>& instances,
                                        std::string& nextToken);

// EC2's Query API (form POSTs, XML replies) at "ec2Endpoint".
class ORV_API EC2Client : public ServiceClient
{
public:
    EC2Client(const std::string& region, const S3::Credentials& credentials, const std::string& endpoint);

    // Every page of instances matching one filter.
    S3::Outcome DescribeInstances(const std::string& filterName, const std::vector<std::string>& filterValues,
                                  std::vector<InstanceEntry>& instances);
    S3::Outcome StartInstances(const std::string& instanceId);
    S3::Outcome StopInstances(const std::string& instanceId);
};
} // namespace CloudApi
