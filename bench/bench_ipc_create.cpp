// The create-project command (1) converting a 16-bit TIFF series of 1 GiB
// (1024 x 1024 planes, one file each) through the listener of a data-only
// Core whose main thread runs 90 frames a second, next to `orvane convert`
// of the same series in the same run: wall and CPU seconds of each. The
// command waits for the conversion on the receive thread with a 50 ms sleep,
// so its CPU time should match the converter's, not add a spinning core.
//
//   bench_ipc_create [MiB of the series (1024)] [folder ($TMPDIR or /tmp)]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "benchsupport.h"
#include "engine/core.h"
#include "ipc/nnglistener.h"
#include "taskmanager/taskmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_ipc_create: %s\n", what);
    std::exit(1);
}

double Cpu(int who)
{
    rusage usage;
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using OrvBench::Quote;

// Sends the request and reads to the terminator; the number of replies.
int Exchange(const std::string& address, const std::string& text)
{
    nng_socket socket;
    if (nng_pair0_open(&socket) != 0 || nng_dial(socket, address.c_str(), nullptr, 0) != 0)
        Fail("cannot dial");
    nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 600000);
    std::string request(4, '\0');
    request[0] = 1;
    request += text + std::string(1, '\0');
    if (nng_send(socket, &request[0], request.size(), 0) != 0)
        Fail("send");
    int replies = 0;
    for (;;)
    {
        char* data = nullptr;
        size_t size = 0;
        if (nng_recv(socket, &data, &size, NNG_FLAG_ALLOC) != 0)
            Fail("receive");
        const bool end = size == 2 && data[0] == '\t' && data[1] == 0;
        const std::string reply(data, size ? size - 1 : 0);
        nng_free(data, size);
        if (end)
            break;
        ++replies;
        if (reply.compare(0, 18, "Could not create p") == 0 || reply.compare(0, 8, "The file") == 0)
            Fail(reply.c_str());
    }
    nng_close(socket);
    return replies;
}
} // namespace

int main(int argc, char** argv)
{
    const int mib = argc > 1 ? std::atoi(argv[1]) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
    std::string pattern = base + "/benchipccreate-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        Fail("no folder");
    const std::string folder = pattern;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("ORVANE_PROGRAM_DATA", (folder + "/programdata").c_str(), 1);
    // 2 MiB a plane.
    const int planes = mib / 2;
    const std::string series = folder + "/series";
    const std::string make = "/usr/bin/python3 -c " +
                             Quote("import numpy as np, os, sys, tifffile\n"
                                   "out, n = sys.argv[1], int(sys.argv[2])\n"
                                   "os.makedirs(out)\n"
                                   "rng = np.random.default_rng(1)\n"
                                   "base = rng.integers(0, 4096, size=(1024, 1024), dtype=np.uint16)\n"
                                   "for z in range(n):\n"
                                   "    tifffile.imwrite(os.path.join(out, 'z_%04d.tif' % z), np.roll(base, z, axis=1))\n") +
                             " " + Quote(series) + " " + std::to_string(planes);
    if (std::system(make.c_str()) != 0)
        Fail("the series could not be written");
    std::printf("series: %d planes of 1024 x 1024 x 16 bits (%d MiB)\n", planes, planes * 2);

    // Baseline: the converter, in a process of its own.
    {
        const double cpu = Cpu(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        const std::string convert = std::string(ORV_HOST) + " convert " + Quote(series + "/z_0000.tif") + " -o " +
                                    Quote(folder + "/baseline/baseline.orv") + " > /dev/null";
        if (std::system(convert.c_str()) != 0)
            Fail("orvane convert failed");
        std::printf("%-40s %8.2f s wall %8.2f s CPU\n", "orvane convert (baseline)", Since(start),
                    Cpu(RUSAGE_CHILDREN) - cpu);
    }

    {
        Core core;
        NNGListener listener(&core);
        if (!listener.IsListening())
            Fail("the listener does not listen");
        std::atomic<bool> stop{false};
        std::thread frames([&]() {
            while (!stop)
            {
                TaskManager::GetInstance()->Update();
                std::this_thread::sleep_for(std::chrono::microseconds(11111));
            }
        });
        const double cpu = Cpu(RUSAGE_SELF);
        const auto start = Clock::now();
        const int replies = Exchange("ipc://" + folder + "/orvane.ipc",
                                     series + "/z_0000.tif\t" + folder + "\tcommand\t16\t1,1,1");
        const double wall = Since(start);
        const double used = Cpu(RUSAGE_SELF) - cpu;
        stop = true;
        frames.join();
        std::printf("%-40s %8.2f s wall %8.2f s CPU   (%d replies)\n", "command 1 through Core at 90 frames/s", wall,
                    used, replies);
    }
    const std::string remove = "rm -rf " + Quote(folder);
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
