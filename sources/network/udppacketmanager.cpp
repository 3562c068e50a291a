#include "network/udppacketmanager.h"

#include <arpa/inet.h>
#include <chrono>

#include "logging/logging.h"

namespace
{
constexpr int kUdpBufferSize = 32768;
// Datagrams held for the owner at most: a flood past them is dropped here,
// as the socket's own buffer would.
constexpr size_t kUdpReceiveLimit = 16384;
const char* const kUdpSourceName = "sources/network/udppacketmanager";
} // namespace

UDPPacketManager::UDPPacketManager(int port, uint32_t bindAddress) : m_socket(port, bindAddress)
{
    m_receiveLimit = kUdpReceiveLimit;
}

UDPPacketManager::~UDPPacketManager()
{
    Print(PRINT_INFO, "UDPPacketManager. Waiting for workers to finish");
    if (!m_socket.IsClosed())
        Flush(k_flushOnDestroy);
    SetStopAndWake();
    if (m_sendWorker.joinable())
        m_sendWorker.join();
    // Only the send worker starts the receive worker, and it has ended.
    m_socket.Close();
    if (m_receiveWorker.joinable())
        m_receiveWorker.join();
    Print(PRINT_INFO, "UDPPacketManager. Done, all workers are deleted");
}

void UDPPacketManager::Start()
{
    if (m_sendWorker.joinable())
        return;
    m_stop = false;
    m_receiveBuffer.assign(kUdpBufferSize, 0);
    if (m_socket.IsOpen())
    {
        m_receiveStarted = true;
        m_receiveWorker = std::thread(&UDPPacketManager::ReceiveWorker, this);
    }
    m_sendWorker = std::thread(&UDPPacketManager::SendWorker, this);
}

void UDPPacketManager::Close()
{
    m_socket.Close();
}

void UDPPacketManager::LimitPerSender(double perSecond, double burst)
{
    m_perSecond = perSecond;
    m_burst = burst;
}

bool UDPPacketManager::Take(const sockaddr_in& from)
{
    const auto now = std::chrono::steady_clock::now();
    // Senders quiet for a while are forgotten, so that many of them pin
    // nothing.
    constexpr size_t kKeptSenders = 4096;
    if (m_budgets.size() >= kKeptSenders)
        for (auto it = m_budgets.begin(); it != m_budgets.end();)
            it = now - it->second.at > std::chrono::seconds(10) ? m_budgets.erase(it) : std::next(it);
    if (m_budgets.size() >= kKeptSenders)
        m_budgets.clear();
    const uint64_t key = (static_cast<uint64_t>(ntohs(from.sin_port)) << 32) | ntohl(from.sin_addr.s_addr);
    const auto found = m_budgets.find(key);
    Budget& budget = found != m_budgets.end() ? found->second : m_budgets[key];
    budget.left = found == m_budgets.end()
                      ? m_burst
                      : std::min(m_burst, budget.left + m_perSecond * std::chrono::duration<double>(now - budget.at).count());
    budget.at = now;
    if (budget.left >= 1.0)
    {
        budget.left -= 1.0;
        return true;
    }
    ++budget.dropped;
    if (now - m_droppedLogged >= std::chrono::seconds(10))
    {
        m_droppedLogged = now;
        const uint32_t address = ntohl(from.sin_addr.s_addr);
        Print(PRINT_WARNING, "UDP port %u dropped %llu datagrams of %u.%u.%u.%u:%u, which sends more than %.0f a second",
              static_cast<unsigned>(GetLocalPort()), static_cast<unsigned long long>(budget.dropped), address >> 24,
              (address >> 16) & 255, (address >> 8) & 255, address & 255, static_cast<unsigned>(ntohs(from.sin_port)),
              m_perSecond);
        budget.dropped = 0;
    }
    return false;
}

bool UDPPacketManager::TakeSendFailure(uint32_t& address, int& error)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_sendError == 0)
        return false;
    address = m_failedAddress;
    error = m_sendError;
    m_sendError = 0;
    return true;
}

void UDPPacketManager::ReceiveWorker()
{
    while (!m_stop)
    {
        if (m_socket.IsClosed())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        sockaddr_in from;
        const int received = m_socket.ReceiveFrom(m_receiveBuffer.data(), kUdpBufferSize, &from);
        if (m_stop)
            break;
        if (received < 0)
        {
            Print(PRINT_WARNING, "recvfrom");
            PrintFunc("File:%s\nline:%d\n", kUdpSourceName, 49);
            continue;
        }
        if (m_socket.IsClosed())
            continue;
        if (m_perSecond > 0.0 && !Take(from))
            continue;
        if (received < kUdpBufferSize)
            m_receiveBuffer[received] = 0;
        Network::Packet packet(m_receiveBuffer.data(), static_cast<uint16_t>(received));
        packet.SetEndpoint(ntohs(from.sin_port), ntohl(from.sin_addr.s_addr));
        PushReceived(packet);
    }
}

void UDPPacketManager::SendWorker()
{
    while (!m_stop)
    {
        Network::Packet packet;
        {
            std::unique_lock<std::mutex> lock(m_sendMutex);
            while (m_sendQueue.empty())
            {
                if (m_stop)
                    return;
                m_queueEmpty.notify_all();
                m_workToSend.wait(lock);
            }
            if (m_stop)
                return;
            // Taken off the queue only once sent: WaitUntilSent returns when
            // the queue is empty, and a packet still on its way is not sent.
            packet = m_sendQueue.front();
        }
        const sockaddr_in to = Platform::MakeEndpoint(packet.GetAddress(), packet.GetPort());
        if (packet.IsBroadcast())
            m_socket.SetBroadcast(true);
        const int sent = m_socket.SendTo(packet.GetData(), packet.GetSize(), to);
        if (sent < 0)
        {
            const int error = Platform::LastSocketError();
            {
                std::lock_guard<std::mutex> lock(m_sendMutex);
                if (m_sendError == 0)
                {
                    m_sendError = error;
                    m_failedAddress = packet.GetAddress();
                }
            }
            Print(PRINT_WARNING, "sendto");
            PrintFunc("File:%s\nline:%d\n", kUdpSourceName, 106);
        }
        else if (!m_receiveStarted && m_socket.IsOpen())
        {
            m_receiveStarted = true;
            m_receiveWorker = std::thread(&UDPPacketManager::ReceiveWorker, this);
        }
        if (packet.IsBroadcast())
            m_socket.SetBroadcast(false);
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_sendQueue.pop_front();
    }
}
