// The volume library's file: the input as "OrvaneProjectsLibrary.json" in a
// program data folder of its own, reloaded (which saves what it could read)
// and reloaded again from what was saved.
#include <cstdlib>
#include <string>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    const std::string folder = OrvFuzz::FreshFolder("programdata");
    if (setenv("ORVANE_PROGRAM_DATA", folder.c_str(), 1) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copies of unreadable files would pile up across inputs.
    OrvFuzz::FreshFolder("programdata");
    OrvFuzz::WriteFile("programdata/OrvaneProjectsLibrary.json", data, size);
    {
        VolumeLibrary library;
        library.ReloadLibrary();
    }
    VolumeLibrary again;
    again.ReloadLibrary();
    return 0;
}
