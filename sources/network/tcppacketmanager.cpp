#include "network/tcppacketmanager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "logging/logging.h"
#include "qxframework/qxtimer.h"

namespace
{
constexpr int kTcpBufferSize = 1400;
constexpr uint64_t kKeepAliveAfterMs = 1000;
// The serve worker's longest wait, which is how soon it sees a stop or a
// deadline.
constexpr int kServeWaitMs = 50;
// Received bytes held for the owner at most; past them no connection is
// read and TCP's own window holds the senders back.
constexpr size_t kReceiveCap = 4u << 20;
// Reads of one connection in a row, so that a fast sender cannot starve
// the others of the port.
constexpr int kReadsInARow = 64;
constexpr auto kAcceptPause = std::chrono::seconds(1);

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

TCPPacketManager::TCPPacketManager(int port, uint32_t bindAddress) : m_socket(port, 0, bindAddress) {}

TCPPacketManager::TCPPacketManager(int firstPort, int lastPort, uint32_t bindAddress)
    : m_socket(firstPort, lastPort, bindAddress)
{
}

TCPPacketManager::~TCPPacketManager()
{
    m_destroying = true;
    Print(PRINT_INFO, "TCPPacketManager. Waiting for workers to finish");
    Flush(k_flushOnDestroy);
    SetStopAndWake();
    if (m_sendWorker.joinable())
        m_sendWorker.join();
    SetStopAndWake();
    m_socket.Close();
    m_remoteAddress = 0;
    m_remotePort = 0;
    JoinReceiveWorker();
    if (m_serveWorker.joinable())
        m_serveWorker.join();
    Print(PRINT_INFO, "TCPPacketManager. Done, all workers are deleted");
}

void TCPPacketManager::Init()
{
    m_stop = false;
    m_receiveBuffer.assign(kTcpBufferSize, 0);
}

void TCPPacketManager::Listen()
{
    m_listening = true;
    m_socket.Listen();
    if (!m_serveWorker.joinable())
        m_serveWorker = std::thread(&TCPPacketManager::ServeWorker, this);
    if (!m_sendWorker.joinable())
        m_sendWorker = std::thread(&TCPPacketManager::SendWorker, this);
}

bool TCPPacketManager::Connect(uint32_t address, uint16_t port, int timeoutMs, const std::atomic<bool>* cancel)
{
    // One receive worker per connection. The workers of an earlier one (the
    // client moved to another slot's port) run until stopped: joined without
    // it, they held this thread for ever. Both start again below.
    if (m_sendWorker.joinable())
    {
        // The send worker may be reconnecting: told, it stays stopped.
        m_userClosing = true;
        Close();
        m_sendWorker.join();
        m_userClosing = false;
    }
    JoinReceiveWorker();
    m_stop = false;
    m_connectTimeoutMs = timeoutMs;
    if (m_socket.Connect(address, port, timeoutMs, cancel) != 0)
    {
        m_connectFailed = true;
        return false;
    }
    m_connectFailed = false;
    m_remoteAddress = address;
    m_remotePort = port;
    QueueGreeting();
    if (!m_sendWorker.joinable())
        m_sendWorker = std::thread(&TCPPacketManager::SendWorker, this);
    StartReceiveWorker();
    return true;
}

void TCPPacketManager::Close()
{
    SetStopAndWake();
    m_socket.Close();
    m_remoteAddress = 0;
    m_remotePort = 0;
    JoinReceiveWorker();
}

void TCPPacketManager::ClearSendQueue()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_sendQueue.clear();
}

void TCPPacketManager::SetKeepAliveSuspended(bool suspended)
{
    m_keepAliveSuspended.exchange(suspended);
    if (!suspended)
    {
        // A keep-alive held back meanwhile goes now.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_workToSend.notify_one();
    }
}

void TCPPacketManager::StartReceiveWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (!m_receiveWorker.joinable())
        m_receiveWorker = std::thread(&TCPPacketManager::ReceiveWorker, this);
}

void TCPPacketManager::JoinReceiveWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_receiveWorker.joinable() && m_receiveWorker.get_id() != std::this_thread::get_id())
        m_receiveWorker.join();
}

void TCPPacketManager::ServeWorker()
{
    using Clock = std::chrono::steady_clock;
    // When each connection was accepted, by handle.
    std::map<Platform::SocketHandle, Clock::time_point> accepted;
    std::vector<pollfd> entries;
    while (!m_stop)
    {
        CloseUnproved(accepted);
        const std::vector<Platform::SocketHandle> sockets = m_socket.GetClientSockets();
        entries.clear();
        const Platform::SocketHandle listener = m_socket.GetSocket();
        const bool accepting = listener != Platform::k_invalidSocket && Clock::now() >= m_acceptAgain;
        if (accepting)
            entries.push_back({listener, POLLIN, 0});
        // Full: nothing is read until the owner has taken some.
        if (GetReceivedBytes() < kReceiveCap)
            for (Platform::SocketHandle socket : sockets)
                entries.push_back({socket, POLLIN, 0});
        if (entries.empty())
        {
            Pause(kServeWaitMs);
            continue;
        }
        if (Platform::PollSockets(entries.data(), entries.size(), kServeWaitMs) <= 0)
            continue;
        for (const pollfd& entry : entries)
        {
            if (m_stop)
                break;
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (accepting && entry.fd == listener)
                AcceptWaiting(accepted);
            else
                ReadWaiting(entry.fd);
        }
    }
}

void TCPPacketManager::AcceptWaiting(std::map<Platform::SocketHandle, std::chrono::steady_clock::time_point>& accepted)
{
    for (int n = 0; n < kReadsInARow; ++n)
    {
        Platform::SocketHandle taken = Platform::k_invalidSocket;
        int error = 0;
        const int result = m_socket.AcceptPending([this](uint32_t address) { return Serves(address); }, &taken, &error);
        if (result == 0)
            return;
        if (result < 0)
        {
            // Out of descriptors, say: the waiting connection stays in the
            // backlog, and the listener is tried again a little later.
            const auto now = std::chrono::steady_clock::now();
            m_acceptAgain = now + kAcceptPause;
            if (now - m_acceptFailureLogged >= std::chrono::seconds(10))
            {
                m_acceptFailureLogged = now;
                Print(PRINT_WARNING, "TCP port %u cannot accept a connection (error %d); it tries again in a second",
                      static_cast<unsigned>(GetLocalPort()), error);
            }
            return;
        }
        if (taken != Platform::k_invalidSocket)
        {
            accepted[taken] = std::chrono::steady_clock::now();
            CloseUnproved(accepted);
        }
    }
}

void TCPPacketManager::CloseUnproved(std::map<Platform::SocketHandle, std::chrono::steady_clock::time_point>& accepted)
{
    const std::vector<Platform::SocketHandle> sockets = m_socket.GetClientSockets();
    for (auto it = accepted.begin(); it != accepted.end();)
        it = std::find(sockets.begin(), sockets.end(), it->first) == sockets.end() ? accepted.erase(it)
                                                                                     : std::next(it);
    const size_t limit = m_unprovedLimit;
    if (limit == 0)
        return;
    const int32_t proved = m_sendPort;
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::milliseconds(m_proofDeadlineMs.load());
    std::vector<std::pair<std::chrono::steady_clock::time_point, Platform::SocketHandle>> unproved;
    for (const auto& entry : accepted)
    {
        sockaddr_in peer{};
        if (Platform::PeerEndpoint(entry.first, peer) && ntohs(peer.sin_port) == proved)
            continue;
        if (now - entry.second > deadline)
            m_socket.CloseClient(entry.first, true);
        else
            unproved.emplace_back(entry.second, entry.first);
    }
    std::sort(unproved.begin(), unproved.end());
    for (size_t i = 0; i + limit < unproved.size(); ++i)
        m_socket.CloseClient(unproved[i].second, true);
}

void TCPPacketManager::ReadWaiting(Platform::SocketHandle socket)
{
    for (int n = 0; n < kReadsInARow && !m_stop && GetReceivedBytes() < kReceiveCap; ++n)
    {
        sockaddr_in from;
        const int received = m_socket.Receive(socket, m_receiveBuffer.data(), kTcpBufferSize, &from);
        if (received == 0)
            m_socket.CloseClient(socket, true);
        if (received <= 0)
            return;
        Network::Packet packet(m_receiveBuffer.data(), static_cast<uint16_t>(received));
        packet.SetEndpoint(ntohs(from.sin_port), ntohl(from.sin_addr.s_addr));
        PushReceived(packet);
    }
}

void TCPPacketManager::LimitUnproved(size_t count, std::chrono::milliseconds deadline)
{
    m_proofDeadlineMs = deadline.count();
    m_unprovedLimit = count;
}

bool TCPPacketManager::HasConnectionFrom(uint16_t port)
{
    for (Platform::SocketHandle socket : m_socket.GetClientSockets())
    {
        sockaddr_in peer{};
        if (Platform::PeerEndpoint(socket, peer) && ntohs(peer.sin_port) == port)
            return true;
    }
    return false;
}

void TCPPacketManager::ReceiveWorker()
{
    uint64_t lastData = QX::GetTimeMilliseconds();
    while (!m_stop)
    {
        // The client's own connection; the serve worker reads a listener's.
        std::vector<Platform::SocketHandle> sockets{m_socket.GetSocket()};
        const bool serverPass = false;
        for (Platform::SocketHandle socket : sockets)
        {
            if (m_stop)
                break;
            sockaddr_in from;
            const int received = m_socket.Receive(socket, m_receiveBuffer.data(), kTcpBufferSize, &from);
            if (received > 0)
            {
                lastData = QX::GetTimeMilliseconds();
                if (received < kTcpBufferSize)
                    m_receiveBuffer[received] = 0;
                Network::Packet packet(m_receiveBuffer.data(), static_cast<uint16_t>(received));
                packet.SetEndpoint(ntohs(from.sin_port), ntohl(from.sin_addr.s_addr));
                PushReceived(packet);
                continue;
            }
            if (received == 0)
            {
                m_socket.CloseClient(socket, serverPass);
                Pause(10);
                continue;
            }
            const uint64_t now = QX::GetTimeMilliseconds();
            if (!serverPass && !m_keepAliveSuspended && !m_connectFailed && now - lastData > kKeepAliveAfterMs)
            {
                const uint8_t zeros[8] = {};
                auto keepAlive = std::make_unique<Network::Packet>(zeros, static_cast<uint16_t>(sizeof(zeros)));
                keepAlive->SetEndpoint(m_remotePort, m_remoteAddress);
                {
                    std::lock_guard<std::mutex> lock(m_sendMutex);
                    m_pendingKeepAlive = std::move(keepAlive);
                    m_workToSend.notify_one();
                }
                lastData = now;
            }
            Pause(10);
        }
    }
}

int TCPPacketManager::SendWhole(Platform::SocketHandle socket, const Network::Packet& packet)
{
    // A send may take part of the packet: the rest follows, or the
    // receiver's framing would break.
    int sent = 0;
    const int size = packet.GetSize();
    const int64_t stallLimit = m_listening ? m_stallLimitMs.load() : 0;
    uint64_t progress = QX::GetTimeMilliseconds();
    while (sent < size)
    {
        int error = 0;
        const int result = m_socket.Send(socket, packet.GetData() + sent, size - sent, &error);
        if (result >= 0)
        {
            sent += result;
            progress = QX::GetTimeMilliseconds();
            continue;
        }
        if (!Platform::IsWouldBlock(error))
            return -1;
        if (m_stop)
            return 1;
        // A peer that reads nothing would hold this worker and the queue.
        if (stallLimit > 0 && QX::GetTimeMilliseconds() - progress >= static_cast<uint64_t>(stallLimit))
            return -2;
        Pause(10);
    }
    return 0;
}

void TCPPacketManager::Reconnect()
{
    const uint32_t address = m_remoteAddress;
    const uint16_t port = m_remotePort;
    Close();
    // A peer that takes connections and drops them is tried again at most
    // twenty times a second.
    Pause(50);
    {
        // Under the lock the destructor sets the stop flag with: a manager
        // being destroyed, or one its user is closing, stays stopped.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (m_destroying || m_userClosing)
            return;
        m_stop = false;
    }
    // Close (m_stop) ends the wait, so that no one waits on this worker.
    if (m_socket.Connect(address, port, m_connectTimeoutMs, &m_stop) != 0)
    {
        m_connectFailed = true;
        // A greeting is for a connection that stands: left queued, it would
        // keep this worker trying for ever.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        DropGreetings();
        return;
    }
    m_connectFailed = false;
    m_remoteAddress = address;
    m_remotePort = port;
    QueueGreeting();
    StartReceiveWorker();
}

void TCPPacketManager::QueueGreeting()
{
    ++m_connections;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_greeting.empty())
        return;
    // Whatever an earlier connection left half sent starts again behind it;
    // a greeting it never got out goes, as this one takes its place.
    DropGreetings();
    Network::Packet packet(reinterpret_cast<const uint8_t*>(m_greeting.data()),
                           static_cast<uint16_t>(m_greeting.size()));
    packet.SetEndpoint(m_remotePort, m_remoteAddress);
    m_sendQueue.push_front(packet);
    m_workToSend.notify_one();
}

void TCPPacketManager::DropGreetings()
{
    if (m_greeting.empty())
        return;
    m_sendQueue.erase(std::remove_if(m_sendQueue.begin(), m_sendQueue.end(),
                                     [this](const Network::Packet& queued) {
                                         return queued.GetSize() == m_greeting.size() &&
                                                std::memcmp(queued.GetData(), m_greeting.data(),
                                                            m_greeting.size()) == 0;
                                     }),
                      m_sendQueue.end());
}

void TCPPacketManager::SetGreeting(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_greeting = bytes;
}

void TCPPacketManager::SendOnlyTo(int32_t port)
{
    m_sendPort = port;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_workToSend.notify_one();
}

void TCPPacketManager::SendWorker()
{
    while (!m_stop)
    {
        Network::Packet packet;
        bool fromQueue = false;
        {
            std::unique_lock<std::mutex> lock(m_sendMutex);
            for (;;)
            {
                if (m_stop)
                    return;
                // Queued packets go before a pending keep-alive.
                if (!m_sendQueue.empty())
                {
                    packet = m_sendQueue.front();
                    fromQueue = true;
                    break;
                }
                if (m_pendingKeepAlive && !m_keepAliveSuspended)
                {
                    packet = *m_pendingKeepAlive;
                    m_pendingKeepAlive.reset();
                    break;
                }
                m_queueEmpty.notify_all();
                m_workToSend.wait(lock);
            }
        }
        std::vector<Platform::SocketHandle> sockets = m_socket.GetClientSockets();
        // A packet addressed to one connection goes there or nowhere.
        const bool addressed = m_listening && packet.GetPort() != 0;
        const int32_t sendPort = addressed ? packet.GetPort() : m_sendPort.load();
        if (m_listening && sendPort >= 0)
            sockets.erase(std::remove_if(sockets.begin(), sockets.end(),
                                         [sendPort](Platform::SocketHandle socket) {
                                             sockaddr_in peer{};
                                             return !Platform::PeerEndpoint(socket, peer) ||
                                                    ntohs(peer.sin_port) != sendPort;
                                         }),
                          sockets.end());
        bool serverPass = true;
        if (sockets.empty())
        {
            if (m_listening && !addressed)
            {
                // Kept queued until a client connects (and proves itself).
                Pause(10);
                continue;
            }
            if (!m_listening)
            {
                sockets.push_back(m_socket.GetSocket());
                serverPass = false;
            }
        }
        for (Platform::SocketHandle socket : sockets)
        {
            const int result = SendWhole(socket, packet);
            if (result >= 0)
                continue;
            if (result == -2)
            {
                Print(PRINT_WARNING, "TCP port %u closed a connection that took nothing for %lld ms",
                      static_cast<unsigned>(GetLocalPort()), static_cast<long long>(m_stallLimitMs.load()));
                m_socket.AbortClient(socket);
            }
            else if (serverPass)
                // One client's broken connection is that client's alone.
                m_socket.CloseClient(socket, true);
            else
                Reconnect();
        }
        if (fromQueue)
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            // Unless ClearSendQueue dropped it meanwhile.
            if (!m_sendQueue.empty() && m_sendQueue.front().GetData() == packet.GetData())
                m_sendQueue.pop_front();
        }
    }
}

void TCPPacketManager::CloseConnection(uint32_t address, uint16_t port)
{
    for (Platform::SocketHandle socket : m_socket.GetClientSockets())
    {
        sockaddr_in peer{};
        if (Platform::PeerEndpoint(socket, peer) && ntohl(peer.sin_addr.s_addr) == address &&
            ntohs(peer.sin_port) == port)
            m_socket.CloseClient(socket, true);
    }
}

bool TCPPacketManager::Serves(uint32_t address) const
{
    const int64_t served = m_servedPeer;
    return served < 0 || (served != 0 && static_cast<uint32_t>(served) == address);
}

void TCPPacketManager::ServeOnly(uint32_t address)
{
    // Set before the sweep: a connection the accept worker takes meanwhile
    // is either judged by the new address or already listed for the sweep.
    m_servedPeer = address;
    for (Platform::SocketHandle socket : m_socket.GetClientSockets())
    {
        sockaddr_in peer{};
        if (!Platform::PeerEndpoint(socket, peer) || !Serves(ntohl(peer.sin_addr.s_addr)))
            m_socket.CloseClient(socket, true);
    }
}
