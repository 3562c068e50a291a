// `orvane mesh`: an experiment's meshes listed, imported, exported, and made from masks.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/stillpicture/stillpicture.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxtimer.h"

#include "commands.h"

namespace OrvaneHost
{
// --- mesh -------------------------------------------------------------------------------

// What the command line of mesh gave.
struct MeshArguments
{
    std::vector<std::string> words;
    std::string experiment;
    long long level = -1;
    long long smoothness = 0;
    long long channel = 0;
    long long maskId = 0;
    long long waitSeconds = 300;
    bool components = false;
    bool simplify = false;
    bool byIntensity = false;
};

int MeshFromMasks(const MeshArguments& arguments);

int MeshImport(const std::string& path, const std::string& experimentGiven, const std::vector<std::string>& files);
int MeshExport(const std::string& path, const std::string& experimentGiven, const std::string& folder,
               const std::vector<std::string>& meshes);

const std::vector<std::string> kMeshVerbs = {"list", "import", "export", "from-masks"};

int Mesh(const CLI::App* command, const MeshArguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    const std::string verb = words.size() > 1 ? words[1] : std::string();
    if (!IsVerb(kMeshVerbs, verb))
    {
        if (verb.empty())
            return UsageError("mesh", "mesh needs a project and list, import, export or from-masks");
        return UsageError("mesh", "unknown verb %s: list, import, export or from-masks", verb.c_str());
    }
    const std::string option =
        OptionNotTaken(command, verb == "from-masks" ? std::vector<std::string>{"--level", "--smoothness", "--channel",
                                                                                "--mask", "--wait", "--components",
                                                                                "--simplify", "--by-intensity"}
                                                     : std::vector<std::string>{"--experiment"});
    if (!option.empty())
        return UsageError("mesh", "mesh %s does not take %s", verb.c_str(), option.c_str());
    if (verb == "from-masks")
    {
        if (words.size() != 2)
            return UsageError("mesh", "mesh from-masks takes no %s", words[2].c_str());
        return MeshFromMasks(arguments);
    }
    std::string experiment = arguments.experiment;
    if (verb == "import" || verb == "export")
    {
        const bool importing = verb == "import";
        if (words.size() < 3)
            return UsageError("mesh", "mesh %s needs %s", verb.c_str(), importing ? "at least one file" : "a folder");
        if (importing)
            return MeshImport(words[0], experiment, std::vector<std::string>(words.begin() + 2, words.end()));
        return MeshExport(words[0], experiment, words[2], std::vector<std::string>(words.begin() + 3, words.end()));
    }
    if (words.size() != 2)
        return UsageError("mesh", "mesh list takes no %s", words[2].c_str());
    const std::string& path = words[0];
    if (const int refused = CheckProjectPath(path))
        return refused;
    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::map<std::string, std::pair<int, int>> meshes = project.GetMeshNamesAndSizes(experiment);
    const std::map<std::string, int> colors = project.GetMeshColors(experiment);
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    for (const auto& mesh : meshes)
    {
        // A mesh without a stored colour is black, as the store's default.
        const auto color = colors.find(mesh.first);
        const uint32_t argb = color == colors.end() ? 0u : static_cast<uint32_t>(color->second);
        Say("%s %d %d %u %u %u\n", mesh.first.c_str(), mesh.second.first, mesh.second.second,
                    (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu);
    }
    return 0;
}

// Imports mesh files into the experiment; each file is printed with whether
// it was stored (its name is among the experiment's meshes afterwards) and,
// when it was not, the engine's reason if it gave one.
int MeshImport(const std::string& path, const std::string& experimentGiven, const std::vector<std::string>& files)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    ProjectIO::Project project;
    std::string experiment = experimentGiven;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    if (project.IsSigned())
    {
        project.Close();
        return Fail("%s is signed: Cannot import surfaces into a signed project", path.c_str());
    }
    // One file at a time, so each failure keeps its own reason.
    bool done = true;
    std::map<std::string, std::string> reasons;
    for (const std::string& file : files)
    {
        ForgetEngineError();
        done = project.ImportMeshOBJsSync(experiment, {file}) && done;
        reasons[file] = EngineReason();
    }
    const std::map<std::string, std::pair<int, int>> meshes = project.GetMeshNamesAndSizes(experiment);
    if (project.GetDBAccessor().HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    bool all = done;
    for (const std::string& file : files)
    {
        const std::string name = stdfs::path(file).filename().string();
        const auto mesh = meshes.find(name);
        if (mesh == meshes.end())
        {
            all = false;
            Say("not stored: %s%s\n", file.c_str(), reasons[file].c_str());
        }
        else
            Say("stored: %s as %s, %d vertices, %d triangles\n", file.c_str(), name.c_str(),
                        mesh->second.first, mesh->second.second);
    }
    return all ? 0 : 1;
}

// Writes the experiment's meshes (or those named) as FOLDER/<stem>.obj with
// their ".mtl" and ".png"; a second mesh of the same stem keeps its whole
// name (cell.fbx.obj). 0 only when every file was written.
int MeshExport(const std::string& path, const std::string& experimentGiven, const std::string& folder,
               const std::vector<std::string>& wanted)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (!stdfs::is_directory(folder, ec))
        return Fail("%s is not a folder that can be written", folder.c_str());
    ProjectIO::Project project;
    std::string experiment = experimentGiven;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    const std::map<std::string, std::pair<int, int>> stored = project.GetMeshNamesAndSizes(experiment);
    std::vector<std::string> names;
    if (wanted.empty())
        for (const auto& mesh : stored)
            names.push_back(mesh.first);
    for (const std::string& name : wanted)
    {
        if (!stored.count(name))
        {
            project.Close();
            return Fail("%s has no mesh \"%s\" in experiment %s", path.c_str(), name.c_str(), experiment.c_str());
        }
        names.push_back(name);
    }
    bool all = true;
    std::set<std::string> stems;
    std::string nameLines;
    std::string pathLines;
    std::vector<std::string> objFiles;
    for (const std::string& name : names)
    {
        // The mesh name becomes a file name only when it is one safe name.
        const std::string unsafe = QX::SafePath::CheckFileName(name);
        if (!unsafe.empty())
        {
            Tell("orvane: the mesh \"%s\" cannot name a file (%s); not exported\n", name.c_str(),
                         unsafe.c_str());
            all = false;
            continue;
        }
        std::string file = stdfs::path(name).stem().string();
        if (file.empty() || file == "." || file == ".." || !stems.insert(file).second)
            file = name;
        const std::string destination = (stdfs::path(folder) / (file + ".obj")).string();
        nameLines += (objFiles.empty() ? "" : "\n") + name;
        pathLines += (objFiles.empty() ? "" : "\n") + destination;
        objFiles.push_back(destination);
    }
    bool result = true;
    if (!objFiles.empty())
    {
        if (!project.ExportMeshOBJs(experiment, nameLines, pathLines))
        {
            project.Close();
            return Fail("the meshes of %s could not be exported", path.c_str());
        }
        std::string shown;
        while (project.IsMeshIORunning())
        {
            const std::string item = project.GetMeshIOName();
            if (!item.empty() && item != shown)
            {
                const std::pair<int, int> counts = project.GetMeshIOItemizedProgress();
                Tell("exporting %s (%d of %d)\n", item.c_str(), counts.first, counts.second);
                shown = item;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result = project.WaitForMeshIO();
    }
    if (project.GetDBAccessor().HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    for (const std::string& obj : objFiles)
    {
        const bool written = stdfs::is_regular_file(obj, ec);
        all = all && written;
        Say("%s: %s\n", written ? "wrote" : "not written", obj.c_str());
    }
    if (!result)
        return Fail("not every mesh of %s could be exported", path.c_str());
    return all ? 0 : 1;
}

// --- mesh from-masks ---------------------------------------------------------------------

// The creation settings the ROI tool's menu keeps, and the time a complete
// frame may take, as the user left them; put back when the command ends.
class MeshSettingsGuard
{
public:
    MeshSettingsGuard()
    {
        for (const char* name : kBools)
            m_bools.emplace_back(name, ConfigManager::GetBoolVariable(name));
        for (const char* name : kFloats)
            m_floats.emplace_back(name, ConfigManager::GetFloatVariable(name));
    }
    ~MeshSettingsGuard()
    {
        for (const auto& entry : m_bools)
            if (ConfigManager::GetBoolVariable(entry.first.c_str()) != entry.second)
                ConfigManager::SetBoolVariable(entry.first.c_str(), entry.second);
        for (const auto& entry : m_floats)
            if (ConfigManager::GetFloatVariable(entry.first.c_str()) != entry.second)
                ConfigManager::SetFloatVariable(entry.first.c_str(), entry.second);
    }
    MeshSettingsGuard(const MeshSettingsGuard&) = delete;
    MeshSettingsGuard& operator=(const MeshSettingsGuard&) = delete;

private:
    static constexpr const char* kBools[] = {"positiveMask", "mcSingleMask", "mcConnectedComponents", "mcSimpl",
                                              "mcSegmentation"};
    static constexpr const char* kFloats[] = {"mcDepth", "mcSmoothness", "completeFrameTimeLimit"};
    std::vector<std::pair<std::string, bool>> m_bools;
    std::vector<std::pair<std::string, float>> m_floats;
};

// The label values of a volume come from a statistics pass over the blocks a
// volume frame draws, and that pass starts the meshes of the values it
// found. This command's window is never shown, so its frames draw nothing:
// they are drawn off screen here, holding every block of the level that is
// meshed (a quadtree's root, which is all the creation meshes of one), not
// the coarser blocks of the view, whose averaged voxels hold values no label
// has, nor only the blocks in view. Returns the number of values found (the
// meshes of those are on their way), or -1 after a message.
int ListLabelValuesAndMesh(ExecutionDriver& driver, VoxelProject* voxels, long long level, long long waitSeconds,
                           uint64_t start)
{
    constexpr int kLabelList = 3;
    // Frames in a row with every block there that drew none: the level holds
    // no stored block, so no pass is served and there is nothing to list.
    constexpr int kSettledFrames = 8;
    const glm::ivec2 frameSize(64, 48);
    ovApplication* app = driver.GetApp();
    OctreeDriver* octree = voxels->GetOctree();
    const std::string name = voxels->GetProjectFile().GetProjectName();
    const int listLevel = voxels->GetProjectFile().GetTreeK() == 4 ? 0 : static_cast<int>(level);
    octree->SetForceHighRes(true);
    octree->UpdateFixedLevel(listLevel, true);
    // One frame may wait for the whole level as long as the command waits.
    ConfigManager::SetFloatVariable("completeFrameTimeLimit", static_cast<float>(waitSeconds));
    octree->DropPlainHistogramRequest();
    const auto pending = [octree] { return octree->GetCreateHistogram() && octree->GetHistogramKind() == kLabelList; };
    bool asked = false;
    int settled = 0;
    for (;;)
    {
        if (asked && !pending())
            break;
        if (!asked)
        {
            // Another statistics request may hold the driver: asked again
            // after the next frame.
            voxels->CreateMeshByIntensity();
            asked = pending();
        }
        if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(waitSeconds) * 1000u)
            return Fail("the label values of %s were not listed within %lld s (the statistics pass over level %d "
                        "was not served)",
                        name.c_str(), waitSeconds, listLevel),
                   -1;
        driver.Update();
        ForgetEngineError();
        if (!app->OffScreenRender(frameSize, false, 60.0f, false).GetData())
            return Fail("the frames that list the label values could not be drawn%s", EngineReason().c_str()), -1;
        const bool empty = !voxels->IsBusy() && octree->GetCountOfMissingBlock() == 0 && octree->GetDrawnList().empty();
        settled = asked && pending() && empty ? settled + 1 : 0;
        if (settled > kSettledFrames)
            return 0;
    }
    if (const int missing = octree->GetCountOfMissingBlock())
        return Fail("the label values of %s were listed with %d blocks of level %d still missing after %lld s",
                    name.c_str(), missing, listLevel, waitSeconds),
               -1;
    return static_cast<int>(octree->GetIntensityList().size());
}

int MeshFromMasks(const MeshArguments& arguments)
{
    const std::string& path = arguments.words[0];
    long long level = arguments.level;
    const long long smoothness = arguments.smoothness;
    const long long channel = arguments.channel;
    const long long maskId = arguments.maskId;
    const long long waitSeconds = arguments.waitSeconds;
    const bool components = arguments.components;
    const bool simplify = arguments.simplify;
    const bool byIntensity = arguments.byIntensity;
    // The menu's switches exclude each other in the same way.
    if (byIntensity && (components || maskId))
        return UsageError("mesh", "--by-intensity meshes label values: it takes neither --components nor --mask");
    if (components && maskId)
        return UsageError("mesh", "--components meshes every mask: it does not take --mask");
    if (const int refused = CheckProjectPath(path))
        return refused;
    g_showInfo = false;
    ProjectIO::Project checked = ProjectIO::OpenProject(path);
    if (checked.GetStatus() != ProjectIO::PS_VALID)
        return Fail("%s cannot be opened: the project is %s", path.c_str(), StatusText(checked.GetStatus()));
    const int height = checked.GetPyramidHeight();
    if (level > height)
        return UsageError("mesh", "--level %lld is not a level of %s (levels 0 to %d)", level, path.c_str(), height);
    if (level < 0)
        level = height;
    std::string experiment;
    std::vector<uint16_t> ids;
    if (!byIntensity)
    {
        experiment = checked.GetDBAccessor().GetExperiment();
        ids = maskId ? std::vector<uint16_t>{static_cast<uint16_t>(maskId)} : MaskIds(checked, experiment);
    }

    ExecutionDriver driver;
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)");
    Core* core = driver.GetApp()->GetCore();
    MeshSettingsGuard settings;
    VoxelProject* voxels = StillPicture::OpenForDrawing(core, path);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    MeshManager* meshes = voxels ? voxels->GetMeshManager() : nullptr;
    const std::shared_ptr<MeshSet> set = voxels ? voxels->GetMeshSetPtr() : nullptr;
    if (!meshes || !set)
        return Fail("%s could not be opened%s", path.c_str(), EngineReason().c_str());

    // As the ROI tool's menu and its marching-cubes panel leave them.
    ConfigManager::SetBoolVariable("positiveMask", true);
    ConfigManager::SetBoolVariable("mcSingleMask", maskId != 0);
    ConfigManager::SetBoolVariable("mcConnectedComponents", components);
    ConfigManager::SetBoolVariable("mcSimpl", simplify);
    ConfigManager::SetBoolVariable("mcSegmentation", byIntensity);
    ConfigManager::SetFloatVariable("mcSmoothness", static_cast<float>(smoothness));
    ConfigManager::SetFloatVariable("mcDepth", height > 0 ? std::min(2.0f * level / height, 2.0f) : 0.0f);
    meshes->SetCreateByIntensity(byIntensity);
    meshes->SetMarchingCubesChannel(static_cast<int>(channel));
    meshes->SetMarchingCubesDepth(static_cast<int>(level));
    meshes->SetMarchingCubesSmoothness(static_cast<int>(smoothness));
    if (ROIManager* regions = voxels->GetROIManager())
    {
        // The whole volume is the region.
        regions->SetShowRoi(false);
        if (maskId)
            regions->SetMaskID(static_cast<uint16_t>(maskId));
    }
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = voxels->GetDVR().lock())
        renderer->SetMasksEnabled(!byIntensity);
    OctreeDriver* octree = voxels->GetOctree();
    // The mask ids in the file stand for the counting pass's volumes.
    for (uint16_t id : ids)
        if (octree->GetMaskedVolumeByID(id) <= 0.0f)
            octree->SetMaskedVolumeByID(id, 1.0f);

    std::set<std::string> before;
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
        before.insert(mesh->GetName());
    const uint64_t start = QX::GetTimeMilliseconds();
    const auto runUntil = [&](const std::function<bool()>& done) {
        while (!done())
        {
            if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(waitSeconds) * 1000u)
                return false;
            driver.Update();
        }
        return true;
    };
    bool started = false;
    size_t labelValues = 0;
    if (!byIntensity && !ids.empty())
    {
        voxels->CreateMesh();
        started = true;
    }
    else if (byIntensity)
    {
        const int listed = ListLabelValuesAndMesh(driver, voxels, level, waitSeconds, start);
        if (listed < 0)
            return 1;
        labelValues = static_cast<size_t>(listed);
        started = labelValues > 0;
    }
    if (started && !runUntil([&] { return !meshes->GetHasRunningTasks(); }))
    {
        if (byIntensity)
            return Fail("the meshes of %zu label values were not finished within %lld s", labelValues, waitSeconds);
        return Fail("no mesh was finished within %lld s", waitSeconds);
    }
    std::vector<std::shared_ptr<SurfaceMesh>> made;
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
        if (!before.count(mesh->GetName()))
            made.push_back(mesh);
    if (made.empty() && labelValues > 0)
        return Fail("no mesh was made of the %zu label values present%s", labelValues, EngineReason().c_str());
    if (made.empty())
        return Fail("No mesh was found.");
    meshes->SaveNewMeshes(set);
    if (!runUntil([&] { return !meshes->GetHasRunningTasks(); }))
        return Fail("the new meshes were not saved within %lld s", waitSeconds);
    if (set->GetUnsavedCount() != 0)
        return Fail("%llu new meshes could not be saved", static_cast<unsigned long long>(set->GetUnsavedCount()));
    for (const std::shared_ptr<SurfaceMesh>& mesh : made)
        Say("%s %d %d\n", mesh->GetName().c_str(), mesh->GetVertexCount(), mesh->GetIndexCount() / 3);
    return 0;
}
Command AddMesh(CLI::App& app)
{
    auto arguments = std::make_shared<MeshArguments>();
    CLI::App *command =
        app.add_subcommand("mesh", "list, import and export an experiment's meshes, or make them from masks");
    command->add_option("WORDS", arguments->words,
                        "the project, then list, import FILE..., export FOLDER [MESH...] or from-masks")
        ->required();
    AddExperiment(command, arguments->experiment);
    const auto number = [&](const char* name, long long& value, long long low, long long high, const char* help) {
        AddNumber(command, name, value, low, high,
                  "needs a number from " + std::to_string(low) + " to " + std::to_string(high), help);
    };
    number("--level", arguments->level, 0, 1000,
           "from-masks: the tree level the surfaces are made at (default: the finest)");
    number("--smoothness", arguments->smoothness, 0, 12, "from-masks: how much the surfaces are smoothed (0 to 12)");
    number("--channel", arguments->channel, 0, 3, "from-masks: the channel whose label values --by-intensity meshes");
    number("--mask", arguments->maskId, 1, 65535, "from-masks: only the mask with this id");
    number("--wait", arguments->waitSeconds, 1, 1000000,
           "from-masks: seconds to wait for the blocks to load (default 300)");
    command->add_flag("--components", arguments->components, "from-masks: one mesh per connected component");
    command->add_flag("--simplify", arguments->simplify, "from-masks: simplify the surfaces");
    command->add_flag("--by-intensity", arguments->byIntensity,
                      "from-masks: mesh the project's label values instead of its masks");
    command->footer(
        "mesh PROJECT.orv list\n"
        "    list the experiment's stored meshes, one a line: name, vertex count,\n"
        "    triangle count and colour as r g b (0 to 255).\n"
        "mesh PROJECT.orv import FILE...\n"
        "    store mesh files (.obj with its .mtl and images, .fbx, .glb, .stp or .step,\n"
        "    .ng) as meshes named after the files; prints each file with whether it was\n"
        "    stored.\n"
        "mesh PROJECT.orv export FOLDER [MESH...]\n"
        "    write every mesh (or those named) as FOLDER/STEM.obj with STEM.mtl and, for\n"
        "    textured meshes, STEM.png.\n"
        "mesh PROJECT.orv from-masks [--level N] [--smoothness N] [--components]\n"
        "    [--simplify] [--by-intensity] [--channel C] [--mask ID]\n"
        "    surfaces of the project's masks (or of its label values), one mesh per mask\n"
        "    id or per connected component, saved into the project; prints each new mesh\n"
        "    with its vertex and triangle counts. Needs a display.");
    return {command, [command, arguments] { return Mesh(command, *arguments); }, kMeshVerbs, 1};
}
} // namespace OrvaneHost
