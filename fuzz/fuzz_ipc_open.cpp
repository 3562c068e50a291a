// Command 0, opening library projects by name: the library holds none,
// so every name is answered as not found, or the argument as missing.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> replies = Run(0, data, size);
    Require(replies.size() == 1);
    Require(replies[0] == kIPCTooLongReply || replies[0] == "Missing arguments." ||
            replies[0].rfind("No project named ", 0) == 0);
    return 0;
}
