#include "launchlinks/ddehandler.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audiorecorder.h"
#include "bindings/bindinghelpers.h"
#include "bindings/csharpcallback.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/sessionjoin.h"
#include "ipc/ipcaddress.h"
#include "launchlinks/launchlink.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serversecretaryrelay.h"
#include "narration/narrationplayer.h"
#include "platform/dialogs/dialogs.h"
#include "statesync/istateprocessor.h"

namespace
{
constexpr const char* kSocketVariable = "launchLinkSocket";
constexpr const char* kDefaultSocket = "orvane-links.sock";
// How long a connected program may take to send its text.
constexpr int kReadTimeoutMs = 2000;
// The most read past a link's text before answering.
constexpr size_t kMaxDroppedBytes = 64u << 10;

// The process's listener and the links it took, shared between its thread
// and the main thread.
struct Shared
{
    std::mutex mutex;
    std::string pendingVaulteryLink;
    bool isVaulteryLaunchPending = false;
    std::string pendingAccessCode;
    bool isPrivateServerLaunchPending = false;

    // Init and Free only.
    std::mutex lifetime;
    std::string socketPath;
    int socket = -1;
    // Written by Free: the listener's wait ends at once.
    int wake = -1;
    std::atomic<bool> listening{false};
    std::atomic<bool> stop{false};
    std::thread thread;
};

Shared& State()
{
    // Never destroyed: a listener left running at exit must find it.
    static Shared* shared = new Shared();
    return *shared;
}

// The client a link would join with; none while it connects, records or
// pauses, when no join is made and nothing is stopped for one either.
MultiplayerClient* JoiningClient(Core* core)
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client)
        return nullptr;
    const MultiplayerClient::State state = client->GetState();
    return state == MultiplayerClient::Disconnected || state == MultiplayerClient::Connected ? client : nullptr;
}

void Warn(const std::string& text, const std::string& caption, bool error = false)
{
    Platform::MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = Platform::DialogIcon::Warning;
    request.error = error;
    Platform::ShowMessageBox(request);
}

// The socket's path: the setting's file name in the user's runtime folder
// (a private folder under /tmp without one). Empty when there is none.
std::string SocketPath()
{
    std::string name = ConfigManager::IsConfigLoaded() ? ConfigManager::GetStringVariable(kSocketVariable) : "";
    if (name.empty())
        name = kDefaultSocket;
    // Only a file name: the socket cannot be moved out of the private folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return std::string();
    const std::string folder = IPC::PrivateRuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name;
}

// Another engine of this user listens there already.
bool SomeoneListens(const sockaddr_un& address)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool listening = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return listening;
}

// The text of one connection: until NUL, the end or kMaxLinkBytes.
bool ReadLink(int connection, std::string& text)
{
    char buffer[LaunchLinks::kMaxLinkBytes];
    size_t got = 0;
    while (got < sizeof(buffer) && !std::memchr(buffer, '\0', got))
    {
        pollfd wait = {connection, POLLIN, 0};
        if (poll(&wait, 1, kReadTimeoutMs) <= 0)
            return false;
        const ssize_t n = recv(connection, buffer + got, sizeof(buffer) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    text = LaunchLinks::LinkText(buffer, got);
    // What follows the text is read and dropped, so that closing does not
    // reset the connection before the sender has the answer: up to the end
    // for a text that was cut, else what has come already.
    const bool cut = got == sizeof(buffer) && !std::memchr(buffer, '\0', got);
    char rest[4096];
    for (size_t dropped = 0; dropped < kMaxDroppedBytes;)
    {
        pollfd wait = {connection, POLLIN, 0};
        if (poll(&wait, 1, cut ? kReadTimeoutMs : 0) <= 0)
            break;
        const ssize_t n = recv(connection, rest, sizeof(rest), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        dropped += static_cast<size_t>(n);
    }
    return true;
}
void Listen();
} // namespace

DDEHandler::DDEHandler(Core* core) : m_core(core)
{
}

void DDEHandler::Init()
{
    Shared& state = State();
    std::lock_guard<std::mutex> lifetime(state.lifetime);
    if (state.listening.load())
        return;
    const std::string path = SocketPath();
    sockaddr_un address;
    const int listener = IPC::FillSocketAddress(path, address) ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (listener < 0)
    {
        Warn("DDE Failed to establish connection", "DdeInitialize failed");
        return;
    }
    if (SomeoneListens(address))
    {
        close(listener);
        Warn("DDE Failed to initalize name service for Orvane", "DdeNameService failed");
        return;
    }
    // A socket file left by an engine that ended; the folder is the user's.
    unlink(path.c_str());
    // The socket is made with mode 0600: nobody else may even connect.
    const mode_t previous = umask(0177);
    const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    umask(previous);
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(listener, 8) != 0)
    {
        close(listener);
        if (bound)
            unlink(path.c_str());
        Warn("DDE Failed to initalize name service for Orvane", "DdeNameService failed");
        return;
    }
    state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake < 0)
    {
        close(listener);
        unlink(path.c_str());
        Warn("DDE Failed to initalize name service for Orvane", "DdeNameService failed");
        return;
    }
    state.socket = listener;
    state.socketPath = path;
    state.stop.store(false);
    state.listening.store(true);
    state.thread = std::thread(Listen);
}

void DDEHandler::Free()
{
    Shared& state = State();
    std::lock_guard<std::mutex> lifetime(state.lifetime);
    state.stop.store(true);
    if (state.wake >= 0)
    {
        const uint64_t one = 1;
        // Only fails when the counter is full: the listener is awake then.
        (void)!write(state.wake, &one, sizeof(one));
    }
    if (state.thread.joinable())
        state.thread.join();
    if (state.wake >= 0)
    {
        close(state.wake);
        state.wake = -1;
    }
    if (state.socket >= 0)
    {
        close(state.socket);
        state.socket = -1;
        unlink(state.socketPath.c_str());
    }
    state.listening.store(false);
}

bool DDEHandler::IsListening()
{
    return State().listening.load();
}

std::string DDEHandler::GetSocketPath()
{
    Shared& state = State();
    std::lock_guard<std::mutex> lifetime(state.lifetime);
    return state.listening.load() ? state.socketPath : std::string();
}

namespace
{
void Listen()
{
    Shared& state = State();
    while (!state.stop.load())
    {
        pollfd wait[2] = {{state.socket, POLLIN, 0}, {state.wake, POLLIN, 0}};
        if (poll(wait, 2, -1) <= 0 || (wait[0].revents & POLLIN) == 0)
            continue;
        const int connection = accept4(state.socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Only this user's programs may move the engine anywhere.
        ucred peer;
        socklen_t size = sizeof(peer);
        if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer) ||
            peer.uid != geteuid())
        {
            Print(PRINT_WARNING, "launch link from another user refused\n");
            close(connection);
            continue;
        }
        std::string text;
        if (ReadLink(connection, text))
        {
            DDEHandler::DdeCallback(text);
            // A malformed link is acknowledged too.
            const char answer = DDEHandler::kAcknowledged;
            send(connection, &answer, 1, MSG_NOSIGNAL);
        }
        close(connection);
    }
}
} // namespace

void DDEHandler::DdeCallback(const std::string& text)
{
    const LaunchLinks::Link link = LaunchLinks::ClassifyLink(text);
    Shared& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (link.kind == LaunchLinks::Link::AccessCode)
    {
        // A newer code replaces one not looked up yet.
        state.pendingAccessCode = link.code;
        state.isPrivateServerLaunchPending = true;
    }
    else if (link.kind == LaunchLinks::Link::Vaultery && !state.isVaulteryLaunchPending)
    {
        state.pendingVaulteryLink = text;
        state.isVaulteryLaunchPending = true;
    }
}

void DDEHandler::CheckForVaulteryLaunch()
{
    std::string link;
    {
        Shared& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!m_isVaulteryCheckEnabled || !state.isVaulteryLaunchPending || state.pendingVaulteryLink.size() < 2)
            return;
        state.isVaulteryLaunchPending = false;
        link.swap(state.pendingVaulteryLink);
    }
    if (m_vaulteryLinkCallback)
        m_vaulteryLinkCallback->PerformVoidCallbackStringArg(link);
}

DDEHandler::~DDEHandler()
{
    // A lookup still under way ends within the HTTP service's time-out.
    if (m_lookup.valid())
        m_lookup.wait();
}

struct DDEHandler::Question
{
    ServerInfo info;
    std::string code;
    std::atomic<bool> answered{false};
    std::atomic<int> answer{Platform::DIALOG_FAILED};
};

void DDEHandler::CheckForPrivateServerLaunch()
{
    if (m_question)
    {
        // Pending codes wait while the user is asked.
        if (!m_question->answered.load())
            return;
        const std::shared_ptr<Question> question = std::move(m_question);
        m_question.reset();
        if (question->answer.load() == Platform::DIALOG_YES)
            Join(question->info, question->code);
        else
            Print(PRINT_INFO, "The launch link to the session \"%s\" was not followed.", question->info.name.c_str());
        return;
    }
    if (m_lookup.valid())
    {
        // The rooms service is asked off the frame; its answer is taken on
        // the first frame after it came.
        if (m_lookup.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        const std::shared_ptr<ServerInfo> info = m_lookup.get();
        JoinLookedUp(*info, m_lookupCode);
        m_lookupCode.clear();
        return;
    }
    std::string code;
    {
        Shared& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.isPrivateServerLaunchPending || state.pendingAccessCode.empty())
            return;
        code.swap(state.pendingAccessCode);
        state.isPrivateServerLaunchPending = false;
    }
    m_lookupCode = code;
    m_lookup = std::async(std::launch::async,
                          [code] { return std::make_shared<ServerInfo>(ServerSecretaryRelay::FindPrivateRoom(code)); });
}

void DDEHandler::JoinLookedUp(const ServerInfo& info, const std::string& code)
{
    if (info.name == "DNE")
    {
        Warn("Could not find a server with access code: " + code, "Invalid Access Code", true);
        return;
    }
    if (info.procHash != StateProcessorRegister::GetProcessorHash())
    {
        Warn("This version of Orvane is not compatible with the selected server.", "Incompatible Server Version",
             true);
        return;
    }
    MultiplayerClient* client = JoiningClient(m_core);
    if (!client)
        return;
    const MultiplayerClient::State state = client->GetState();
    // A link may come from any page or mail: what the join would end is the
    // user's to allow.
    std::vector<std::string> ends;
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    if (narration && narration->GetState() == NarrationPlayer::Playing)
        ends.push_back("stops the narration that is playing");
    if (narration && narration->GetState() == NarrationPlayer::Recording)
        ends.push_back("stops the narration that is being recorded");
    AudioRecorder* recorder = m_core->GetAudioRecorder();
    if (recorder && recorder->IsRecording())
        ends.push_back("stops the audio recording");
    if (state == MultiplayerClient::Connected)
        ends.push_back("leaves the session \"" + client->GetCurrentServer().name + "\"");
    if (ends.empty())
    {
        Print(PRINT_INFO, "A launch link joins the session \"%s\".", info.name.c_str());
        Join(info, code);
        return;
    }
    std::string text = "A launch link asks to join the session \"" + info.name + "\" at " + ip2str(info.address) +
                       " (access code " + code + ", " + std::to_string(info.userCount) +
                       (info.userCount == 1 ? " user" : " users") + "). Joining ";
    for (size_t i = 0; i < ends.size(); ++i)
        text += (i == 0 ? "" : (i + 1 == ends.size() ? " and " : ", ")) + ends[i];
    text += ". Join it?";
    Platform::MessageBoxRequest request;
    request.text = text;
    request.caption = "Join Session";
    request.buttons = Platform::DialogButtons::YesNo;
    request.icon = Platform::DialogIcon::Question;
    request.labels = {"Join", "Stay"};
    auto question = std::make_shared<Question>();
    question->info = info;
    question->code = code;
    m_question = question;
    // A box blocks its thread: the frames go on meanwhile. The thread keeps
    // the question alive should the handler go first.
    std::thread([question, request] {
        question->answer.store(Platform::ShowMessageBox(request));
        question->answered.store(true);
    }).detach();
}

void DDEHandler::Join(const ServerInfo& info, const std::string& code)
{
    // The state may have changed while the user was asked.
    MultiplayerClient* client = JoiningClient(m_core);
    if (!client)
        return;
    const MultiplayerClient::State state = client->GetState();
    if (NarrationPlayer* narration = m_core->GetNarrationPlayer())
    {
        if (narration->GetState() == NarrationPlayer::Playing)
            narration->StopPlaying();
        if (narration->GetState() == NarrationPlayer::Recording)
            narration->StopRecording();
    }
    if (AudioRecorder* recorder = m_core->GetAudioRecorder())
        recorder->StopRecording();
    if (state == MultiplayerClient::Connected)
    {
        client->Disconnect();
        client->Deinit();
    }
    client->Init();
    // The join proves the code the link brought.
    ConnectToSession(*m_core, info, code);
}
