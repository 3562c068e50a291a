// The command socket of a running engine (Xvfb), driven from other
// processes: python over libnng (nngpeer.py) builds each request with
// struct.pack; nngcat and a second engine process are the other peers. Shader
// settings files are read back by python's struct and json, logins go to the
// Flask back end of the login tests.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "bindings/csharpcallback.h"
#include "cards/cardmanager.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "ipc/ipcaddress.h"
#include "ipc/ipccommands.h"
#include "ipc/nngdialer.h"
#include "ipc/nnglistener.h"
#include "menustates/istate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "online/login/userauthenticator.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "taskmanager/taskmanager.h"

#include "ipcsession.h"

// The engine's cases sit in a namespace of their own: there the fixture IPC
// hides the engine's namespace IPC, which clang would otherwise find as well.
namespace IPCTests
{
namespace
{
class Counting : public CSharpCallback
{
public:
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
};

// A project that holds no volume, hence no render schemes.
class OtherProject : public BaseProject
{
public:
    explicit OtherProject(Core* core) : BaseProject(core, false) {}
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}
};

class ActionRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    void OnEvent(const QX::BasicEvents::GUIAction& event) override { actions.push_back(event.m_action); }
    std::vector<std::string> actions;
};

std::string Serialized(RenderSchemes* schemes)
{
    return Json::FastWriter().write(schemes->Serialize());
}
} // namespace

// The request framing and the requests that run nothing, each answered in
// turn over one connection.
TEST_F(IPCSession, FramingShortAndUnknownRequests)
{
    struct Case
    {
        const char* request;
        std::vector<std::string> answer;
    };
    const std::vector<Case> cases = {
        // Number 11 and the 0 byte alone: an empty text.
        {"hex:0b00000000", {Reply("Closed opened projects."), kEnd}},
        {"4:", {Reply("Refreshed project and presentation list."), kEnd}},
        // Too short to hold a number and a terminating byte.
        {"hex:", {kEnd}},
        {"hex:0b", {kEnd}},
        {"hex:0b000000", {kEnd}},
        {"99:", {Reply("Unknown command"), kEnd}},
        {"-1:x", {Reply("Unknown command"), kEnd}},
        {"15:", {Reply("Unknown command"), kEnd}},
    };
    std::vector<std::string> requests;
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        requests.push_back(c.request);
        expected.insert(expected.end(), c.answer.begin(), c.answer.end());
    }
    EXPECT_EQ(Peer("exchange", requests), expected);

    // The same bytes from nngcat.
    for (const Case& c : cases)
    {
        const std::string request(c.request);
        if (request.compare(0, 4, "hex:") != 0)
            continue;
        SCOPED_TRACE(request);
        EXPECT_EQ(Nngcat(OrvTest::FromHex(request.substr(4))), c.answer);
    }
}

// Each command takes an argument of a size that fits its use: one byte more
// is answered "Message too long." and runs nothing, and so is a request of
// any size past that, which is cut on its way in and never held whole. At
// their limits the commands run, a message of one long word too, and the
// engine serves on.
TEST_F(IPCSession, ArgumentsLongerThanTheirCommandTakesAreRefused)
{
    Counting close;
    m_core->SetCloseOrvaneFromLayoutManagerCallback(&close);
    std::vector<std::string> requests;
    std::vector<std::string> expected;
    for (int32_t id = 0; id <= 14; ++id)
    {
        requests.push_back("size:" + std::to_string(id) + ":" + std::to_string(MaxIPCArgumentBytes(id) + 1));
        expected.insert(expected.end(), {Reply("Message too long."), kEnd});
    }
    requests.push_back("size:8:" + std::to_string(32u << 20));
    expected.insert(expected.end(), {Reply("Message too long."), kEnd});
    EXPECT_EQ(MaxIPCArgumentBytes(7), 64u);
    requests.push_back("7:" + std::string(63, '0') + "2");
    expected.insert(expected.end(), {Reply("Shooting confetti."), kEnd});
    EXPECT_EQ(MaxIPCArgumentBytes(8), 2048u);
    requests.push_back("8:" + std::string(2048, 'W'));
    expected.insert(expected.end(), {Reply("Message displayed."), kEnd});
    requests.push_back("99:");
    expected.insert(expected.end(), {Reply("Unknown command"), kEnd});
    EXPECT_EQ(Peer("exchange", requests), expected);
    EXPECT_EQ(close.calls, 0);
    m_core->SetCloseOrvaneFromLayoutManagerCallback(nullptr);
    GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->m_text.find("W-<n>W"), std::string::npos) << "the word is cut into lines";

    // The same from nngcat and from the engine's dialer.
    EXPECT_EQ(Nngcat(OrvTest::FromHex("0d000000") + std::string(65, '1') + std::string(1, '\0')),
              std::vector<std::string>({Reply("Message too long."), kEnd}));
    EXPECT_EQ(WhileRunning(std::string(ORV_IPC_ENGINE) + " dial 6 " + std::string(257, 'c')), "Message too long.\n");
}

// Another user (nobody) who listens first on the name in a folder that all
// may write to is sent nothing: the default address is refused there, as
// the folder is not the user's alone, and an address named outright reaches
// a listener that the dialer finds to be another user's. The listener,
// nngcat, prints whatever it receives.
TEST_F(IPCSession, AnotherUsersListenerIsSentNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root to start it as nobody";
    char pattern[] = "/tmp/orvshared-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string shared = pattern;
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string address = "ipc://" + shared + "/orvane.ipc";
    OrvTest::ChildProcess other = OrvTest::SpawnChild(
        {"/usr/sbin/runuser", "-u", "nobody", "--", "/usr/bin/nngcat", "--pair0", "--listen", address, "--hex", "--recv-timeout", "4"});
    ASSERT_GT(other.pid, 0);
    struct stat info;
    for (int i = 0; i < 500 && stat((shared + "/orvane.ipc").c_str(), &info) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(info.st_uid, 65534u);

    {
        OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", shared.c_str());
        // A dialer that did send would wait for an answer that never comes.
        EXPECT_EQ(WhileRunning("timeout 10 " + std::string(ORV_IPC_ENGINE) + " dial 9 'TOKEN ACCOUNT'"),
                  "Attempting to connect to Orvane, please wait...\n");
    }
    ConfigManager::SetStringVariable("ipcAddress", address);
    {
        NNGDialer dialer;
        OrvTest::StdoutCapture printed;
        const bool connected = dialer.Connect();
        EXPECT_FALSE(connected);
        if (!connected)
            EXPECT_EQ(dialer.SendMessageNNG(9, std::string("TOKEN ACCOUNT") + std::string(1, '\0')), -1);
        EXPECT_EQ(printed.Finish(), "ERROR: The IPC socket " + address +
                                        " is another user's; nothing was sent.\n"
                                        "ERROR: Cannot send message from invalid dialer.\n");
    }
    // The other user's socket file moved into a folder of this user's alone
    // and handed to this user: the connection's peer is what counts. In a
    // process of its own, without the leak checker: NNG 1.5 can lose a few
    // of its own allocations when a dialer closes after a refused connection.
    char ownPattern[] = "/tmp/orvown-XXXXXX";
    ASSERT_NE(mkdtemp(ownPattern), nullptr);
    const std::string own = ownPattern;
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    ASSERT_EQ(rename((shared + "/orvane.ipc").c_str(), (own + "/orvane.ipc").c_str()), 0);
    ASSERT_EQ(lchown((own + "/orvane.ipc").c_str(), geteuid(), getegid()), 0);
    {
        OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", own.c_str());
        EXPECT_EQ(WhileRunning("ASAN_OPTIONS=detect_leaks=0 timeout 10 " + std::string(ORV_IPC_ENGINE) +
                               " dial 9 'TOKEN ACCOUNT'"),
                  "ERROR: The IPC socket ipc://" + own + "/orvane.ipc is another user's; nothing was sent.\n");
    }
    OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(own));
    ConfigManager::SetStringVariable("ipcAddress", IPC::kDefaultAddress);
    OrvTest::ReapChild(other, false);
    EXPECT_EQ(other.all.find("\\x"), std::string::npos) << other.all;
    OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(shared));
    // The user's own engine is still reached.
    EXPECT_EQ(WhileRunning(std::string(ORV_IPC_ENGINE) + " dial 4 ignored"), "Refreshed project and presentation list.\n");
}

// Requests sent back to back are answered one after the other: each answer
// whole, then its terminator, in the order sent.
TEST_F(IPCSession, BackToBackRequestsNeverInterleave)
{
    EXPECT_EQ(Peer("burst", {"4:", "11:", "99:", "4:"}),
              std::vector<std::string>({Reply("Refreshed project and presentation list."), kEnd,
                                        Reply("Closed opened projects."), kEnd, Reply("Unknown command"), kEnd,
                                        Reply("Refreshed project and presentation list."), kEnd}));
}

namespace
{
// A command whose replies come from a thread of its own, a little apart, as
// work on the pool or the main thread pushes them; none at all for an empty
// list.
class ScriptedCommand final : public IPCCommand
{
public:
    ScriptedCommand(Core* core, std::vector<std::string> replies) : IPCCommand(core), m_replies(std::move(replies)) {}
    ~ScriptedCommand()
    {
        if (m_worker.joinable())
            m_worker.join();
    }
    void Execute(const void*, size_t) override
    {
        m_worker = std::thread([this]() {
            for (const std::string& reply : m_replies)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                PushReply(reply);
            }
            SetFinished();
        });
    }

private:
    std::vector<std::string> m_replies;
    std::thread m_worker;
};
} // namespace

// Every reply of a command goes out in the order pushed, then the
// terminator alone; a command without a reply sends only the terminator.
// The commands come from a listener of this test's own, on an address of its
// own, whose factory adds them beside the engine's.
TEST_F(IPCSession, RepliesInOrderThenTheTerminator)
{
    const std::string runtime = FreshRuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    NNGListener listener(m_core, [](int id, Core* core) -> std::shared_ptr<IPCCommand> {
        if (id == 20)
            return std::make_shared<ScriptedCommand>(core, std::vector<std::string>{"first", "second", "third"});
        if (id == 21)
            return std::make_shared<ScriptedCommand>(core, std::vector<std::string>{});
        return NNGListener::CreateCommand(id, core);
    });
    ASSERT_TRUE(listener.IsListening());
    const std::string address = "ipc://" + runtime + "/orvane.ipc";
    EXPECT_EQ(Peer("exchange", {"20:", "21:", "11:", "20:x"}, address),
              std::vector<std::string>({Reply("first"), Reply("second"), Reply("third"), kEnd, kEnd,
                                        Reply("Closed opened projects."), kEnd, Reply("first"), Reply("second"),
                                        Reply("third"), kEnd}));
    // Back to back: each answer whole before the next.
    EXPECT_EQ(Peer("burst", {"21:", "20:", "21:"}, address),
              std::vector<std::string>({kEnd, Reply("first"), Reply("second"), Reply("third"), kEnd, kEnd}));
    OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(runtime));
}

// The socket is the user's alone: mode 0600, and a peer of another user
// gets nothing even when the file and its folder let it connect.
TEST_F(IPCSession, CommandsComeOnlyFromTheUser)
{
    const std::string socketPath = m_runtime + "/orvane.ipc";
    struct stat info;
    ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A shut-down request, for nngcat to send as the other user.
    OrvTest::WriteFile(m_runtime + "/request.bin", std::string("\x0a\0\0\0\0", 5));
    ASSERT_EQ(chmod((m_runtime + "/request.bin").c_str(), 0644), 0);
    const std::string shutDown = "runuser -u nobody -- nngcat --pair0 --dial " + OrvTest::ShellQuote(m_address) +
                                 " --file " + OrvTest::ShellQuote(m_runtime + "/request.bin") +
                                 " --hex --recv-timeout 1 --send-timeout 1 2>&1";
    Counting close;
    m_core->SetCloseOrvaneFromLayoutManagerCallback(&close);
    // As the socket leaves it, the other user cannot even connect.
    const std::string refused = WhileRunning(shutDown);
    EXPECT_EQ(refused.find("\\x"), std::string::npos) << refused;
    // Opened up by hand, the connection is made and closed before a byte
    // is read: no reply, no terminator, nothing run.
    ASSERT_EQ(chmod(m_runtime.c_str(), 0711), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
    const std::string other = WhileRunning(shutDown);
    EXPECT_EQ(other.find("\\x"), std::string::npos) << other;
    for (int i = 0; i < 20; ++i)
        m_driver->Update();
    EXPECT_EQ(close.calls, 0);
    m_core->SetCloseOrvaneFromLayoutManagerCallback(nullptr);
    // The user is still served.
    EXPECT_EQ(Peer("exchange", {"99:"}), std::vector<std::string>({Reply("Unknown command"), kEnd}));
}

// A client that hangs up before or after its greeting, or greets in another
// protocol, leaves the engine serving the next one: NNG alone stopped taking
// connections for good after a greeting cut short.
TEST_F(IPCSession, ClientThatHangsUpEarlyLeavesTheEngineServing)
{
    const std::string pair("\0SP\0\0\x10\0\0", 8);
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"part of the greeting", pair.substr(0, 3)},
        {"the greeting", pair},
        {"the greeting and part of a request", pair + std::string("\x01\0\0", 3)},
        {"a request-reply greeting", std::string("\0SP\0\0\x30\0\0", 8)},
    };
    // One that connects and says nothing holds no one up meanwhile.
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, (m_runtime + "/orvane.ipc").c_str(), sizeof(at.sun_path) - 1);
    ASSERT_EQ(connect(silent, reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
    for (const auto& c : cases)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = m_runtime + "/orvane.ipc";
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << c.what;
        if (!c.bytes.empty())
            ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        close(fd);
        EXPECT_EQ(Peer("exchange", {"99:"}), std::vector<std::string>({Reply("Unknown command"), kEnd})) << c.what;
    }
    close(silent);
}

// An engine that crashed leaves its socket file and its private socket's
// folder: the next one takes the address over and removes the folder, and
// removes its own at its end. A file of another kind
// there is the user's, and is kept.
TEST_F(IPCSession, LeftOverSocketIsTakenOverAndOtherFilesKept)
{
    const std::string runtime = FreshRuntimeFolder();
    OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    const std::string path = runtime + "/orvane.ipc";
    {
        const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(dead, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::strncpy(at.sun_path, path.c_str(), sizeof(at.sun_path) - 1);
        ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
        close(dead);
    }
    // And the private socket's folder of an engine that was killed.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string killed = IPC::PrivateTempFolder() + "/ipc-" + std::to_string(ended) + "-0";
    ASSERT_EQ(mkdir(killed.c_str(), 0700), 0);
    OrvTest::WriteFile(killed + "/nng.ipc", "");
    struct stat info;
    {
        NNGListener listener(m_core);
        ASSERT_TRUE(listener.IsListening());
        EXPECT_NE(stat(killed.c_str(), &info), 0);
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(Peer("exchange", {"99:"}, "ipc://" + path),
                  std::vector<std::string>({Reply("Unknown command"), kEnd}));
    }
    EXPECT_NE(stat(path.c_str(), &info), 0);
    OrvTest::WriteFile(path, "notes");
    {
        OrvTest::LogCapture log;
        NNGListener listener(m_core);
        EXPECT_FALSE(listener.IsListening());
        EXPECT_NE(log.Text().find("Failed to begin listening on NNG socket."), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(path), "notes");
    OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(runtime));
}

// A second engine finds the address taken: it logs the failure with its
// location and runs on without IPC; the first keeps serving.
TEST_F(IPCSession, SecondEngineOnTheAddressRunsOnWithoutIPC)
{
    OrvTest::ChildProcess other = OrvTest::SpawnChild({ORV_IPC_ENGINE, "listen"});
    ASSERT_NE(other.pid, -1);
    EXPECT_TRUE(OrvTest::WaitForLine(other, "NOT LISTENING", 30)) << other.all;
    EXPECT_NE(other.all.find("Failed to begin listening on NNG socket."), std::string::npos) << other.all;
    OrvTest::ReapChild(other, true);

    {
        OrvTest::LogCapture log;
        NNGListener second(m_core);
        EXPECT_FALSE(second.IsListening());
        EXPECT_NE(log.Text().find("Failed to begin listening on NNG socket."), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("File:sources\\ipc\\nnglistener\nline:"), std::string::npos) << log.Text();
    }
    m_driver->Update();
    EXPECT_EQ(Peer("exchange", {"4:"}),
              std::vector<std::string>({Reply("Refreshed project and presentation list."), kEnd}));
}

// Stopping never waits for more than the receive time-out: not when idle,
// and not when a command waits for a main thread that runs no more frames.
TEST_F(IPCSession, ListenerStopsPromptly)
{
    const std::string runtime = FreshRuntimeFolder();
    OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    const std::string address = "ipc://" + runtime + "/orvane.ipc";
    auto timedStop = [](std::unique_ptr<NNGListener>& listener) {
        std::atomic<bool> done{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread stopper([&]() {
            listener.reset();
            done = true;
        });
        while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto took = std::chrono::steady_clock::now() - start;
        // A hung stop is let go through the frames it waits for.
        while (!done)
            TaskManager::GetInstance()->Update();
        stopper.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    };
    {
        std::unique_ptr<NNGListener> listener(new NNGListener(m_core));
        ASSERT_TRUE(listener->IsListening());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_LT(timedStop(listener), 150);
    }
    {
        std::unique_ptr<NNGListener> listener(new NNGListener(m_core));
        ASSERT_TRUE(listener->IsListening());
        // A refresh, whose reply comes from a frame that is not drawn.
        const std::string peer = "python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/nngpeer.py") +
                                 " " + OrvTest::ShellQuote(address) + " vanish 4:";
        ASSERT_EQ(OrvTest::RunCommand(peer).exitCode, 0);
        EXPECT_LT(timedStop(listener), 150);
        // The abandoned step does nothing when the frames come back.
        Counting projects;
        m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(&projects);
        for (int i = 0; i < 5; ++i)
            m_driver->Update();
        EXPECT_EQ(projects.calls, 0);
        m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(nullptr);
    }
    OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(runtime));
}

// A client that goes away before its answer does not hold the receiver: the
// answer is dropped after the send time-out and the next client is served.
TEST_F(IPCSession, ClientThatGoesAwayEndsItsRequest)
{
    // No frame runs while it is there, so its refresh is answered after it left.
    const std::string peer = "python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/nngpeer.py") + " " +
                             OrvTest::ShellQuote(m_address) + " vanish 4:";
    ASSERT_EQ(OrvTest::RunCommand(peer).output, "[]\n");
    Counting projects;
    m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(&projects);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))
        m_driver->Update();
    EXPECT_EQ(projects.calls, 1);
    m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(nullptr);
    EXPECT_EQ(Peer("exchange", {"99:"}), std::vector<std::string>({Reply("Unknown command"), kEnd}));
}

// The engine's dialer in this process against a second engine process: no
// engine yet prints the waiting line; then the reply comes as a line. And
// the dialer in a process of its own against this engine.
TEST_F(IPCSession, DialerWaitsForTheEngineAndPrintsItsReplies)
{
    const std::string runtime = FreshRuntimeFolder();
    {
        OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        NNGDialer dialer;
        OrvTest::StdoutCapture before;
        EXPECT_FALSE(dialer.Connect());
        EXPECT_EQ(dialer.SendMessageNNG(11, std::string(1, '\0')), -1);
        EXPECT_EQ(before.Finish(), "Attempting to connect to Orvane, please wait...\n"
                                   "ERROR: Cannot send message from invalid dialer.\n");

        OrvTest::ChildProcess engine = OrvTest::SpawnChild({ORV_IPC_ENGINE, "listen"});
        ASSERT_TRUE(OrvTest::WaitForLine(engine, "LISTENING", 30)) << engine.all;
        OrvTest::StdoutCapture after;
        EXPECT_TRUE(dialer.Connect());
        EXPECT_EQ(dialer.SendMessageNNG(11, std::string(1, '\0')), 0);
        EXPECT_EQ(dialer.SendMessageNNG(99, std::string(1, '\0')), 0);
        EXPECT_EQ(after.Finish(), "Closed opened projects.\nUnknown command\n");
        OrvTest::ReapChild(engine, true);
    }
    OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(runtime));

    EXPECT_EQ(WhileRunning(std::string(ORV_IPC_ENGINE) + " dial 4 ignored"),
              "Refreshed project and presentation list.\n");
}

// Export, change every part of the render state, import: the state is the
// exported one again, and the file is a length, compact JSON and a line feed.
TEST_F(IPCSession, ShaderSettingsRoundTrip)
{
    RenderSchemes* schemes = OpenVolume();
    ASSERT_NE(schemes, nullptr);
    const std::string folder = OrvTest::MakeScratchDir("ipcshader");
    const std::string file = folder + "/state.bin";
    const std::string exported = Serialized(schemes);
    EXPECT_EQ(Peer("exchange", {"3:" + file}),
              std::vector<std::string>({Reply("Exported shader settings to \"" + file + "\"."), kEnd}));

    OrvTest::WriteFile(folder + "/engine.json", exported);
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
(length,) = struct.unpack_from('<i', data)
text = data[4:].decode('utf-8')
assert length == len(data) - 4, (length, len(data))
assert text.endswith('\n') and '\n' not in text[:-1]
assert json.loads(text) == json.loads(open(sys.argv[2]).read())
doc = json.loads(text)
# Another render, another palette, one option fewer, every slider moved.
names = sorted(doc['Renders'])
assert len(names) > 1
doc['ActiveRenderer'] = next(n for n in names if n != doc['ActiveRenderer'])
for render in doc['Renders'].values():
    if render['EnabledOptions']:
        render['EnabledOptions'] = render['EnabledOptions'][1:]
    for key, value in render['Sliders'].items():
        if isinstance(value, (int, float)):
            render['Sliders'][key] = value + 0.25
        elif isinstance(value, str):
            render['Sliders'][key] = ' '.join(str(float(w) + 0.25) for w in value.split())
print(json.dumps(doc))
)",
                                                            {file, folder + "/engine.json"});
    ASSERT_EQ(check.exitCode, 0) << check.output;
    Json::Value changed;
    ASSERT_TRUE(Json::Reader().parse(check.output, changed));
    schemes->Deserialize(changed);
    schemes->NextPalette();
    ASSERT_NE(Serialized(schemes), exported);

    EXPECT_EQ(Peer("exchange", {"2:" + file}),
              std::vector<std::string>({Reply("Loaded shader settings from \"" + file + "\"."), kEnd}));
    OrvTest::WriteFile(folder + "/after.json", Serialized(schemes));
    EXPECT_EQ(OrvTest::RunPython("import json, sys\n"
                                 "a, b = (json.load(open(p)) for p in sys.argv[1:])\n"
                                 "print(a == b)\n",
                                 {folder + "/engine.json", folder + "/after.json"})
                  .output,
              "True\n");

    // A request without its final 0 byte loses its last character.
    EXPECT_EQ(Peer("exchange", {"hex:02000000" + Hex(file)}),
              std::vector<std::string>(
                  {Reply("Could not open shader settings JSON file at \"" + file.substr(0, file.size() - 1) + "\"."),
                   kEnd}));
}

// What the two shader-settings commands answer when they cannot do their
// work; the render state and the files stay as they were.
TEST_F(IPCSession, ShaderSettingsFailures)
{
    const std::string folder = OrvTest::MakeScratchDir("ipcshaderfail");
    EXPECT_EQ(Peer("exchange", {"2:" + folder + "/none.bin", "3:" + folder + "/out.bin"}),
              std::vector<std::string>({Reply("Cannot import shader settings because no project is open."), kEnd,
                                        Reply("Cannot export shader settings because no project is open."), kEnd}));
    EXPECT_NE(access((folder + "/out.bin").c_str(), F_OK), 0);
    // A project without a volume has no render state to read or write.
    OrvTest::WriteFile(folder + "/state.bin", "\x03\0\0\0{}\n");
    m_core->SetProject(new OtherProject(m_core));
    EXPECT_EQ(Peer("exchange", {"2:" + folder + "/state.bin", "3:" + folder + "/out.bin"}),
              std::vector<std::string>({Reply("Cannot import shader settings because no volume project is open."),
                                        kEnd,
                                        Reply("Cannot export shader settings because no volume project is open."),
                                        kEnd}));
    EXPECT_NE(access((folder + "/out.bin").c_str(), F_OK), 0);
    m_core->CloseProjects();

    RenderSchemes* schemes = OpenVolume();
    ASSERT_NE(schemes, nullptr);
    const std::string before = Serialized(schemes);
    const std::string good = "{\"Palette\":\"x\"}\n";
    auto withLength = [](int32_t length, const std::string& text) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((static_cast<uint32_t>(length) >> (8 * i)) & 0xff);
        return bytes + text;
    };
    OrvTest::WriteFile(folder + "/badjson.bin", withLength(10, "{not json\n"));
    OrvTest::WriteFile(folder + "/past.bin", withLength(static_cast<int32_t>(good.size()) + 1, good));
    OrvTest::WriteFile(folder + "/negative.bin", withLength(-4, good));
    OrvTest::WriteFile(folder + "/short.bin", std::string("\x05\0", 2));
    // Well formed, but far larger than any render state.
    const std::string padding(16u << 20, ' ');
    OrvTest::WriteFile(folder + "/large.bin",
                       withLength(static_cast<int32_t>(padding.size() + good.size()), padding + good));
    struct Case
    {
        std::string request;
        std::string reply;
    };
    const std::string missing = folder + "/nofolder/out.bin";
    const std::vector<Case> cases = {
        {"2:" + folder, "Could not open shader settings JSON file at \"" + folder + "\"."},
        {"2:" + folder + "/none.bin", "Could not open shader settings JSON file at \"" + folder + "/none.bin\"."},
        {"3:" + missing, "Could not open file \"" + missing + "\" for writing."},
        {"3:" + folder, "Could not open file \"" + folder + "\" for writing."},
        {"2:" + folder + "/badjson.bin", "Could not load shader settings from \"" + folder + "/badjson.bin\"."},
        {"2:" + folder + "/past.bin", "Could not load shader settings from \"" + folder + "/past.bin\"."},
        {"2:" + folder + "/negative.bin", "Could not load shader settings from \"" + folder + "/negative.bin\"."},
        {"2:" + folder + "/short.bin", "Could not load shader settings from \"" + folder + "/short.bin\"."},
        {"2:" + folder + "/large.bin", "Could not load shader settings from \"" + folder + "/large.bin\"."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Peer("exchange", {c.request}), std::vector<std::string>({Reply(c.reply), kEnd}));
        EXPECT_EQ(Serialized(schemes), before);
    }
    EXPECT_NE(access((folder + "/nofolder").c_str(), F_OK), 0);
}

// Refresh asks the host for both lists, and the main menu for its own only
// while it is on top.
TEST_F(IPCSession, RefreshReachesTheHostAndTheMainMenu)
{
    Counting projects;
    Counting presentations;
    m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(&projects);
    m_core->GetCardManager()->SetRefreshPresentationTreeViewCallback(&presentations);
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    ActionRecorder recorder;
    menus->GetEventManager()->Register<QX::BasicEvents::GUIAction>(&recorder, 1);

    ASSERT_FALSE(menus->IsGivenState(IState::MAIN_MENU));
    EXPECT_EQ(Peer("exchange", {"4:"}),
              std::vector<std::string>({Reply("Refreshed project and presentation list."), kEnd}));
    EXPECT_EQ(projects.calls, 1);
    EXPECT_EQ(presentations.calls, 1);
    EXPECT_TRUE(recorder.actions.empty());

    menus->PushState<MainMenuState>();
    m_driver->Update();
    ASSERT_TRUE(menus->IsGivenState(IState::MAIN_MENU));
    recorder.actions.clear();
    EXPECT_EQ(Peer("exchange", {"4:"}),
              std::vector<std::string>({Reply("Refreshed project and presentation list."), kEnd}));
    EXPECT_EQ(projects.calls, 2);
    EXPECT_EQ(presentations.calls, 2);
    EXPECT_EQ(recorder.actions, std::vector<std::string>({"mm_refresh_scroll_items"}));

    menus->GetEventManager()->RemoveListener<QX::BasicEvents::GUIAction>(&recorder);
    m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(nullptr);
    m_core->GetCardManager()->SetRefreshPresentationTreeViewCallback(nullptr);
}

// Shut down replies and ends its answer before the host's close runs; with
// no host callback it only replies.
TEST_F(IPCSession, ShutDownRepliesThenTheHostCloses)
{
    EXPECT_EQ(Peer("exchange", {"10:"}), std::vector<std::string>({Reply("Orvane is shutting down."), kEnd}));
    Counting close;
    m_core->SetCloseOrvaneFromLayoutManagerCallback(&close);
    EXPECT_EQ(Peer("exchange", {"10:"}), std::vector<std::string>({Reply("Orvane is shutting down."), kEnd}));
    EXPECT_EQ(close.calls, 1);
    m_core->SetCloseOrvaneFromLayoutManagerCallback(nullptr);
}

// Authentication against the login back end (Flask): the administrator id
// is taken only after a login that succeeded.
TEST_F(IPCSession, AuthenticateAgainstTheBackEnd)
{
    const std::string folder = OrvTest::MakeScratchDir("ipclogin");
    const std::string log = folder + "/requests.jsonl";
    const std::string state = folder + "/state.json";
    Json::Value users(Json::objectValue);
    Json::Value& ann = users["users"]["ann@example.org"];
    ann["password"] = "pw";
    ann["token"] = "TOK";
    Json::Value& reply = ann["reply"];
    for (const char* field : {"first_name", "last_name", "user_role", "aws_key_id", "aws_key_secret",
                              "aws_session_token", "aws_role_id", "aws_key_id_dydb_s3", "aws_key_secret_dydb_s3",
                              "aws_session_token_dydb_s3", "aws_role_id_dydb_s3"})
        reply[field] = std::string("x-") + field;
    reply["user_token"] = "TOK";
    reply["user_email"] = "ann@example.org";
    for (const char* field : {"user_token_expiration", "aws_key_expiration", "aws_key_expiration_dydb_s3"})
        reply[field] = "2099-01-01T00:00:00Z";
    reply["admin_id"] = "FROM-REPLY";
    users["silent"] = false;
    OrvTest::WriteFile(state, Json::FastWriter().write(users));
    OrvTest::ChildProcess server;
    const std::vector<std::string> ports = OrvTest::SpawnServer(server, {ORV_PYTHON, ORV_LOGIN_SERVERS, log, state});
    ASSERT_FALSE(ports.empty());
    const std::string origin = "http://127.0.0.1:" + OrvTest::Words(ports[0]).back();
    ConfigManager::SetStringVariable("usageServiceAddress", origin + "/backend");
    UserAuthenticator* login = m_core->GetUserAuthenticator();
    auto requests = [&]() { return OrvTest::SplitLines(OrvTest::ReadFile(log)).size(); };

    struct Case
    {
        std::string words;
        std::string reply;
        size_t requests;
        // Empty: only checked not to be the third word.
        std::string adminID;
    };
    const std::vector<Case> cases = {
        // Fewer than two words: nothing is sent.
        {"TOK", "Authentication has failed.", 0, ""},
        {"", "Authentication has failed.", 0, ""},
        {"TOK acc", "Authentication has succeeded.", 1, "FROM-REPLY"},
        {"TOK acc ADMIN3 more", "Authentication has succeeded.", 1, "ADMIN3"},
        // Two spaces: an empty account, the third word the administrator.
        {"TOK  ADMIN2", "Authentication has succeeded.", 1, "ADMIN2"},
        // A failed login never makes the third word the administrator.
        {"WRONG acc INTRUDER", "Authentication has failed.", 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.words);
        const size_t before = requests();
        EXPECT_EQ(Peer("exchange", {"9:" + c.words}), std::vector<std::string>({Reply(c.reply), kEnd}));
        EXPECT_EQ(requests() - before, c.requests);
        if (!c.adminID.empty())
        {
            EXPECT_EQ(login->GetAdminID(), c.adminID);
        }
        EXPECT_NE(login->GetAdminID(), "INTRUDER");
    }
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::ReadFile(log));
    EXPECT_NE(lines.at(2).find("/backend/loginWithToken//"), std::string::npos) << lines.at(2);

    // A back end that holds its answer: the frames go on meanwhile.
    users["silent"] = true;
    OrvTest::WriteFile(state + ".new", Json::FastWriter().write(users));
    std::rename((state + ".new").c_str(), state.c_str());
    const size_t before = requests();
    const std::string line = "python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/nngpeer.py") + " " +
                             OrvTest::ShellQuote(m_address) + " exchange " + OrvTest::ShellQuote("9:TOK acc");
    std::future<OrvTest::ProcessResult> held =
        std::async(std::launch::async, [line]() { return OrvTest::RunCommand(line); });
    int frames = 0;
    long long longest = 0;
    std::chrono::steady_clock::time_point heldSince{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
    {
        if (heldSince == std::chrono::steady_clock::time_point{} && requests() > before)
            heldSince = now;
        if (heldSince != std::chrono::steady_clock::time_point{} && now - heldSince > std::chrono::seconds(1))
            break;
        m_driver->Update();
        longest = std::max<long long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - now)
                                                   .count());
        frames += heldSince != std::chrono::steady_clock::time_point{} ? 1 : 0;
    }
    users["silent"] = false;
    OrvTest::WriteFile(state + ".new", Json::FastWriter().write(users));
    std::rename((state + ".new").c_str(), state.c_str());
    while (held.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        m_driver->Update();
    EXPECT_GT(frames, 10);
    EXPECT_LT(longest, 500);
    EXPECT_EQ(JsonList(held.get().output),
              std::vector<std::string>({Reply("Authentication has succeeded."), kEnd}));
    OrvTest::ReapChild(server, true);
}
} // namespace IPCTests

// The address setting: the runtime folder put in, and nothing but a local
// socket taken.
TEST(IPCAddress, OnlyLocalSocketsInTheUsersFolders)
{
    const std::string runtime = IPCTests::FreshRuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    OrvTest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    EXPECT_EQ(IPC::ResolveAddress(IPC::kDefaultAddress), "ipc://" + runtime + "/orvane.ipc");
    EXPECT_EQ(IPC::ResolveAddress("ipc:///tmp/x.ipc"), "ipc:///tmp/x.ipc");
    for (const char* refused : {"tcp://0.0.0.0:5555", "ws://127.0.0.1:1/", "ipc://", "", "abstract://x"})
    {
        std::string why;
        EXPECT_EQ(IPC::ResolveAddress(refused, &why), "") << refused;
        EXPECT_FALSE(why.empty());
    }
    // The runtime folder stands for the address only while it is the user's
    // alone: not open to others, not another user's, not missing.
    ASSERT_EQ(chmod(runtime.c_str(), 01777), 0);
    std::string why;
    EXPECT_EQ(IPC::ResolveAddress(IPC::kDefaultAddress, &why), "");
    EXPECT_NE(why.find("nobody else may enter"), std::string::npos) << why;
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        EXPECT_EQ(IPC::ResolveAddress(IPC::kDefaultAddress), "");
        ASSERT_EQ(chown(runtime.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(rmdir(runtime.c_str()), 0);
    EXPECT_EQ(IPC::ResolveAddress(IPC::kDefaultAddress), "");
    OrvTest::ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
    const std::string folder = "/tmp/orvane-" + std::to_string(geteuid());
    EXPECT_EQ(IPC::ResolveAddress(IPC::kDefaultAddress), "ipc://" + folder + "/orvane.ipc");
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A folder others may enter is not ours to trust.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(IPC::ResolveAddress(IPC::kDefaultAddress), "");
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
}

// The shader-settings reader takes exactly the length it is given.
TEST(IPCShaderSettingsFile, LengthMustFitTheFile)
{
    struct Case
    {
        std::string bytes;
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases = {
        {std::string("\x03\0\0\0abc", 7), true, "abc"},
        {std::string("\x02\0\0\0abc", 7), true, "ab"},
        {std::string("\x04\0\0\0abc", 7), false, ""},
        {std::string("\0\0\0\0", 4), true, ""},
        {std::string("\xff\xff\xff\xff", 4) + "abc", false, ""},
        {std::string("\xff\xff\xff\x7f", 4), false, ""},
        {std::string("\x01\0\0", 3), false, ""},
    };
    for (const Case& c : cases)
    {
        std::string text;
        EXPECT_EQ(ReadShaderSettingsText(c.bytes, text), c.ok) << OrvTest::HexDump(c.bytes);
        if (c.ok)
        {
            EXPECT_EQ(text, c.text);
        }
    }
}
