// `orvane voxel-size`: the size of an existing project's voxels.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/conversion/projectfile.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"

#include "commands.h"

namespace OrvaneHost
{
// --- voxel-size ---------------------------------------------------------------------------

// Sets the size of one voxel of a project converted without it (or with a
// wrong one); the blocks stay as they are.
// What the command line of voxel-size gave.
struct VoxelSizeArguments
{
    std::string path;
    std::string size;
    std::string unit;
};

int VoxelSize(const VoxelSizeArguments& arguments)
{
    const std::string& path = arguments.path;
    glm::vec3 size(0.0f);
    {
        std::vector<float> numbers;
        std::string text = arguments.size;
        size_t start = 0;
        while (start <= text.size())
        {
            const size_t comma = std::min(text.find(',', start), text.size());
            const std::string number = text.substr(start, comma - start);
            char* end = nullptr;
            const float value = std::strtof(number.c_str(), &end);
            if (number.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0f)
                return UsageError("voxel-size", "X,Y,Z must be three sizes above 0, such as 0.5,0.5,2");
            numbers.push_back(value);
            start = comma + 1;
        }
        if (numbers.size() != 3)
            return UsageError("voxel-size", "X,Y,Z must be three sizes above 0, such as 0.5,0.5,2");
        size = glm::vec3(numbers[0], numbers[1], numbers[2]);
    }
    std::string unit = arguments.unit;
    static const std::vector<std::string> units = {"m", "cm", "mm", "um", "\xC2\xB5m", "micron", "nm"};
    if (!unit.empty() && std::find(units.begin(), units.end(), unit) == units.end())
        return UsageError("voxel-size", "the unit must be one of m, cm, mm, um (or \xC2\xB5m, micron), nm");
    if (const int refused = CheckProjectPath(path))
        return refused;
    g_showInfo = false;
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    if (project.GetStatus() != ProjectIO::PS_VALID)
        return Fail("%s cannot be changed: the project is %s", path.c_str(), StatusText(project.GetStatus()));
    if (project.IsSigned())
        return Fail("%s is signed: its voxel size cannot be changed", path.c_str());
    SourceGeometry geometry;
    geometry.hasSize = true;
    geometry.size = size;
    // Micrometres as projects keep them.
    geometry.unit = StoredUnit(unit).first;
    ApplySourceGeometry(project, geometry);
    const std::string stored = project.GetVoxelUnit();
    Say("Voxel size:  %s\n", VoxelSizeText(project.GetVoxelSize(), stored == "??" ? "" : stored).c_str());
    project.Close();
    return 0;
}
Command AddVoxelSize(CLI::App& app)
{
    auto arguments = std::make_shared<VoxelSizeArguments>();
    CLI::App* command = app.add_subcommand("voxel-size", "set the size of one voxel of a project");
    command->add_option("PROJECT", arguments->path, "the project")->required()->type_name("PROJECT.orv");
    command->add_option("SIZE", arguments->size, "the size of one voxel along x, y and z, such as 0.5,0.5,2")
        ->required();
    command->add_option("UNIT", arguments->unit, "m, cm, mm, um (or \xC2\xB5m, micron) or nm");
    command->footer(
        "For a project whose source gave no voxel size or a wrong one; measurements and\n"
        "the picture follow it.");
    return {command, [arguments] { return VoxelSize(*arguments); }};
}
} // namespace OrvaneHost
