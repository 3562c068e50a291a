#include "platform/aws/ec2client.h"

#include <algorithm>

#include <pugixml.hpp>

namespace CloudApi
{
namespace
{
const char* kVersion = "2016-11-15";

std::string Form(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string body;
    for (const auto& pair : pairs)
        body += (body.empty() ? "" : "&") + S3::UriEncode(pair.first, false) + "=" + S3::UriEncode(pair.second, false);
    return body;
}

const std::vector<std::pair<std::string, std::string>> kFormHeaders = {
    {"content-type", "application/x-www-form-urlencoded; charset=utf-8"}};
} // namespace

bool ParseDescribeInstancesPage(const std::string& xml, std::vector<InstanceEntry>& instances,
                                std::string& nextToken)
{
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size()))
        return false;
    const pugi::xml_node root = document.child("DescribeInstancesResponse");
    if (!root)
        return false;
    for (pugi::xml_node reservation : root.child("reservationSet").children("item"))
        for (pugi::xml_node instance : reservation.child("instancesSet").children("item"))
        {
            InstanceEntry entry;
            entry.instanceId = instance.child_value("instanceId");
            entry.state = instance.child("instanceState").child_value("name");
            if (entry.instanceId.empty())
                return false;
            instances.push_back(entry);
        }
    nextToken = root.child_value("nextToken");
    return true;
}

EC2Client::EC2Client(const std::string& region, const S3::Credentials& credentials, const std::string& endpoint)
    : ServiceClient("ec2", region, credentials, endpoint)
{
}

S3::Outcome EC2Client::DescribeInstances(const std::string& filterName, const std::vector<std::string>& filterValues,
                                         std::vector<InstanceEntry>& instances)
{
    instances.clear();
    std::string token;
    std::vector<std::string> seen;
    for (;;)
    {
        std::vector<std::pair<std::string, std::string>> form = {{"Action", "DescribeInstances"},
                                                                 {"Version", kVersion},
                                                                 {"Filter.1.Name", filterName}};
        for (size_t i = 0; i < filterValues.size(); ++i)
            form.emplace_back("Filter.1.Value." + std::to_string(i + 1), filterValues[i]);
        if (!token.empty())
            form.emplace_back("NextToken", token);
        std::string reply;
        S3::Outcome outcome = Post(Form(form), kFormHeaders, reply);
        if (!outcome.Ok())
        {
            instances.clear();
            return outcome;
        }
        seen.push_back(token);
        if (!ParseDescribeInstancesPage(reply, instances, token) ||
            (!token.empty() && std::find(seen.begin(), seen.end(), token) != seen.end()))
        {
            instances.clear();
            outcome.status = 0;
            outcome.message = "a reply page that cannot be read";
            return outcome;
        }
        if (token.empty())
            return outcome;
    }
}

S3::Outcome EC2Client::StartInstances(const std::string& instanceId)
{
    std::string reply;
    return Post(Form({{"Action", "StartInstances"}, {"Version", kVersion}, {"InstanceId.1", instanceId}}),
                kFormHeaders, reply);
}

S3::Outcome EC2Client::StopInstances(const std::string& instanceId)
{
    std::string reply;
    return Post(Form({{"Action", "StopInstances"}, {"Version", kVersion}, {"InstanceId.1", instanceId}}),
                kFormHeaders, reply);
}
} // namespace CloudApi
