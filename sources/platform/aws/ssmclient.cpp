#include "platform/aws/ssmclient.h"

#include <json/value.h>
#include <json/writer.h>

namespace CloudApi
{
SSMClient::SSMClient(const std::string& region, const S3::Credentials& credentials, const std::string& endpoint)
    : ServiceClient("ssm", region, credentials, endpoint)
{
}

S3::Outcome SSMClient::SendCommand(const std::vector<std::string>& instanceIds, const std::string& documentName,
                                   const std::map<std::string, std::vector<std::string>>& parameters)
{
    Json::Value body(Json::objectValue);
    body["InstanceIds"] = Json::Value(Json::arrayValue);
    for (const std::string& id : instanceIds)
        body["InstanceIds"].append(id);
    body["DocumentName"] = documentName;
    if (!parameters.empty())
    {
        Json::Value& values = body["Parameters"];
        for (const auto& parameter : parameters)
        {
            values[parameter.first] = Json::Value(Json::arrayValue);
            for (const std::string& value : parameter.second)
                values[parameter.first].append(value);
        }
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::string reply;
    return Post(Json::writeString(builder, body),
                {{"content-type", "application/x-amz-json-1.1"}, {"x-amz-target", "AmazonSSM.SendCommand"}}, reply);
}
} // namespace CloudApi
