// `orvane combine`: two projects resampled into one.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/stillpicture/stillpicture.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/scene/combinedvolumereader.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"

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
        return Fail("%s is not a project file name (OUT.orv)", output.c_str());
    if (stdfs::exists(output, ec))
        return Fail("%s exists already", output.c_str());
    g_showInfo = false;
    int channels = 0;
    glm::vec3 voxel[2];
    std::string unit[2];
    for (size_t k = 0; k < inputs.size(); ++k)
    {
        const std::string& input = inputs[k];
        if (!stdfs::is_regular_file(input, ec))
            return Fail("%s is not a project file", input.c_str());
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
            return Fail("%s cannot be combined: the project is %s", input.c_str(), StatusText(status));
        if (type == ProjectIO::HALF_FLOAT || type == ProjectIO::FLOAT)
            return Fail("%s cannot be combined: it holds floating-point samples", input.c_str());
    }
    // Voxels of other sizes would be laid on one grid as if they were alike.
    const glm::vec3 difference = glm::abs(voxel[0] - voxel[1]) / glm::max(voxel[0], voxel[1]);
    if (unit[0] != unit[1] || glm::any(glm::greaterThan(difference, glm::vec3(0.001f))))
        return Fail("the projects' voxels differ in size (%s and %s); they cannot be combined",
                    VoxelSizeText(voxel[0], unit[0] == "??" ? "" : unit[0]).c_str(),
                    VoxelSizeText(voxel[1], unit[1] == "??" ? "" : unit[1]).c_str());
    if (!stitch && channels > 4)
        return Fail("the projects have %d channels together, a project at most 4 (--stitch shares them)", channels);

    ExecutionDriver driver;
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)");
    Core* core = driver.GetApp()->GetCore();
    if (!StillPicture::OpenForDrawing(core, inputs[0]))
        return Fail("%s could not be opened%s", inputs[0].c_str(), EngineReason().c_str());
    VoxelProject* attached = new VoxelProject(core, true);
    attached->Init();
    core->SetAttachedProject(attached);
    attached->OpenProjectFile(inputs[1].c_str(), true, true);
    if (!attached->IsOpen())
        return Fail("%s could not be opened%s", inputs[1].c_str(), EngineReason().c_str());
    DataProvider combined = GetCombinedDataProvider(core);
    combined.SetStitchMode(stitch);
    if (combined.GetSize() == glm::ivec3(0))
        return Fail("the projects cannot be combined%s", EngineReason().c_str());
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
