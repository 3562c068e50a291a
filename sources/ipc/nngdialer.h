#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"

struct NNGDialerPeers;

// The client side of the engine's command socket, for scripts: connects to
// the "ipcAddress" address, sends one request at a time and prints each reply
// line until the terminator arrives. All output goes to standard output.
// Only a listener of this user is sent anything: a connection to one of
// another user is closed before a request goes out.
class ORV_API NNGDialer
{
public:
    NNGDialer();
    ~NNGDialer();
    NNGDialer(const NNGDialer&) = delete;
    NNGDialer& operator=(const NNGDialer&) = delete;

    // False (with a waiting line) while no engine listens; call again. False
    // with an error line when the one that listens is another user's.
    bool Connect();
    // The id's 4 little-endian bytes and the text's bytes; no 0 byte is
    // added, so end the text with one to have all of it arrive. 0 once the
    // terminator arrived, -1 on failure.
    int SendMessageNNG(int id, const std::string& text);
    // The whole request as given.
    int SendMessageNNG(const void* data, size_t size);

private:
    bool m_valid = false;
    uint32_t m_socket = 0;
    // What the socket's connections turned out to be; NNG's threads write it.
    std::unique_ptr<NNGDialerPeers> m_peers;
};
