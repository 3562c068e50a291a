// Bounds on what a server can make a request do: redirects, protocols,
// time, body and header sizes.
#include <gtest/gtest.h>

#include <atomic>

#include "httptestsupport.h"
#include "online/http/urlconnection.h"
#include "qxframework/qxfilesystem/filesystem.h"

using namespace WebUtils;
using HttpTest::Contains;
using HttpTest::MakeRequest;
using HttpTest::ReceivedHeader;
using HttpTest::RunOn;

namespace
{
constexpr uint64_t kMiB = 1 << 20;

class Limits : public HttpTest::ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        ServerSuite::SetUpTestSuite();
        s_other = new HttpTest::Servers();
    }
    static void TearDownTestSuite()
    {
        ServerSuite::TearDownTestSuite();
        delete s_other;
        s_other = nullptr;
    }
    void SetUp() override
    {
        ServerSuite::SetUp();
        ASSERT_TRUE(s_other->Running());
    }

    // Another origin.
    static HttpTest::Servers* s_other;
};
HttpTest::Servers* Limits::s_other = nullptr;

std::string Encoded(const std::string& text)
{
    std::string out;
    UrlEncode(text, out);
    return out;
}
} // namespace

TEST_F(Limits, RedirectsUpToTheLimit)
{
    UrlConnection connection(HttpTest::QuietSettings());
    HttpTest::Direct ten = RunOn(connection, MakeRequest(s_servers->Url("/redirect?n=10")));
    EXPECT_TRUE(ten.response->IsFinished());
    const Json::Value record = HttpTest::ParseJson(ten.body);
    EXPECT_EQ(record["query"].asString(), "n=0&code=302");
    // The redirects' own bodies are not part of the answer.
    EXPECT_FALSE(Contains(ten.body, "moved"));

    OrvTest::LogCapture log;
    HttpTest::Direct eleven = RunOn(connection, MakeRequest(s_servers->Url("/redirect?n=11&code=307")));
    EXPECT_EQ(eleven.error, UrlConnection::TOO_MANY_REDIRECTS);
    EXPECT_TRUE(eleven.response->HasFailed());
    EXPECT_TRUE(Contains(log.Text(), "m_maxRedirects (10)"));

    // Not following: the redirect is the answer.
    ConnectionSettings settings = HttpTest::QuietSettings();
    settings.m_doRedirect = false;
    UrlConnection stay(settings);
    HttpTest::Direct one = RunOn(stay, MakeRequest(s_servers->Url("/redirect?n=1")));
    EXPECT_TRUE(one.response->IsFinished());
    EXPECT_EQ(one.response->GetStatusCode(), 302);
    EXPECT_EQ(one.body, "moved");
}

// Methods across redirects, and the request's headers only for its origin.
TEST_F(Limits, RedirectsKeepHeadersOnlyWithinTheOrigin)
{
    UrlConnection connection(HttpTest::QuietSettings());
    struct Case
    {
        const char* name;
        std::string target;
        int code;
        const char* method;
        bool body;
        bool headers;
    };
    const std::vector<Case> cases = {
        {"same origin, 302", "/echo", 302, "GET", false, true},
        {"same origin, 307", "/echo", 307, "POST", true, true},
        {"same origin, 303", "/echo", 303, "GET", false, true},
        {"other origin, 302", s_other->Url("/echo"), 302, "GET", false, false},
        {"other origin, 308", s_other->Url("/echo"), 308, "POST", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UrlRequest request = MakeRequest(
            s_servers->Url("/goto?code=" + std::to_string(c.code) + "&url=" + Encoded(c.target)), UrlRequest::POST);
        request.SetData("form=1");
        request.SetHeader("token-authorization", "tok");
        request.SetHeader("orv-client-secret", "sec");
        HttpTest::Direct direct = RunOn(connection, request);
        ASSERT_TRUE(direct.response->IsFinished());
        const Json::Value record = HttpTest::ParseJson(direct.body);
        EXPECT_EQ(record["method"].asString(), c.method);
        EXPECT_EQ(record["body_length"].asInt(), c.body ? 6 : 0);
        EXPECT_EQ(ReceivedHeader(record, "token-authorization"), c.headers ? "tok" : "");
        EXPECT_EQ(ReceivedHeader(record, "orv-client-secret"), c.headers ? "sec" : "");
        EXPECT_EQ(ReceivedHeader(record, "User-Agent"), "Orvane");
    }
}

// A request that carries a secret: a redirect that would send its body to
// another origin, and any hop to plain http away from this machine, are
// refused before anything is sent there; redirects that drop the body, or
// stay within the origin, are followed.
TEST_F(Limits, SecretsGoNowhereElse)
{
    UrlConnection connection(HttpTest::QuietSettings());
    struct Case
    {
        const char* name;
        std::string target;
        int code;
        int method;
        bool followed;
    };
    const std::string away = "http://orvane-test.invalid/echo";
    const std::vector<Case> cases = {
        {"same origin, 307", "/echo", 307, UrlRequest::POST, true},
        {"other origin, 303", s_other->Url("/echo"), 303, UrlRequest::POST, true},
        {"other origin, 302", s_other->Url("/echo"), 302, UrlRequest::POST, true},
        {"other origin, 307", s_other->Url("/echo"), 307, UrlRequest::POST, false},
        {"other origin, 308", s_other->Url("/echo"), 308, UrlRequest::POST, false},
        {"other origin, 308 PATCH", s_other->Url("/echo"), 308, UrlRequest::PATCH, false},
        {"other origin, 302 PUT", s_other->Url("/echo"), 302, UrlRequest::PUT, false},
        {"plain http away, 303", away, 303, UrlRequest::POST, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = s_other->Requests().size();
        UrlRequest request = MakeRequest(
            s_servers->Url("/goto?code=" + std::to_string(c.code) + "&url=" + Encoded(c.target)), c.method);
        request.SetData("password=hunter2");
        request.SetCarriesSecret(true);
        OrvTest::LogCapture log;
        HttpTest::Direct direct = RunOn(connection, request);
        EXPECT_EQ(direct.response->IsFinished(), c.followed) << log.Text();
        if (c.followed)
            EXPECT_EQ(HttpTest::ParseJson(direct.body)["method"].asString(),
                      c.code == 307 ? "POST" : "GET");
        else
        {
            EXPECT_TRUE(direct.response->HasFailed());
            EXPECT_TRUE(Contains(log.Text(), "Refused a redirect")) << log.Text();
            EXPECT_EQ(s_other->Requests().size(), before);
        }
    }
    // The first hop too.
    OrvTest::LogCapture log;
    UrlRequest first = MakeRequest(away, UrlRequest::POST);
    first.SetData("password=hunter2");
    first.SetCarriesSecret(true);
    HttpTest::Direct refused = RunOn(connection, first);
    EXPECT_EQ(refused.error, UrlConnection::UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(refused.response->HasFailed());
    EXPECT_TRUE(Contains(log.Text(), "Refused to send a secret over plain http [http://orvane-test.invalid]"))
        << log.Text();
    // Without a secret the body follows a 308 to another origin, as before.
    UrlRequest plain = MakeRequest(
        s_servers->Url("/goto?code=308&url=" + Encoded(s_other->Url("/echo"))), UrlRequest::POST);
    plain.SetData("form=1");
    HttpTest::Direct followed = RunOn(connection, plain);
    ASSERT_TRUE(followed.response->IsFinished());
    EXPECT_EQ(HttpTest::ParseJson(followed.body)["body_length"].asInt(), 6);
}

TEST_F(Limits, OnlyHttpAndHttps)
{
    UrlConnection connection(HttpTest::QuietSettings());
    const std::string file = OrvTest::MakeScratchDir("local") + "/secret.txt";
    OrvTest::WriteFile(file, "local file");
    for (const std::string& url :
         {"file://" + file, std::string("gopher://127.0.0.1:") + std::to_string(s_servers->Port()) + "/",
          s_servers->Url("/goto?url=" + Encoded("file://" + file)),
          s_servers->Url("/goto?code=301&url=" + Encoded("gopher://127.0.0.1/x"))})
    {
        SCOPED_TRACE(url);
        HttpTest::Direct direct = RunOn(connection, MakeRequest(url));
        EXPECT_EQ(direct.error, UrlConnection::UNSUPPORTED_PROTOCOL);
        EXPECT_TRUE(direct.response->HasFailed());
        EXPECT_FALSE(Contains(direct.body, "local file"));
    }
}

// A server that keeps sending stays within the transfer limit; one that
// sends nothing within the inactivity limit, also for a time-out of 0.
TEST_F(Limits, TimeLimits)
{
    ConnectionSettings settings = HttpTest::QuietSettings();
    settings.m_maxTransferSeconds = 2;
    settings.m_timeout = 1;
    UrlConnection connection(settings);
    HttpTest::Direct trickle = RunOn(connection, MakeRequest(s_servers->Url("/trickle?ms=100&n=200")));
    EXPECT_EQ(trickle.error, UrlConnection::TIMEOUT);
    EXPECT_TRUE(trickle.response->HasFailed());
    EXPECT_LT(trickle.seconds, 10.0);

    for (int timeout : {-1, 0, -5, 1})
    {
        SCOPED_TRACE(timeout);
        OrvTest::LogCapture log;
        UrlRequest request = MakeRequest(s_servers->Url("/silent?ms=8000"));
        request.SetTimeout(timeout);
        HttpTest::Direct silent = RunOn(connection, request);
        EXPECT_EQ(silent.error, UrlConnection::CONNECTION_CANCELLED);
        EXPECT_TRUE(silent.response->HasFailed());
        EXPECT_LT(silent.seconds, 6.0);
        EXPECT_TRUE(Contains(log.Text(), "W: Nothing arrived for 1000 ms; the transfer stops ["));
    }
}

TEST_F(Limits, BodyAndHeaderSizes)
{
    ConnectionSettings settings = HttpTest::QuietSettings();
    settings.m_maxMemoryBodyBytes = kMiB;
    settings.m_maxFileBodyBytes = 2 * kMiB;
    settings.m_maxHeaderBytes = 64 * 1024;
    UrlConnection connection(settings);

    HttpTest::Direct exact = RunOn(connection, MakeRequest(s_servers->Url("/big?n=1048576")));
    EXPECT_TRUE(exact.response->IsFinished());
    EXPECT_EQ(exact.body.size(), kMiB);
    UrlRequest bounded = MakeRequest(s_servers->Url("/big?n=1000"));
    bounded.SetMaxBodyBytes(1000);
    EXPECT_EQ(RunOn(connection, bounded).body.size(), 1000u);

    struct Case
    {
        const char* path;
        const char* limit;
        bool toFile;
        uint64_t requestLimit = 0;
    };
    const Case cases[] = {
        {"/big?n=1048577", "m_maxMemoryBodyBytes (1048576 bytes)", false},
        // A request's own bound below the connection's, announced or not.
        {"/big?n=1001", "the request's body limit (1000 bytes)", false, 1000},
        {"/lie?n=1001&ms=20000", "the request's body limit (1000 bytes)", false, 1000},
        {"/big?n=1048577", "m_maxMemoryBodyBytes (1048576 bytes)", false, 4 * kMiB},
        // Announced too large: it stops before the body comes.
        {"/lie?n=1048577&ms=20000", "m_maxMemoryBodyBytes (1048576 bytes)", false},
        {"/gzip?n=67108864", "m_maxMemoryBodyBytes (1048576 bytes)", false},
        {"/big?n=2097153", "m_maxFileBodyBytes (2097152 bytes)", true},
        {"/headers?n=80", "m_maxHeaderBytes (65536 bytes)", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        QX::FileHandle file;
        if (c.toFile)
            file = QX::FileSystem::OpenFile(OrvTest::MakeScratchDir("body") + "/body.bin", QX::IFile::FILE_WRITE,
                                            QX::Location::WorkingDir);
        OrvTest::LogCapture log;
        UrlRequest request = MakeRequest(s_servers->Url(c.path));
        request.SetMaxBodyBytes(c.requestLimit);
        HttpTest::Direct direct = RunOn(connection, request, file);
        EXPECT_TRUE(direct.response->HasFailed());
        EXPECT_EQ(direct.error, UrlConnection::OTHER);
        EXPECT_LT(direct.seconds, 10.0);
        EXPECT_TRUE(Contains(log.Text(), std::string("W: The response exceeds ") + c.limit)) << log.Text();
    }

    // Compressed answers arrive decoded.
    HttpTest::Direct zipped = RunOn(connection, MakeRequest(s_servers->Url("/gzip?n=100000")));
    EXPECT_TRUE(zipped.response->IsFinished());
    EXPECT_EQ(zipped.body, std::string(100000, '\0'));

    // A HEAD answer and a size probe name a length they do not send.
    HttpTest::Direct head = RunOn(connection, MakeRequest(s_servers->Url("/big?n=5000000"), UrlRequest::HEAD));
    EXPECT_TRUE(head.response->IsFinished());
    UrlRequest probe = MakeRequest(s_servers->Url("/big?n=5000000"));
    std::atomic<int> sizeCalls{0};
    double size = 0;
    probe.SetSizeCallback([&](double bytes) {
        ++sizeCalls;
        size = bytes;
    });
    HttpTest::Direct probed = RunOn(connection, probe);
    EXPECT_EQ(sizeCalls, 1);
    EXPECT_EQ(size, 5000000.0);
    EXPECT_EQ(probed.error, UrlConnection::CONNECTION_CANCELLED);
    EXPECT_TRUE(probed.response->HasFailed());
}
