// `orvane presentations`: the machine's presentation library listed, and
// presentations carried in and out without a host.
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
// The header, which an encrypted file keeps readable; false when damaged.
bool ReadHeader(PresentationLibrary& library, const std::string& name, PresentationFile::PresentationFileHeader& header)
{
    QX::FileHandle file = library.GetPresentationFileHandle(name);
    if (!file.Valid())
        return false;
    try
    {
        QXSerialisation::ReadPresentationFileHeader(file, header);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

int List(PresentationLibrary& library)
{
    Say("# presentations: %s\n# name\tfolder\ttitle\tencrypted\n",
        QX::FileSystem::GetAbsolutePath("presentationLibrary.json", QX::Location::ProgramData).c_str());
    for (const PresentationLibrary::PresentationEntry& entry : library.GetEntries())
    {
        PresentationFile::PresentationFileHeader header;
        const bool read = ReadHeader(library, entry.fileName, header);
        Say("%s\t%s\t%s\t%s\n", entry.fileName.c_str(), entry.parentPath.c_str(),
            read ? header.title.c_str() : "(unreadable)", !read ? "-" : header.IsEncrypted() ? "yes" : "no");
    }
    return kStatusDone;
}

int Import(PresentationLibrary& library, const std::string& file)
{
    std::error_code ec;
    if (!stdfs::is_regular_file(file, ec))
        return Fail("%s is not a file", file.c_str()), kStatusFailed;
    const std::string message = library.ImportPresentation(file);
    if (message == "Presentation was successfully added." || message == "Presentation successfully added.")
    {
        Say("%s\n", message.c_str());
        return kStatusDone;
    }
    Fail("%s", message.c_str());
    return kStatusFailed;
}

int Export(PresentationLibrary& library, const std::string& name, const std::string& target)
{
    // The name as listed, or without its extension.
    const std::string listed = library.HasFile(name) ? name : name + ".ovp";
    if (!library.HasFile(listed))
        return Fail("the library holds no presentation %s (`orvane presentations list` lists them)", name.c_str()),
               kStatusFailed;
    ForgetEngineError();
    if (!library.ExportPresentation(library.GetPathFromFilename(listed), target))
        return Fail("%s was not exported%s", listed.c_str(), EngineReason().c_str()), kStatusFailed;
    Say("Wrote %s\n", target.c_str());
    return kStatusDone;
}

int Presentations(const std::vector<std::string>& words)
{
    const std::string verb = words.empty() ? std::string() : words[0];
    if (verb != "list" && verb != "import" && verb != "export")
        return UsageError("presentations", "unknown verb %s", verb.c_str());
    if (verb == "list" && words.size() != 1)
        return UsageError("presentations", "list takes nothing more");
    if (verb == "import" && words.size() != 2)
        return UsageError("presentations", "import takes one file");
    if (verb == "export" && words.size() != 3)
        return UsageError("presentations", "export takes a name and a file");
    // Projects that packages carry join the volume library.
    VolumeLibrary volumes;
    volumes.ReloadLibrary();
    PresentationLibrary library(&volumes);
    library.ReloadLibrary();
    if (verb == "list")
        return List(library);
    if (verb == "import")
        return Import(library, words[1]);
    return Export(library, words[1], words[2]);
}
} // namespace

Command AddPresentations(CLI::App& app)
{
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* command =
        app.add_subcommand("presentations", "list this machine's presentations, import or export one");
    command->add_option("WORDS", *words, "list, import FILE or export NAME FILE")->required();
    command->footer(
        "presentations list\n"
        "    one line a presentation: file name, folder, title, whether it is encrypted.\n"
        "presentations import FILE\n"
        "    adds a presentation (.ovp), or a package (.ovz, .zip) whose presentations\n"
        "    join the library and whose projects (.orv) the volume library.\n"
        "presentations export NAME FILE\n"
        "    copies the presentation NAME (with or without .ovp) to FILE.");
    return {command, [words] { return Presentations(*words); }};
}
} // namespace OrvaneHost
