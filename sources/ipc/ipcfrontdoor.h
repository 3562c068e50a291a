#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

// The command socket's public end, in front of the socket NNG listens on.
// NNG 1.5 stops taking connections for good when a peer hangs up before
// the protocol's 8-byte greeting is through; any process can do that by
// connecting and closing, and the engine was then deaf to every later
// client. So NNG listens on a socket in a private folder, and this door
// takes each connection itself: it closes one of another user at once,
// waits (up to 10 s) for the whole greeting, and only then connects to NNG
// and carries the bytes both ways. When the client goes, its NNG side is
// closed once NNG's greeting has come back, so NNG never sees a greeting cut
// short either.
class IPCFrontDoor
{
public:
    IPCFrontDoor() = default;
    ~IPCFrontDoor();
    IPCFrontDoor(const IPCFrontDoor&) = delete;
    IPCFrontDoor& operator=(const IPCFrontDoor&) = delete;

    // Listens on the socket file `publicPath` (mode 0600; a stale socket
    // there that nobody listens on is replaced) and carries each client to
    // `innerPath`. False, with the reason in `why`, when it cannot.
    bool Start(const std::string& publicPath, const std::string& innerPath, std::string* why);
    // Closes every connection and the socket, and removes the socket file
    // when it is still the one made by Start.
    void Stop();

private:
    void Loop();

    std::string m_publicPath;
    std::string m_innerPath;
    int m_listen = -1;
    int m_wake = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
