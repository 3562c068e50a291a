#include "platform/aws/awsapi.h"

#include <mutex>

#include "online/http/syncrequest.h"

namespace CloudApi
{
namespace
{
std::mutex g_mutex;
int g_users = 0;
LogLevel g_level = LogLevel::Off;
} // namespace

void InitApi(const Options& options)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_users;
    g_level = options.logLevel;
    S3::SetCallLog(static_cast<int>(options.logLevel), options.loggingPrefix);
}

void ShutdownApi(const Options&)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users > 0)
        --g_users;
    if (g_users == 0)
    {
        g_level = LogLevel::Off;
        S3::SetCallLog(0, std::string());
    }
}

bool IsRunning()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_users > 0;
}

LogLevel GetLogLevel()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_level;
}

ServiceClient::ServiceClient(const std::string& service, const std::string& region,
                             const S3::Credentials& credentials, const std::string& endpoint)
    : m_service(service), m_region(region), m_credentials(credentials), m_endpoint(S3::Endpoint::Parse(endpoint)),
      m_http(std::make_unique<WebUtils::Service>())
{
    // No redirects: the signature is for this endpoint alone.
    m_http->Init(1, WebUtils::ConnectionSettings(5, 30, true, true, 1, false, "Orvane", false));
}

ServiceClient::~ServiceClient() = default;

S3::Outcome ServiceClient::Post(const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& headers, std::string& reply)
{
    S3::Outcome outcome;
    reply.clear();
    if (!IsRunning())
    {
        outcome.message = "the cloud layer is not running";
        return outcome;
    }
    WebUtils::UrlRequest request;
    request.SetUrl(m_endpoint.scheme + "://" + m_endpoint.host + "/");
    request.SetMethod(WebUtils::UrlRequest::POST);
    request.SetData(body);
    S3::SigningInput input;
    input.method = "POST";
    input.host = m_endpoint.host;
    input.path = "/";
    input.headers = headers;
    input.payloadHash = S3::Sha256Hex(body);
    input.region = m_region;
    input.service = m_service;
    S3::SignRequestV4(request, input, m_credentials, S3::AmzDateNow());
    WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(*m_http, request);
    outcome.status = response->GetStatusCode();
    if (response->GetState() != WebUtils::UrlRequest::FINISHED && outcome.status < 400)
        outcome.status = 0;
    response->GetString(reply);
    if (!outcome.Ok())
    {
        S3::ParseErrorDocument(reply, outcome.errorName, outcome.message);
        if (outcome.message.empty())
            outcome.message = outcome.status ? "HTTP status " + std::to_string(outcome.status) : "no answer";
    }
    S3::LogCall(m_service, "POST", outcome);
    return outcome;
}
} // namespace CloudApi
