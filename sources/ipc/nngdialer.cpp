#include "ipc/nngdialer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "ipc/ipcaddress.h"

struct NNGDialerPeers
{
    // A connection was closed as another user's.
    std::atomic<bool> refused{false};
    // A connection of this user is in place.
    std::atomic<bool> taken{false};
    // NNG is done with a connection that was closed.
    std::atomic<bool> released{false};
};

namespace
{
constexpr int kReceiveTimeoutMs = 100;
// How long a dial that succeeded may take to hand over its connection.
constexpr std::chrono::milliseconds kHandOverWait(1000);

// Before a connection carries anything: one to a listener of another user
// (who took the address first) is closed. NNG redials then, and each new
// connection is looked at the same way.
void CheckPeer(nng_pipe pipe, nng_pipe_ev event, void* argument)
{
    auto* peers = static_cast<NNGDialerPeers*>(argument);
    if (event == NNG_PIPE_EV_ADD_POST)
    {
        peers->taken.store(true);
        return;
    }
    if (event == NNG_PIPE_EV_REM_POST)
    {
        peers->released.store(true);
        return;
    }
    uint64_t uid = 0;
    if (nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_UID, &uid) != 0 || uid != static_cast<uint64_t>(geteuid()))
    {
        // Closed before the dialer hears of it: the dialer is closed next.
        nng_pipe_close(pipe);
        peers->refused.store(true);
    }
}

// A socket file that another user made is that user's listener: it is not
// dialled at all. (The look at each connection's peer still holds for a file
// replaced after this look.)
bool SocketFileIsAnotherUsers(const std::string& address)
{
    static const std::string scheme = "ipc://";
    if (address.compare(0, scheme.size(), scheme) != 0)
        return false;
    struct stat info;
    return lstat(address.c_str() + scheme.size(), &info) == 0 && info.st_uid != geteuid();
}

void SayRefused(const std::string& address)
{
    printf("ERROR: The IPC socket %s is another user's; nothing was sent.\n", address.c_str());
    fflush(stdout);
}

nng_socket Socket(uint32_t id)
{
    nng_socket socket;
    socket.id = id;
    return socket;
}
} // namespace

NNGDialer::NNGDialer() : m_peers(new NNGDialerPeers())
{
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_pair0_open(&socket) != 0)
    {
        printf("ERROR: Failed to open NNG socket with pair protocol\n");
        return;
    }
    m_socket = socket.id;
    if (nng_pipe_notify(socket, NNG_PIPE_EV_ADD_PRE, CheckPeer, m_peers.get()) != 0 ||
        nng_pipe_notify(socket, NNG_PIPE_EV_ADD_POST, CheckPeer, m_peers.get()) != 0 ||
        nng_pipe_notify(socket, NNG_PIPE_EV_REM_POST, CheckPeer, m_peers.get()) != 0)
    {
        // Without the look at each peer the socket is not used.
        printf("ERROR: Failed to open NNG socket with pair protocol\n");
        nng_close(socket);
        m_socket = 0;
    }
}

NNGDialer::~NNGDialer()
{
    if (m_socket != 0 && nng_close(Socket(m_socket)) != 0)
        printf("ERROR: Failed to close dialing NNG socket.\n");
}

bool NNGDialer::Connect()
{
    if (m_valid)
        return true;
    const std::string address = IPC::ConfiguredAddress();
    nng_dialer dialer = NNG_DIALER_INITIALIZER;
    m_peers->refused.store(false);
    m_peers->released.store(false);
    if (SocketFileIsAnotherUsers(address))
    {
        SayRefused(address);
        return false;
    }
    if (m_socket == 0 || address.empty() || nng_dial(Socket(m_socket), address.c_str(), &dialer, 0) != 0)
    {
        printf("Attempting to connect to Orvane, please wait...\n");
        fflush(stdout);
        return false;
    }
    // The connection is looked at before the dial returns; the hand-over may
    // come a moment later.
    const auto until = std::chrono::steady_clock::now() + kHandOverWait;
    while (!m_peers->taken.load() && !m_peers->refused.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_peers->taken.load())
    {
        // Another user's listener: no more dials to it, once NNG has let go
        // of the connection it closed (a dialer closed while NNG still
        // tears that down loses the connection's memory).
        if (m_peers->refused.load())
            while (!m_peers->released.load() && std::chrono::steady_clock::now() < until + kHandOverWait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        nng_dialer_close(dialer);
        if (m_peers->refused.load())
            SayRefused(address);
        else
        {
            printf("Attempting to connect to Orvane, please wait...\n");
            fflush(stdout);
        }
        return false;
    }
    if (nng_socket_set_ms(Socket(m_socket), NNG_OPT_RECVTIMEO, kReceiveTimeoutMs) != 0)
    {
        printf("ERROR: Failed to set timeout for dialing NNG socket\n");
        return false;
    }
    m_valid = true;
    return true;
}

int NNGDialer::SendMessageNNG(int id, const std::string& text)
{
    std::vector<char> request(4 + text.size());
    const uint32_t value = static_cast<uint32_t>(id);
    for (int i = 0; i < 4; ++i)
        request[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    if (!text.empty())
        std::memcpy(request.data() + 4, text.data(), text.size());
    return SendMessageNNG(request.data(), request.size());
}

int NNGDialer::SendMessageNNG(const void* data, size_t size)
{
    if (!m_valid)
    {
        printf("ERROR: Cannot send message from invalid dialer.\n");
        return -1;
    }
    if (nng_send(Socket(m_socket), const_cast<void*>(data), size, 0) != 0)
    {
        printf("ERROR: Failed to send message via NNG.\n");
        return -1;
    }
    for (;;)
    {
        nng_msg* message = nullptr;
        if (nng_recvmsg(Socket(m_socket), &message, 0) != 0)
            continue;
        const char* body = static_cast<const char*>(nng_msg_body(message));
        const size_t length = nng_msg_len(message);
        if (length >= 2 && body[0] == '\t' && body[1] == '\0')
        {
            nng_msg_free(message);
            fflush(stdout);
            return 0;
        }
        // A reply is its text and a 0 byte; a reply without one is printed
        // as far as it goes.
        const size_t textLength = strnlen(body, length);
        printf("%.*s\n", static_cast<int>(textLength), body);
        nng_msg_free(message);
    }
}
