// Command 1, creating a project from image files: paths that leave the
// working folder are not run; the others end in a reply, the conversion of
// the series or its refusal.
// Run in the engine with its window (ipccommandfuzz.h): needs a display.
#include "ipccommandfuzz.h"

using namespace OrvFuzz;
using namespace OrvFuzz::IPCFuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine("fuzz_ipc_create");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CreateProjectFields fields;
    if (ParseCreateProjectFields(std::string(reinterpret_cast<const char*>(data), size), fields) &&
        (!StaysHere(fields.source) || !StaysHere(fields.folder)))
        return 0;
    Require(!Run(1, data, size).empty());
    return 0;
}
