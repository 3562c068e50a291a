// Command 5, playing a library presentation by name: the library holds
// none, so a name is not found; a single space stops what plays.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_play");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A space while nothing plays stops nothing and says nothing.
    const std::vector<std::string> replies = Run(5, data, size);
    Require(replies.size() <= 1);
    for (const std::string& reply : replies)
        Require(reply == kIPCTooLongReply || reply == "The current presentation is stopped." ||
                reply.rfind("No presentation named ", 0) == 0);
    return 0;
}
