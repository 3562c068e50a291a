// Command 13, finding cells: the diameter and the channel are checked in
// order; with no project open a valid pair is refused at the project.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_find_cells");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RequireOneOf(Run(13, data, size),
                 {kIPCTooLongReply, "Invalid argument for running ovFind; arguments must be positive integers.",
                  "Channel diameter must be between 1 and 200.", "Channel number must be between 1 and 4.",
                  "Project must be open to run ovFind."});
    return 0;
}
