// The command socket: the round trip of a refresh request (command 4) from a
// client in this process through the listener of a data-only Core whose main
// thread draws 90 frames a second, next to a bare NNG pair echo on the same
// IPC transport; and the CPU time an idle listener takes over a minute, next
// to a bare receive loop with the same 100 ms time-out.
// Usage: bench_ipc [round trips, default 200] [idle seconds, default 60]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "engine/core.h"
#include "ipc/nnglistener.h"
#include "taskmanager/taskmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_ipc: %s\n", what);
    std::exit(1);
}

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

nng_socket Dial(const std::string& address)
{
    nng_socket socket;
    if (nng_pair0_open(&socket) != 0 || nng_dial(socket, address.c_str(), nullptr, 0) != 0)
        Fail("cannot dial");
    nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 5000);
    return socket;
}

// Sends the request and reads to the terminator (or, for the echo, the one
// reply); milliseconds per round trip, median and 95th percentile.
void RoundTrips(const char* label, nng_socket socket, int count, bool untilTerminator)
{
    char request[5] = {4, 0, 0, 0, 0};
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
    {
        const auto start = Clock::now();
        if (nng_send(socket, request, sizeof(request), 0) != 0)
            Fail("send");
        for (;;)
        {
            char* data = nullptr;
            size_t size = 0;
            if (nng_recv(socket, &data, &size, NNG_FLAG_ALLOC) != 0)
                Fail("receive");
            const bool end = !untilTerminator || (size == 2 && data[0] == '\t' && data[1] == 0);
            nng_free(data, size);
            if (end)
                break;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-36s median %8.3f ms   p95 %8.3f ms   (%d round trips)\n", label, times[times.size() / 2],
                times[times.size() * 95 / 100], count);
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    char folder[] = "/tmp/benchipc-XXXXXX";
    if (!mkdtemp(folder))
        Fail("no folder");
    setenv("XDG_RUNTIME_DIR", folder, 1);
    const std::string engineAddress = std::string("ipc://") + folder + "/orvane.ipc";
    const std::string echoAddress = std::string("ipc://") + folder + "/echo.ipc";

    // Baseline: a bare pair echo.
    {
        nng_socket echo;
        if (nng_pair0_open(&echo) != 0 || nng_listen(echo, echoAddress.c_str(), nullptr, 0) != 0)
            Fail("echo listen");
        nng_socket_set_ms(echo, NNG_OPT_RECVTIMEO, 100);
        std::atomic<bool> stop{false};
        std::thread server([&]() {
            while (!stop)
            {
                nng_msg* message = nullptr;
                if (nng_recvmsg(echo, &message, 0) == 0 && nng_sendmsg(echo, message, 0) != 0)
                    nng_msg_free(message);
            }
        });
        nng_socket client = Dial(echoAddress);
        RoundTrips("bare NNG pair echo (baseline)", client, count, false);
        nng_close(client);
        stop = true;
        server.join();
        nng_close(echo);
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
        nng_socket client = Dial(engineAddress);
        RoundTrips("command 4 through Core at 90 frames/s", client, count, true);
        nng_close(client);
        stop = true;
        frames.join();

        std::printf("idle for %d s each...\n", idleSeconds);
        std::fflush(stdout);
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double listenerCpu = CpuSeconds() - before;

        nng_socket bare;
        if (nng_pair0_open(&bare) != 0 || nng_listen(bare, echoAddress.c_str(), nullptr, 0) != 0)
            Fail("bare listen");
        nng_socket_set_ms(bare, NNG_OPT_RECVTIMEO, 100);
        std::atomic<bool> stopBare{false};
        std::thread loop([&]() {
            while (!stopBare)
            {
                nng_msg* message = nullptr;
                if (nng_recvmsg(bare, &message, 0) == 0)
                    nng_msg_free(message);
            }
        });
        // The listener stays: its share is in both figures, the loop's only
        // in the second.
        const double start = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double bothCpu = CpuSeconds() - start;
        stopBare = true;
        loop.join();
        nng_close(bare);
        std::printf("%-36s %8.1f ms CPU in %d s\n", "idle listener", 1000.0 * listenerCpu, idleSeconds);
        std::printf("%-36s %8.1f ms CPU in %d s\n", "bare receive loop (baseline)", 1000.0 * (bothCpu - listenerCpu),
                    idleSeconds);
    }
    std::string remove = std::string("rm -rf ") + folder;
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
