// `orvane pack`: a project with its metadata, masks and meshes in one archive.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "platform/dialogs/dialogs.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
// The file's identity, to tell a new file from one that was there before.
bool FileIdentity(const std::string& path, ino_t& inode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    inode = info.st_ino;
    return true;
}

} // namespace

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

Command AddPack(CLI::App& app)
{
    auto arguments = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App *command =
        app.add_subcommand("pack", "pack a project with its metadata, masks and meshes into one archive");
    command->add_option("PROJECT", arguments->first, "the project (it joins the library if needed)");
    command->add_option("-o,--output", arguments->second, "the archive to write (needed)")->type_name("ARCHIVE");
    return {command, [arguments] { return Pack(arguments->first, arguments->second); }};
}

} // namespace OrvaneHost
