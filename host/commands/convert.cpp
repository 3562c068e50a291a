// `orvane convert`: images into a project.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <sys/stat.h>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/masks/maskstatscalculator.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/maskoctreereader.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "projectfileio/zarr/projectimplzarr.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/scene/combinedvolumereader.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "capture/imagewriters/imagewriters.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"
#include "menustates/menustatemachine.h"
#include "toolchain/toolchain.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/molecules/moleculardownloader.h"
#include "foundation/molecules/pdbmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "logging/logging.h"
#include "orvbuildinfo.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "foundation/countingpointmanager/annotationfiles.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "platform/dialogs/dialogs.h"
#include "platform/filedialog/filedialog.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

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
                    names[1].c_str(), names[2].c_str()), 1;
    return WriteProject(input, output, ramLimit);
}

int Convert(int argc, char** argv)
{
    Region region;
    std::vector<std::string> inputs;
    std::string output;
    uint64_t ramLimit = 0;
    ImportOptions options;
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
        else if (arg == "--series")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 0xFFFFFFFFll, options.series))
                return Fail("--series needs a DICOM series number"), 2;
            ++i;
        }
        else if (arg == "--channel-key")
        {
            long long key = 0;
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 1000, key))
                return Fail("--channel-key needs the position of a counter in the file names (0 for the first)"), 2;
            options.channelKey = static_cast<int>(key);
            ++i;
        }
        else if (arg == "--channels")
        {
            if (i + 1 >= argc || !ParseList(argv[i + 1], options.channels))
                return Fail("--channels needs channel numbers as listed, separated by commas (0,2)"), 2;
            ++i;
        }
        else if (arg == "--image")
        {
            if (i + 1 >= argc || (std::strcmp(argv[i + 1], "ri") != 0 && std::strcmp(argv[i + 1], "fl") != 0))
                return Fail("--image needs ri (refractive index) or fl (fluorescence)"), 2;
            options.image = argv[++i];
        }
        else if (arg == "--volume")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 0x7FFFFFFFll, options.volume))
                return Fail("--volume needs the number of a SlideBook capture (0 for the first)"), 2;
            ++i;
        }
        else if (arg == "--offset" || arg == "--size")
        {
            glm::ivec3& target = arg == "--offset" ? region.offset : region.size;
            if (i + 1 >= argc || !ParseVector(argv[i + 1], target))
                return Fail("%s needs three whole numbers, X,Y,Z", arg.c_str()), 2;
            (arg == "--offset" ? region.hasOffset : region.hasSize) = true;
            ++i;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        else
            inputs.push_back(arg);
    }
    if (inputs.empty() || output.empty())
        return Fail("convert needs at least one input and -o OUT.orv\n\n%s", kUsage), 2;
    const bool bossdb = inputs.size() == 1 && IsBossDB(inputs[0]);
    if (bossdb != (region.hasOffset || region.hasSize) || (bossdb && !(region.hasOffset && region.hasSize)))
        return Fail("a BossDB channel is converted with --offset X,Y,Z and --size X,Y,Z, and only it\n\n%s",
                    kUsage), 2;
    std::vector<std::string> names;
    if (bossdb && (!SplitBossDB(inputs[0], names) || names.size() != 3))
        return Fail("%s is not bossdb://COLLECTION/EXPERIMENT/CHANNEL", inputs[0].c_str()), 2;

    // The engine's and the libraries' messages go to OUT.log beside the
    // project; the terminal gets what was found, the progress, and one line
    // when something fails.
    std::unique_ptr<EngineLog> log;
    {
        std::error_code ec;
        const stdfs::path orv(output);
        if (orv.extension() == ".orv" && (orv.parent_path().empty() || stdfs::is_directory(orv.parent_path(), ec) ||
                                          stdfs::create_directories(orv.parent_path(), ec)))
            log = std::make_unique<EngineLog>(stdfs::path(orv).replace_extension(".log").string());
    }
    if (log && log->Diverted())
        g_failNote = " (details in " + log->Path() + ")";
    if (bossdb)
    {
        const int status = ConvertBossDB(names, region, output, ramLimit);
        g_failNote.clear();
        return status;
    }
    const int status = ConvertInto(inputs, output, options, ramLimit);
    g_failNote.clear();
    return status;
}

int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit)
{
    Import import;
    if (!PrepareImport(inputs, options, import))
        return 1;
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        for (const std::string& line : import.found)
            std::fprintf(g_out, "%s\n", line.c_str());
        std::fflush(g_out);
    }
    return WriteProject(import.input, output, ramLimit);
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
        return Fail("cannot write the project: %s", error.c_str()), 1;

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
            progress.Show(driver.GetPercentage(), driver.GetElapsedTime(), driver.GetRemainingTime(), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        error = driver.GetError();
        if (error.empty())
            progress.Show(100.0f, driver.GetElapsedTime(), 0.0f, true);
        status = project.GetStatus();
    }
    // The source's window, contrast and optical model, for the first picture.
    if (error.empty() && status == ProjectIO::PS_CONVERSION_DONE)
    {
        ApplyReaderDisplayDefaults(project, input);
        ApplySourceGeometry(project, geometry);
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
        Fail("the conversion failed: %s%s", error.c_str(), EngineReason(error).c_str());
        return 1;
    }
    std::fprintf(g_out, "Wrote %s: %d x %d x %d voxels, %d time point%s.\n", output.c_str(), size.x, size.y,
                 size.z, input.GetFrameCount(), input.GetFrameCount() == 1 ? "" : "s");
    return 0;
}
} // namespace OrvaneHost
