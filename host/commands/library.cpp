// `orvane library`, `pack` and `unpack`: the volume library and project archives.

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "platform/dialogs/dialogs.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

#include "commands.h"

namespace OrvaneHost
{
// --- library, pack, unpack ----------------------------------------------------------------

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

// The file's identity, to tell a new file from one that was there before.
bool FileIdentity(const std::string& path, ino_t& inode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    inode = info.st_ino;
    return true;
}

int Pack(const std::string& project, const std::string& archive)
{
    if (project.empty() || archive.empty())
        return UsageError("pack", "pack needs a project and -o ARCHIVE");
    std::error_code ec;
    const stdfs::path absolute = stdfs::absolute(project, ec).lexically_normal();
    boost::filesystem::path folder;
    std::string name;
    ProjectIO::ProjectType type = ProjectIO::STANDARD;
    if (ec || !ProjectIO::IsAProjectFile(absolute.string()) ||
        !ProjectIO::ParseProjectPath(absolute.string(), folder, name, type))
        return Fail("%s is not an Orvane project", project.c_str());
    if (type == ProjectIO::OME_ZARR)
        return Fail("OME-Zarr projects cannot be packed");
    const std::string file = (folder / (name + (type == ProjectIO::IMARIS ? ".ims" : ".orv"))).string();

    VolumeLibrary library;
    library.ReloadLibrary();
    std::string entry = library.GetEntryFromPath(file).name;
    if (entry.empty())
    {
        // An entry whose project was moved or deleted gives its name up.
        if (library.HasEntry(name) && !VolumeLibrary::IsProjectGone(library.GetEntry(name)))
            return Fail("the library holds another project named %s (%s); rename one of them first", name.c_str(),
                        library.GetEntry(name).path.c_str());
        ForgetEngineError();
        if (!library.ImportProject(file))
            return Fail("%s cannot join the library%s", file.c_str(), EngineReason().c_str());
        entry = name;
    }
    ino_t before = 0;
    const bool existed = FileIdentity(archive, before);
    const int errors = g_errorsLogged.load();
    ForgetEngineError();
    // The export's notices are the reason of a failure line.
    auto keeper = std::make_shared<NoticeKeeper>();
    const std::shared_ptr<Platform::IDialogProvider> previous = Platform::GetDialogProvider();
    Platform::SetDialogProvider(keeper);
    const bool started = library.ExportProject(entry, archive);
    if (started)
    {
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }
    Platform::SetDialogProvider(previous);
    const std::string reason = keeper->notice.empty() ? EngineReason() : ": " + keeper->notice;
    if (!started)
        return Fail("%s was not packed%s", project.c_str(), reason.c_str());
    ino_t after = 0;
    // The archive takes its name only once it is complete: a new file there
    // is the whole archive.
    if (!FileIdentity(archive, after) || (existed && after == before) || g_errorsLogged.load() != errors)
        return Fail("%s was not packed%s", project.c_str(), reason.c_str());
    Say("Wrote %s\n", archive.c_str());
    return 0;
}

int Unpack(const std::string& archive, const std::string& folder, bool force)
{
    if (archive.empty())
        return UsageError("unpack", "unpack needs an archive");
    std::error_code ec;
    if (!stdfs::is_regular_file(archive, ec))
        return Fail("%s is not a file", archive.c_str());
    const int errors = g_errorsLogged.load();
    ForgetEngineError();
    VolumeLibrary library;
    boost::filesystem::path project;
    {
        // The engine's lines would repeat the reason of the one line below.
        EngineLog quiet("/dev/null");
        project = library.UnzipORVZ(archive, folder, nullptr, force);
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }
    if (g_errorsLogged.load() != errors)
        return Fail("%s could not be unpacked%s", archive.c_str(), EngineReason().c_str());
    if (project.empty())
        return Fail("%s holds no project file (one .orv or .ims file at its top)", archive.c_str());
    Say("%s\n", project.c_str());
    return 0;
}
Command AddLibrary(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("library", "list the projects of this machine's volume library");
    command->footer("One line a project: name, folder, data type, whether it is signed, path.");
    return {command, [] { return Library(); }};
}

Command AddPack(CLI::App& app)
{
    auto arguments = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App *command =
        app.add_subcommand("pack", "pack a project with its metadata, masks and meshes into one archive");
    command->add_option("PROJECT", arguments->first, "the project (it joins the library if needed)");
    command->add_option("-o,--output", arguments->second, "the archive to write (needed)")->type_name("ARCHIVE");
    return {command, [arguments] { return Pack(arguments->first, arguments->second); }};
}

Command AddUnpack(CLI::App& app)
{
    struct Arguments
    {
        std::string archive, folder;
        bool force = false;
    };
    auto arguments = std::make_shared<Arguments>();
    CLI::App* command = app.add_subcommand("unpack", "unpack a project archive and print the project's path");
    command->add_option("ARCHIVE", arguments->archive, "the archive");
    command->add_option("-o,--output", arguments->folder,
                        "the folder to unpack into (default: a folder named after the archive)")
        ->type_name("FOLDER");
    command->add_flag("--force", arguments->force,
                      "replace a project of the same name there (without it nothing is unpacked over one)");
    return {command, [arguments] { return Unpack(arguments->archive, arguments->folder, arguments->force); }};
}
} // namespace OrvaneHost
