// `orvane render`: a project drawn without a window into a PNG picture.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "capture/imagewriters/imagewriters.h"
#include "engine/executiondriver.h"
#include "engine/stillpicture/stillpicture.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/filesystem.h"

#include "commands.h"
#include "look.h"

namespace OrvaneHost
{
// --- render ----------------------------------------------------------------------------

// "640x480" (also with "×").
bool ParseSize(std::string text, int& width, int& height)
{
    const std::string times = "\xC3\x97";
    const size_t multiply = text.find(times);
    if (multiply != std::string::npos)
        text.replace(multiply, times.size(), "x");
    const size_t x = text.find('x');
    long long w = 0;
    long long h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x).c_str(), 1000000, w) ||
        !ParseNumber(text.substr(x + 1).c_str(), 1000000, h) || w < 1 || h < 1)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// What the command line of render gave.
struct RenderArguments
{
    std::string input;
    std::string output;
    int width = 800;
    int height = 600;
    long long scheme = -1;
    long long frames = 0;
    long long waitSeconds = 300;
    bool scaleBar = false;
    std::optional<uint32_t> background;
    long long level = -1;
    std::string side;
    bool verbose = false;
    LookOptions look;
};

// The finest level's voxels in whole blocks, in bytes: the image's size
// rounded up to blocks (a pyramid of planes does not grow in depth, so the
// depth is not the block's times the levels').
uint64_t ProjectBytes(ProjectIO::Project& project)
{
    const glm::ivec3 block = project.GetBlockSize();
    const glm::ivec3 image = project.GetUnpaddedImageDimensions();
    const uint64_t voxel = Raster::GetBytesPerVoxel(
        ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount()));
    uint64_t bytes = voxel * std::max<uint64_t>(project.GetFrameCount(), 1);
    for (int axis = 0; axis < 3; ++axis)
    {
        const uint64_t side = static_cast<uint64_t>(std::max(block[axis], 1));
        bytes *= (static_cast<uint64_t>(std::max(image[axis], 1)) + side - 1) / side * side;
    }
    return bytes;
}

// 0 when the graphics driver draws a picture of that size, else the usage
// status after one line: known before the engine starts and spends memory
// on frames of a size it cannot finish. A driver that cannot be asked is
// left to say so as it draws.
int CheckPictureSize(int width, int height)
{
    if (width <= StillPicture::kSureSide && height <= StillPicture::kSureSide)
        return 0;
    const glm::ivec2 limit = StillPicture::DrawableLimit();
    if (limit.x <= 0 || limit.y <= 0 || (width <= limit.x && height <= limit.y))
        return 0;
    return UsageError("render", "--size %dx%d is beyond what the graphics driver draws: at most %dx%d", width, height,
                      limit.x, limit.y);
}

int Render(const RenderArguments& arguments)
{
    WithoutComposeTable();
    const std::string& input = arguments.input;
    const std::string& output = arguments.output;
    if (output.empty())
        return UsageError("render", "render needs a project and -o SHOT.png");
    if (const int usage = CheckPictureSize(arguments.width, arguments.height))
        return usage;
    std::error_code ec;
    if (!stdfs::exists(input, ec))
        return Fail("%s does not exist", input.c_str());
    if (ProjectIO::GetProjectType(input) == ProjectIO::OME_ZARR)
    {
        std::string why;
        if (!DescribeZarrStore(input, why))
            return Fail("%s", why.c_str());
    }
    if (ProjectIO::GetProjectType(input) == ProjectIO::INVALID_PROJECT)
        return Fail("%s is not a project: convert it with `orvane convert`, or show it with `orvane view`, which "
                    "converts it first",
                    input.c_str());
    std::unique_ptr<EngineLog> log;
    if (!arguments.verbose && !g_verbose)
        log = LogBeside(input);
    g_showInfo = false;
    // Held until the engine has opened it: the project is read once.
    ProjectIO::Project checked = ProjectIO::OpenProject(input);
    // Huge pages pay for blocks of hundreds of megabytes; a small project
    // would pay for a second start, and for whole huge pages zeroed for
    // small buffers, instead. The second start opens the log and the
    // project again.
    if (g_argv && checked.GetStatus() == ProjectIO::PS_VALID && ProjectBytes(checked) >= kHugePagesFrom)
    {
        checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
        log.reset();
        StartWithHugePages(g_argv);
        if (!arguments.verbose && !g_verbose)
            log = LogBeside(input);
        checked = ProjectIO::OpenProject(input);
    }
    const FailLogScope failLog(log.get());
    const ProjectIO::ProjectStatus status = checked.GetStatus();
    if (status != ProjectIO::PS_VALID)
        return Fail("%s cannot be drawn: the project is %s", input.c_str(), StatusText(status));
    StartLoadingRootBlock(checked);
    // Refused before any drawing: a folder that does not take the picture.
    const stdfs::path target = stdfs::absolute(output, ec).lexically_normal();
    const stdfs::path folder = target.parent_path();
    if (ec || target.filename().empty() || stdfs::is_directory(target, ec) || !stdfs::is_directory(folder, ec) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("%s cannot be written: its folder is missing or not writable", output.c_str());

    ExecutionDriver driver;
    // Nothing is shown on the way to the picture.
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)");
    StillPicture::Request request;
    request.size = glm::ivec2(arguments.width, arguments.height);
    request.scheme = static_cast<int>(arguments.scheme);
    request.frames = arguments.frames;
    request.waitSeconds = arguments.waitSeconds;
    request.scaleBar = arguments.scaleBar;
    request.background = arguments.background;
    request.level = static_cast<int>(arguments.level);
    request.side = arguments.side;
    request.look = arguments.look;
    const StillPicture::Result drawn = StillPicture::Draw(driver, input, request, [&checked] {
            checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
            ForgetEngineError();
        });
    const int width = arguments.width;
    const int height = arguments.height;
    switch (drawn.outcome)
    {
    case StillPicture::Outcome::Drawn:
        break;
    case StillPicture::Outcome::Refused:
        return UsageError("render", "--%s", drawn.message.c_str());
    case StillPicture::Outcome::NotOpened:
        return Fail("%s could not be opened%s", input.c_str(), EngineReason().c_str());
    case StillPicture::Outcome::NotDrawn:
        return Fail("a picture of %dx%d could not be drawn%s", width, height, EngineReason().c_str());
    }
    ForgetEngineError();
    if (!WritePngFile(drawn.picture, target.string(), QX::Location::WorkingDir, false))
        return Fail("%s was not written%s", output.c_str(), EngineReason().c_str());
    if (drawn.unreadable > 0)
        return Fail("%s was written, but %d block%s of %s could not be read (the file is damaged)", target.c_str(),
                    drawn.unreadable, drawn.unreadable == 1 ? "" : "s", input.c_str());
    if (drawn.timedOut && drawn.missing > 0)
        return Fail("%s was written after %lld s with %d blocks still missing", target.c_str(),
                    arguments.waitSeconds, drawn.missing);
    Say("Wrote %s\n", target.c_str());
    return 0;
}
Command AddRender(CLI::App& app)
{
    auto arguments = std::make_shared<RenderArguments>();
    CLI::App* command = app.add_subcommand("render", "draw a project without a window and write the picture as a PNG");
    command->add_option("PROJECT", arguments->input, "the project to draw")->required();
    command->add_option("-o", arguments->output, "the picture to write (needed)")->type_name("SHOT.png");
    command
        ->add_option_function<std::string>(
            "--size", [arguments](const std::string& text) { ParseSize(text, arguments->width, arguments->height); },
            "the picture's size (default 800x600)")
        ->check(Accepting([](const std::string& text) {
                    int width = 0;
                    int height = 0;
                    return ParseSize(text, width, height);
                },
                "needs WIDTHxHEIGHT, both above 0"))
        ->type_name("WxH");
    AddNumber(command, "--scheme", arguments->scheme, 0, 1000000, "needs a render scheme number",
              "draw with render scheme N");
    command
        ->add_option("--view", arguments->side,
                     "put the camera on that side of the volume with a narrow view, close to an orthographic one "
                     "(front looks along the volume's +y, top down its -z; the volume's +z, or +y for top and "
                     "bottom, is up in the picture)")
        ->check(Accepting([](const std::string& text) { return StillPicture::IsSide(text); },
                          "must be front, back, left, right, top or bottom"))
        ->type_name("SIDE");
    AddNumber(command, "--frames", arguments->frames, 1, 1000000000ll, "needs a number of frames above 0",
              "draw exactly N frames instead of waiting for the blocks");
    AddNumber(command, "--wait", arguments->waitSeconds, 0, 1000000000ll, "needs a number of seconds",
              "draw until every block the view needs is loaded, at most this long (default 300; 0 draws one "
              "frame): when the wait ends first the picture is still written, the missing blocks are named and "
              "the status is 1")
        ->type_name("SECONDS");
    command->add_flag("--scale-bar", arguments->scaleBar,
                      "draw a scale bar near the lower-left corner, labelled in the project's physical unit (voxels "
                      "when none is known)");
    AddNumber(command, "--level", arguments->level, 0, 1000000, "needs a tree level number",
              "draw every block of tree level N (0 the coarsest, up to the project's pyramid height) and nothing "
              "finer or coarser");
    command
        ->add_option_function<std::string>(
            "--background",
            [arguments](const std::string& text) {
                uint32_t argb = 0;
                if (ParseColour(text, argb))
                    arguments->background = argb;
            },
            "draw on this colour instead of plain black (a sky box chosen in the settings is kept when none is "
            "given)")
        ->check(Accepting(
            [](const std::string& text) {
                uint32_t argb = 0;
                return ParseColour(text, argb);
            },
            "needs #RRGGBB, black, white or grey"))
        ->type_name("COLOR");
    command->add_flag("--verbose", arguments->verbose,
                      "show the engine's messages on the terminal instead of writing them to the log beside the "
                      "project (PROJECT.log)");
    AddLookOptions(command, arguments->look);
    command->footer(kFirstLookHelp);
    return {command, [arguments] { return Render(*arguments); }};
}
} // namespace OrvaneHost
