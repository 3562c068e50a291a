#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "online/http/service.h"
#include "platform/aws/awsoptions.h"
#include "platform/s3/s3client.h"
#include "qxframework/qxexport.h"

// What the compute and command clients share: the process-wide start and
// stop of the cloud layer, and signed POSTs to one service endpoint.
namespace CloudApi
{
// Starts the layer with the options (later calls only count, and set the
// log). Until then, and after the matching ShutdownApi, the service clients
// refuse every call.
ORV_API void InitApi(const Options& options = Options());
// Stops it when the last InitApi is matched; the log goes off.
ORV_API void ShutdownApi(const Options& options = Options());
ORV_API bool IsRunning();
ORV_API LogLevel GetLogLevel();

// A signed POST client for one service and region at one endpoint (scheme
// and host, maybe a port; the path is "/").
class ORV_API ServiceClient
{
public:
    ServiceClient(const std::string& service, const std::string& region, const S3::Credentials& credentials,
                  const std::string& endpoint);
    virtual ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // The body POSTed with the headers (lower-case names, signed), the
    // payload hash signed; the reply body in `reply`.
    S3::Outcome Post(const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string& reply);

private:
    std::string m_service;
    std::string m_region;
    S3::Credentials m_credentials;
    S3::Endpoint m_endpoint;
    std::unique_ptr<WebUtils::Service> m_http;
};
} // namespace CloudApi
