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
