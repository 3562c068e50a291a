// `orvane live`: a project that grows while an acquisition writes files.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

#include "commands.h"

namespace OrvaneHost
{
// --- live -------------------------------------------------------------------------------

volatile std::sig_atomic_t g_stopLive = 0;

void StopLive(int)
{
    g_stopLive = 1;
}

// A project without blocks yet; its first time point fixes its layout.
bool MakeEmptyLiveProject(const std::string& output, std::string& error)
{
    ProjectIO::Project project;
    if (!CreateProjectFile(output, project, error))
        return false;
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(0), 0, 0);
    project.FinilizeConversion();
    const bool done = project.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!done)
        error = "the empty project could not be written; the disk may be full";
    return done;
}

// What the command line of live gave.
struct LiveArguments
{
    std::string output;
    std::string folder;
    long long filesPerImage = 0;
};

int Live(const LiveArguments& arguments)
{
    // The engine's chatter about projects, blocks and indices would bury
    // the lines about time points.
    g_showInfo = false;
    const std::string& output = arguments.output;
    std::string folder = arguments.folder;
    const long long filesPerImage = arguments.filesPerImage;
    std::error_code ec;
    if (stdfs::path(output).extension() != ".orv")
        return Fail("%s is not a project file name (OUT.orv)", output.c_str());
    if (!stdfs::is_directory(folder, ec))
        return Fail("the live folder %s is not a folder", folder.c_str());
    folder = stdfs::absolute(folder, ec).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    std::string error;
    if (!stdfs::exists(output, ec))
    {
        if (!MakeEmptyLiveProject(output, error))
            return Fail("cannot make the project %s: %s", output.c_str(), error.c_str());
        std::fprintf(g_out, "Made the empty project %s.\n", output.c_str());
    }
    ProjectIO::Project project = ProjectIO::OpenProject(output);
    if (project.GetStatus() != ProjectIO::PS_VALID || !project.GetStandardBackEnd())
        return Fail("%s is not a project that can grow%s", output.c_str(), EngineReason("").c_str());
    project.SetLiveAcquisitionDirectory(folder);
    project.SetLiveFilesPerImage(static_cast<int>(filesPerImage));

    std::signal(SIGINT, StopLive);
    std::signal(SIGTERM, StopLive);
    std::fprintf(g_out, "Watching %s for %lld file%s per time point; Ctrl-C stops.\n", folder.c_str(),
                 filesPerImage, filesPerImage == 1 ? "" : "s");
    std::fflush(g_out);
    {
        LiveProjectBuilder builder(project, nullptr);
        int frames = project.GetFrameCount();
        int dropped = 0;
        while (!g_stopLive)
        {
            builder.Update();
            TaskManager::GetInstance()->Update();
            const int nowFrames = project.GetFrameCount();
            const int nowDropped = builder.GetDroppedFramesCount();
            if (nowFrames != frames || nowDropped != dropped)
            {
                std::fprintf(g_out, "Time point %d: %d dropped, %.2f s for the last one.\n", nowFrames - 1,
                             nowDropped, builder.GetLastFrameSeconds());
                std::fflush(g_out);
                frames = nowFrames;
                dropped = nowDropped;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A time point being converted is finished before the project closes.
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
        std::fprintf(g_out, "Stopped: %s holds %d time point%s, %d dropped.\n", output.c_str(),
                     project.GetFrameCount(), project.GetFrameCount() == 1 ? "" : "s",
                     builder.GetDroppedFramesCount());
    }
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    JoinVolumeLibrary(output);
    return 0;
}
Command AddLive(CLI::App& app)
{
    auto arguments = std::make_shared<LiveArguments>();
    CLI::App* command = app.add_subcommand("live", "grow a project while an acquisition writes TIFF files");
    command->add_option("OUT", arguments->output, "the project, made empty when absent")
        ->required()
        ->type_name("OUT.orv");
    command->add_option("--folder", arguments->folder, "the folder the acquisition writes into")
        ->required()
        ->type_name("DIR");
    AddNumber(command, "--files-per-image", arguments->filesPerImage, 1, 4,
              "needs the number of files of a time point, 1 to 4", "files (channels, 1 to 4) per time point")
        ->required();
    command->footer(
        "The sorted file names give the order. A file is taken once its size and time\n"
        "stamp stayed the same for 200 ms. When the conversion falls behind, the time\n"
        "points in between repeat the one before (dropped frames). Each new time point\n"
        "is printed; Ctrl-C stops and leaves a valid project.");
    return {command, [arguments] { return Live(*arguments); }};
}
} // namespace OrvaneHost
