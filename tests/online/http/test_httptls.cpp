// HTTPS against servers with certificates made for the test: only the
// trusted one, for the right name, in its validity, is accepted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "httptestsupport.h"
#include "online/http/urlconnection.h"

using namespace WebUtils;
using HttpTest::Contains;
using HttpTest::MakeRequest;
using HttpTest::RunOn;

namespace
{
// ORVANE_CA_FILE for the lifetime of the object.
class TrustedAuthority
{
public:
    explicit TrustedAuthority(const std::string& file) { setenv("ORVANE_CA_FILE", file.c_str(), 1); }
    ~TrustedAuthority() { unsetenv("ORVANE_CA_FILE"); }
};
} // namespace

TEST(Tls, OnlyAValidCertificateOfTheTrustedAuthority)
{
    HttpTest::Servers::Options options;
    options.tls = true;
    HttpTest::Servers servers(options);
    ASSERT_TRUE(servers.Running());
    const std::string authority = HttpTest::CertificateFolder() + "/ca.pem";

    // The system's store does not know the test authority.
    {
        UrlConnection system(HttpTest::QuietSettings());
        HttpTest::Direct refused = RunOn(system, MakeRequest(servers.Url("/echo", "good")));
        EXPECT_EQ(refused.error, UrlConnection::SSL_CONNECT_ERROR);
        EXPECT_TRUE(refused.response->HasFailed());
    }

    TrustedAuthority trusted(authority);
    OrvTest::LogCapture log;
    UrlConnection connection(HttpTest::QuietSettings());
    EXPECT_TRUE(Contains(log.Text(), "W: Trusting only the certificates in " + authority + " (ORVANE_CA_FILE)"));

    HttpTest::Direct good = RunOn(connection, MakeRequest(servers.Url("/echo", "good")));
    EXPECT_TRUE(good.response->IsFinished());
    EXPECT_EQ(good.response->GetStatusCode(), 200);
    EXPECT_EQ(HttpTest::ParseJson(good.body)["path"].asString(), "/echo");

    for (const char* server : {"untrusted", "wrongname", "expired"})
    {
        SCOPED_TRACE(server);
        HttpTest::Direct refused = RunOn(connection, MakeRequest(servers.Url("/echo", server)));
        EXPECT_EQ(refused.error, UrlConnection::SSL_CONNECT_ERROR);
        EXPECT_TRUE(refused.response->HasFailed());
        EXPECT_EQ(refused.body, "");
    }

    // Never from https back to plain http.
    const size_t before = servers.Requests().size();
    std::string target;
    UrlEncode(servers.Url("/echo?downgraded=1"), target);
    HttpTest::Direct downgrade = RunOn(connection, MakeRequest(servers.Url("/goto?url=" + target, "good")));
    EXPECT_EQ(downgrade.error, UrlConnection::UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(downgrade.response->HasFailed());
    const std::vector<Json::Value> requests = servers.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back()["path"].asString(), "/goto");

    // Within https a redirect is followed.
    UrlEncode(servers.Url("/echo?moved=1", "good"), target);
    HttpTest::Direct moved = RunOn(connection, MakeRequest(servers.Url("/goto?url=" + target, "good")));
    EXPECT_TRUE(moved.response->IsFinished());
    EXPECT_EQ(HttpTest::ParseJson(moved.body)["query"].asString(), "moved=1");
}
