// The HTTP layer's text rules without a server: percent-encoding, header
// lines, what may be logged, libcurl's codes, and a request's own states.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "httptestsupport.h"
#include "online/http/headerlines.h"
#include "online/http/urlconnection.h"

using namespace WebUtils;
using HttpTest::Contains;

// Every byte alone, and some texts, against python3's quote with the same
// kept characters ("~" is encoded too).
TEST(UrlEncode, EqualsPythonsQuoteForEveryByte)
{
    std::vector<std::string> inputs;
    for (int byte = 0; byte < 256; ++byte)
        inputs.push_back(std::string(1, static_cast<char>(byte)));
    for (const char* text : {"a b&c", "A-Z_0.9~", "\xc3\xa9t\xc3\xa9", "", "key=value+more%", "100%/x?y#z"})
        inputs.push_back(text);
    std::vector<std::string> hexArgs;
    for (const std::string& input : inputs)
        hexArgs.push_back(input.empty() ? "-" : OrvTest::HexDump(input));
    const OrvTest::ProcessResult expected = OrvTest::RunPython(R"(
import sys, urllib.parse
for arg in sys.argv[1:]:
    data = b"" if arg == "-" else bytes.fromhex(arg.replace(" ", ""))
    print(urllib.parse.quote(data, safe="$-_.+!*'(),").replace("~", "%7E"))
)",
                                                               hexArgs);
    ASSERT_EQ(expected.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(expected.output);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        std::string encoded = "left over";
        EXPECT_TRUE(UrlEncode(inputs[i], encoded));
        EXPECT_EQ(encoded, lines[i]) << "input " << OrvTest::HexDump(inputs[i]);
    }
}

TEST(HeaderLines, TrimAndSplit)
{
    struct Case
    {
        std::string raw;
        std::string trimmed;
        bool split;
        std::string name, value;
    };
    const Case cases[] = {
        {"Content-Type: application/json\r\n", "Content-Type: application/json", true, "Content-Type",
         "application/json"},
        {"X-Empty:\r\n", "X-Empty:", false, "", ""},
        {"X-Blank:  \t \r\n", "X-Blank:", false, "", ""},
        {"NoColonHere\r\n", "NoColonHere", false, "", ""},
        {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK", false, "", ""},
        {" \tX-A ::  value : more \r\n", "X-A ::  value : more", true, "X-A", "value : more"},
        {":starts-with-colon\r\n", ":starts-with-colon", true, "", "starts-with-colon"},
        {std::string("\x01\x1f" "X-C: v\x7f\x00", 10), "X-C: v\x7f", true, "X-C", "v\x7f"},
        // UTF-8 text at either end and at the start of the value stays.
        {"X-U: \xc3\xa9t\xc3\xa9\r\n", "X-U: \xc3\xa9t\xc3\xa9", true, "X-U", "\xc3\xa9t\xc3\xa9"},
        {"\xc2\xa0X-N:\xe2\x80\x83v\xc2\xa0", "\xc2\xa0X-N:\xe2\x80\x83v\xc2\xa0", true, "\xc2\xa0X-N",
         "\xe2\x80\x83v\xc2\xa0"},
        {"\r\n", "", false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(OrvTest::HexDump(c.raw));
        const std::string trimmed = TrimHeaderLine(c.raw.data(), c.raw.size());
        EXPECT_EQ(trimmed, c.trimmed);
        std::string name = "unchanged", value = "unchanged";
        EXPECT_EQ(SplitHeaderLine(trimmed, name, value), c.split);
        if (c.split)
        {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_EQ(TrimHeaderLine(nullptr, 5), "");
}

TEST(HeaderLines, WhatMayBeLogged)
{
    for (const char* secret : {"Authorization", "token-authorization", "orv-client-secret", "Set-Cookie", "Cookie",
                               "X-Api-Key", "WWW-Authenticate", "X-SECRET", "keyring"})
        EXPECT_TRUE(IsSecretHeaderName(secret)) << secret;
    for (const char* plain : {"Content-Type", "Location", "Server", "X-Request-Id", ""})
        EXPECT_FALSE(IsSecretHeaderName(plain)) << plain;

    const std::pair<const char*, const char*> lines[] = {
        {"Set-Cookie: session=abc; HttpOnly", "Set-Cookie: <hidden>"},
        {"WWW-Authenticate: Bearer realm=\"x\"", "WWW-Authenticate: <hidden>"},
        {"Location: https://host:8443/reset/abc?token=t#f", "Location: https://host:8443"},
        {"Content-Type: text/html", "Content-Type: text/html"},
        {"HTTP/1.1 401 Unauthorized", "HTTP/1.1 401 Unauthorized"},
    };
    for (const auto& line : lines)
        EXPECT_EQ(LoggableHeaderLine(line.first), line.second);

    const std::pair<const char*, const char*> addresses[] = {
        {"https://user:pw@host.example:8443/a/b?token=x#f", "https://host.example:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"host.example/path?secret=1", "host.example"},
        {"user:pw@host.example?x", "host.example"},
        {"/relative/path?x=http://y/z", ""},
        {"", ""},
    };
    for (const auto& address : addresses)
        EXPECT_EQ(LoggableAddress(address.first), address.second) << address.first;

    const std::pair<const char*, const char*> texts[] = {
        {"Failed to connect to 127.0.0.1 port 9: Connection refused",
         "Failed to connect to 127.0.0.1 port 9: Connection refused"},
        {"Issue another request to this URL: 'http://h:1/p/secret?t=1' now",
         "Issue another request to this URL: 'http://h:1' now"},
        {"see https://u:p@h/x and ftp://g/y.", "see https://h and ftp://g"},
        {"line\nbreak\r", "line break "},
    };
    for (const auto& text : texts)
        EXPECT_EQ(LoggableText(text.first), text.second) << text.first;
}

// The table of libcurl codes: no lookup needed for any of them.
TEST(UrlConnection, ErrorsFromLibcurlCodes)
{
    const std::pair<int, UrlConnection::ErrorType> table[] = {
        {CURLE_OK, UrlConnection::SUCCESS},
        {CURLE_UNSUPPORTED_PROTOCOL, UrlConnection::UNSUPPORTED_PROTOCOL},
        {CURLE_URL_MALFORMAT, UrlConnection::URL_MALFORMAT},
        {CURLE_COULDNT_RESOLVE_HOST, UrlConnection::COULDNT_RESOLVE_HOST},
        {CURLE_COULDNT_CONNECT, UrlConnection::COULDNT_CONNECT},
        {CURLE_OPERATION_TIMEDOUT, UrlConnection::TIMEOUT},
        {CURLE_SSL_CONNECT_ERROR, UrlConnection::SSL_CONNECT_ERROR},
        {CURLE_PEER_FAILED_VERIFICATION, UrlConnection::SSL_CONNECT_ERROR},
        {CURLE_SSL_CACERT_BADFILE, UrlConnection::SSL_CONNECT_ERROR},
        {CURLE_SSL_ISSUER_ERROR, UrlConnection::SSL_CONNECT_ERROR},
        {CURLE_ABORTED_BY_CALLBACK, UrlConnection::CONNECTION_CANCELLED},
        {CURLE_TOO_MANY_REDIRECTS, UrlConnection::TOO_MANY_REDIRECTS},
        {CURLE_WRITE_ERROR, UrlConnection::OTHER},
        {CURLE_PARTIAL_FILE, UrlConnection::OTHER},
        {CURLE_RECV_ERROR, UrlConnection::OTHER},
        {CURLE_GOT_NOTHING, UrlConnection::OTHER},
    };
    for (const auto& entry : table)
        EXPECT_EQ(UrlConnection::ErrorFromCurlCode(entry.first), entry.second) << entry.first;
}

// A prepared request is running: changes are refused with the origin alone
// in the warning; once it has run it needs its address again.
TEST(UrlRequest, StatesAndRefusedChanges)
{
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    UrlRequest request;
    EXPECT_EQ(request.GetState(), UrlRequest::READY);
    EXPECT_EQ(request.GetTimeout(), -1);
    request.SetUrl("http://127.0.0.1:9/login/p4ssw0rd?token=t0k3n");
    request.SetMethod(UrlRequest::POST);
    ASSERT_TRUE(request.Prepare(handle));
    EXPECT_EQ(request.GetState(), UrlRequest::RUNNING);

    OrvTest::LogCapture log;
    request.SetUrl("http://127.0.0.1:9/other");
    request.SetMethod(UrlRequest::GET);
    request.SetHeader("X-A", "b");
    request.ClearHeaders();
    request.SetData("d");
    request.AddParameter("k", "v");
    request.ClearData();
    request.SetTimeout(7);
    EXPECT_EQ(request.GetTimeout(), 7);
    const std::string text = log.Text();
    EXPECT_TRUE(Contains(text, "W: Cannot modify url of a running request\nFile:online/http/urlrequest\nline:"));
    EXPECT_TRUE(Contains(text, "W: Cannot modify method of a running request [http://127.0.0.1:9]\n"));
    EXPECT_TRUE(Contains(text, "W: Cannot modify headers of a running request [http://127.0.0.1:9]\n"));
    EXPECT_TRUE(Contains(text, "W: Cannot modify data of a running request [http://127.0.0.1:9]\n"));
    EXPECT_FALSE(Contains(text, "p4ssw0rd"));
    EXPECT_FALSE(Contains(text, "t0k3n"));
    EXPECT_EQ(request.GetMethod(), UrlRequest::POST);

    for (int finalState : {UrlRequest::FINISHED, UrlRequest::FAILED})
    {
        request.SetState(finalState);
        log.Clear();
        EXPECT_FALSE(request.Prepare(handle));
        EXPECT_TRUE(Contains(log.Text(), "W: Request is not initialized properly\n"));
        request.SetUrl("http://127.0.0.1:9/again");
        EXPECT_EQ(request.GetState(), UrlRequest::READY);
        EXPECT_TRUE(request.Prepare(handle));
    }
    curl_easy_cleanup(handle);
}
