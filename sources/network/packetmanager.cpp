#include "network/packetmanager.h"

void PacketManager::WaitUntilSent()
{
    std::unique_lock<std::mutex> lock(m_sendMutex);
    m_queueEmpty.wait(lock, [this] { return m_sendQueue.empty() || m_stop; });
}

void PacketManager::Flush(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (!m_sendWorker.joinable())
        return;
    m_queueEmpty.wait_for(lock, limit, [this] { return m_sendQueue.empty() || m_stop; });
}

Network::Packet PacketManager::Receive()
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    if (m_receiveQueue.empty())
        return Network::Packet();
    Network::Packet packet = m_receiveQueue.front();
    m_receiveQueue.pop_front();
    m_receivedBytes -= packet.GetSize();
    return packet;
}

void PacketManager::Send(const Network::Packet& packet)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_sendQueue.push_back(packet);
    m_workToSend.notify_one();
}

uint32_t PacketManager::GetReceivedCount()
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    return static_cast<uint32_t>(m_receiveQueue.size());
}

size_t PacketManager::GetReceivedBytes()
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    return m_receivedBytes;
}

size_t PacketManager::GetQueuedBytes()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    size_t bytes = 0;
    for (const Network::Packet& packet : m_sendQueue)
        bytes += packet.GetSize();
    return bytes;
}

bool PacketManager::PushReceived(const Network::Packet& packet)
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    if (m_receiveLimit != 0 && m_receiveQueue.size() >= m_receiveLimit)
        return false;
    m_receiveQueue.push_back(packet);
    m_receivedBytes += packet.GetSize();
    return true;
}

void PacketManager::SetStopAndWake()
{
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_stop = true;
    }
    m_workToSend.notify_all();
    m_queueEmpty.notify_all();
}
