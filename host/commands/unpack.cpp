// `orvane unpack`: a project archive unpacked, its project's path printed.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "taskmanager/taskmanager.h"

#include "commands.h"

namespace OrvaneHost
{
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
