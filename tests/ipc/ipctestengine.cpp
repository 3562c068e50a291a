// A second engine process for the command-socket tests: the data-only Core
// with a listener of its own, its main thread draining the task pool; or the
// engine's dialer sending one request.
//   ipc_testengine listen          prints LISTENING (or NOT LISTENING), serves
//                                  until killed or, when its standard input
//                                  is a pipe, until that closes
//   ipc_testengine dial ID TEXT    connects (one try) and sends ID and TEXT
//                                  with a 0 byte; prints the dialer's output
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core.h"
#include "ipc/nngdialer.h"
#include "ipc/nnglistener.h"
#include "logging/logging.h"
#include "taskmanager/taskmanager.h"

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen")
    {
        // The log on standard output, for the test to read.
        LoggingFunc = [](const char* format, va_list args) {
            vprintf(format, args);
            fflush(stdout);
        };
        Core core;
        NNGListener listener(&core);
        printf(listener.IsListening() ? "LISTENING\n" : "NOT LISTENING\n");
        fflush(stdout);
        struct stat input;
        const bool watchInput = fstat(0, &input) == 0 && S_ISFIFO(input.st_mode);
        for (;;)
        {
            pollfd input = {0, POLLIN, 0};
            if (watchInput && poll(&input, 1, 5) > 0)
            {
                char byte;
                if (read(0, &byte, 1) <= 0)
                    break;
            }
            else if (!watchInput)
                usleep(5000);
            TaskManager::GetInstance()->Update();
        }
        return 0;
    }
    if (mode == "dial" && argc == 4)
    {
        NNGDialer dialer;
        if (!dialer.Connect())
            return 2;
        const int result = dialer.SendMessageNNG(atoi(argv[2]), std::string(argv[3]) + std::string(1, '\0'));
        fflush(stdout);
        return result == 0 ? 0 : 3;
    }
    fprintf(stderr, "usage: ipc_testengine listen | dial ID TEXT\n");
    return 1;
}
