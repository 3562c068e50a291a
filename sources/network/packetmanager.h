#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "network/packet.h"

// Moves packets between the engine and one socket so that its users never
// block on the network: Send queues a packet for the send worker, Receive
// hands out what the receive worker collected. All operations may be called
// from any thread. Owners delete the concrete manager, which stops and joins
// its workers.
class PacketManager
{
public:
    // Waits while packets wait to be sent and the manager runs.
    virtual void WaitUntilSent();
    // The oldest received packet, or an empty one (null data); never waits
    // for the network.
    virtual Network::Packet Receive();
    // Queues a copy of the packet (sharing its bytes) for the send worker.
    virtual void Send(const Network::Packet& packet);
    virtual void Close() = 0;
    virtual uint32_t GetReceivedCount();
    // The bytes of the received packets not yet taken, and of the packets
    // still waiting to be sent.
    size_t GetReceivedBytes();
    size_t GetQueuedBytes();
    // Waits, at most for `limit`, while packets wait to be sent and the
    // manager runs.
    void Flush(std::chrono::milliseconds limit);

protected:
    PacketManager() = default;
    ~PacketManager() = default;
    PacketManager(const PacketManager&) = delete;
    PacketManager& operator=(const PacketManager&) = delete;

    // What a destroyed manager still gives its queued packets: the last
    // update before a disconnect leaves, a peer that takes nothing holds
    // the owner no longer.
    static constexpr std::chrono::milliseconds k_flushOnDestroy{100};

    // False, the packet dropped, when the queue already holds its limit.
    bool PushReceived(const Network::Packet& packet);
    // Sets the stop flag under the send lock, so that no worker misses the
    // wake-up that follows.
    void SetStopAndWake();

    std::atomic<bool> m_stop{false};
    std::vector<char> m_receiveBuffer;
    std::thread m_receiveWorker;
    std::thread m_sendWorker;
    std::mutex m_receiveMutex;
    std::deque<Network::Packet> m_receiveQueue;
    size_t m_receivedBytes = 0; // of the receive queue
    // The packets the receive queue holds at most (0: no limit), so that a
    // sender faster than the owner takes them pins no more.
    size_t m_receiveLimit = 0;
    std::mutex m_sendMutex;
    std::deque<Network::Packet> m_sendQueue;
    std::condition_variable m_workToSend;
    std::condition_variable m_queueEmpty;
};
