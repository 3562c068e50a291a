// `orvane library`: the projects of the machine's volume library.

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "datalibraries/volumelibrary/volumelibrary.h"

#include "commands.h"

namespace OrvaneHost
{
// --- library ------------------------------------------------------------------------------

const char* SignatureText(VolumeLibrary::LibraryEntry::Signed state)
{
    switch (state)
    {
        case VolumeLibrary::LibraryEntry::NOT_SIGNED: return "no";
        case VolumeLibrary::LibraryEntry::SIGNED: return "yes";
        default: return "unknown";
    }
}

int Library()
{
    VolumeLibrary library;
    library.ReloadLibrary();
    Say("# library: %s\n# name\tfolder\tdata type\tsigned\tpath\n", library.GetFilePath().c_str());
    for (const VolumeLibrary::LibraryEntry& entry : library.GetLibraryEntries())
        Say("%s\t%s\t%s\t%s\t%s\n", entry.name.c_str(), entry.displayPath.c_str(), entry.dataType.c_str(),
                    SignatureText(entry.isSigned), entry.path.c_str());
    return 0;
}

Command AddLibrary(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("library", "list the projects of this machine's volume library");
    command->footer("One line a project: name, folder, data type, whether it is signed, path.");
    return {command, [] { return Library(); }};
}

} // namespace OrvaneHost
