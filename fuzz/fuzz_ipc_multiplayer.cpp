// Command 6, joining a session by its access code or leaving it: no rooms
// service is set, so no code is found.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_multiplayer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> replies = Run(6, data, size);
    Require(replies.size() == 1);
    Require(replies[0] == kIPCTooLongReply || replies[0] == "Disconnecting from multiplayer server." ||
            replies[0].rfind("Could not find a server with access code: ", 0) == 0);
    return 0;
}
