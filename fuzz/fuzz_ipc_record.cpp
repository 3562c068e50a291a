// Command 12, recording a library presentation by name: the library holds
// none.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_record");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> replies = Run(12, data, size);
    Require(replies.size() == 1);
    Require(replies[0] == kIPCTooLongReply || replies[0].rfind("No presentation named ", 0) == 0 ||
            replies[0].rfind("Failed to record ", 0) == 0);
    return 0;
}
