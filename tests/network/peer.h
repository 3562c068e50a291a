#pragma once

// A python peer on 127.0.0.1 (netpeer.py) in a child process, read line by
// line with a time limit.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "network/packet.h"

namespace NetTest
{
constexpr uint32_t k_loopback = 0x7F000001;

class Peer
{
public:
    // Modes that listen print their ports first; others start at once.
    Peer(const std::vector<std::string>& args, bool listens)
    {
        std::vector<std::string> argv = {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/netpeer.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (listens)
        {
            for (const std::string& port : OrvTest::SpawnServer(m_child, argv))
                ports.push_back(std::atoi(port.c_str()));
        }
        else
        {
            m_child = OrvTest::SpawnChild(argv);
        }
    }
    ~Peer()
    {
        if (m_child.pid > 0)
            OrvTest::ReapChild(m_child, true);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line the peer prints, without its line break; false at its
    // end or after `seconds`.
    bool NextLine(std::string& line, double seconds = 10)
    {
        return OrvTest::NextLine(m_child, line, static_cast<int>(seconds * 1000));
    }
    // The rest of the next line that starts with `prefix` + " ", skipping
    // others; empty when none came in time.
    std::string Next(const std::string& prefix, double seconds = 10)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        std::string line;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const double left =
                std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (!NextLine(line, left))
                break;
            if (line.rfind(prefix + " ", 0) == 0)
                return line.substr(prefix.size() + 1);
            if (line == prefix)
                return " ";
        }
        return "";
    }
    // Waits for the peer's end; its exit status.
    int Finish()
    {
        const int status = OrvTest::ReapChild(m_child, false);
        m_child.pid = -1;
        return status;
    }

    std::vector<int> ports;

private:
    OrvTest::ChildProcess m_child;
};

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}
inline std::string Text(const Network::Packet& packet)
{
    return std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
}
} // namespace NetTest
