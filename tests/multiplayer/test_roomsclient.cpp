// The rooms service's client against a Flask mock on 127.0.0.1
// (roomsservice.py records each request's method, raw path and body): the
// seven calls' paths and bodies, the replies read into records, what is
// refused before any request, and what never reaches the log.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <json/value.h>
#include <json/writer.h>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "statesync/istateprocessor.h"

namespace
{
// Runs the rooms client against one mock server that the whole suite shares and checks both
// directions: what was sent and what the caller gets back. A test writes its answers, keyed by raw
// path, to a file the mock is started with, calls ServerSecretaryRelay, then reads the recorded
// requests. Because the server outlives a single test, m_seen marks where the current test's
// requests begin. SetUp resets the address, the answers and that mark, so tests may change the
// configured address or leave requests unread without upsetting the next one.
class RoomsClient : public ::testing::Test
{
protected:
    // The resource path is added before the configuration is loaded, and the service is
    // initialised before any test makes a call. s_replies must exist before the server starts,
    // since its path is the script's argument.
    static void SetUpTestSuite()
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, HttpTest::QuietSettings());
        s_replies = new std::string(OrvTest::MakeScratchDir("rooms") + "/replies.json");
        s_server = new OrvTest::ScriptServer(std::string(ORV_ROOMS_SCRIPTS) + "/roomsservice.py", {*s_replies});
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_replies;
    }
    // The address is set again here because some tests point it elsewhere. If the server is not
    // running, the assertion stops before its URL or request list is used.
    void SetUp() override
    {
        ASSERT_TRUE(s_server->Running());
        ConfigManager::SetStringVariable("usageServiceAddress", s_server->Url(""));
        // An empty object drops the previous test's answers, so a path has an answer only if the
        // current test gives it one.
        Reply(Json::Value(Json::objectValue));
        m_seen = s_server->Requests().size();
    }
    // Waiting for the service to finish keeps a late request from being counted in the next test.
    void TearDown() override { EXPECT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance())); }

    // The answers by raw path: {"code", "body", "type"}.
    static void Reply(const Json::Value& replies)
    {
        // The text goes to a second file which is then renamed over the real one, so the mock
        // reads either the old answers or the new ones and never a half-written file.
        OrvTest::WriteFile(*s_replies + ".new", Json::writeString(Json::StreamWriterBuilder(), replies));
        boost::filesystem::rename(*s_replies + ".new", *s_replies);
    }
    static Json::Value Answer(const Json::Value& body, int code = 200, const std::string& type = "application/json")
    {
        Json::Value reply(Json::objectValue);
        reply["body"] = body;
        reply["code"] = code;
        reply["type"] = type;
        return reply;
    }
    static Json::Value Parse(const std::string& text)
    {
        Json::Value value;
        std::string errors;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // A failed parse marks the test as failed but does not stop it; the caller still gets a
        // value back.
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
        return value;
    }
    // Does not move the mark, so it can be called repeatedly and keeps counting from the last call
    // of Only or from SetUp.
    std::vector<Json::Value> Requests() const
    {
        const std::vector<Json::Value> all = s_server->Requests();
        return std::vector<Json::Value>(all.begin() + static_cast<long>(m_seen), all.end());
    }
    // The one request since the last look.
    Json::Value Only()
    {
        const std::vector<Json::Value> requests = Requests();
        // The mark moves past everything seen, even when the count is wrong, so one surplus
        // request fails here and not again in the next check. With no request a null value is
        // returned, whose fields read as empty strings.
        m_seen += requests.size();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? Json::Value() : requests.front();
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, the server first.
    static std::string* s_replies;
    static OrvTest::ScriptServer* s_server;
    size_t m_seen = 0;
};
std::string* RoomsClient::s_replies = nullptr;
OrvTest::ScriptServer* RoomsClient::s_server = nullptr;

// Computed during static initialisation, so before SetUpTestSuite runs.
const std::string kHash = StateProcessorRegister::GetProcessorHash();
} // namespace

TEST_F(RoomsClient, PublicRoomsOfThisBuild)
{
    Json::Value replies(Json::objectValue);
    replies["/serverApp/prepareAndSendRooms/"] = Answer(Parse(R"([
        {"instance_id": "room-a", "public_ip": "10.0.0.7", "region": "eu-west", "usercount": 3, "proc_hash": "abc"},
        {"instance_id": "room-b", "public_ip": "300.1.1.1"},
        5,
        {"instance_id": 7, "usercount": "many", "public_ip": "10.0.1"}
    ])"));
    Reply(replies);
    const std::vector<ServerInfo> rooms = ServerSecretaryRelay::GetServerInfos();
    const Json::Value sent = Only();
    EXPECT_EQ(sent["method"].asString(), "POST");
    EXPECT_EQ(sent["path"].asString(), "/serverApp/prepareAndSendRooms/");
    // Compact, the one key, a line feed and nothing else.
    EXPECT_EQ(sent["body"].asString(), "{\"Processor hash\":\"" + kHash + "\"}\n");
    // Four array items give three records: the bare 5 is no object and is skipped without ending
    // the list, so rooms[2] comes from the fourth item.
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(rooms[0].name, "room-a");
    EXPECT_EQ(rooms[0].address, 0x0A000007u);
    EXPECT_EQ(rooms[0].region, "eu-west");
    EXPECT_EQ(rooms[0].userCount, 3);
    EXPECT_EQ(rooms[0].procHash, "abc");
    EXPECT_EQ(rooms[0].accessCode, "");
    EXPECT_EQ(rooms[0].pingTime, 0.0);
    // A piece above 255 keeps its low byte; missing keys and values of
    // another type read as empty and 0; fewer pieces repeat the last.
    EXPECT_EQ(rooms[1].address, 0x2C010101u);
    EXPECT_EQ(rooms[1].region, "");
    EXPECT_EQ(rooms[1].userCount, 0);
    EXPECT_EQ(rooms[2].name, "");
    EXPECT_EQ(rooms[2].userCount, 0);
    // "10.0.1" has the pieces 10, 0 and 1; the 1 fills the fourth place too, giving 0A 00 01 01.
    EXPECT_EQ(rooms[2].address, 0x0A000101u);

    // Read as JSON only when it says it is; any other status gives none.
    replies["/serverApp/prepareAndSendRooms/"]["type"] = "text/plain";
    // The body is still the list that gave three rooms above, so the empty result comes from the
    // content type alone.
    Reply(replies);
    EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
    replies["/serverApp/prepareAndSendRooms/"] = Answer(Parse(R"([{"instance_id": "x"}])"), 201);
    Reply(replies);
    EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
}

TEST_F(RoomsClient, PrivateRoomsAndCodes)
{
    Json::Value replies(Json::objectValue);
    replies["/serverApp/findPrivateInstance/k3x9q2/"] =
        Answer(Parse(R"({"instance_id": "i-1", "public_ip": "192.168.4.20", "region": "us", "usercount": 2,
                          "proc_hash": "h"})"));
    // The mock's key spells out the whole path, so this answers a duration of 2 and no other.
    replies["/serverApp/schedulePrivateInstance/2025/3/7/9/5/k3x9q2/acct-77/2/" + kHash + "/"] = Answer("");
    replies["/serverApp/getScheduledRoomsForKey/-1/"] =
        Answer(Parse(R"([{"year": 2025, "month": 3, "day": 7, "hour": 9, "minute": 5, "accessCode": "k3x9q2"},
                          {"year": "2026", "accessCode": 4}])"));
    replies["/serverApp/cancelScheduledRoom/k3x9q2/"] = Answer("");
    Reply(replies);

    const ServerInfo found = ServerSecretaryRelay::FindPrivateRoom("k3x9q2");
    Json::Value sent = Only();
    EXPECT_EQ(sent["method"].asString() + " " + sent["path"].asString(), "POST /serverApp/findPrivateInstance/k3x9q2/");
    EXPECT_EQ(sent["body"].asString(), "");
    EXPECT_EQ(found.name, "i-1");
    EXPECT_EQ(found.address, (192u << 24) | (168u << 16) | (4u << 8) | 20u);
    EXPECT_EQ(found.userCount, 2);
    // A code the service does not know: "DNE" and nothing else.
    const ServerInfo missing = ServerSecretaryRelay::FindPrivateRoom("zz0000");
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/findPrivateInstance/zz0000/");
    EXPECT_EQ(missing.name, "DNE");
    EXPECT_EQ(missing.region, "");
    EXPECT_EQ(missing.procHash, "");
    EXPECT_EQ(missing.address, 0u);

    // This relay has had no account key set, and the path then carries -1 in its place.
    ServerSecretaryRelay relay;
    std::vector<PrivateRoomInfo> scheduled = relay.GetPrivateRooms();
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/getScheduledRoomsForKey/-1/");
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduled[0].year, 2025);
    EXPECT_EQ(scheduled[0].month, 3);
    EXPECT_EQ(scheduled[0].day, 7);
    EXPECT_EQ(scheduled[0].hour, 9);
    EXPECT_EQ(scheduled[0].minute, 5);
    EXPECT_EQ(scheduled[0].accessCode, "k3x9q2");
    // The reply has no duration, and the field stays 0.
    EXPECT_EQ(scheduled[0].duration, 0.0);
    // The second item still makes a record, but the string "2026" is not converted to a number,
    // nor the number 4 to a code.
    EXPECT_EQ(scheduled[1].year, 0);
    EXPECT_EQ(scheduled[1].accessCode, "");

    // 7 March 2025 09:05 for 1.2: no leading zeros, the duration rounded up.
    relay.SetAccountKey("acct-77");
    PrivateRoomInfo room;
    room.year = 2025;
    room.month = 3;
    room.day = 7;
    room.hour = 9;
    room.minute = 5;
    room.duration = 1.2;
    room.accessCode = "k3x9q2";
    EXPECT_TRUE(relay.SchedulePrivateInstance(room));
    sent = Only();
    EXPECT_EQ(sent["method"].asString(), "POST");
    EXPECT_EQ(sent["path"].asString(), "/serverApp/schedulePrivateInstance/2025/3/7/9/5/k3x9q2/acct-77/2/" + kHash + "/");
    // A whole duration is not raised further: 3.0 is sent as 3. That path has no answer in the
    // replies, so the call reports false although the request went out.
    room.duration = 3.0;
    EXPECT_FALSE(relay.SchedulePrivateInstance(room));
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/schedulePrivateInstance/2025/3/7/9/5/k3x9q2/acct-77/3/" + kHash + "/");

    EXPECT_TRUE(ServerSecretaryRelay::DeleteScheduledRoom("k3x9q2"));
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/cancelScheduledRoom/k3x9q2/");
    EXPECT_FALSE(ServerSecretaryRelay::DeleteScheduledRoom("k3x9q3"));
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/cancelScheduledRoom/k3x9q3/");

    // Copies are independent; assignment to itself changes nothing.
    ServerSecretaryRelay copy(relay);
    relay.SetAccountKey("other");
    EXPECT_EQ(copy.GetAccountKey(), "acct-77");
    copy = relay;
    EXPECT_EQ(copy.GetAccountKey(), "other");
    // Going through a reference makes source and target the same object.
    ServerSecretaryRelay& same = copy;
    copy = same;
    EXPECT_EQ(copy.GetAccountKey(), "other");
}

TEST_F(RoomsClient, NewAccessCodesAvoidTheTakenOnes)
{
    // A thousand taken codes; the drawn ones are none of them.
    Json::Value taken(Json::arrayValue);
    std::set<std::string> takenSet;
    for (int i = 0; i < 1000; ++i)
    {
        // Runs from t10000 to t10999, six characters of lower-case letters and digits, so every
        // taken code has the form IsAccessCode accepts.
        const std::string code = "t" + std::to_string(10000 + i);
        taken.append(code);
        takenSet.insert(code);
    }
    // An entry that is no string must not spoil the reading of the others.
    taken.append(42);
    Json::Value replies(Json::objectValue);
    replies["/serverApp/getAccessCodes/"] = Answer(taken);
    Reply(replies);
    ServerSecretaryRelay relay;
    std::set<std::string> drawn;
    for (int i = 0; i < 20; ++i)
    {
        const std::string code = relay.GetAccessCode();
        // One request per draw: the list is fetched afresh and not kept between calls.
        const Json::Value sent = Only();
        EXPECT_EQ(sent["method"].asString() + " " + sent["path"].asString(), "GET /serverApp/getAccessCodes/");
        EXPECT_TRUE(ServerSecretaryRelay::IsAccessCode(code)) << code;
        EXPECT_EQ(takenSet.count(code), 0u) << code;
        // The set drops repeats, so its final size of 20 means that no code came twice.
        drawn.insert(code);
    }
    // Not seeded by the clock: calls within a second differ.
    EXPECT_EQ(drawn.size(), 20u);
    // Without the list the first code drawn is taken.
    Reply(Json::Value(Json::objectValue));
    EXPECT_TRUE(ServerSecretaryRelay::IsAccessCode(relay.GetAccessCode()));
}

TEST_F(RoomsClient, OnlyExactlyTrueIsAValidHash)
{
    struct Case
    {
        const char* body;
        int code;
        bool valid;
    };
    // The body is compared byte for byte, with neither case folded nor white space trimmed, and a
    // matching body does not count when the status is 404 or 500.
    const Case cases[] = {
        {"True", 200, true}, {"true", 200, false},  {"TRUE", 200, false}, {"True\n", 200, false},
        {" True", 200, false}, {"\nTrue", 200, false}, {"", 200, false},     {"True", 500, false},
        {"True", 404, false},
    };
    const std::string path = "/serverApp/checkValidRoomHash/" + kHash + "/";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.body + "\" " + std::to_string(c.code));
        Json::Value replies(Json::objectValue);
        replies[path] = Answer(c.body, c.code, "text/plain");
        Reply(replies);
        EXPECT_EQ(ServerSecretaryRelay::checkValidRoomHash(kHash), c.valid);
        const Json::Value sent = Only();
        EXPECT_EQ(sent["method"].asString() + " " + sent["path"].asString(), "GET " + path);
    }
}

TEST_F(RoomsClient, WhatIsRefusedBeforeAnyRequest)
{
    ServerSecretaryRelay relay;
    PrivateRoomInfo room;
    room.year = 2025;
    room.duration = 1.0;
    // "ABC123", "ab 12c", "ab/12c" and "ab12c\n" all have six characters, so there it is the
    // character that is refused. "ab12c" and "ab12cde" hold only permitted characters and fail on
    // length, five and seven.
    for (const char* code : {"../x", "ABC123", "ab12c", "ab12cde", "ab 12c", "ab/12c", "", "ab12c\n"})
    {
        SCOPED_TRACE(code);
        EXPECT_FALSE(ServerSecretaryRelay::IsAccessCode(code));
        EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom(code).name, "DNE");
        EXPECT_FALSE(ServerSecretaryRelay::DeleteScheduledRoom(code));
        room.accessCode = code;
        EXPECT_FALSE(relay.SchedulePrivateInstance(room));
    }
    room.accessCode = "k3x9q2";
    // Neither NaN nor infinity can be rounded up to a whole number for the path.
    for (double duration : {std::nan(""), HUGE_VAL})
    {
        room.duration = duration;
        EXPECT_FALSE(relay.SchedulePrivateInstance(room));
    }
    // As a path segment "." and ".." have a meaning of their own, and an empty key would leave no
    // segment at all. A key set to empty is thus refused, while one never set is sent as -1.
    for (const char* key : {"..", ".", ""})
    {
        relay.SetAccountKey(key);
        EXPECT_TRUE(relay.GetPrivateRooms().empty());
    }
    EXPECT_FALSE(ServerSecretaryRelay::checkValidRoomHash(".."));
    // Covers everything above at once, because nothing in this test has moved the mark yet.
    EXPECT_TRUE(Requests().empty());

    // A key or hash of any other text goes as one encoded segment.
    relay.SetAccountKey("../x y");
    relay.GetPrivateRooms();
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/getScheduledRoomsForKey/..%2Fx%20y/");
    ServerSecretaryRelay::checkValidRoomHash("a/b?c");
    EXPECT_EQ(Only()["path"].asString(), "/serverApp/checkValidRoomHash/a%2Fb%3Fc/");

    // Without a usable rooms address every call fails unsent.
    for (const char* base : {"", "http://example.org", "ftp://127.0.0.1"})
    {
        SCOPED_TRACE(base);
        ConfigManager::SetStringVariable("usageServiceAddress", base);
        EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
        EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("k3x9q2").name, "DNE");
        EXPECT_FALSE(ServerSecretaryRelay::checkValidRoomHash(kHash));
        // Drawing a code still succeeds here, since a list that cannot be fetched means the first
        // code drawn is used.
        EXPECT_TRUE(ServerSecretaryRelay::IsAccessCode(relay.GetAccessCode()));
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RoomsClient, TheAccountKeyStaysOutOfTheLog)
{
    const std::string key = "acct-SECRET-4711";
    Json::Value replies(Json::objectValue);
    // An error status makes the client write to the log, and the failing path contains the key.
    replies["/serverApp/getScheduledRoomsForKey/" + key + "/"] = Answer("refused", 500, "text/plain");
    Reply(replies);
    OrvTest::LogCapture log;
    ServerSecretaryRelay relay;
    relay.SetAccountKey(key);
    EXPECT_TRUE(relay.GetPrivateRooms().empty());
    PrivateRoomInfo room;
    room.accessCode = "k3x9q2";
    // This path carries the key as well and has no answer, so a second failing call is put to the
    // test.
    EXPECT_FALSE(relay.SchedulePrivateInstance(room));
    // Both calls really reached the server; had they been refused beforehand, the key's absence
    // from the log would prove nothing.
    EXPECT_EQ(Requests().size(), 2u);
    // Shows that the capture receives the client's error lines, which gives the next check its
    // weight.
    EXPECT_NE(log.Text().find("Server returned error: [500]"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find(key), std::string::npos) << log.Text();
}

TEST_F(RoomsClient, CertificatesAreChecked)
{
    HttpTest::Servers::Options options;
    options.tls = true;
    HttpTest::Servers servers(options);
    ASSERT_TRUE(servers.Running());
    // The test authority is not one the system trusts.
    ConfigManager::SetStringVariable("usageServiceAddress", servers.Url("", "good"));
    // A failed certificate check looks to the caller like any other failed call: an empty list or
    // "DNE".
    EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
    EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("k3x9q2").name, "DNE");
    // The connection ends in the handshake, before any request is sent, so this server records
    // none.
    EXPECT_TRUE(servers.Requests().empty());
}

TEST_F(RoomsClient, TheTokenGoesFromBesideTheLogin)
{
    const boost::filesystem::path own = QX::FileSystem::GetLocationRoot(QX::Location::RoamingAppData) / "token.json";
    const boost::filesystem::path shared = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / "token.json";
    // Both files are created first, so that the one left over shows which location the call works
    // on.
    for (const boost::filesystem::path& path : {own, shared})
    {
        boost::filesystem::create_directories(path.parent_path());
        OrvTest::WriteFile(path.string(), "{}");
    }
    ServerSecretaryRelay::DeleteTokenPath();
    EXPECT_FALSE(boost::filesystem::exists(own));
    // The file of the same name under ProgramData must survive; only the one under RoamingAppData
    // is deleted.
    EXPECT_TRUE(boost::filesystem::exists(shared));
    // Missing: nothing happens.
    ServerSecretaryRelay::DeleteTokenPath();
    EXPECT_FALSE(boost::filesystem::exists(own));
}
