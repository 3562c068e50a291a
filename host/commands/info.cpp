// `orvane info`: what a project, an image or a BossDB address holds.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/molecules/pdbmanager.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "foundation/voxels/readers/dicom/dicomdir.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"

#include "commands.h"

namespace OrvaneHost
{
int BossDBInfo(const std::string& address)
{
    std::vector<std::string> names;
    if (!SplitBossDB(address, names))
        return UsageError("info", "%s is not bossdb://[COLLECTION[/EXPERIMENT[/CHANNEL]]]", address.c_str());
    LoadSettings();
    g_showInfo = false;
    BossDBReader reader;
    if (names.size() < 3)
    {
        const std::vector<std::string> list =
            names.empty() ? reader.GetCollections()
            : names.size() == 1 ? reader.GetCollectionExperiments(names[0])
                                : reader.GetCollectionExperimentsChannels(names[0], names[1]);
        if (reader.LastRequestFailed())
            return Fail("the BossDB service did not answer for %s", address.c_str());
        for (const std::string& name : list)
            Say("%s\n", name.c_str());
        return 0;
    }
    const int depth = reader.GetChannelBitDepth(names[0], names[1], names[2]);
    if (reader.LastRequestFailed())
        return Fail("the BossDB service did not answer for %s", address.c_str());
    reader.OpenExperiment(names[0], names[1], names[2], glm::ivec3(0), glm::ivec3(0));
    const glm::ivec3 size = reader.GetTotalSize();
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    Say("Channel:     %s\n", address.c_str());
    Say("Bit depth:   %d\n", depth);
    Say("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
    Say("Voxel size:  %g x %g x %g %s\n", voxel.x, voxel.y, voxel.z, UnitText(reader.GetVoxelUnit()).c_str());
    return 0;
}

// Counts of the annotations of every experiment. Reading an experiment
// selects it; the project's own choice is put back afterwards.
void PrintAnnotations(ProjectIO::Project& project)
{
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (!db.IsOpen())
        return;
    const std::string current = project.GetCurrentExperiment();
    for (const std::string& e : db.GetDirectories())
    {
        Say("\nExperiment %s%s\n", e.c_str(), e == current ? " (current)" : "");
        Say("  Counting points:     %d\n", project.GetNumberOfCounts(e));
        Say("  Onion series:        %d\n", project.GetNumberOfOnionSeries(e));
        Say("  Trace points:        %d\n", project.GetNumberOfTraces(e));
        Say("  Measurements:        %d\n", project.GetNumberOfMeasurements(e));
        Say("  Labels:              %zu\n", project.GetLabels(e).size());
        Say("  Skeleton nodes:      %d\n", project.GetNumberOfSkeletonNodes(e));
        Say("  Multivariate points: %d\n", project.GetNumberOfMVDPoints(e));
        Say("  Molecules:           %zu\n", StoredMoleculeNames(db, e).size());
        const std::map<std::string, std::pair<int, int>> meshes = project.GetMeshNamesAndSizes(e);
        Say("  Meshes:              %zu\n", meshes.size());
        for (const auto& mesh : meshes)
            Say("    %s: %d vertices, %d triangles\n", mesh.first.c_str(), mesh.second.first,
                        mesh.second.second);
    }
    if (db.HasDirectory(current))
        project.SetExperiment(current);
}

// What the reader of an input that is not a project reports: size, sample
// type, channels with their names, time points, levels, voxel size and unit.
int InputInfo(const std::string& path, const ImportOptions& options)
{
    Import import;
    bool prepared = false;
    {
        // The readers' boxes and the engine's chatter are not the report;
        // a failure still comes as one line.
        EngineLog quiet("/dev/null");
        g_showInfo = false;
        prepared = PrepareImport({path}, options, import);
        g_showInfo = true;
    }
    if (!prepared)
        return 1;
    DataProvider& input = import.input;
    const glm::ivec3 size = input.GetSize();
    const glm::vec3 voxel = input.GetVoxelDimensions();
    Say("%s\n", import.found.front().c_str());
    Say("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
    Say("Data type:   %s\n", ProjectIO::GetDataTypeAsString(input.GetDataType()).c_str());
    Say("Channels:    %d\n", static_cast<int>(input.GetChannelsCount()));
    for (const std::string& name : input.GetChannelNames())
        Say("  %s\n", name.c_str());
    Say("Time points: %d\n", input.GetFrameCount());
    Say("Levels:      %d\n", input.GetResolutionLayersCount());
    Say("Voxel size:  %g x %g x %g %s\n", voxel.x, voxel.y, voxel.z, UnitText(input.GetVoxelUnit()).c_str());
    // Sources of several volumes (SlideBook captures) list them all.
    const std::vector<IReader::VolumeInfo> volumes = input.GetVolumeInfo();
    if (!volumes.empty())
        Say("Captures:    %zu\n", volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i)
        Say("  %zu: %s, %s voxels, %s channels, %s%s%s\n", i, volumes[i].name.c_str(),
                    volumes[i].dimensions.c_str(), volumes[i].channelCount.c_str(), volumes[i].date.c_str(),
                    volumes[i].comments.empty() ? "" : ", ", volumes[i].comments.c_str());
    return 0;
}

// Text a file gave, made safe for a terminal: control characters become '?'.
std::string Printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// A DICOMDIR holds no image: what to do, and the series folders it lists.
int DicomdirInfo(const std::string& path)
{
    std::vector<DICOMDirectory::DICOMDIRSeries> series;
    std::string why;
    if (!DICOMDirectory::ListDICOMDIRSeries(path, series, why))
        return Fail("%s is a DICOMDIR that cannot be read: %s", path.c_str(), why.c_str());
    Say("%s\n", DescribeRefusedDicom(path).c_str());
    const stdfs::path folder = stdfs::path(path).parent_path();
    for (const DICOMDirectory::DICOMDIRSeries& one : series)
    {
        std::string facts = one.numbered ? "series " + std::to_string(one.number) : std::string("no series number");
        if (!one.description.empty())
            facts += " \"" + one.description + "\"";
        if (!one.modality.empty())
            facts += ", " + one.modality;
        facts += ", " + Counted(one.files, "file", "files");
        const std::string where = one.folder.empty() ? folder.string() : (folder / one.folder).string();
        Say("Series:      %s (%s)\n", Printable(where.empty() ? std::string(".") : where).c_str(),
            Printable(facts).c_str());
    }
    if (series.empty())
        Say("Series:      none listed\n");
    return 0;
}

// What the command line of info gave.
struct InfoArguments
{
    std::string path;
    bool annotations = false;
    ImportOptions options;
};

int Info(const InfoArguments& arguments)
{
    const bool annotations = arguments.annotations;
    const ImportOptions& options = arguments.options;
    const std::string& path = arguments.path;
    if (IsBossDB(path))
        return BossDBInfo(path);
    if (IsStoreAddress(path))
        return InputInfo(path, options);
    std::error_code ec;
    if (!stdfs::exists(path, ec))
        return Fail("%s does not exist", path.c_str());
    const ProjectIO::ProjectType type = ProjectIO::GetProjectType(path);
    if (type != ProjectIO::STANDARD && type != ProjectIO::IMARIS && type != ProjectIO::OME_ZARR)
    {
        // An image a reader recognises is described by it; another file may
        // be a MouseLight description.
        bool image = stdfs::is_directory(path, ec);
        if (!image && LowerExtension(path) != ".json" && stdfs::is_regular_file(path, ec))
        {
            // A file of a maker's library is described by its reader, or
            // refused in one line that says why.
            if (LoadSettingsForMakersFile(path))
                return InputInfo(path, options);
            DD description;
            description.InspectByReferenceFile(path);
            image = description.GetFileType() != DD::Invalid;
        }
        if (image)
            return InputInfo(path, options);
        if (!(type == ProjectIO::INVALID_PROJECT && stdfs::is_regular_file(path, ec)))
            return Fail("%s is not an Orvane project", path.c_str());
        // Only a project file or a MouseLight description is opened as a
        // project; any other file is said to be what it is.
        const std::string extension = LowerExtension(path);
        if (extension != ".orv" && extension != ".json")
        {
            if (DICOMDirectory::IsDICOMDIR(path))
                return DicomdirInfo(path);
            const std::string refused = DescribeRefusedDicom(path);
            if (!refused.empty())
                return Fail("%s", refused.c_str());
            return Fail("%s is not a project or an image Orvane reads", path.c_str());
        }
    }
    if (!options.image.empty())
        return UsageError("info", "--image chooses the image of a TCF file; %s is a project", path.c_str());
    if (options.volume >= 0)
        return UsageError("info", "--volume chooses the capture of a SlideBook file; %s is a project", path.c_str());
    if (type == ProjectIO::IMARIS)
    {
        // Opened in place: a file that is no Imaris file is one line.
        std::string why;
        {
            EngineLog quiet("/dev/null");
            HDF5Reader reader;
            if (!reader.OpenFile(path))
                why = reader.GetOpenError();
        }
        if (!why.empty())
            return Fail("%s", why.c_str());
    }
    std::string store;
    if (!DescribeZarrStore(path, store))
        return Fail("%s", store.c_str());
    g_showInfo = false;
    ForgetEngineError();
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    const ProjectIO::ProjectStatus status = project.GetStatus();
    // Why it did not open, in the engine's words (the rest is in the log).
    const std::string reason = status == ProjectIO::PS_VALID ? std::string() : TakeEngineError();
    Say("Project:     %s\n", path.c_str());
    if (!store.empty())
        Say("Store:       %s\n", store.c_str());
    if (status == ProjectIO::PS_VALID)
    {
        const glm::ivec3 block = project.GetBlockSize();
        const int height = project.GetPyramidHeight();
        const glm::ivec3 size = project.GetUnpaddedImageDimensions();
        if (glm::all(glm::greaterThan(size, glm::ivec3(0))))
            Say("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
        else
            Say("Size:        %d x %d x %d voxels (whole blocks)\n", block.x << height, block.y << height,
                        block.z << height);
        Say("Data type:   %s\n", ProjectIO::GetDataTypeAsString(project.GetDataType()).c_str());
        Say("Channels:    %d\n", static_cast<int>(project.GetChannelCount()));
        Say("Time points: %d\n", project.GetFrameCount());
        Say("Block size:  %d x %d x %d voxels\n", block.x, block.y, block.z);
        Say("Levels:      %d\n", height + 1);
        const glm::vec3 voxel = project.GetVoxelSize();
        const std::string unit = project.GetVoxelUnit();
        if (unit == "??" && voxel == glm::vec3(1.0f))
            Say("Voxel size:  not stored\n");
        else
            Say("Voxel size:  %s\n", VoxelSizeText(voxel, unit == "??" ? "" : unit).c_str());
        Say("Orientation: %s\n", project.GetNIfTIAffine() != glm::mat4(0.0f) ? "stored" : "not stored");
    }
    Say("Status:      %s\n", StatusText(status));
    if (!reason.empty())
        Say("Why:         %s\n", reason.c_str());
    if (annotations && status == ProjectIO::PS_VALID)
        PrintAnnotations(project);
    project.Close();
    return status == ProjectIO::PS_VALID ? 0 : 1;
}
Command AddInfo(CLI::App& app)
{
    auto arguments = std::make_shared<InfoArguments>();
    CLI::App *command =
        app.add_subcommand("info", "describe a project, an image, an OME-Zarr store or a BossDB address");
    command->add_option("INPUT", arguments->path,
                        "PROJECT.orv, FILE.ims, STORE.zarr, FOLDER/DESCRIPTION.json, another image (INPUT may be an "
                        "OME-Zarr http://, https:// or s3:// address) or bossdb://[COLLECTION[/EXPERIMENT[/CHANNEL]]]")
        ->required();
    command->add_flag("--annotations", arguments->annotations,
                      "add, per experiment, its counting points, onion series, trace points, measurements, labels, "
                      "skeleton nodes, multivariate data points, molecules and meshes with their sizes");
    command->add_option("--image", arguments->options.image, "the image of a TCF file that holds both")
        ->check(Accepting([](const std::string& text) { return text == "ri" || text == "fl"; },
                          "needs ri (refractive index) or fl (fluorescence)"))
        ->type_name("ri|fl");
    AddNumber(command, "--volume", arguments->options.volume, 0, 0x7FFFFFFFll,
              "needs the number of a SlideBook capture (0 for the first)", "the capture of a SlideBook file");
    command->footer(
        "A project: its size, data type, channels, time points, block size, levels, voxel\n"
        "size, whether an orientation is stored, and status. An Imaris file, an OME-Zarr\n"
        "store or pointer folder and a MouseLight folder (through its JSON description)\n"
        "are read in place.\n"
        "Another image: what its reader reports, size, data type, channels with their\n"
        "names, time points, levels, voxel size and unit; the captures of a SlideBook\n"
        "file.\n"
        "A BossDB address: the catalogue's next level, or a channel's bit depth, size,\n"
        "voxel size and unit.");
    return {command, [arguments] { return Info(*arguments); }};
}
} // namespace OrvaneHost
