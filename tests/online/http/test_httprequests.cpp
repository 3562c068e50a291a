// Requests as a server receives them, and answers as the engine reads them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "httptestsupport.h"
#include "online/http/service.h"
#include "qxframework/qxfilesystem/filesystem.h"

using namespace WebUtils;
using HttpTest::Contains;
using HttpTest::MakeRequest;
using HttpTest::ReceivedHeader;

namespace
{
class Requests : public HttpTest::ServerSuite
{
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        m_service.Init(1, HttpTest::QuietSettings());
    }

    // Runs the request and returns the server's record of it.
    Json::Value Echo(const UrlRequest& request)
    {
        HttpTest::Outcome outcome = HttpTest::Run(m_service, request);
        EXPECT_TRUE(outcome.called);
        EXPECT_TRUE(outcome.response->IsFinished()) << outcome.response->GetState();
        return HttpTest::ParseJson(outcome.body);
    }

    Service m_service;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}
} // namespace

// Parameters arrive as exactly the pairs that were added, whatever they hold.
TEST_F(Requests, GetParametersParseBackToTheSamePairs)
{
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a", "1"},        {"sp ace", "x y"}, {"amp&", "a&b"},  {"eq=", "=="},    {"plus", "1+1"},
        {"pct", "100%"},   {"\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  {"empty", ""},    {"", "no key"},
        {"tilde~", "~._-"}, {"hash#", "?#/"},
    };
    UrlRequest request = MakeRequest(s_servers->Url("/echo"));
    for (const auto& pair : pairs)
        request.AddParameter(pair.first, pair.second);
    const Json::Value record = Echo(request);
    ASSERT_EQ(record["pairs"].size(), pairs.size()) << record["query"].asString();
    for (Json::ArrayIndex i = 0; i < pairs.size(); ++i)
    {
        EXPECT_EQ(record["pairs"][i][0].asString(), pairs[i].first);
        EXPECT_EQ(record["pairs"][i][1].asString(), pairs[i].second);
    }
}

TEST_F(Requests, BodiesByMethod)
{
    std::string binary;
    for (int round = 0; round < 3; ++round)
        for (int byte = 0; byte < 256; ++byte)
            binary += static_cast<char>(byte);
    struct Case
    {
        int method;
        std::string body;
        const char* sentMethod;
        std::string received;
        bool hasLength;
    };
    const Case cases[] = {
        {UrlRequest::POST, binary, "POST", binary, true},
        {UrlRequest::POST, "", "POST", "", true},
        {UrlRequest::PATCH, "{\"x\":1}", "PATCH", "{\"x\":1}", true},
        {UrlRequest::DELETE, "must not be sent", "DELETE", "", false},
        {UrlRequest::NONE, "", "GET", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sentMethod);
        UrlRequest request = MakeRequest(s_servers->Url("/echo"), c.method);
        request.SetData(c.body);
        const Json::Value record = Echo(request);
        EXPECT_EQ(record["method"].asString(), c.sentMethod);
        EXPECT_EQ(OrvTest::FromHex(record["body_hex"].asString()), c.received);
        EXPECT_EQ(record["has_content_length"].asBool(), c.hasLength);
    }

    HttpTest::Outcome head = HttpTest::Run(m_service, MakeRequest(s_servers->Url("/big?n=5000"), UrlRequest::HEAD));
    EXPECT_TRUE(head.response->IsFinished());
    EXPECT_EQ(head.body, "");
    ASSERT_NE(head.response->GetHeader("Content-Length"), nullptr);
    EXPECT_EQ(*head.response->GetHeader("Content-Length"), "5000");
    EXPECT_EQ(s_servers->Requests().back()["method"].asString(), "HEAD");
}

// One "User-Agent" however often the request runs; a request's own one
// replaces the default. A header set twice is sent twice.
TEST_F(Requests, HeadersAsSent)
{
    UrlRequest request = MakeRequest(s_servers->Url("/echo"));
    request.SetHeader("X-Twice", "first");
    request.SetHeader("X-Twice", "second");
    for (int run = 0; run < 3; ++run)
    {
        request.SetUrl(s_servers->Url("/echo?run=" + std::to_string(run)));
        const Json::Value record = Echo(request);
        int agents = 0, twice = 0;
        EXPECT_EQ(ReceivedHeader(record, "User-Agent", &agents), "Orvane");
        EXPECT_EQ(agents, 1) << "run " << run;
        ReceivedHeader(record, "X-Twice", &twice);
        EXPECT_EQ(twice, 2);
    }
    UrlRequest own = MakeRequest(s_servers->Url("/echo"));
    own.SetHeader("User-Agent", "Script/2");
    int agents = 0;
    EXPECT_EQ(ReceivedHeader(Echo(own), "User-Agent", &agents), "Script/2");
    EXPECT_EQ(agents, 1);
}

TEST_F(Requests, HeadersThatWouldBreakTheRequestAreRefused)
{
    UrlRequest request = MakeRequest(s_servers->Url("/echo"));
    OrvTest::LogCapture log;
    request.SetHeader("X-Split", "a\r\nX-Injected: 1");
    request.SetHeader("X-Lf", "a\nX-Injected: 2");
    request.SetHeader("X-Nul", std::string("a\0b", 3));
    request.SetHeader("", "v");
    request.SetHeader("Bad Name", "v");
    request.SetHeader("X:Y", "v");
    request.SetHeader("X\x01", "v");
    request.SetHeader("X-Good", "kept: with: colons");
    EXPECT_EQ(OrvTest::SplitLines(log.Text()).size(), 7u * 3u) << log.Text();
    EXPECT_TRUE(Contains(log.Text(), "W: Refused the header \"X-Split\": its value holds a line break or NUL"));
    const Json::Value record = Echo(request);
    for (const char* name : {"X-Split", "X-Lf", "X-Nul", "X-Injected", "Bad", "X"})
        EXPECT_EQ(ReceivedHeader(record, name), "") << name;
    EXPECT_EQ(ReceivedHeader(record, "X-Good"), "kept: with: colons");
}

// Answers byte for byte from a raw socket: what is stored and what reads as
// JSON.
TEST(Replies, HeadersStatusAndJson)
{
    struct Case
    {
        const char* name;
        std::string head; // after the status line, without the blank line
        std::string body;
        int status;
        int state;
        std::vector<std::pair<std::string, std::string>> headers; // name asked, value expected ("" = none)
        const char* json;                                         // member "a" expected, or null for a null value
    };
    const std::string json = "{\"a\":\"yes\"} // comment\n";
    const std::vector<Case> cases = {
        {"charset", "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8", json, 200, 3,
         {{"Content-Type", "application/json; charset=utf-8"}}, "yes"},
        {"html", "HTTP/1.1 200 OK\r\nContent-Type: text/html", json, 200, 3, {}, nullptr},
        {"capitals", "HTTP/1.1 200 OK\r\nCONTENT-TYPE: application/json", json, 200, 3,
         {{"Content-Type", "application/json"}, {"content-type", "application/json"}}, "yes"},
        {"lowercase", "HTTP/1.1 200 OK\r\ncontent-type: application/vnd.api+json\r\nx-request-id: 7", json, 200, 3,
         {{"X-Request-Id", "7"}}, "yes"},
        {"badjson", "HTTP/1.1 200 OK\r\nContent-Type: application/json", "{\"a\": [1, 2", 200, 3, {}, nullptr},
        // Nesting past the JSON reader's limit makes it throw, not fail.
        {"deepjson", "HTTP/1.1 200 OK\r\nContent-Type: application/json", std::string(2000, '[') + std::string(2000, ']'),
         200, 3, {}, nullptr},
        {"emptyvalue", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Empty:\r\nX-Blank:   ", json, 200, 3,
         {{"Content-Type", "application/json"}, {"X-Empty", ""}, {"X-Blank", ""}}, "yes"},
        // libcurl itself refuses a header line without a colon.
        {"nocolon", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nNoColonHere", "", 0, 0,
         {{"Content-Type", ""}}, nullptr},
        {"repeated", "HTTP/1.1 200 OK\r\nX-R: 1\r\nX-R: 2\r\nX-U:  \xc3\xa9t\xc3\xa9", "", 200, 3,
         {{"X-R", "2"}, {"X-U", "\xc3\xa9t\xc3\xa9"}}, nullptr},
        {"interim", "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 201 Created\r\nX-Late: 2", "", 201, 3,
         {{"X-Early", ""}, {"X-Late", "2"}}, nullptr},
        {"notfound", "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nX-Why: gone", json, 404, 0,
         {{"X-Why", "gone"}}, "yes"},
    };
    HttpTest::Servers::Options options;
    for (const Case& c : cases)
        options.rawReplies[c.name] = c.head + "\r\nContent-Length: " + std::to_string(c.body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + c.body;
    HttpTest::Servers servers(options);
    ASSERT_TRUE(servers.Running());
    Service service;
    service.Init(2, HttpTest::QuietSettings());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OrvTest::LogCapture log;
        HttpTest::Outcome outcome = HttpTest::Run(service, MakeRequest(servers.Url(std::string("/") + c.name, "raw")));
        ASSERT_TRUE(outcome.called);
        EXPECT_EQ(outcome.response->GetState(), c.state);
        EXPECT_EQ(outcome.requestState, c.state);
        EXPECT_EQ(outcome.response->GetStatusCode(), c.status);
        EXPECT_EQ(outcome.body, c.body);
        for (const auto& header : c.headers)
        {
            const std::string* value = outcome.response->GetHeader(header.first);
            EXPECT_EQ(value ? *value : std::string(), header.second) << header.first;
            EXPECT_EQ(value == nullptr, header.second.empty()) << header.first;
        }
        const Json::Value parsed = outcome.response->GetJson();
        if (c.json)
        {
            EXPECT_EQ(parsed["a"].asString(), c.json);
        }
        else
        {
            EXPECT_TRUE(parsed.isNull());
        }
        EXPECT_EQ(Contains(log.Text(), "W: Server returned error: [404]\nFile:online/http/urlconnection\nline:"),
                  c.status == 404);
        EXPECT_EQ(Contains(log.Text(), "I: X-Why: gone\n"), c.status == 404);
    }
}

TEST(Replies, FailuresEndFailedAndSaySo)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    UrlConnection connection(HttpTest::QuietSettings());

    OrvTest::LogCapture log;
    HttpTest::Direct closed =
        HttpTest::RunOn(connection, MakeRequest("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"));
    EXPECT_EQ(closed.error, UrlConnection::COULDNT_CONNECT);
    EXPECT_EQ(closed.state, UrlConnection::ERROR);
    EXPECT_TRUE(closed.response->HasFailed());
    EXPECT_TRUE(Contains(log.Text(), "W: Request ended with error : [7] "));

    HttpTest::Direct good = HttpTest::RunOn(connection, MakeRequest(servers.Url("/echo")));
    EXPECT_TRUE(good.response->IsFinished());
    EXPECT_EQ(good.state, UrlConnection::IDLE);

    // A body that cannot be written fails the request, large or small.
    for (const char* size : {"300000", "100"})
    {
        SCOPED_TRACE(size);
        QX::FileHandle full = QX::FileSystem::OpenFile(std::string("/dev/full"), QX::IFile::FILE_WRITE,
                                                       QX::Location::WorkingDir);
        ASSERT_TRUE(full.Valid());
        HttpTest::Direct direct =
            HttpTest::RunOn(connection, MakeRequest(servers.Url(std::string("/big?n=") + size)), full);
        EXPECT_TRUE(direct.response->HasFailed());
        EXPECT_EQ(direct.error, UrlConnection::OTHER);
        EXPECT_EQ(direct.state, UrlConnection::ERROR);
    }

    // An address that is no address.
    HttpTest::Direct malformed = HttpTest::RunOn(connection, MakeRequest("http://[::1"));
    EXPECT_EQ(malformed.error, UrlConnection::URL_MALFORMAT);
    EXPECT_TRUE(malformed.response->HasFailed());
}
