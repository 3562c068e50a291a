#include "ipc/ipcfrontdoor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <vector>

#include "ipc/ipcaddress.h"
#include "ipc/ipcprotocol.h"

namespace
{
using Clock = std::chrono::steady_clock;

// The protocol's greeting: "\0SP\0", the protocol number, two zero bytes.
constexpr size_t kGreeting = 8;
// A client that has not greeted by then, or an NNG that has not answered a
// closing client by then, is let go.
constexpr std::chrono::seconds kGreetingWait(10);
// A client that reads nothing more after NNG closed.
constexpr std::chrono::seconds kFlushWait(2);
// Bytes held for a side that does not read before the other is read no more.
constexpr size_t kHeldBytes = 1 << 20;

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Cuts every request a client sends to at most kMaxIPCRequestBytes on its
// way to NNG, which answers a cut one as too long: a request of any size is
// answered, and no more of it than that is ever held. A message is the
// transport's type byte 1, its length (64 bits, big-endian) and its bytes.
class RequestCutter
{
public:
    // Appends to `out` what of the bytes goes on.
    void Take(const char* bytes, size_t size, std::string& out)
    {
        while (size > 0)
        {
            size_t n = 0;
            if (m_passing || m_forward > 0)
            {
                n = m_passing ? size : static_cast<size_t>(std::min<uint64_t>(size, m_forward));
                out.append(bytes, n);
                if (!m_passing)
                    m_forward -= n;
            }
            else if (m_drop > 0)
            {
                n = static_cast<size_t>(std::min<uint64_t>(size, m_drop));
                m_drop -= n;
            }
            else
            {
                n = std::min(size, sizeof(m_header) - m_have);
                std::memcpy(m_header + m_have, bytes, n);
                m_have += n;
                if (m_have == sizeof(m_header))
                    StartMessage(out);
            }
            bytes += n;
            size -= n;
        }
    }

private:
    void StartMessage(std::string& out)
    {
        m_have = 0;
        // Not a message of the transport: NNG refuses it as it stands.
        if (m_header[0] != 1)
        {
            m_passing = true;
            out.append(reinterpret_cast<const char*>(m_header), sizeof(m_header));
            return;
        }
        uint64_t length = 0;
        for (int i = 1; i < 9; ++i)
            length = (length << 8) | m_header[i];
        m_forward = std::min<uint64_t>(length, kMaxIPCRequestBytes);
        m_drop = length - m_forward;
        for (int i = 8; i >= 1; --i)
            m_header[i] = static_cast<unsigned char>((m_forward >> (8 * (8 - i))) & 0xff);
        out.append(reinterpret_cast<const char*>(m_header), sizeof(m_header));
    }

    unsigned char m_header[9] = {};
    size_t m_have = 0;
    uint64_t m_forward = 0;
    uint64_t m_drop = 0;
    bool m_passing = false;
};

// One client and, once it has greeted, its connection to NNG.
struct Passage
{
    int client = -1;
    int inner = -1;
    // The client's greeting, until it is whole.
    std::string greeting;
    RequestCutter cutter;
    std::string toInner;
    std::string toClient;
    size_t fromInner = 0;
    bool clientGone = false;
    bool innerGone = false;
    Clock::time_point deadline;
};

// Reads what there is; false when the side has ended (closed or failed).
bool ReadSome(int fd, std::string& into, size_t* count)
{
    char buffer[16384];
    while (true)
    {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0)
        {
            into.append(buffer, static_cast<size_t>(n));
            if (count)
                *count += static_cast<size_t>(n);
            if (into.size() >= kHeldBytes)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Writes what it can; false when the side has ended.
bool WriteSome(int fd, std::string& from)
{
    while (!from.empty())
    {
        const ssize_t n = send(fd, from.data(), from.size(), MSG_NOSIGNAL);
        if (n > 0)
        {
            from.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

int ConnectInner(const std::string& path)
{
    sockaddr_un address;
    if (!IPC::FillSocketAddress(path, address))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        CloseFd(fd);
    return fd;
}

bool PeerIsUs(int fd)
{
    ucred peer;
    socklen_t length = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof(peer) &&
           peer.uid == geteuid();
}

// Whether anyone accepts on the socket file: a refused connection means it
// is left over from an engine that ended without removing it.
bool StaleSocket(const std::string& path, const sockaddr_un& address)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno == ECONNREFUSED;
    close(probe);
    return refused;
}
} // namespace

IPCFrontDoor::~IPCFrontDoor()
{
    Stop();
}

bool IPCFrontDoor::Start(const std::string& publicPath, const std::string& innerPath, std::string* why)
{
    auto fail = [&](const char* reason) {
        if (why)
            *why = std::string(reason) + ": " + std::strerror(errno);
        CloseFd(m_listen);
        CloseFd(m_wake);
        return false;
    };
    sockaddr_un address;
    if (!IPC::FillSocketAddress(publicPath, address))
    {
        errno = ENAMETOOLONG;
        return fail("socket path");
    }
    m_publicPath = publicPath;
    m_innerPath = innerPath;
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0)
        return fail("socket");
    if (bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        if (errno != EADDRINUSE || !StaleSocket(publicPath, address) || unlink(publicPath.c_str()) != 0 ||
            bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return fail("bind");
    }
    struct stat info;
    // No connection is taken before listen(), so nobody gets in before the
    // mode is the user's alone.
    if (chmod(publicPath.c_str(), 0600) != 0 || lstat(publicPath.c_str(), &info) != 0)
    {
        const int error = errno;
        unlink(publicPath.c_str());
        errno = error;
        return fail("chmod");
    }
    m_device = info.st_dev;
    m_inode = info.st_ino;
    if (listen(m_listen, SOMAXCONN) != 0)
    {
        const int error = errno;
        unlink(publicPath.c_str());
        errno = error;
        return fail("listen");
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
    {
        const int error = errno;
        unlink(publicPath.c_str());
        errno = error;
        return fail("eventfd");
    }
    m_stop.store(false);
    m_thread = std::thread(&IPCFrontDoor::Loop, this);
    return true;
}

void IPCFrontDoor::Stop()
{
    if (m_thread.joinable())
    {
        m_stop.store(true);
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one)))
        {
            // The counter cannot overflow from one write; the thread also
            // looks at the flag every second.
        }
        m_thread.join();
    }
    if (m_listen >= 0)
    {
        struct stat info;
        // Another engine may have taken the name since: leave its socket.
        if (lstat(m_publicPath.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
            unlink(m_publicPath.c_str());
    }
    CloseFd(m_listen);
    CloseFd(m_wake);
}

void IPCFrontDoor::Loop()
{
    std::list<Passage> passages;
    std::vector<pollfd> waits;
    while (!m_stop.load())
    {
        waits.clear();
        waits.push_back({m_wake, POLLIN, 0});
        waits.push_back({m_listen, POLLIN, 0});
        Clock::time_point soonest = Clock::now() + std::chrono::seconds(1);
        for (Passage& p : passages)
        {
            short clientEvents = 0;
            if (!p.clientGone)
            {
                if (p.toInner.size() < kHeldBytes && p.greeting.size() < kGreeting)
                    clientEvents |= POLLIN;
                if (!p.toClient.empty())
                    clientEvents |= POLLOUT;
            }
            waits.push_back({p.clientGone ? -1 : p.client, clientEvents, 0});
            short innerEvents = 0;
            if (p.inner >= 0 && !p.innerGone)
            {
                if (p.toClient.size() < kHeldBytes)
                    innerEvents |= POLLIN;
                if (!p.toInner.empty())
                    innerEvents |= POLLOUT;
            }
            waits.push_back({p.inner >= 0 && !p.innerGone ? p.inner : -1, innerEvents, 0});
            soonest = std::min(soonest, p.deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
        if (poll(waits.data(), waits.size(), static_cast<int>(std::max<long long>(0, wait) + 1)) < 0 && errno != EINTR)
            break;
        if (m_stop.load())
            break;

        if (waits[1].revents & POLLIN)
        {
            while (true)
            {
                const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                {
                    if (errno == EINTR || errno == ECONNABORTED)
                        continue;
                    // Out of descriptors or memory: the connection waits in
                    // the queue, and this thread does not spin meanwhile.
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    break;
                }
                // Another user's connection never reaches NNG.
                if (!PeerIsUs(client))
                {
                    close(client);
                    continue;
                }
                Passage p;
                p.client = client;
                p.deadline = Clock::now() + kGreetingWait;
                passages.push_back(std::move(p));
            }
        }

        size_t index = 2;
        const Clock::time_point now = Clock::now();
        for (auto it = passages.begin(); it != passages.end();)
        {
            Passage& p = *it;
            // Passages accepted in this round have no poll entries yet.
            const bool polled = index + 1 < waits.size();
            const short clientSeen = polled ? waits[index].revents : 0;
            const short innerSeen = polled ? waits[index + 1].revents : 0;
            if (polled)
                index += 2;

            if (!p.clientGone && (clientSeen & (POLLIN | POLLHUP | POLLERR)))
            {
                std::string incoming;
                if (!ReadSome(p.client, incoming, nullptr))
                    p.clientGone = true;
                const bool greeted = p.inner >= 0 || p.innerGone;
                const size_t greeting = greeted ? 0 : std::min(kGreeting - p.greeting.size(), incoming.size());
                p.greeting.append(incoming, 0, greeting);
                p.cutter.Take(incoming.data() + greeting, incoming.size() - greeting, p.toInner);
                if (!greeted && p.greeting.size() == kGreeting)
                {
                    p.inner = ConnectInner(m_innerPath);
                    if (p.inner < 0)
                        p.innerGone = true;
                    p.toInner.insert(0, p.greeting);
                    p.greeting.clear();
                }
            }
            if (p.inner >= 0 && !p.innerGone)
            {
                if ((innerSeen & (POLLIN | POLLHUP | POLLERR)) && !ReadSome(p.inner, p.toClient, &p.fromInner))
                    p.innerGone = true;
                if (!p.toInner.empty() && !WriteSome(p.inner, p.toInner))
                    p.innerGone = true;
            }
            if (!p.clientGone && !p.toClient.empty() && !WriteSome(p.client, p.toClient))
                p.clientGone = true;
            if (p.clientGone)
                p.toClient.clear();
            if (p.innerGone)
                p.toInner.clear();

            bool done = false;
            if (p.inner < 0 && !p.innerGone)
                // Never greeted: NNG never heard of it.
                done = p.clientGone || now >= p.deadline;
            else if (p.innerGone)
            {
                // NNG closed (a second client, a refused greeting, the
                // engine's end): the client gets what NNG sent first.
                if (p.clientGone || p.toClient.empty())
                    done = true;
                else if (p.deadline > now + kFlushWait)
                    p.deadline = now + kFlushWait;
                else
                    done = now >= p.deadline;
            }
            else if (p.clientGone)
            {
                // What the client sent goes in first, and NNG's greeting
                // comes back before its side is closed.
                if (p.deadline > now + kGreetingWait)
                    p.deadline = now + kGreetingWait;
                done = (p.toInner.empty() && p.fromInner >= kGreeting) || now >= p.deadline;
            }
            else
                // Greeted and carrying: no deadline.
                p.deadline = Clock::time_point::max();

            if (done)
            {
                CloseFd(p.client);
                CloseFd(p.inner);
                it = passages.erase(it);
            }
            else
                ++it;
        }
    }
    for (Passage& p : passages)
    {
        CloseFd(p.client);
        CloseFd(p.inner);
    }
}
