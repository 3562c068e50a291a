// `orvane convert`: images into a project.

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/project/project.h"

#include "commands.h"

namespace OrvaneHost
{
// --- convert ---------------------------------------------------------------------------

// The region of a BossDB channel that is converted.
struct Region
{
    glm::ivec3 offset{0};
    glm::ivec3 size{0};
    bool hasOffset = false;
    bool hasSize = false;
};

int ConvertBossDB(const std::vector<std::string>& names, const Region& region, const std::string& output,
                  uint64_t ramLimit)
{
    LoadSettings();
    DataProvider input = GetBossDBDataProvider(names[0], names[1], names[2], region.offset, region.size);
    if (!input.Valid())
        return Fail("the region does not lie inside the BossDB channel %s/%s/%s", names[0].c_str(),
                    names[1].c_str(), names[2].c_str());
    return WriteProject(input, output, ramLimit);
}

// The folders a conversion makes on the way to its output: made when
// missing, and removed again by a conversion that leaves nothing in them.
class OutputFolders
{
public:
    explicit OutputFolders(const std::string& output)
    {
        std::error_code ec;
        const stdfs::path orv(output);
        if (orv.extension() != ".orv")
            return;
        m_folder = orv.parent_path().empty() ? stdfs::path(".") : orv.parent_path();
        stdfs::path missing;
        for (stdfs::path up = stdfs::absolute(m_folder, ec).lexically_normal(); !up.empty() && !ec;
             up = up.parent_path())
        {
            if (stdfs::exists(up, ec))
                break;
            missing = up;
            if (up == up.parent_path())
                break;
        }
        m_ready = stdfs::is_directory(m_folder, ec) || stdfs::create_directories(m_folder, ec);
        if (m_ready && !missing.empty())
            m_made = missing;
    }
    bool Ready() const { return m_ready; }
    // Whether the output's folder was made for this conversion.
    bool Made() const { return !m_made.empty(); }
    // Each folder made, from the output's up, while it is empty.
    void RemoveEmpty()
    {
        std::error_code ec;
        if (m_made.empty())
            return;
        for (stdfs::path folder = stdfs::absolute(m_folder, ec).lexically_normal(); !ec; folder = folder.parent_path())
        {
            if (!stdfs::is_empty(folder, ec) || ec || !stdfs::remove(folder, ec) || folder == m_made)
                break;
        }
    }

private:
    stdfs::path m_folder;
    stdfs::path m_made;
    bool m_ready = false;
};

// What the command line of convert gave.
struct ConvertArguments
{
    std::vector<std::string> inputs;
    std::string output;
    uint64_t ramLimit = 0;
    ImportOptions options;
    std::string offset;
    std::string size;
};

int Convert(const ConvertArguments& arguments)
{
    Region region;
    const std::vector<std::string>& inputs = arguments.inputs;
    const std::string& output = arguments.output;
    const uint64_t ramLimit = arguments.ramLimit;
    const ImportOptions& options = arguments.options;
    region.hasOffset = !arguments.offset.empty() && ParseVector(arguments.offset.c_str(), region.offset);
    region.hasSize = !arguments.size.empty() && ParseVector(arguments.size.c_str(), region.size);
    const bool bossdb = inputs.size() == 1 && IsBossDB(inputs[0]);
    if (bossdb != (region.hasOffset || region.hasSize) || (bossdb && !(region.hasOffset && region.hasSize)))
        return UsageError("convert", "a BossDB channel is converted with --offset X,Y,Z and --size X,Y,Z, and only it");
    std::vector<std::string> names;
    if (bossdb && (!SplitBossDB(inputs[0], names) || names.size() != 3))
        return UsageError("convert", "%s is not bossdb://COLLECTION/EXPERIMENT/CHANNEL", inputs[0].c_str());

    // A signal stops the conversion; what it wrote goes with it.
    const StopSignals stops;
    OutputFolders folders(output);
    // The engine's and the libraries' messages go to OUT.log beside the
    // project, its own log; the terminal gets what was found, the progress,
    // and one line when something fails. A failure takes the folder it made
    // with it, its log too: its line then points to no log.
    std::unique_ptr<EngineLog> log;
    if (folders.Ready())
        log = std::make_unique<EngineLog>(stdfs::path(output).replace_extension(".log").string());
    if (log && log->Diverted() && !folders.Made())
        g_failLog = log.get();
    int status =
        bossdb ? ConvertBossDB(names, region, output, ramLimit) : ConvertInto(inputs, output, options, ramLimit);
    g_failLog = nullptr;
    if (status != kStatusDone && StopSignals::Caught() != 0)
    {
        if (log)
            log->Discard();
        log.reset();
        folders.RemoveEmpty();
        return Fail("interrupted: %s was not written", output.c_str());
    }
    if (status != kStatusDone && log && folders.Made())
        log->Discard();
    log.reset();
    if (status != kStatusDone)
        folders.RemoveEmpty();
    return status;
}

int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit)
{
    Import import;
    if (!PrepareImport(inputs, options, import) || StopSignals::Caught() != 0)
        return 1;
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        for (const std::string& line : import.found)
            std::fprintf(g_out, "%s\n", line.c_str());
        std::fflush(g_out);
    }
    return WriteProject(import.input, output, ramLimit);
}

// The spots of an Imaris file become the new project's counting points, as
// the file shows them opened in place.
void KeepSourceSpots(ProjectIO::Project& project, DataProvider& input)
{
    HDF5Reader* imaris = input.GetNativeHDF5Reader();
    if (!imaris)
        return;
    const std::vector<std::vector<glm::vec3>> spots = imaris->GetCounts();
    if (std::all_of(spots.begin(), spots.end(), [](const std::vector<glm::vec3>& list) { return list.empty(); }))
        return;
    // The file gives them from the volume's corner in its physical unit.
    ProjectIO::CoordinateFrame frame(project.GetVoxelSize(), glm::vec3(project.GetProjectDimensionsInUnitVoxels()));
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    project.SetCoordinateFrame(frame);
    project.ImportCountLists(spots);
}

int WriteProject(DataProvider input, const std::string& output, uint64_t ramLimit)
{
    const glm::ivec3 size = input.GetSize();
    // What the project will say of its voxels' size: said before the
    // conversion, so a wrong one can be stopped.
    const SourceGeometry geometry = GeometryOf(input);
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        if (geometry.hasSize)
            std::fprintf(g_out, "Voxel size:  %s\n", VoxelSizeText(geometry.size, geometry.unit).c_str());
        else
            std::fprintf(g_out, "Voxel size:  none given by the source; 1 x 1 x 1 (no unit)\n");
        std::fflush(g_out);
    }
    ProjectIO::Project project;
    std::string error;
    if (!CreateProjectFile(output, project, error))
        return Fail("cannot write the project: %s", error.c_str());

    // The caller's choice comes back after the engine's chatter of the run.
    const bool showInfo = g_showInfo;
    g_showInfo = false;
    ForgetEngineError();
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
            // Asked again each turn: a run that had not begun yet starts
            // afresh.
            if (StopSignals::Caught() != 0)
                driver.Cancel();
            else
                progress.Show(driver.GetPercentage(), driver.GetElapsedTime(), driver.GetRemainingTime(), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(StopSignals::Caught() != 0 ? 10 : 100));
        }
        error = driver.GetError();
        if (error.empty() && StopSignals::Caught() == 0)
            progress.Show(100.0f, driver.GetElapsedTime(), 0.0f, true);
        status = project.GetStatus();
    }
    // The source's window, contrast and optical model, for the first picture.
    if (error.empty() && status == ProjectIO::PS_CONVERSION_DONE)
    {
        project.SetProjectCreationTime();
        ApplyReaderDisplayDefaults(project, input);
        KeepSourceSpots(project, input);
    }
    // The last handle writes the metadata archive as the project closes.
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    g_showInfo = showInfo;

    std::error_code ec;
    const stdfs::path archive = stdfs::path(output).replace_extension(".ovm");
    if (error.empty() && status != ProjectIO::PS_CONVERSION_DONE)
        error = "the project could not be finished; the disk may be full";
    if (error.empty() && !stdfs::is_regular_file(archive, ec))
        error = "the metadata archive " + archive.string() + " could not be written; the disk may be full";
    // Stopped: nothing of the project stays, and the caller says so.
    if (StopSignals::Caught() != 0)
    {
        RemoveProjectFile(output);
        return 1;
    }
    if (!error.empty())
    {
        RemoveProjectFile(output);
        return Fail("the conversion failed: %s%s", error.c_str(), EngineReason(error).c_str());
    }
    std::fprintf(g_out, "Wrote %s: %d x %d x %d voxels, %d time point%s.\n", output.c_str(), size.x, size.y,
                 size.z, input.GetFrameCount(), input.GetFrameCount() == 1 ? "" : "s");
    JoinVolumeLibrary(output);
    return 0;
}
Command AddConvert(CLI::App& app)
{
    auto arguments = std::make_shared<ConvertArguments>();
    CLI::App *command =
        app.add_subcommand("convert", "convert images, an OME-Zarr store or a BossDB region into a project");
    command->add_option("INPUT", arguments->inputs,
                        "one image file or a folder (its series), several files (planes in the order given), an "
                        "OME-Zarr store or address, or bossdb://COLLECTION/EXPERIMENT/CHANNEL")
        ->required();
    command->add_option("-o,--output", arguments->output, "the project to write")->required()->type_name("OUT.orv");
    command
        ->add_option_function<std::string>(
            "--ram-limit", [arguments](const std::string& text) { ParseBytes(text.c_str(), arguments->ramLimit); },
            "cap the memory the conversion plans with (default: half the available memory)")
        ->check(Accepting([](const std::string& text) {
                    uint64_t bytes = 0;
                    return ParseBytes(text.c_str(), bytes);
                },
                "needs a number of bytes above 0"))
        ->type_name("BYTES");
    AddNumber(command, "--series", arguments->options.series, 0, 0xFFFFFFFFll, "needs a DICOM series number",
              "convert DICOM series N of the file's study");
    command
        ->add_option_function<std::string>(
            "--channel-key",
            [arguments](const std::string& text) {
                long long key = 0;
                ParseNumber(text.c_str(), 1000, key);
                arguments->options.channelKey = static_cast<int>(key);
            },
            "split the series into channels by the K-th number in the names (0 for the first) and merge them "
            "(at most 4)")
        ->check(Accepting([](const std::string& text) {
                    long long key = 0;
                    return ParseNumber(text.c_str(), 1000, key);
                },
                "needs the position of a counter in the file names (0 for the first)"))
        ->type_name("K");
    command
        ->add_option_function<std::string>(
            "--channels",
            [arguments](const std::string& text) {
                arguments->options.channels.clear();
                ParseList(text.c_str(), arguments->options.channels);
            },
            "with --channel-key, keep the channels listed")
        ->check(Accepting([](const std::string& text) {
                    std::vector<int> channels;
                    return ParseList(text.c_str(), channels);
                },
                "needs channel numbers as listed, separated by commas (0,2)"))
        ->type_name("C,...");
    command->add_option("--image", arguments->options.image,
                        "the refractive-index (ri) or the fluorescence (fl) image of a TCF file that holds both; "
                        "without it such a file is refused")
        ->check(Accepting([](const std::string& text) { return text == "ri" || text == "fl"; },
                          "needs ri (refractive index) or fl (fluorescence)"))
        ->type_name("ri|fl");
    AddNumber(command, "--volume", arguments->options.volume, 0, 0x7FFFFFFFll,
              "needs the number of a SlideBook capture (0 for the first)",
              "convert capture N of a SlideBook file (default 0; orvane info lists them)");
    command->add_flag("--alone", arguments->options.alone,
                      "convert the named file by itself, without the other files of its series");
    for (const auto &corner :
         {std::make_pair("--offset", &arguments->offset), std::make_pair("--size", &arguments->size)})
        command
            ->add_option(corner.first, *corner.second,
                         std::string(corner.first) == "--offset" ? "the first voxel of the BossDB region"
                                                                 : "the size of the BossDB region")
            ->check(Accepting([](const std::string& text) {
                        glm::ivec3 vector;
                        return ParseVector(text.c_str(), vector);
                    },
                    "needs three whole numbers, X,Y,Z"))
            ->type_name("X,Y,Z");
    command->footer(
        "INPUT is a TIFF, PNG, JPEG, BMP, DICOM, NIfTI, NRRD or MRC file, an Imaris .ims,\n"
        "Tomocube .tcf, Zeiss .czi or Leica .lif file, or, with the maker's reading\n"
        "library installed, a Nikon .nd2, Olympus .oir or .vsi, or 3i SlideBook .sld or\n"
        ".sldy file; or a folder. The import takes the file's series from its folder\n"
        "(files named alike, ordered by the numbers in their names; for DICOM the files\n"
        "of the file's series, stacked by their position along the normal of the image\n"
        "plane, or by instance number where positions tell fewer files apart) and prints\n"
        "what it found before converting. Several files are planes in the order given\n"
        "(DICOM files are stacked as a series is). The metadata archive OUT.ovm and the\n"
        "project's log OUT.log (the conversion's and the engine's messages) go beside\n"
        "OUT.orv. Input that cannot be read whole fails the conversion; Ctrl-C, SIGTERM\n"
        "or SIGHUP stop it, and what it wrote is removed.\n"
        "\n"
        "An OME-Zarr image is its store folder, the folder's .zattrs or zarr.json, or an\n"
        "http://, https:// or s3://BUCKET/PREFIX address (s3Endpoint, credentials from\n"
        "AWS_ACCESS_KEY_ID or ~/.aws/credentials); channels after the first four are\n"
        "left out.\n"
        "\n"
        "A region of a BossDB channel is converted with --offset X,Y,Z and --size X,Y,Z\n"
        "(the service is the setting bossdbBaseUrl, the token ORVANE_BOSSDB_TOKEN or\n"
        "bossdbAccessToken).\n"
        "\n"
        "Files of the series whose image size, sample type or page count (TIFF), or\n"
        "whose study, image size, sample format or orientation (DICOM) differ from the\n"
        "named file's are left out and listed under \"Left out:\". --alone converts the\n"
        "named file by itself, without the rest of its series (scan1.tif beside\n"
        "scan2.tif).");
    return {command, [arguments] { return Convert(*arguments); }};
}
} // namespace OrvaneHost
