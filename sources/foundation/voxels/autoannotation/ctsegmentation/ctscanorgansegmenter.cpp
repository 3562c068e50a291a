/*
 * Runs an external segmentation program on a volume and installs the label image it leaves as the
 * project's mask file. The caller first gets a folder from MakeResultsFolder and passes it to
 * CreateTotalSegmentatorMask, which starts the runner, opens its result and converts it into a
 * temporary file that finally takes the mask's name. Each step reports failure through one reason
 * string, which is logged at the end, and a failed conversion leaves the old mask file in place.
 */
#include "foundation/voxels/autoannotation/ctsegmentation/ctscanorgansegmenter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "foundation/voxels/autoannotation/runners/externalrunner.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "platform/console/runnerconsole.h"
#include "projectfileio/project/projectio.h"
#include "python/pythonfolder.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kCTScanOrganSegmenterSourceName = "ctscanorgansegmenter";
constexpr const char* kRunner = "totalSegmentatorRunner";
constexpr const char* kScript = "generateTotalSegmentatorMask.py";
constexpr const char* kResultName = "projectMask.tiff";

void PrintLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kCTScanOrganSegmenterSourceName, line);
}

std::wstring Number(float value)
{
    // The largest float needs 39 digits, a sign, a point and six decimals, 47 characters in all,
    // so the text fits.
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"%f", static_cast<double>(value));
    return text;
}

// The runner's arguments after its script: the matrix column by column, the
// bias and scale, and the Python folder.
std::vector<std::wstring> RunnerArguments(const glm::mat4& transform, const glm::vec4& biasAndScale)
{
    std::vector<std::wstring> arguments{GetRunnerScriptPath(kRunner, kScript)};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            arguments.push_back(L"--a" + std::to_wstring(c) + std::to_wstring(r));
            // The first digit of the name is the column and the second the row, as glm indexes:
            // --a30 carries transform[3][0], the x translation of an affine matrix.
            arguments.push_back(Number(transform[c][r]));
        }
    const wchar_t* const names[] = {L"--bias", L"--scale", L"--bitsPerPixel", L"--orvBias"};
    for (int i = 0; i < 4; ++i)
    {
        // The vector's x, y, z and w go out under these four names in this order.
        arguments.push_back(names[i]);
        arguments.push_back(Number(biasAndScale[i]));
    }
    arguments.push_back(L"--pyLocation");
    arguments.push_back(Utf8ToWString(GetPythonFolder().string()));
    return arguments;
}

// The runner's label image, opened only when it is a regular file (no link)
// with something to convert; else an empty provider and the reason.
DataProvider OpenResult(const fs::path& resultsFolder, std::string& why)
{
    const fs::path result = resultsFolder / kResultName;
    struct stat info = {};
    // lstat looks at the entry itself, so a symbolic link is reported as a link and fails the
    // regular file test below.
    if (lstat(result.c_str(), &info) != 0)
    {
        why = "the runner left no " + result.string();
        return DataProvider();
    }
    if (!S_ISREG(info.st_mode))
    {
        why = result.string() + " is not a regular file";
        return DataProvider();
    }
    DataProvider labels = OpenTIFF(result.string());
    // The size is asked for only when the provider is valid; otherwise a zero size leads to the
    // same refusal.
    const glm::ivec3 size = labels.Valid() ? labels.GetSize() : glm::ivec3(0);
    if (size.x <= 0 || size.y <= 0 || size.z <= 0 || labels.GetFrameCount() < 1)
    {
        why = result.string() + " holds no readable image";
        return DataProvider();
    }
    // A mask file holds one channel of 16-bit ids: the first channel is
    // read, 8-bit labels widened; other sample types are no labels.
    const ProjectIO::DataType type = labels.GetDataType();
    if (type != ProjectIO::UINT8 && type != ProjectIO::UINT16)
    {
        why = result.string() + " holds samples of type " + std::to_string(static_cast<int>(type)) +
              ", not 8- or 16-bit labels";
        return DataProvider();
    }
    std::shared_ptr<IReader> reader = labels.GetReader();
    // The channel is picked before the widening, so the 16-bit converter handles just the one
    // channel that is kept.
    if (labels.GetChannelsCount() != ProjectIO::SingleChannel)
        reader = std::make_shared<ChannelExtracter>(reader, 0);
    if (type == ProjectIO::UINT8)
        reader = std::make_shared<ConverterTo16Bit>(reader);
    return DataProvider(reader);
}

// A name for the new mask file beside the old one, unique within this process
// and among processes.
std::string TemporaryName(const std::string& stem)
{
    static std::atomic<unsigned> counter{0};
    // In process 4711 the first name for the stem "scan" is "scan.new-4711-0.ovk". The atomic
    // counter keeps threads from getting the same name.
    return stem + ".new-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".ovk";
}

void RemoveQuietly(const fs::path& path)
{
    // The error is dropped because these removals are cleanup, and the file may well not exist.
    boost::system::error_code ignored;
    fs::remove(path, ignored);
}

// The mask file's index backup: the same stem with ".mib".
fs::path IndexBackupPath(fs::path maskFile)
{
    // Only the last extension is replaced, so "scan.new-4711-0.ovk" gives "scan.new-4711-0.mib".
    // The path is taken by value and the caller's copy stays as it was.
    return maskFile.replace_extension(".mib");
}

// Forces the file's data to disk. It also fails when the file is missing or is a link, so it
// doubles as a check that the conversion left a file.
bool SyncFile(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Converts the labels into a temporary mask file beside the project and
// renames it over the mask file. The old mask file stays until then.
bool MergeIntoMaskFile(DataProvider labels, const fs::path& projectPath, std::string& why)
{
    // A bare file name has no parent path; the current folder stands in for it.
    const fs::path folder = projectPath.parent_path().empty() ? fs::path(".") : projectPath.parent_path();
    const std::string stem = projectPath.stem().string();
    const fs::path maskFile = folder / (stem + ".ovk");
    const std::string temporaryName = TemporaryName(stem);
    // The temporary file shares the mask's folder because a rename works only within one file
    // system.
    const fs::path temporary = folder / temporaryName;

    ProjectIO::Project mask = ProjectIO::CreateProject(folder, temporaryName, true);
    ConversionDriver driver(true);
    driver.SetInput(labels);
    driver.SetOutput(mask);
    Print(PRINT_CONSOLE, "Starting to merge the mask in");
    PrintFuncConsole("\n");
    driver.Start();
    why = driver.GetError();
    // The project is closed before the file is synced, renamed or discarded, so no later write
    // from it can follow those steps.
    mask.Close();
    const auto discard = [&]() {
        RemoveQuietly(temporary);
        RemoveQuietly(IndexBackupPath(temporary));
    };
    if (!why.empty())
    {
        discard();
        return false;
    }
    // Syncing before the rename matters: after a power loss the mask's name could otherwise point
    // to a file whose data never reached the disk.
    if (!SyncFile(temporary))
    {
        why = "the new mask file " + temporary.string() + " could not be written";
        discard();
        return false;
    }
    // The old index backup describes the old file; the octree driver makes a
    // new one when it opens the new file.
    RemoveQuietly(IndexBackupPath(maskFile));
    boost::system::error_code error;
    // On POSIX systems this replaces the target in one step, so anyone opening the mask file finds
    // either the old one or the complete new one.
    fs::rename(temporary, maskFile, error);
    if (error)
    {
        why = "the new mask file could not replace " + maskFile.string() + ": " + error.message();
        discard();
        return false;
    }
    return true;
}
} // namespace

fs::path CTScanOrganSegmenter::MakeResultsFolder()
{
    fs::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, root))
    {
        Print(PRINT_ERROR, "No private temporary folder for the segmentation results");
        PrintLocation(__LINE__);
        return fs::path();
    }
    std::string pattern = (root / "totalSegmentatorResults-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(&pattern[0]))
    {
        Print(PRINT_ERROR, "The segmentation results folder %s could not be made", pattern.c_str());
        PrintLocation(__LINE__);
        return fs::path();
    }
    return fs::path(pattern);
}

bool CTScanOrganSegmenter::CreateTotalSegmentatorMask(const fs::path& projectPath, const glm::mat4& transform,
                                                      const glm::vec4& biasAndScale, const fs::path& resultsFolder)
{
    const std::vector<std::wstring> arguments = RunnerArguments(transform, biasAndScale);
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& argument : arguments)
        pointers.push_back(argument.c_str());

    // Remembered so that a console this call did not open is not closed at the end.
    const bool consoleOpened = OpenRunnerConsole();
    Print(PRINT_CONSOLE, "Orvane is now working to segment this image volume. The GUI window is hidden, but Orvane is "
                         "still running! ");
    PrintFuncConsole("\n");
    Print(PRINT_CONSOLE, "When the prediction has finished, the GUI window will reopen. Please do not close this "
                         "console window.");
    PrintFuncConsole("\n");
    Print(PRINT_CONSOLE, "%s", "");
    PrintFuncConsole("\n");

    std::string why;
    bool merged = false;
    boost::system::error_code error;
    // The status is taken without following links, so a link to a folder is refused too. This also
    // catches the empty path that MakeResultsFolder returns on failure.
    if (resultsFolder.empty() || !fs::is_directory(fs::symlink_status(resultsFolder, error)))
        why = "no results folder " + resultsFolder.string();
    else if (!RunExternalRunner(kRunner, kScript, pointers, resultsFolder))
        why = "the runner failed";
    else
    {
        DataProvider labels = OpenResult(resultsFolder, why);
        // When the result could not be opened the merge is skipped, and the reason set by
        // OpenResult reaches the log.
        merged = labels.Valid() && MergeIntoMaskFile(labels, projectPath, why);
    }
    if (consoleOpened)
        CloseRunnerConsole();
    // All failures meet here after the console is closed. The results folder is not removed by
    // this method, whether it succeeds or fails.
    if (!merged)
    {
        Print(PRINT_ERROR, "The organ segmentation of %s failed: %s", projectPath.string().c_str(), why.c_str());
        PrintLocation(__LINE__);
        NotificationMessage("Inference failed");
    }
    return merged;
}
