#pragma once

// A UDP relay on 127.0.0.1 between session clients and a server, for tests
// and benchmarks: it counts the bytes each way per client and can hold every
// datagram back for a while, as a long round trip does. Clients send to
// Port(); the server sees one endpoint of the relay per client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OrvTest
{
class UdpRelay
{
public:
    using Clock = std::chrono::steady_clock;

    // What went through since the last TakeCounts, by the client's port.
    struct Counts
    {
        std::map<uint16_t, uint64_t> toClient;   // the server's datagrams' bytes
        std::map<uint16_t, uint64_t> fromClient; // the client's
        double seconds = 0.0;
    };

    // Every datagram waits `delay` each way.
    explicit UdpRelay(uint16_t serverPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : m_delay(delay)
    {
        m_server = Endpoint(serverPort);
        m_front = Bound();
        m_since = Clock::now();
        m_worker = std::thread([this] { Run(); });
    }
    ~UdpRelay()
    {
        m_stop = true;
        m_worker.join();
        close(m_front);
        for (const auto& client : m_clients)
            close(client.second.socket);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    uint16_t Port() const { return PortOf(m_front); }

    Counts TakeCounts()
    {
        std::lock_guard<std::mutex> lock(m_countMutex);
        Counts counts;
        counts.toClient.swap(m_toClient);
        counts.fromClient.swap(m_fromClient);
        const Clock::time_point now = Clock::now();
        counts.seconds = std::chrono::duration<double>(now - m_since).count();
        m_since = now;
        return counts;
    }

private:
    struct Client
    {
        int socket = -1; // towards the server
        sockaddr_in address{};
    };
    struct Held
    {
        Clock::time_point due;
        int from = -1;
        sockaddr_in to{};
        std::string bytes;
    };

    static sockaddr_in Endpoint(uint16_t port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        return to;
    }
    static int Bound()
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = Endpoint(0);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        // Room for a burst of whole snapshots to many clients.
        const int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        return fd;
    }
    static uint16_t PortOf(int fd)
    {
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    void Pass(int from, const sockaddr_in& to, const char* bytes, size_t size)
    {
        m_held.push_back({Clock::now() + m_delay, from, to, std::string(bytes, size)});
    }

    void Run()
    {
        std::vector<pollfd> polls;
        std::vector<uint16_t> owners; // the client port of each upstream socket
        char buffer[65536];
        while (!m_stop)
        {
            while (!m_held.empty() && m_held.front().due <= Clock::now())
            {
                const Held& held = m_held.front();
                sendto(held.from, held.bytes.data(), held.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&held.to), sizeof(held.to));
                m_held.pop_front();
            }
            polls.assign(1, {m_front, POLLIN, 0});
            owners.assign(1, 0);
            for (const auto& client : m_clients)
            {
                polls.push_back({client.second.socket, POLLIN, 0});
                owners.push_back(client.first);
            }
            if (poll(polls.data(), polls.size(), 2) <= 0)
                continue;
            for (size_t i = 0; i < polls.size(); ++i)
            {
                if (!(polls[i].revents & POLLIN))
                    continue;
                for (;;)
                {
                    sockaddr_in from{};
                    socklen_t length = sizeof(from);
                    const ssize_t got = recvfrom(polls[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &length);
                    if (got < 0)
                        break;
                    std::lock_guard<std::mutex> lock(m_countMutex);
                    if (i == 0)
                    {
                        const uint16_t port = ntohs(from.sin_port);
                        Client& client = m_clients[port];
                        if (client.socket < 0)
                        {
                            client.socket = Bound();
                            client.address = from;
                        }
                        m_fromClient[port] += static_cast<uint64_t>(got);
                        Pass(client.socket, m_server, buffer, static_cast<size_t>(got));
                    }
                    else
                    {
                        m_toClient[owners[i]] += static_cast<uint64_t>(got);
                        Pass(m_front, m_clients[owners[i]].address, buffer, static_cast<size_t>(got));
                    }
                }
            }
        }
    }

    std::chrono::milliseconds m_delay;
    sockaddr_in m_server{};
    int m_front = -1;
    std::map<uint16_t, Client> m_clients; // by the client's port; worker only
    std::deque<Held> m_held;              // worker only, in order of due time
    std::mutex m_countMutex;
    std::map<uint16_t, uint64_t> m_toClient;
    std::map<uint16_t, uint64_t> m_fromClient;
    Clock::time_point m_since;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};
} // namespace OrvTest
