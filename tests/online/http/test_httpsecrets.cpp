// Tokens, passwords, client secrets and cookies never reach the log, with
// libcurl's tracing on or off.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "httptestsupport.h"
#include "online/http/service.h"

using namespace WebUtils;
using HttpTest::Contains;
using HttpTest::MakeRequest;

TEST(Secrets, NoneInTheLog)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    const std::vector<std::string> secrets = {"TOKEN7f3a", "SECRETc0de", "BEARER77aa", "PASSWORD99zz",
                                              "COOKIE91b2", "REALM55"};
    const std::string origin = servers.Url("");
    for (bool verbose : {false, true})
    {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        ConnectionSettings settings = HttpTest::QuietSettings();
        settings.m_verbose = verbose;
        OrvTest::LogCapture log;
        {
            Service service;
            service.Init(1, settings);
            service.SetToken("TOKEN7f3a");

            // A token, a client secret and a bearer header to a path with a
            // password, answered 401 with a cookie.
            UrlRequest login = service.NewRequest();
            std::string cookie, realm;
            UrlEncode("Set-Cookie:session=COOKIE91b2; HttpOnly", cookie);
            UrlEncode("WWW-Authenticate:Bearer realm=REALM55", realm);
            login.SetUrl(servers.Url("/reply/login/PASSWORD99zz?code=401&h=" + cookie + "&h=" + realm +
                                     "&password=PASSWORD99zz"));
            login.SetHeader("orv-client-secret", "SECRETc0de");
            login.SetHeader("Authorization", "Bearer BEARER77aa");
            login.SetMethod(UrlRequest::POST);
            login.SetData("{\"password\":\"PASSWORD99zz\"}");
            HttpTest::Outcome refused = HttpTest::Run(service, login);
            EXPECT_EQ(refused.response->GetStatusCode(), 401);
            EXPECT_TRUE(refused.response->HasFailed());
            const Json::Value record = servers.Requests().back();
            EXPECT_EQ(HttpTest::ReceivedHeader(record, "token-authorization"), "TOKEN7f3a");
            EXPECT_EQ(HttpTest::ReceivedHeader(record, "orv-client-secret"), "SECRETc0de");

            // A user and password in the address, a redirect whose target
            // carries a token.
            UrlRequest user = MakeRequest("http://user:PASSWORD99zz@127.0.0.1:" + std::to_string(servers.Port()) +
                                          "/goto?url=%2Fecho%3Ftoken%3DTOKEN7f3a");
            EXPECT_TRUE(HttpTest::Run(service, user).response->IsFinished());

            // A failure with the password in the path.
            HttpTest::Run(service, MakeRequest("http://127.0.0.1:1/reset/PASSWORD99zz?token=TOKEN7f3a"));

            // Changes refused while it runs, and a header value with a line
            // break.
            UrlRequest slow = MakeRequest(servers.Url("/silent?ms=300&token=TOKEN7f3a"));
            service.AddRequest(slow);
            for (int i = 0; i < 500 && slow.GetState() != UrlRequest::RUNNING; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            slow.SetData("secret=SECRETc0de");
            slow.SetHeader("Authorization", "Bearer BEARER77aa");
            slow.SetUrl(servers.Url("/x/PASSWORD99zz"));
            UrlRequest broken = MakeRequest(servers.Url("/echo"));
            broken.SetHeader("Authorization", "Bearer BEARER77aa\r\nX-Injected: 1");
            ASSERT_TRUE(HttpTest::WaitFinished(service));
        }
        const std::string text = log.Text();
        for (const std::string& secret : secrets)
            EXPECT_FALSE(Contains(text, secret)) << secret << " in:\n" << text;
        // What is logged is still useful.
        EXPECT_TRUE(Contains(text, "W: Server returned error: [401]\n"));
        EXPECT_TRUE(Contains(text, "I: Set-Cookie: <hidden>\n"));
        EXPECT_TRUE(Contains(text, "I: WWW-Authenticate: <hidden>\n"));
        EXPECT_TRUE(Contains(text, "W: Request ended with error : [7] "));
        EXPECT_TRUE(Contains(text, "of a running request [" + origin + "]"));
        EXPECT_TRUE(Contains(text, "W: Refused the header \"Authorization\""));
        EXPECT_EQ(Contains(text, "I: Connected to 127.0.0.1"), verbose);
    }
}
