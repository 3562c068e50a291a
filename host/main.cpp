// orvane: runs the engine's main jobs from a terminal.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "engine/ovapplication.h"
#include "logging/logging.h"
#include "orvbuildinfo.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxtimer.h"

namespace
{
namespace stdfs = std::filesystem;

const char* kUsage =
    "Usage: orvane <command> [options]\n"
    "\n"
    "Commands:\n"
    "  convert INPUT... -o OUT.orv [--ram-limit BYTES]\n"
    "               convert an image stack into a project: one TIFF file (one\n"
    "               page per plane), several TIFF files (one plane each, in the\n"
    "               order given) or a folder of them (ordered by the numbers in\n"
    "               their names). The metadata archive OUT.ovm and the\n"
    "               conversion log log.txt go beside OUT.orv. --ram-limit caps\n"
    "               the memory the conversion plans with (default: half the\n"
    "               available memory).\n"
    "  info PROJECT.orv\n"
    "               print a project's size, data type, channels, time points,\n"
    "               block size, levels and status\n"
    "\n"
    "Options:\n"
    "  --version    print the build number and source revision\n"
    "  --help       print this text\n";

// --- Terminal output ---------------------------------------------------------------

std::mutex g_outputMutex;
bool g_progressShown = false;
// Info messages are the engine's chatter; warnings and errors are shown.
bool g_showInfo = true;

// Clears a progress bar drawn on the terminal's last line.
void ClearProgressLocked()
{
    if (g_progressShown)
    {
        std::fputs("\r\033[K", stderr);
        g_progressShown = false;
    }
}

// The engine's log goes to standard error. Print hands a message over in
// pieces (prefix, text, line break) from the thread that logs it.
void LogToStderr(const char* format, va_list args)
{
    thread_local bool skipping = false;
    if (!g_showInfo && std::strcmp(format, "I: ") == 0)
        skipping = true;
    if (skipping)
    {
        if (std::strcmp(format, "\n") == 0)
            skipping = false;
        return;
    }
    std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearProgressLocked();
    std::vfprintf(stderr, format, args);
}

void Fail(const char* format, ...) ORV_PRINTF(1, 2);
void Fail(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    std::fputs("orvane: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

std::string Duration(float seconds)
{
    if (!(seconds >= 0.0f) || seconds > 359999.0f)
        return "--:--";
    const long s = static_cast<long>(seconds + 0.5f);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof(text), "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Redraws the bar in place on a terminal; elsewhere writes a line for every
// whole percent reached, at most one a second.
class Progress
{
public:
    Progress() : m_terminal(isatty(STDERR_FILENO) != 0) {}

    void Show(float percentage, float elapsed, float remaining, bool last)
    {
        const int whole = static_cast<int>(percentage);
        // Too early for the rate to say anything.
        if (percentage < 1.0f || elapsed < 1.0f)
            remaining = -1.0f;
        std::lock_guard<std::mutex> lock(g_outputMutex);
        if (m_terminal)
        {
            constexpr int width = 30;
            const int filled = std::clamp(static_cast<int>(percentage * width / 100.0f), 0, width);
            std::fprintf(stderr, "\r\033[KConverting [%s%s] %5.1f%%  %s elapsed, %s left",
                         std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), percentage,
                         Duration(elapsed).c_str(), last ? "0:00" : Duration(remaining).c_str());
            g_progressShown = !last;
            if (last)
                std::fputc('\n', stderr);
            std::fflush(stderr);
            return;
        }
        const uint64_t now = QX::GetTimeMilliseconds();
        if (!last && (whole <= m_lastWhole || now - m_lastLine < 1000))
            return;
        m_lastWhole = whole;
        m_lastLine = now;
        std::fprintf(stderr, "Converting: %d%% (%s elapsed, %s left)\n", whole, Duration(elapsed).c_str(),
                     last ? "0:00" : Duration(remaining).c_str());
        std::fflush(stderr);
    }

private:
    bool m_terminal;
    int m_lastWhole = -1;
    uint64_t m_lastLine = 0;
};

// --- Inputs ---------------------------------------------------------------------------

bool IsTIFFName(const stdfs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".tif" || extension == ".tiff";
}

// The files to read, or an empty list after saying why.
std::vector<std::string> ListInputs(const std::vector<std::string>& inputs)
{
    std::error_code ec;
    if (inputs.size() == 1 && stdfs::is_directory(inputs[0], ec))
    {
        std::vector<std::string> files;
        for (const stdfs::directory_entry& entry : stdfs::directory_iterator(inputs[0], ec))
            if (entry.is_regular_file(ec) && IsTIFFName(entry.path()))
                files.push_back(entry.path().string());
        if (ec)
        {
            Fail("cannot list the folder %s: %s", inputs[0].c_str(), ec.message().c_str());
            return {};
        }
        if (files.empty())
        {
            Fail("the folder %s holds no TIFF files", inputs[0].c_str());
            return {};
        }
        // The folder's series, in the order of the counters in the names,
        // as an import of its first file would take it.
        std::sort(files.begin(), files.end());
        DirectoryDescription description;
        description.InspectByReferenceFile(files.front());
        if (description.GetFileType() != DirectoryDescription::TIFF || description.GetFileList().empty())
        {
            Fail("the TIFF files in %s do not form a series", inputs[0].c_str());
            return {};
        }
        files = description.GetFileList();
        return files;
    }
    for (const std::string& input : inputs)
    {
        if (!stdfs::is_regular_file(input, ec))
        {
            Fail("%s %s", input.c_str(), stdfs::exists(input, ec) ? "is not a file" : "does not exist");
            return {};
        }
        if (!IsTIFFName(input))
        {
            Fail("%s: only TIFF stacks (.tif, .tiff) can be converted so far", input.c_str());
            return {};
        }
    }
    return inputs;
}

bool ParseBytes(const char* text, uint64_t& value)
{
    if (text == nullptr || *text == '\0' || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed == 0)
        return false;
    value = parsed;
    return true;
}

// --- convert ---------------------------------------------------------------------------

int Convert(int argc, char** argv)
{
    std::vector<std::string> inputs;
    std::string output;
    uint64_t ramLimit = 0;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--output")
        {
            if (i + 1 >= argc)
                return Fail("-o needs the project file to write"), 2;
            output = argv[++i];
        }
        else if (arg == "--ram-limit")
        {
            if (i + 1 >= argc || !ParseBytes(argv[i + 1], ramLimit))
                return Fail("--ram-limit needs a number of bytes above 0"), 2;
            ++i;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        else
            inputs.push_back(arg);
    }
    if (inputs.empty() || output.empty())
        return Fail("convert needs at least one input and -o OUT.orv\n\n%s", kUsage), 2;

    const std::vector<std::string> files = ListInputs(inputs);
    if (files.empty())
        return 1;
    DataProvider input = files.size() == 1 ? OpenTIFF(files[0]) : OpenTIFFs(files, false);
    const glm::ivec3 size = input.Valid() ? input.GetSize() : glm::ivec3(0);
    if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || input.GetFrameCount() < 1)
        return Fail("cannot read %s as an image stack", files.size() == 1 ? files[0].c_str() : inputs[0].c_str()),
               1;

    ProjectIO::Project project;
    std::string error;
    if (!CreateProjectFile(output, project, error))
        return Fail("cannot write the project: %s", error.c_str()), 1;

    g_showInfo = false;
    ProjectIO::ProjectStatus status = ProjectIO::PS_INVALID;
    {
        ConversionDriver driver;
        driver.SetInput(input);
        driver.SetOutput(project);
        if (ramLimit != 0)
            driver.SetRAMLimit(ramLimit);
        Progress progress;
        driver.StartAsynchronous();
        while (driver.GetPercentage() < 100.0f)
        {
            progress.Show(driver.GetPercentage(), driver.GetElapsedTime(), driver.GetRemainingTime(), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        error = driver.GetError();
        if (error.empty())
            progress.Show(100.0f, driver.GetElapsedTime(), 0.0f, true);
        status = project.GetStatus();
    }
    // The last handle writes the metadata archive as the project closes.
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    g_showInfo = true;

    std::error_code ec;
    const stdfs::path archive = stdfs::path(output).replace_extension(".ovm");
    if (error.empty() && status != ProjectIO::PS_CONVERSION_DONE)
        error = "the project could not be finished; the disk may be full";
    if (error.empty() && !stdfs::is_regular_file(archive, ec))
        error = "the metadata archive " + archive.string() + " could not be written; the disk may be full";
    if (!error.empty())
    {
        RemoveProjectFile(output);
        Fail("the conversion failed: %s", error.c_str());
        return 1;
    }
    std::printf("Wrote %s: %d x %d x %d voxels, %d time point%s.\n", output.c_str(), size.x, size.y, size.z,
                input.GetFrameCount(), input.GetFrameCount() == 1 ? "" : "s");
    return 0;
}

// --- info -------------------------------------------------------------------------------

const char* StatusText(ProjectIO::ProjectStatus status)
{
    switch (status)
    {
        case ProjectIO::PS_VALID: return "valid";
        case ProjectIO::PS_CONVERSION_DONE: return "conversion finished";
        case ProjectIO::PS_CONVERTING: return "being converted";
        case ProjectIO::PS_CONVERSION_WAS_INTERRUPTED: return "incomplete (the conversion was interrupted)";
        case ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE:
            return "made by a newer version of Orvane";
        default: return "invalid";
    }
}

int Info(int argc, char** argv)
{
    if (argc != 3)
        return Fail("info needs one project\n\n%s", kUsage), 2;
    const std::string path = argv[2];
    std::error_code ec;
    if (!stdfs::exists(path, ec))
        return Fail("%s does not exist", path.c_str()), 1;
    if (ProjectIO::GetProjectType(path) != ProjectIO::STANDARD)
        return Fail("%s is not an Orvane project", path.c_str()), 1;
    g_showInfo = false;
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    const ProjectIO::ProjectStatus status = project.GetStatus();
    std::printf("Project:     %s\n", path.c_str());
    if (status == ProjectIO::PS_VALID)
    {
        const glm::ivec3 block = project.GetBlockSize();
        const int height = project.GetPyramidHeight();
        const glm::ivec3 size = project.GetUnpaddedImageDimensions();
        if (glm::all(glm::greaterThan(size, glm::ivec3(0))))
            std::printf("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
        else
            std::printf("Size:        %d x %d x %d voxels (whole blocks)\n", block.x << height, block.y << height,
                        block.z << height);
        std::printf("Data type:   %s\n", ProjectIO::GetDataTypeAsString(project.GetDataType()).c_str());
        std::printf("Channels:    %d\n", static_cast<int>(project.GetChannelCount()));
        std::printf("Time points: %d\n", project.GetFrameCount());
        std::printf("Block size:  %d x %d x %d voxels\n", block.x, block.y, block.z);
        std::printf("Levels:      %d\n", height + 1);
    }
    std::printf("Status:      %s\n", StatusText(status));
    project.Close();
    return status == ProjectIO::PS_VALID ? 0 : 1;
}

// The library reads the build number and revision from "buildInfo.txt" in its
// resource archive; the texts compiled into this command stand in only for
// what the archive does not give.
int PrintVersion()
{
    std::string build;
    std::string revision;
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = nullptr;
    {
        ovApplication app;
        app.SetupFileSystem();
        build = app.GetBuildNumber();
        revision = app.GetGitDescribe();
    }
    LoggingFunc = previous;
    if (build.empty())
        build = ORV_BUILD_NUMBER;
    if (revision.empty())
        revision = ORV_GIT_DESCRIBE;
    std::printf("Orvane build %s (revision %s)\n", build.c_str(), revision.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    LoggingFunc = &LogToStderr;

    if (argc < 2)
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--version" || command == "version")
        return PrintVersion();
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "convert")
        return Convert(argc, argv);
    if (command == "info")
        return Info(argc, argv);
    std::fprintf(stderr, "orvane: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}
