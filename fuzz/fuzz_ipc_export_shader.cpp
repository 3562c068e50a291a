// Command 3, exporting shader settings to a file: paths that leave the
// working folder are not run; with no project open the others are refused.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_export_shader");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!StaysHere(std::string(reinterpret_cast<const char*>(data), size)) && size <= MaxIPCArgumentBytes(3))
        return 0;
    Require(Run(3, data, size).size() == 1);
    return 0;
}
