// Commands 0 and 1: opening library projects and creating them from image
// files, for a controlling process.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "ipc/ipccommands.h"
#include "ipc/ipcprotocol.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace
{
constexpr std::chrono::milliseconds kOpenPoll(10);
constexpr std::chrono::milliseconds kConversionPoll(50);
constexpr std::chrono::milliseconds kClosePoll(250);

// What command 11 does, on the main thread.
void CloseProjectsAndMenus(Core* core)
{
    core->CloseProjects();
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
    {
        menus->Reset();
        menus->PushState<IdleMenuState>();
    }
}

bool IsOpenAndIdle(const VoxelProject* project, const std::string& name)
{
    return project && project->GetProjectName() == name && project->IsOpen() && !project->IsBusy();
}

} // namespace

// ---------------------------------------------------------------- command 0

struct OpenProjectsCommand::Work
{
    std::string first;
    std::string second;
    bool two = false;
    std::chrono::steady_clock::time_point deadline;
    // Written by the main thread's looks, read by the receive thread.
    std::atomic<bool> opened{false};
    std::atomic<bool> looking{false};
};

OpenProjectsCommand::OpenProjectsCommand(Core* core) : IPCCommand(core), m_work(new Work())
{
}

OpenProjectsCommand::~OpenProjectsCommand()
{
    // A main-thread step still running holds the work.
    Abandon();
}

void OpenProjectsCommand::Execute(const void* data, size_t length)
{
    const std::vector<std::string> names = SplitIPCText(IPCArgumentText(data, length), '\t');
    if (names[0].empty())
    {
        PushReply("Missing arguments.");
        SetFinished();
        return;
    }
    m_work->first = names[0];
    m_work->two = names.size() > 1;
    m_work->second = m_work->two ? names[1] : std::string();
    Core* core = m_core;
    // The library and the projects belong to the main thread.
    RunOnMainThread(
        [core](IPCCommand& base) -> std::function<void()> {
            auto& command = static_cast<OpenProjectsCommand&>(base);
            Work& work = *command.m_work;
            VolumeLibrary* library = core->GetVolumeLibrary();
            for (const std::string* name : {&work.first, &work.second})
            {
                if (name == &work.second && !work.two)
                    break;
                if (!library || !library->HasEntry(*name))
                {
                    command.PushReply("No project named " + *name + " was found.");
                    command.SetFinished();
                    return nullptr;
                }
            }
            const BaseProject* current = core->GetProject();
            const VoxelProject* attached = core->GetAttachedProject();
            // With two names both must be in place.
            if (current && current->GetProjectName() == work.first &&
                (!work.two || (attached && attached->GetProjectName() == work.second)))
            {
                command.PushReply("Project is already open.");
                command.SetFinished();
                return nullptr;
            }
            CardManager* cards = core->GetCardManager();
            if (!cards)
            {
                command.PushReply("Could not open project " + work.first + ".");
                command.SetFinished();
                return nullptr;
            }
            CardRecord card;
            card.m_projectName = work.first;
            card.m_projectName_2 = work.two ? work.second : std::string("\n");
            card.m_currentFrame = -1;
            cards->RestoreState(card, work.two ? work.second : std::string());
            const int seconds = ConfigManager::GetIntVariable("ipcOpenProjectSeconds");
            work.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
            command.WaitOnReceiver([](IPCCommand& c) { static_cast<OpenProjectsCommand&>(c).WaitForOpen(); },
                                   kOpenPoll);
            return nullptr;
        },
        false);
}

void OpenProjectsCommand::WaitForOpen()
{
    Work& work = *m_work;
    if (work.opened.load())
    {
        PushReply(work.two ? "Opened project " + work.first + " and project " + work.second + "."
                           : "Opened project " + work.first + ".");
        SetFinished();
        return;
    }
    // A project that never opens (its file gone or damaged) must not hold
    // the receiver, which serves no one else meanwhile.
    if (std::chrono::steady_clock::now() >= work.deadline)
    {
        PushReply("Could not open project " + work.first + ".");
        SetFinished();
        return;
    }
    if (work.looking.exchange(true))
        return;
    Core* core = m_core;
    RunOnMainThread(
        [core](IPCCommand& base) -> std::function<void()> {
            Work& w = *static_cast<OpenProjectsCommand&>(base).m_work;
            const VoxelProject* current = core->GetCurrentProject();
            bool opened = IsOpenAndIdle(current, w.first);
            if (opened && w.two)
                opened = IsOpenAndIdle(core->GetAttachedProject(), w.second);
            w.opened.store(opened);
            w.looking.store(false);
            return nullptr;
        },
        false);
}

// ---------------------------------------------------------------- command 1

struct CreateProjectCommand::Work
{
    enum Phase
    {
        Closing,
        Starting,
        Converting,
        Finishing,
    };

    ~Work()
    {
        // A creation given up (the engine goes) leaves no half project.
        driver.reset();
        project = ProjectIO::Project();
        RemoveStaging();
    }
    void RemoveStaging()
    {
        boost::system::error_code error;
        if (!staging.empty())
            fs::remove_all(staging, error);
        staging.clear();
    }

    CreateProjectFields fields;
    DataProvider reader;
    std::string projectFolder;
    std::string projectFile;
    // The folder beside the project's in which the new project is made
    // whole before it takes the old one's place.
    fs::path staging;
    // The source's type, before any conversion to 8 bits.
    std::string dataType;
    Phase phase = Starting;
    // The main thread closed the open projects.
    std::atomic<bool> closed{false};
    ProjectIO::Project project;
    std::unique_ptr<ConversionDriver> driver;
    float lastPercentage = 0.0f;
};

CreateProjectCommand::CreateProjectCommand(Core* core) : IPCCommand(core), m_work(new Work())
{
}

CreateProjectCommand::~CreateProjectCommand()
{
    Abandon();
}

void CreateProjectCommand::Execute(const void* data, size_t length)
{
    Work& work = *m_work;
    auto refuse = [this](const std::string& reply) {
        PushReply(reply);
        SetFinished();
    };
    if (!ParseCreateProjectFields(IPCArgumentText(data, length), work.fields))
        return refuse("Missing arguments.");
    const CreateProjectFields& f = work.fields;
    // Everything is checked before anything is removed or made.
    const std::string nameProblem = QX::SafePath::CheckFileName(f.name);
    if (!nameProblem.empty())
        return refuse("The project name \"" + f.name + "\" cannot be used: " + nameProblem + ".");
    if (!QX::FileSystem::IsFile(f.source, QX::Location::WorkingDir))
        return refuse("The file at \"" + f.source + "\" could not be found.");

    DirectoryDescription description;
    std::vector<std::string> files;
    try
    {
        description.InspectByReferenceFile(f.source, false);
        files = description.GetFileList();
    }
    catch (const fs::filesystem_error&)
    {
        files.clear();
    }
    switch (files.empty() ? DirectoryDescription::Invalid : description.GetFileType())
    {
    case DirectoryDescription::TIFF:
        // Each file is one plane of a single volume.
        work.reader = OpenTIFFs(files, false);
        break;
    case DirectoryDescription::SLD:
        work.reader = Open3i(f.source);
        work.reader.SetSelectedVolume(0);
        break;
    default:
        return refuse("The format of the specified files is not yet supported for project creation.");
    }

    const fs::path folder = fs::path(f.folder) / f.name;
    work.projectFolder = folder.string();
    work.projectFile = (folder / (f.name + ".orv")).string();
    // Only a project of that name is replaced: any other folder or file is
    // the user's and stays.
    const ProjectIO::ProjectDestination destination = ProjectIO::InspectProjectDestination(fs::path(f.folder), f.name);
    if (destination == ProjectIO::ProjectDestination::Other)
        return refuse("\"" + work.projectFolder + "\" is not a project folder; it was left as it is.");
    const bool exists = destination == ProjectIO::ProjectDestination::Project;
    // The project's folder is replaced: images in it would be taken from
    // under the conversion that reads them.
    if (exists)
    {
        std::vector<std::string> sources = files;
        sources.push_back(f.source);
        for (const std::string& file : sources)
            if (ProjectIO::LiesInFolder(file, folder))
                return refuse("The source \"" + file + "\" lies in the project folder \"" + work.projectFolder +
                              "\" that the new project would replace; it was left as it is.");
    }

    PushReply("Found " + std::to_string(files.size()) + " file(s) from which to create the project.");
    // A project that this engine has open is closed before its folder is
    // replaced, as its files would go from under it.
    if (exists && ProjectIO::WasProjectFileOpened(fs::path(work.projectFile)))
    {
        work.phase = Work::Closing;
        Core* core = m_core;
        RunOnMainThread(
            [core](IPCCommand& base) -> std::function<void()> {
                CloseProjectsAndMenus(core);
                static_cast<CreateProjectCommand&>(base).m_work->closed.store(true);
                return nullptr;
            },
            false);
        WaitOnReceiver([](IPCCommand& c) { static_cast<CreateProjectCommand&>(c).Convert(); }, kClosePoll);
        return;
    }
    WaitOnReceiver([](IPCCommand& c) { static_cast<CreateProjectCommand&>(c).Convert(); }, kConversionPoll);
}

void CreateProjectCommand::Convert()
{
    Work& work = *m_work;
    const CreateProjectFields& f = work.fields;
    switch (work.phase)
    {
    case Work::Closing:
        if (!work.closed.load())
            return;
        // Still held: by another program, whose project it stays.
        if (ProjectIO::WasProjectFileOpened(fs::path(work.projectFile)))
        {
            PushReply("The project at \"" + work.projectFolder + "\" is open in another program; it was left as it is.");
            SetFinished();
            return;
        }
        work.phase = Work::Starting;
        WaitOnReceiver([](IPCCommand& c) { static_cast<CreateProjectCommand&>(c).Convert(); }, kConversionPoll);
        return;
    case Work::Starting:
    {
        // Made whole beside the old one, which stays until then.
        work.staging = ProjectIO::MakeProjectStaging(fs::path(f.folder), f.name);
        if (work.staging.empty())
        {
            PushReply("Could not create project " + f.name + ": no folder could be made in \"" + f.folder +
                      "\": " + std::strerror(errno) + ".");
            SetFinished();
            return;
        }
        work.project = ProjectIO::CreateProject(work.staging, f.name, false);
        work.dataType = ProjectIO::GetDataTypeAsString(work.reader.GetDataType());
        DataProvider input = work.reader;
        if (f.to8Bit)
        {
            input = ConvertTo8Bit(work.reader);
            work.reader = input;
            PushReply("Marked for downsampling to 8-bit.");
        }
        work.driver.reset(new ConversionDriver(false));
        work.driver->SetInput(input);
        work.driver->SetOutput(work.project);
        work.driver->StartAsynchronous();
        work.phase = Work::Converting;
        return;
    }
    case Work::Converting:
    {
        const float percentage = work.driver->GetPercentage();
        if (percentage != work.lastPercentage)
        {
            work.lastPercentage = percentage;
            PushReply("Creating project: " + std::to_string(static_cast<int>(percentage)) + "% complete...");
        }
        if (percentage < 100.0f)
            return;
        std::string problem = work.driver->GetError();
        work.driver.reset();
        // Closed, its metadata is in its archive, which goes along with it.
        work.project.Close();
        work.project = ProjectIO::Project();
        // A move that fails leaves its reason in problem.
        if (problem.empty())
            ProjectIO::PutProjectInPlace(work.staging / f.name, fs::path(f.folder), f.name, problem);
        work.RemoveStaging();
        if (!problem.empty())
        {
            // A project that is not whole never enters the library, nor
            // takes the old one's place.
            PushReply("Could not create project " + f.name + ": " + problem + ".");
            SetFinished();
            return;
        }
        PushReply("Finished creating project.");
        work.phase = Work::Finishing;
        RunOnMainThread(
            [](IPCCommand& c) -> std::function<void()> {
                static_cast<CreateProjectCommand&>(c).Finish();
                return nullptr;
            },
            false);
        return;
    }
    case Work::Finishing:
        return;
    }
}

void CreateProjectCommand::Finish()
{
    Work& work = *m_work;
    const CreateProjectFields& f = work.fields;
    Core* core = m_core;
    // Core's library is the one saved: a second instance would overwrite its
    // saves, and it belongs to the main thread.
    VolumeLibrary::LibraryEntry entry;
    entry.type = VolumeLibrary::LibraryEntry::DENSE;
    entry.path = work.projectFile;
    entry.name = f.name;
    entry.dataType = work.dataType;
    entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
    entry.grade = 0;
    entry.mandatory = false;
    entry.local = true;
    if (VolumeLibrary* library = core->GetVolumeLibrary())
        library->PutEntry(entry, std::string(), true);
    PushReply("Added project \"" + f.name + "\" to library.");

    ProjectIO::Project project = ProjectIO::OpenProject(fs::path(entry.path));
    const std::string window = work.reader.GetWindowString();
    if (!window.empty())
        project.ApplyWindowDefaults(window);
    const std::string contrast = work.reader.GetContrastString();
    if (!contrast.empty())
        project.ApplyContrastDefaults(contrast);
    switch (work.reader.GetDefaultOpticalModel())
    {
    case IReader::ABSORPTION:
        project.ApplyAbsorptionModel();
        break;
    case IReader::MIP:
        project.ApplyMIPModel();
        break;
    default:
        break;
    }

    glm::vec3 size(1.0f);
    std::array<std::string, 3> parts;
    std::string bad;
    switch (ParseVoxelSizeText(f.voxelSize, size, parts, bad))
    {
    case VoxelSizeReading::Empty:
        break;
    case VoxelSizeReading::TooFew:
        PushReply("Voxel size was not applied; not enough comma-separated dimensions were found.");
        SetFinished();
        return;
    case VoxelSizeReading::NotNumber:
        PushReply("Voxel size was not applied; \"" + bad + "\" is not a number.");
        SetFinished();
        return;
    case VoxelSizeReading::NotPositive:
        PushReply("Voxel size was not applied; \"" + bad + "\" is not a positive size.");
        SetFinished();
        return;
    case VoxelSizeReading::Read:
        project.SetVoxelSize(size);
        PushReply("Voxel size set to (" + parts[0] + ", " + parts[1] + ", " + parts[2] + ").");
        project.Close();
        break;
    }
    SetFinished();
    if (CardManager* cards = core->GetCardManager())
        cards->RefreshProjectTreeView();
}
