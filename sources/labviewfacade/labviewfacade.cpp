#include "labviewfacade/labviewfacade.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <glm/vec3.hpp>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/project/projectio.h"
#include "projects/baseproject.h"
#include "projects/crosshair.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace
{
// Set by Init and cleared by Terminate; the facade's thread only.
bool s_initialised = false;
bool s_exitHookRegistered = false;
// The conversion's progress is read at most this often.
constexpr std::chrono::milliseconds kConversionPoll(50);

// Standard output, not the engine's log: the program reads it.
void Say(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// The engine's Core once Init has started it; null before, or when the
// start failed.
Core* FacadeCore()
{
    if (!s_initialised)
        return nullptr;
    return LabViewFacade::GetDriver().GetApp()->GetCore();
}

// The current project as an open volume, the only one the facade addresses.
VoxelProject* FacadeVolume()
{
    Core* core = FacadeCore();
    BaseProject* project = core ? core->GetProject() : nullptr;
    VoxelProject* volume = project ? project->ToVoxelProject() : nullptr;
    return volume && volume->IsOpen() ? volume : nullptr;
}

// The volume's frame: its voxel size and its size in voxels. False when the
// voxel size would divide by nothing.
bool FrameOf(VoxelProject& volume, ProjectIO::CoordinateFrame& frame)
{
    const glm::vec3 voxelSize = volume.GetProjectFile().GetVoxelSize();
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(voxelSize[axis]) || !(voxelSize[axis] > 0.0f))
            return false;
    frame = ProjectIO::CoordinateFrame(voxelSize, volume.GetStackSize() / voxelSize);
    return true;
}

// A voxel index from the corner, in the engine's centred physical units.
bool ToEngine(VoxelProject& volume, int x, int y, int z, glm::vec3& point)
{
    ProjectIO::CoordinateFrame frame;
    if (!FrameOf(volume, frame))
        return false;
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
    point = frame.FromCustomFrame(glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)),
                                  ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::PhysicalUnits);
    return true;
}

// One axis of the crosshair as a voxel index, truncated toward zero.
int CrosshairIndex(int axis)
{
    VoxelProject* volume = FacadeVolume();
    ProjectIO::CoordinateFrame frame;
    if (!volume || !volume->GetCrosshair() || !FrameOf(*volume, frame))
        return 0;
    frame.SetOrigin(ProjectIO::CoordinateFrame::Center);
    frame.SetUnits(ProjectIO::CoordinateFrame::PhysicalUnits);
    const float index = frame.FromCustomFrame(volume->GetCrosshair()->GetPosition(),
                                              ProjectIO::CoordinateFrame::BottomLeft,
                                              ProjectIO::CoordinateFrame::Voxels)[axis];
    // Converting a value an int cannot hold is undefined.
    if (!std::isfinite(index))
        return 0;
    if (index >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (index <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(index);
}

// The reader of the import's file type; false for a type the facade does
// not convert.
bool OpenSource(DirectoryDescription& description, const std::string& reference, bool timeSeries,
                DataProvider& reader)
{
    switch (description.GetFileType())
    {
    case DirectoryDescription::Imaris:
        reader = OpenHDF5(reference);
        return true;
    case DirectoryDescription::DICOM:
        reader = OpenDICOMs(description.GetFileList());
        return true;
    case DirectoryDescription::TIFF:
        reader = OpenTIFFs(description.GetFileList(), timeSeries);
        return true;
    case DirectoryDescription::PNG:
        reader = OpenPNGs(description.GetFileList());
        return true;
    case DirectoryDescription::JPEG:
        reader = OpenJPEGs(description.GetFileList());
        return true;
    case DirectoryDescription::VSI:
    case DirectoryDescription::OIR:
        reader = OpenOlympus(reference);
        return true;
    case DirectoryDescription::ND2:
    {
        auto nd2 = std::make_shared<Nd2Reader>();
        nd2->OpenFile(reference);
        reader = DataProvider(nd2);
        return true;
    }
    case DirectoryDescription::CZI:
    {
        auto czi = std::make_shared<CZIReader>();
        czi->OpenFile(reference);
        reader = DataProvider(czi);
        return true;
    }
    default:
        return false;
    }
}

// The files the conversion reads: the series, and the reference itself.
std::vector<std::string> SourceFiles(DirectoryDescription& description, const std::string& reference)
{
    std::vector<std::string> files = description.GetFileList();
    files.push_back(reference);
    return files;
}

// The engine a program left running ends before the process does, while
// what it uses is still there.
void EndAtExit()
{
    if (s_initialised)
        LabViewFacade_Terminate();
}
} // namespace

ExecutionDriver& LabViewFacade::GetDriver()
{
    // Never destroyed by the process's exit: EndAtExit ends the engine while
    // the services it uses still exist.
    static ExecutionDriver* driver = new ExecutionDriver();
    return *driver;
}

void LabViewFacade_Init()
{
    if (s_initialised)
        return;
    ExecutionDriver& driver = LabViewFacade::GetDriver();
    driver.SetDecorated();
    driver.Initialize(true, false);
    s_initialised = true;
    if (!s_exitHookRegistered)
    {
        // Registered after the start, so it runs before the exit takes down
        // the singletons the start made.
        s_exitHookRegistered = std::atexit(EndAtExit) == 0;
    }
}

bool LabViewFacade_CreateProject(const char* projectName, const char* destinationFolder, const char* referenceFile,
                                 bool timeSeries)
{
    Core* core = FacadeCore();
    if (!core || !projectName || !destinationFolder || !referenceFile)
        return false;
    const std::string name = projectName;
    const std::string folder = destinationFolder;
    const std::string reference = referenceFile;

    // Everything is checked before anything is removed or made.
    DirectoryDescription description;
    try
    {
        description.InspectByReferenceFile(reference, false);
    }
    catch (const fs::filesystem_error&)
    {
        description = DirectoryDescription();
    }
    DataProvider reader;
    if (!OpenSource(description, reference, timeSeries, reader))
    {
        Say("Unsupported file type.");
        return false;
    }
    const std::string nameProblem = QX::SafePath::CheckFileName(name);
    if (!nameProblem.empty())
    {
        Say("The project name \"" + name + "\" cannot be used: " + nameProblem + ".\n");
        return false;
    }
    const fs::path projectFolder = fs::path(folder) / name;
    const ProjectIO::ProjectDestination destination = ProjectIO::InspectProjectDestination(fs::path(folder), name);
    if (destination == ProjectIO::ProjectDestination::Other)
    {
        Say("\"" + projectFolder.string() + "\" is not a project folder; it was left as it is.\n");
        return false;
    }
    // A project that is replaced keeps the folder's other files, and the
    // images it is made from must not lie among what is replaced.
    if (destination == ProjectIO::ProjectDestination::Project)
        for (const std::string& file : SourceFiles(description, reference))
            if (ProjectIO::LiesInFolder(file, projectFolder))
            {
                Say("The source \"" + file + "\" lies in the project folder \"" + projectFolder.string() +
                    "\" that the new project would replace; it was left as it is.\n");
                return false;
            }

    // Made whole beside the old one, which stays until then.
    const fs::path staging = ProjectIO::MakeProjectStaging(fs::path(folder), name);
    if (staging.empty())
    {
        Say("Could not create project " + name + ": no folder could be made in \"" + folder + "\".\n");
        return false;
    }
    struct StagingRemoval
    {
        fs::path path;
        ~StagingRemoval()
        {
            boost::system::error_code error;
            fs::remove_all(path, error);
        }
    } removal{staging};
    ProjectIO::Project project = ProjectIO::CreateProject(staging, name, false);
    std::string problem;
    {
        // Gone before the project closes: it holds the project too, and
        // would close it again once the folder has moved.
        ConversionDriver conversion(false);
        conversion.SetInput(reader);
        conversion.SetOutput(project);
        conversion.StartAsynchronous();
        // The engine runs its frames meanwhile, one for each look at the
        // progress.
        ExecutionDriver& driver = LabViewFacade::GetDriver();
        while (conversion.GetPercentage() < 100.0f)
        {
            const auto next = std::chrono::steady_clock::now() + kConversionPoll;
            Say("Creating project...\n");
            driver.Update();
            std::this_thread::sleep_until(next);
        }
        problem = conversion.GetError();
    }
    // Closed, its metadata is in its archive, which goes along with it.
    project.Close();
    project = ProjectIO::Project();
    // A move that fails leaves its reason in problem.
    if (problem.empty())
        ProjectIO::PutProjectInPlace(staging / name, fs::path(folder), name, problem);
    if (!problem.empty())
    {
        // A project that is not whole never enters the library.
        Say("Could not create project " + name + ": " + problem + ".\n");
        return false;
    }
    Say("Finished creating project!\n");

    // Core's library: a second instance would overwrite its saves.
    VolumeLibrary* library = core->GetVolumeLibrary();
    if (!library)
        return false;
    VolumeLibrary::LibraryEntry entry;
    entry.type = VolumeLibrary::LibraryEntry::DENSE;
    entry.path = (projectFolder / (name + ".orv")).string();
    entry.name = name;
    entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
    entry.grade = 0;
    entry.mandatory = false;
    entry.local = true;
    library->PutEntry(entry, std::string(), true);
    return true;
}

void LabViewFacade_OpenProject(const char* path)
{
    Core* core = FacadeCore();
    if (!core || !path || !core->GetCardManager())
        return;
    core->GetCardManager()->SetIsRestoringSharedCard(true, CardRecord());
    LabViewFacade::GetDriver().GetApp()->OpenProjectByPath(path, std::string(), false);
}

void LabViewFacade_Update()
{
    if (FacadeCore())
        LabViewFacade::GetDriver().Update();
}

bool LabViewFacade_IsGoingToClose()
{
    return FacadeCore() && LabViewFacade::GetDriver().IsGoingToExit();
}

void LabViewFacade_Terminate()
{
    if (!s_initialised)
        return;
    // The driver reports that it is not in an asynchronous mode, ends the
    // engine and its window all the same and can be started again.
    LabViewFacade::GetDriver().Terminate();
    s_initialised = false;
}

void LabViewFacade_ToBackground()
{
    if (FacadeCore())
        LabViewFacade::GetDriver().BringBackground();
}

void LabViewFacade_ToForeground()
{
    if (FacadeCore())
        LabViewFacade::GetDriver().BringForeground();
}

void LabViewFacade_SetCrosshair(int x, int y, int z, bool visible)
{
    VoxelProject* volume = FacadeVolume();
    glm::vec3 point;
    if (!volume || !volume->GetCrosshair() || !ToEngine(*volume, x, y, z, point))
        return;
    volume->GetCrosshair()->SetVisible(visible);
    volume->GetCrosshair()->SetPosition(point);
}

int LabViewFacade_GetCrosshairPositionX()
{
    return CrosshairIndex(0);
}

int LabViewFacade_GetCrosshairPositionY()
{
    return CrosshairIndex(1);
}

int LabViewFacade_GetCrosshairPositionZ()
{
    return CrosshairIndex(2);
}

void LabViewFacade_SetROI(int x0, int y0, int z0, int x1, int y1, int z1)
{
    VoxelProject* volume = FacadeVolume();
    glm::vec3 a;
    glm::vec3 b;
    if (!volume || !volume->GetROIManager() || !ToEngine(*volume, x0, y0, z0, a) || !ToEngine(*volume, x1, y1, z1, b))
        return;
    volume->GetROIManager()->SetRoiBB(a, b, true);
}
