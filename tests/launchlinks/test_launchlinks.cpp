// Launch links: the rule for their texts, and the engine's socket (Xvfb) fed
// by a python socket client in another process, as this user and as nobody.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "audio/audiorecorder.h"
#include "bindings/csharpcallback.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "launchlinks/ddehandler.h"
#include "launchlinks/launchlink.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/roommanager.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "platform/dialogs/dialogs.h"

namespace
{
using LaunchLinks::ClassifyLink;
using LaunchLinks::Link;

TEST(LaunchLinkRule, PartsBetweenRunsOfColons)
{
    struct Case
    {
        std::string text;
        Link::Kind kind;
        std::string code;
    };
    const std::vector<Case> cases = {
        // A program path with its drive letter, "::", the code.
        {"C:\\Program Files\\Orvane\\orvane.exe::k3x9q2", Link::AccessCode, "k3x9q2"},
        {"C:\\Orvane\\orvane.exe::vaultery::share/abc?x=1", Link::Vaultery, ""},
        {"C:\\o.exe::vaultery::a::b", Link::Vaultery, ""},
        {"a:::::b::c", Link::AccessCode, "c"},
        {"::a::b::c::", Link::AccessCode, "c"},
        // Three parts with "vaultery" third: a code.
        {"C:\\o.exe::vaultery", Link::AccessCode, "vaultery"},
        // Two parts.
        {"o.exe::code", Link::Ignored, ""},
        {"C:\\o.exe::other::x", Link::Ignored, ""},
        {"", Link::Ignored, ""},
        {":::", Link::Ignored, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Link link = ClassifyLink(c.text);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.code, c.code);
    }
}

TEST(LaunchLinkRule, TextEndsAtNulOrAfter255Bytes)
{
    const std::string with = std::string("a::b::c") + std::string(1, '\0') + "junk";
    EXPECT_EQ(LaunchLinks::LinkText(with.data(), with.size()), "a::b::c");
    const std::string longText(300, 'x');
    EXPECT_EQ(LaunchLinks::LinkText(longText.data(), longText.size()), std::string(255, 'x'));
    // A NUL beyond the first 255 bytes does not count.
    const std::string late = std::string(260, 'y') + std::string(1, '\0');
    EXPECT_EQ(LaunchLinks::LinkText(late.data(), late.size()), std::string(255, 'y'));
}

class Links : public CSharpCallback
{
public:
    void PerformVoidCallbackStringArg(std::string text) override { links.push_back(text); }
    std::vector<std::string> links;
};

class LaunchLinkSession : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvlinks-XXXXXX";
        const char* folder = mkdtemp(pattern);
        ASSERT_NE(folder, nullptr);
        m_runtime = folder;
        m_env = std::make_unique<OrvTest::ScopedEnv>("XDG_RUNTIME_DIR", m_runtime.c_str());
        m_dialogs = EngineTest::RecordingDialogs::Install();
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_socket = m_runtime + "/orvane-links.sock";
        ASSERT_EQ(DDEHandler::GetSocketPath(), m_socket);
        m_core->GetDDEHandler()->SetVaulteryLinkCallback(&m_links);
    }
    void TearDown() override
    {
        if (m_core)
            m_core->GetDDEHandler()->SetVaulteryLinkCallback(nullptr);
        MenuTest::MenuSession::TearDown();
        m_dialogs.reset();
        Platform::SetDialogProvider(nullptr);
        m_env.reset();
        OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(m_runtime));
    }

    // The client's answers, one per link; prefix runs the client as another
    // user.
    std::vector<std::string> Send(const std::vector<std::string>& links, const std::string& prefix = "")
    {
        const OrvTest::ProcessResult result = OrvTest::RunCommand(Joined(prefix, links));
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        std::vector<std::string> answers;
        if (!reader->parse(result.output.data(), result.output.data() + result.output.size(), &value, &errors) ||
            !value.isArray())
        {
            ADD_FAILURE() << "client printed: " << result.output;
            return answers;
        }
        for (const Json::Value& answer : value)
            answers.push_back(answer.asString());
        return answers;
    }

    std::string Joined(const std::string& prefix, const std::vector<std::string>& links) const
    {
        std::string line = prefix + "/usr/bin/python3 " +
                           OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/linkclient.py") + " " +
                           OrvTest::ShellQuote(m_socket);
        for (const std::string& link : links)
        {
            std::string hex = OrvTest::HexDump(link);
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
            line += " " + (hex.empty() ? std::string("''") : hex);
        }
        return line;
    }

    // Frames until a new box shows: the rooms service is asked off the frame.
    void FramesUntilBox()
    {
        EngineTest::FramesUntil([&] { Frames(1); }, [&] { return m_dialogs->Requests().size() > m_seenBoxes; });
    }

    // The texts of the boxes shown since the last look.
    std::vector<std::string> NewBoxes()
    {
        std::vector<std::string> texts;
        const std::vector<Platform::MessageBoxRequest> all = m_dialogs->Requests();
        for (size_t i = m_seenBoxes; i < all.size(); ++i)
            texts.push_back(all[i].caption + ": " + all[i].text);
        m_seenBoxes = all.size();
        return texts;
    }

    std::string m_runtime;
    std::string m_socket;
    std::unique_ptr<OrvTest::ScopedEnv> m_env;
    std::shared_ptr<EngineTest::RecordingDialogs> m_dialogs;
    size_t m_seenBoxes = 0;
    Links m_links;
};

const std::string kAck = "41";
const std::string kPath = "C:\\Program Files\\Orvane\\orvane.exe";

// The socket is the user's: mode 0600, and a program of another user gets
// no answer and moves nothing even when the file and folder let it connect.
TEST_F(LaunchLinkSession, OnlyTheSameUserIsHeard)
{
    struct stat info;
    ASSERT_EQ(stat(m_socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());

    ASSERT_EQ(chmod(m_runtime.c_str(), 0711), 0);
    ASSERT_EQ(chmod(m_socket.c_str(), 0666), 0);
    const std::vector<std::string> answers = Send({kPath + "::zz0001"}, "runuser -u nobody -- ");
    ASSERT_EQ(answers.size(), 1u);
    // Closed unanswered (the client may see the close as a reset).
    EXPECT_NE(answers[0], kAck);
    Frames(2);
    EXPECT_TRUE(NewBoxes().empty());
    // This user's link still works.
    EXPECT_EQ(Send({kPath + "::zz0002"}), std::vector<std::string>{kAck});
    FramesUntilBox();
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Invalid Access Code: Could not find a server with access code: "
                                                   "zz0002"});

    // The setting names a file in the private folder, never a path out of it;
    // a folder open to others is refused too.
    DDEHandler::Free();
    m_core->GetDDEHandler()->Init();
    EXPECT_FALSE(DDEHandler::IsListening());
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"DdeInitialize failed: DDE Failed to establish connection"});
    ASSERT_EQ(chmod(m_runtime.c_str(), 0700), 0);
    for (const char* name : {"../links.sock", "/tmp/links.sock", ".."})
    {
        SCOPED_TRACE(name);
        ConfigManager::SetStringVariable("launchLinkSocket", name);
        m_core->GetDDEHandler()->Init();
        EXPECT_FALSE(DDEHandler::IsListening());
        EXPECT_EQ(NewBoxes(), std::vector<std::string>{"DdeInitialize failed: DDE Failed to establish connection"});
    }
    ConfigManager::SetStringVariable("launchLinkSocket", "other.sock");
    m_core->GetDDEHandler()->Init();
    EXPECT_EQ(DDEHandler::GetSocketPath(), m_runtime + "/other.sock");
    DDEHandler::Free();
    ConfigManager::SetStringVariable("launchLinkSocket", "orvane-links.sock");
    m_core->GetDDEHandler()->Init();
    EXPECT_TRUE(DDEHandler::IsListening());
}

// An access code is looked up off the frame (here the rooms service
// knows none: the box names the code); a later code replaces one waiting,
// and malformed links are acknowledged and ignored.
TEST_F(LaunchLinkSession, AccessCodesAreLookedUpAndAnswered)
{
    const std::string cut = "a::b::" + std::string(300, 'c');
    const std::vector<std::string> links = {
        kPath + "::first1", "just text", "orvane.exe::code", kPath + "::other::x", kPath + "::second",
    };
    EXPECT_EQ(Send(links), std::vector<std::string>(links.size(), kAck));
    EXPECT_TRUE(NewBoxes().empty());
    FramesUntilBox();
    EXPECT_EQ(NewBoxes(),
              std::vector<std::string>{"Invalid Access Code: Could not find a server with access code: second"});
    Frames(2);
    EXPECT_TRUE(NewBoxes().empty());

    struct Case
    {
        std::string link;
        std::string code;
    };
    const std::vector<Case> cases = {
        {cut, std::string(249, 'c')},
        {"a::b::nul" + std::string(1, '\0') + "::more", "nul"},
        {"x:::::y::three", "three"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Send({c.link}), std::vector<std::string>{kAck});
        FramesUntilBox();
        EXPECT_EQ(NewBoxes(), std::vector<std::string>{
                                  "Invalid Access Code: Could not find a server with access code: " + c.code});
    }
}

// A rooms service that takes the request and never answers: the frames go
// on while the lookup waits, and the failure shows once the service is gone.
TEST_F(LaunchLinkSession, ALookupThatWaitsLeavesTheFramesRunning)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string previous = ConfigManager::GetStringVariable("usageServiceAddress");
    ConfigManager::SetStringVariable("usageServiceAddress", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    EXPECT_EQ(Send({kPath + "::wait01"}), std::vector<std::string>{kAck});
    int frames = 0;
    long long longest = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end)
    {
        const auto start = std::chrono::steady_clock::now();
        Frames(1);
        longest = std::max<long long>(
            longest,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        ++frames;
    }
    const bool pending = m_core->GetDDEHandler()->IsLookupPending();
    EXPECT_TRUE(NewBoxes().empty());
    // Closing the listener resets the connection it holds unaccepted.
    close(listener);
    FramesUntilBox();
    ConfigManager::SetStringVariable("usageServiceAddress", previous);
    EXPECT_TRUE(pending);
    EXPECT_GT(frames, 10);
    EXPECT_LT(longest, 500);
    EXPECT_EQ(NewBoxes(),
              std::vector<std::string>{"Invalid Access Code: Could not find a server with access code: wait01"});
}

// A data-sharing link waits until the host enables the check, then reaches
// its callback whole, once; one that comes while another waits is dropped.
TEST_F(LaunchLinkSession, DataSharingLinksReachTheHostWhileEnabled)
{
    DDEHandler* handler = m_core->GetDDEHandler();
    const std::string first = kPath + "::vaultery::share::abc";
    const std::string second = kPath + "::vaultery::share::def";
    EXPECT_EQ(Send({first, second}), std::vector<std::string>(2, kAck));
    Frames(2);
    EXPECT_TRUE(m_links.links.empty());
    handler->SetVaulteryCheckEnabled(true);
    Frames(1);
    EXPECT_EQ(m_links.links, std::vector<std::string>{first});
    Frames(2);
    EXPECT_EQ(m_links.links.size(), 1u);
    // Once delivered, the next link is taken.
    EXPECT_EQ(Send({second}), std::vector<std::string>{kAck});
    Frames(1);
    EXPECT_EQ(m_links.links, std::vector<std::string>({first, second}));
    handler->SetVaulteryCheckEnabled(false);
    EXPECT_TRUE(NewBoxes().empty());
}

// A link that would end something asks first, naming the session it joins:
// leaving the session the engine is in, or stopping the audio recorder.
// Only "Yes" follows it; a box nobody answers, or "No", leaves all as it
// was, and a headless engine whose provider is set to answer "Yes" follows
// it. A link that ends nothing joins without a box.
TEST_F(LaunchLinkSession, AJoinThatEndsSomethingIsAskedFirst)
{
    EngineTest::UseLoopbackSessionPorts();
    MultiplayerServer session;
    session.SetAccessCode("k3x9q2");
    session.Run("classroom");
    ASSERT_TRUE(session.IsRunning());
    const std::string folder = OrvTest::MakeScratchDir("linkrooms");
    Json::Value replies(Json::objectValue);
    Json::Value& reply = replies["/serverApp/findPrivateInstance/k3x9q2/"];
    reply["body"]["instance_id"] = "classroom";
    reply["body"]["public_ip"] = "127.0.0.1";
    reply["body"]["region"] = "local";
    reply["body"]["usercount"] = 3;
    reply["body"]["proc_hash"] = StateProcessorRegister::GetProcessorHash();
    OrvTest::WriteFile(folder + "/replies.json", Json::FastWriter().write(replies));
    OrvTest::ChildProcess service;
    const std::vector<std::string> ports =
        OrvTest::SpawnServer(service, {ORV_PYTHON, ORV_ROOMS_SERVICE, folder + "/requests.jsonl", folder + "/replies.json"});
    // Gone however the case ends: it holds the output of the test's run.
    struct Stopped
    {
        OrvTest::ChildProcess& service;
        ~Stopped()
        {
            ConfigManager::SetStringVariable("usageServiceAddress", "");
            OrvTest::ReapChild(service, true);
        }
    } stopped{service};
    ASSERT_FALSE(ports.empty());
    ConfigManager::SetStringVariable("usageServiceAddress", "http://127.0.0.1:" + OrvTest::Words(ports[0]).back());
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    AudioRecorder* recorder = m_core->GetAudioRecorder();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(recorder, nullptr);
    auto frame = [&] { Frames(1); };
    // Sends the link and waits until its lookup and any question are over.
    auto follow = [&] {
        EXPECT_EQ(Send({kPath + "::k3x9q2"}), std::vector<std::string>{kAck});
        EXPECT_TRUE(EngineTest::FramesUntil(frame, [&] { return m_core->GetDDEHandler()->IsLookupPending(); }));
        EXPECT_TRUE(EngineTest::FramesUntil(frame, [&] {
            return !m_core->GetDDEHandler()->IsLookupPending() && !m_core->GetDDEHandler()->IsQuestionPending();
        }));
    };
    auto joined = [&] {
        return EngineTest::FramesUntil(frame, [&] { return client->GetUserId() > 0; });
    };
    const std::string asked = "Join Session: A launch link asks to join the session \"classroom\" at 127.0.0.1 "
                              "(access code k3x9q2, 3 users). Joining ";

    // Nothing to end: joined at once.
    follow();
    ASSERT_TRUE(joined());
    EXPECT_TRUE(NewBoxes().empty());
    const int32_t user = client->GetUserId();

    // In the session already: asked, and a box nobody answers stays.
    follow();
    ASSERT_EQ(NewBoxes(), std::vector<std::string>{asked + "leaves the session \"classroom\". Join it?"});
    const Platform::MessageBoxRequest box = m_dialogs->Requests().back();
    EXPECT_EQ(box.buttons, Platform::DialogButtons::YesNo);
    EXPECT_EQ(box.labels, std::vector<std::string>({"Join", "Stay"}));
    Frames(3);
    EXPECT_EQ(client->GetState(), MultiplayerClient::Connected);
    EXPECT_EQ(client->GetUserId(), user);
    client->Disconnect();
    client->Deinit();

    // A recording runs: "No" keeps it and stays out; "Yes" stops it and joins.
    ASSERT_TRUE(recorder->StartRecording(folder + "/voice", 1));
    m_dialogs->SetYesNoAnswer(Platform::DIALOG_NO);
    follow();
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{asked + "stops the audio recording. Join it?"});
    EXPECT_TRUE(recorder->IsRecording());
    EXPECT_EQ(client->GetState(), MultiplayerClient::Disconnected);
    Platform::SetDialogProvider(std::make_shared<Platform::HeadlessDialogProvider>(Platform::DIALOG_YES));
    follow();
    Platform::SetDialogProvider(m_dialogs);
    EXPECT_FALSE(recorder->IsRecording());
    EXPECT_TRUE(joined());
    client->Disconnect();
    client->Deinit();
    session.Stop();
}

class ActionRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    void OnEvent(const QX::BasicEvents::GUIAction& event) override
    {
        actions.push_back(event.m_action + "/" + event.m_argument + "/" + std::to_string(event.m_hand));
    }
    std::vector<std::string> actions;
};

// N released: the room toggles, and the volume menu's tab hears about it.
TEST_F(LaunchLinkSession, NTogglesTheRoom)
{
    RoomManager* room = m_core->GetRoom();
    ASSERT_NE(room, nullptr);
    QX::EventManager* events = m_core->GetMenuStateMachine()->GetEventManager();
    ASSERT_NE(events, nullptr);
    ActionRecorder recorder;
    events->Register<QX::BasicEvents::GUIAction>(&recorder, 1);
    const bool before = room->GetRoomVisibilityState();
    Tap(QX::KEY_N);
    EXPECT_EQ(room->GetRoomVisibilityState(), !before);
    Tap(QX::KEY_N);
    EXPECT_EQ(room->GetRoomVisibilityState(), before);
    int refreshes = 0;
    for (const std::string& action : recorder.actions)
        refreshes += action == "button_octreeTab/refresh/1";
    EXPECT_EQ(refreshes, 2);
    events->RemoveListener<QX::BasicEvents::GUIAction>(&recorder);
    EXPECT_EQ(m_app->GetLocalServer(), m_core->GetLocalServer());

    // In a session the server's shared state follows each toggle.
    EngineTest::UseLoopbackSessionPorts();
    MultiplayerServer session;
    session.SetAccessCode("n0n0n0");
    session.Run("classroom");
    ASSERT_TRUE(session.IsRunning());
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    auto frame = [&] { m_driver->Update(); };
    ASSERT_TRUE(EngineTest::JoinLoopbackSession(*m_core, "n0n0n0", frame));
    ASSERT_GT(client->GetUserId(), 0);
    for (int i = 0; i < 2; ++i)
    {
        Tap(QX::KEY_N);
        const bool on = room->GetRoomVisibilityState();
        EXPECT_TRUE(EngineTest::FramesUntil(frame, [&] {
            return session.GetWorldState().GetGlobalRecord()->IsRoomOn == on;
        })) << "toggle " << i;
    }
    client->Disconnect();
    client->Deinit();
    session.Stop();
}
} // namespace
