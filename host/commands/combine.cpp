// `orvane combine`: two projects resampled into one.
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
#include "engine/stillpicture/stillpicture.h"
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
// --- combine ----------------------------------------------------------------------------

// What the command line of combine gave.
struct CombineArguments
{
    std::vector<std::string> inputs;
    std::string output;
    bool stitch = false;
};

int Combine(const CombineArguments& arguments)
{
    const std::vector<std::string>& inputs = arguments.inputs;
    const std::string& output = arguments.output;
    const bool stitch = arguments.stitch;
    if (inputs.size() != 2)
        return UsageError("combine", "combine needs two projects, not %zu", inputs.size());
    std::error_code ec;
    if (stdfs::path(output).extension() != ".orv")
        return Fail("%s is not a project file name (OUT.orv)", output.c_str()), 1;
    if (stdfs::exists(output, ec))
        return Fail("%s exists already", output.c_str()), 1;
    g_showInfo = false;
    int channels = 0;
    glm::vec3 voxel[2];
    std::string unit[2];
    for (size_t k = 0; k < inputs.size(); ++k)
    {
        const std::string& input = inputs[k];
        if (!stdfs::is_regular_file(input, ec))
            return Fail("%s is not a project file", input.c_str()), 1;
        ProjectIO::Project project = ProjectIO::OpenProject(input);
        const ProjectIO::ProjectStatus status = project.GetStatus();
        const ProjectIO::DataType type = project.GetDataType();
        channels += status == ProjectIO::PS_VALID ? static_cast<int>(project.GetChannelCount()) : 0;
        if (status == ProjectIO::PS_VALID)
        {
            voxel[k] = project.GetVoxelSize();
            unit[k] = project.GetVoxelUnit();
        }
        project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
        if (status != ProjectIO::PS_VALID)
            return Fail("%s cannot be combined: the project is %s", input.c_str(), StatusText(status)), 1;
        if (type == ProjectIO::HALF_FLOAT || type == ProjectIO::FLOAT)
            return Fail("%s cannot be combined: it holds floating-point samples", input.c_str()), 1;
    }
    // Voxels of other sizes would be laid on one grid as if they were alike.
    const glm::vec3 difference = glm::abs(voxel[0] - voxel[1]) / glm::max(voxel[0], voxel[1]);
    if (unit[0] != unit[1] || glm::any(glm::greaterThan(difference, glm::vec3(0.001f))))
        return Fail("the projects' voxels differ in size (%s and %s); they cannot be combined",
                    VoxelSizeText(voxel[0], unit[0] == "??" ? "" : unit[0]).c_str(),
                    VoxelSizeText(voxel[1], unit[1] == "??" ? "" : unit[1]).c_str()), 1;
    if (!stitch && channels > 4)
        return Fail("the projects have %d channels together, a project at most 4 (--stitch shares them)", channels),
               1;

    ExecutionDriver driver;
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), 1;
    Core* core = driver.GetApp()->GetCore();
    if (!StillPicture::OpenForDrawing(core, inputs[0]))
        return Fail("%s could not be opened%s", inputs[0].c_str(), EngineReason().c_str()), 1;
    VoxelProject* attached = new VoxelProject(core, true);
    attached->Init();
    core->SetAttachedProject(attached);
    attached->OpenProjectFile(inputs[1].c_str(), true, true);
    if (!attached->IsOpen())
        return Fail("%s could not be opened%s", inputs[1].c_str(), EngineReason().c_str()), 1;
    DataProvider combined = GetCombinedDataProvider(core);
    combined.SetStitchMode(stitch);
    if (combined.GetSize() == glm::ivec3(0))
        return Fail("the projects cannot be combined%s", EngineReason().c_str()), 1;
    return WriteProject(combined, output, 0);
}
Command AddCombine(CLI::App& app)
{
    auto arguments = std::make_shared<CombineArguments>();
    CLI::App *command =
        app.add_subcommand("combine", "resample two projects onto one grid and convert it into a new project");
    command->add_option("PROJECTS", arguments->inputs, "A.orv, the current project, and B.orv, attached to it")
        ->required();
    command->add_option("-o,--output", arguments->output, "the project to write")->required()->type_name("OUT.orv");
    command->add_flag("--stitch", arguments->stitch,
                      "share the channels the projects have alike, the brighter sample winning (default: A's "
                      "channels, then B's)");
    command->footer(
        "A and B are placed as the scene places them, on one grid that covers both. Needs\n"
        "an X display, as render does. The projects' voxels must be of one size and unit.");
    return {command, [arguments] { return Combine(*arguments); }};
}
} // namespace OrvaneHost
