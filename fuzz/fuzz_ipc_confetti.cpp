// Command 7, shooting confetti a number of times.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_confetti");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RequireOneOf(Run(7, data, size),
                 {kIPCTooLongReply, "Invalid argument for shooting confetti.", "Shooting confetti."});
    return 0;
}
