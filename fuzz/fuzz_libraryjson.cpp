// The content libraries' files: the input as "OrvaneProjectsLibrary.json",
// "supplementalLibrary.json", "narrationLibrary.json" and
// "presentationLibrary.json" in a program data folder of its own (with a few
// entries in the supplemental, narration and presentation folders), each
// library reloaded (which saves what it could read, or what it found in its
// folder) and reloaded again from what was saved.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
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

template <typename Library>
void ReloadTwice()
{
    {
        Library library;
        library.ReloadLibrary();
    }
    Library again;
    again.ReloadLibrary();
}

// Saved too, since a presentation index is saved only when it changes.
void ReloadPresentationsTwice()
{
    {
        PresentationLibrary library;
        library.ReloadLibrary();
        library.SaveLibrary();
    }
    PresentationLibrary again;
    again.ReloadLibrary();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copies of unreadable files would pile up across inputs.
    OrvFuzz::FreshFolder("programdata");
    for (const char* name :
         {"OrvaneProjectsLibrary.json", "supplementalLibrary.json", "narrationLibrary.json", "presentationLibrary.json"})
        OrvFuzz::WriteFile(std::string("programdata/") + name, data, size);
    OrvFuzz::FreshFolder("programdata/supplemental/show");
    OrvFuzz::WriteFile("programdata/supplemental/show/a.png", "slide");
    OrvFuzz::FreshFolder("programdata/narration/sub");
    OrvFuzz::WriteFile("programdata/narration/sub/a.ovn", "narration");
    OrvFuzz::FreshFolder("programdata/presentation/sub");
    OrvFuzz::WriteFile("programdata/presentation/a.ovp", "presentation");
    // Listings wait for files written just now to settle.
    for (const char* file :
         {"programdata/supplemental/show/a.png", "programdata/narration/sub/a.ovn", "programdata/presentation/a.ovp"})
    {
        std::error_code ec;
        std::filesystem::last_write_time(OrvFuzz::Scratch() + "/" + file,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
    }
    ReloadTwice<VolumeLibrary>();
    ReloadTwice<SupplementalLibrary>();
    ReloadTwice<NarrationLibrary>();
    ReloadPresentationsTwice();
    return 0;
}
