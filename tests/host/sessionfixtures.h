#pragma once

// What the session commands' tests share: ports a session server can take on
// loopback, `orvane` run with an access code, and a small project to join
// with. Only for targets that pass ORV_HOST_PATH.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"

namespace SessionTest
{
// A TCP socket listening on 127.0.0.1:port; -1 when the port is taken.
inline int ListenOn(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(s, 1) == 0)
        return s;
    if (s >= 0)
        close(s);
    return -1;
}

struct Ports
{
    int udp = 0;
    int tcpBase = 0;
};

// A free UDP port and 32 free TCP ports in a row, below the ephemeral range.
inline Ports FreePorts()
{
    Ports ports;
    ports.udp = OrvTest::FreeLoopbackPortRun(1, true);
    ports.tcpBase = OrvTest::FreeLoopbackPortRun(32, false);
    return ports;
}

// `orvane COMMAND ARGUMENTS` with the access code in the environment, its
// output and errors together, outside any graphical login.
inline OrvTest::ProcessResult RunOrvane(const std::string& code, const std::string& command,
                                        const std::string& arguments)
{
    return OrvTest::RunCommand("env -u XDG_SESSION_TYPE ORVANE_ACCESS_CODE=" + OrvTest::ShellQuote(code) + " " +
                               OrvTest::ShellQuote(ORV_HOST_PATH) + " " + command + " " + arguments +
                               " 2>&1 </dev/null");
}

// A small project, converted once by a first view.
inline std::string Project()
{
    static std::string project;
    if (!project.empty())
        return project;
    const std::string folder = OrvTest::MakeScratchDir("sessionview");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:8, 0:10, 0:12]
tifffile.imwrite(sys.argv[1], ((x * 20 + y * 3 + z * 7) % 256).astype(np.uint8))
)",
                                                           {folder + "/stack.tif"});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted =
        RunOrvane("", "view", OrvTest::ShellQuote(folder + "/stack.tif") + " --quit-after 2");
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    project = folder + "/stack.orv";
    return project;
}
} // namespace SessionTest
