#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/testsupport.h"
#include "online/http/service.h"

namespace HttpTest
{
// The test servers of httpservers.py in a child process: a plain HTTP
// server, optionally the HTTPS servers ("good", "wrongname", "expired",
// "untrusted") and the raw one ("raw"). Killed when the object goes.
class Servers
{
public:
    struct Options
    {
        bool tls = false;
        // Replies of the raw server, by name.
        std::map<std::string, std::string> rawReplies;
        // A JSON file, read at each request: path -> {"code", "body",
        // "type", "delay_ms"} for requests to that path.
        std::string repliesFile;
    };
    explicit Servers(const Options& options);
    Servers() : Servers(Options()) {}
    ~Servers();
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    bool Running() const { return m_child.pid > 0 && !m_ports.empty(); }
    int Port(const std::string& server = "http") const;
    // "http://127.0.0.1:PORT" + path, or https:// for the TLS servers.
    std::string Url(const std::string& path, const std::string& server = "http") const;
    // The requests the HTTP(S) servers received so far, one object each.
    std::vector<Json::Value> Requests() const;
    // Kills the servers now.
    void Kill();

private:
    OrvTest::ChildProcess m_child;
    std::map<std::string, int> m_ports;
    std::string m_log;
};

// A test suite whose tests share one set of plain HTTP servers.
class ServerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_servers = new Servers(); }
    static void TearDownTestSuite()
    {
        delete s_servers;
        s_servers = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_servers->Running()); }

    static Servers* s_servers;
};

// The folder with the test certificates of makecerts.py (made once per
// process): ca.pem and the servers' certificates.
const std::string& CertificateFolder();

// What one finished request left behind.
struct Outcome
{
    WebUtils::UrlResponsePtr response;
    bool called = false;
    int requestState = -1;
    std::string body;
};

// Queues the request and waits (bounded) for its finished callback.
Outcome Run(WebUtils::Service& service, WebUtils::UrlRequest request, int seconds = 30,
            QX::FileHandle file = QX::FileHandle());
// Runs the request on the connection on this thread.
struct Direct
{
    WebUtils::UrlResponsePtr response;
    bool attached = false;
    WebUtils::UrlConnection::ErrorType error = WebUtils::UrlConnection::SUCCESS;
    WebUtils::UrlConnection::State state = WebUtils::UrlConnection::ERROR;
    std::string body;
    // Wall time of attach and run.
    double seconds = 0;
};
Direct RunOn(WebUtils::UrlConnection& connection, WebUtils::UrlRequest request,
             QX::FileHandle file = QX::FileHandle());
// A request for the address with that method.
WebUtils::UrlRequest MakeRequest(const std::string& url, int method = WebUtils::UrlRequest::GET);
// Settings of the tests: the defaults, tracing off.
WebUtils::ConnectionSettings QuietSettings();
// Whether the text holds the part.
bool Contains(const std::string& text, const std::string& part);

// Waits (bounded) until the service has nothing left to do.
bool WaitFinished(WebUtils::Service& service, int seconds = 30);
// The server's JSON record of the request, from an echo body.
Json::Value ParseJson(const std::string& text);
// A header the server received ("" when missing); count gives how many times.
std::string ReceivedHeader(const Json::Value& record, const std::string& name, int* count = nullptr);
} // namespace HttpTest
