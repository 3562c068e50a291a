// Command 14, a slide on the room's television: no slide service is set,
// so nothing is fetched.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_tv_slide");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RequireOneOf(Run(14, data, size),
                 {kIPCTooLongReply, "Invalid argument for setting TV slide.", "Could not open file."});
    return 0;
}
