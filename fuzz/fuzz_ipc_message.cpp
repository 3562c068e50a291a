// Command 8, a message on the head-up display: wrapped in the text
// engine's "Large" style and shown, whatever its words, within the bound.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_message");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RequireOneOf(Run(8, data, size), {kIPCTooLongReply, "Message displayed."});
    return 0;
}
