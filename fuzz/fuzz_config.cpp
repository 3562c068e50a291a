// The configuration file loader: the input as "config.xml" loaded into the
// typed tables (every value text converted to its kind), saved and loaded
// again, and single variables reset from it as from the defaults file.
#include <string>

#include "configsettings/variableconfigurations.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QX::FileHandle file(new QX::MemoryFile(reinterpret_cast<const char*>(data), size), "config.xml");
    VariableConfigurations variables;
    variables.LoadFromFile(file);
    QX::FileHandle saved(new QX::MemoryFileAppenable(), "saved.xml");
    variables.SaveToFile(saved);
    saved.Seek(0);
    VariableConfigurations again;
    again.LoadFromFile(saved);
    for (const char* name : {"", "saveProbe", "videoMemoryBudgetKB", "a"})
        variables.ResetVariableFromFile(file, name);
    return 0;
}
