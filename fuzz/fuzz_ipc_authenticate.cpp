// Command 9, logging in with a token: no back end is set, so every login
// fails.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_authenticate");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RequireOneOf(Run(9, data, size), {kIPCTooLongReply, "Authentication has failed."});
    return 0;
}
