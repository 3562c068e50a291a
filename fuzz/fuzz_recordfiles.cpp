// The ordered record files: the input as the record file of the Python
// script, teleprompter script and shader setting libraries and as a
// teleprompter script file, each library reloaded (a damaged file is kept
// aside and, for the script libraries, the folder scanned and the file
// written again), the script read, and each library reloaded once more from
// what is now on disk.
#include <cstdlib>
#include <string>

#include "datalibraries/pythonscriptlibrary/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary/shadersettinglibrary.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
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
void ReloadRecordLibraryTwice()
{
    {
        Library library;
        library.ReloadLibrary();
    }
    Library again;
    again.ReloadLibrary();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copies of damaged files would pile up across inputs.
    OrvFuzz::FreshFolder("programdata");
    for (const char* folder : {"programdata/pythonScripts", "programdata/scripts", "programdata/shaderSettings"})
        OrvFuzz::FreshFolder(folder);
    OrvFuzz::WriteFile("programdata/pythonScripts/PythonScriptRecords.bin", data, size);
    OrvFuzz::WriteFile("programdata/scripts/ScriptRecords.bin", data, size);
    OrvFuzz::WriteFile("programdata/scripts/a.txt", data, size);
    OrvFuzz::WriteFile("programdata/shaderSettings/ShaderSettingRecords.bin", data, size);
    ReloadRecordLibraryTwice<PythonScriptLibrary>();
    ReloadRecordLibraryTwice<ShaderSettingLibrary>();
    TeleprompterScriptLibrary teleprompter;
    teleprompter.ReloadLibrary();
    const std::string text = teleprompter.GetScript("a");
    OrvFuzz::Require(text.size() + 4 <= size || text.empty());
    ReloadRecordLibraryTwice<TeleprompterScriptLibrary>();
    return 0;
}
