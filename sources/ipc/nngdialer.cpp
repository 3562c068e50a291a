#include "ipc/nngdialer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "ipc/ipcaddress.h"

namespace
{
constexpr int kReceiveTimeoutMs = 100;

nng_socket Socket(uint32_t id)
{
    nng_socket socket;
    socket.id = id;
    return socket;
}
} // namespace

NNGDialer::NNGDialer()
{
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_pair0_open(&socket) != 0)
    {
        printf("ERROR: Failed to open NNG socket with pair protocol\n");
        return;
    }
    m_socket = socket.id;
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
    if (m_socket == 0 || address.empty() || nng_dial(Socket(m_socket), address.c_str(), nullptr, 0) != 0)
    {
        printf("Attempting to connect to Orvane, please wait...\n");
        fflush(stdout);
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
