#include "presentations/presentationfile/presentationfilewriter.h"

#include <set>
#include <stdexcept>

#include "audio/mp3utils.h"
#include "misc/timestamp.h"
#include "narration/narrationfile/narrationfilewriter.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace
{
// The type index of every position: how many earlier entries share its type.
std::vector<size_t> TypeIndices(const std::vector<PresentationFile::PresentationItemType>& order)
{
    std::vector<size_t> indices;
    size_t counts[2] = {0, 0};
    for (PresentationFile::PresentationItemType type : order)
    {
        const int kind = type == PresentationFile::LearningModuleItem ? 1 : 0;
        indices.push_back(counts[kind]++);
    }
    return indices;
}

// The projects (and with files, the supplemental files) the scenes use.
void CollectUses(PresentationFile& presentation, std::set<std::string>& projects, std::set<std::string>* files)
{
    const std::vector<size_t> indices = TypeIndices(presentation.presentationOrder);
    for (size_t p = 0; p < presentation.presentationOrder.size(); ++p)
    {
        const size_t k = indices[p];
        if (presentation.presentationOrder[p] == PresentationFile::LearningModuleItem)
        {
            if (k >= presentation.learningModules.size())
                continue;
            for (const std::string& name : presentation.learningModules[k].GetProjectNames())
                projects.insert(name);
            continue;
        }
        if (k >= presentation.narrations.size())
            continue;
        QX::FileHandle recording = presentation.narrations[k].narrationRecording;
        for (const std::string& name : NarrationFileWriter::GetNarrationProjects(recording))
            projects.insert(name);
        if (files)
        {
            for (const std::string& name : NarrationFileWriter::GetNarrationFiles(recording))
                files->insert(name);
        }
    }
}

boost::filesystem::path LibraryPath(const std::string& title)
{
    const std::string fileName = title + ".ovp";
    const std::string refused = QX::SafePath::CheckFileName(fileName);
    if (!refused.empty())
        throw std::runtime_error("IO Error. Failed on OpenFile " + fileName + " in QXSerialisation: " + refused);
    return NarrationFiles::ProgramDataPath(boost::filesystem::path("presentation") / fileName);
}
} // namespace

void PresentationFileWriter::WriteFile(const std::string& title, const std::string& author,
                                       const std::string& description, uint32_t minBuildNumber,
                                       std::vector<PresentationFile::NarrationProject> projects,
                                       std::vector<PresentationFile::SupplementaryFile> files,
                                       std::vector<PresentationFile::PresentationItemType> order,
                                       std::vector<PresentationFile::Narration> narrations,
                                       std::vector<LearningModule> learningModules)
{
    PresentationFile presentation;
    presentation.header.formatVersion = PresentationFile::k_currentFormatVersion;
    presentation.header.minBuildNumber = minBuildNumber;
    presentation.header.title = title;
    presentation.header.author = author;
    presentation.header.description = description;
    presentation.header.creationDateString = GetCurrentTimestamp();
    presentation.projects = std::move(projects);
    presentation.files = std::move(files);
    presentation.presentationOrder = std::move(order);
    presentation.narrations = std::move(narrations);
    presentation.learningModules = std::move(learningModules);
    WriteFile(presentation);
}

void PresentationFileWriter::WriteFile(const PresentationFile& presentation)
{
    WriteFileWorkingDir(presentation, LibraryPath(presentation.header.title));
}

void PresentationFileWriter::WriteFileWorkingDir(const PresentationFile& presentation,
                                                 const boost::filesystem::path& path)
{
    NarrationFiles::WriteAtomically(path, [&](QX::FileHandle& file) {
        QXSerialisation::WritePresentationFile(file, presentation);
    });
}

PresentationFile PresentationFileWriter::ReadFileWorkingDir(const boost::filesystem::path& path)
{
    QX::FileHandle file = NarrationFiles::OpenForReading(path);
    PresentationFile presentation;
    QXSerialisation::ReadPresentationFile(file, presentation);
    return presentation;
}

PresentationFile::Narration PresentationFileWriter::GetAsPresentationNarration(const std::string& name,
                                                                               NarrationFile narration)
{
    PresentationFile::Narration result;
    result.narrationName = name;
    result.narrationDurationSeconds = narration.narration.narrationDurationSeconds;
    result.narrationRecording = narration.narration.recording;
    result.narrationThumbnail = narration.preview;
    result.narrationAudioTrack = MP3Utils::ConvertMemoryFileToMP3(narration.audioTrack);
    result.narrationIndex = narration.narrationIndex;
    result.seekThumbnails = narration.seekThumbnails;
    result.narrationFormatVersion = narration.header.formatVersion;
    return result;
}

PresentationFile PresentationFileWriter::DeleteScenes(PresentationFile& presentation,
                                                      const std::vector<int32_t>& positions)
{
    const std::vector<PresentationFile::PresentationItemType> passed = presentation.presentationOrder;
    std::vector<PresentationFile::PresentationItemType> order = passed;
    std::vector<PresentationFile::Narration> narrations = presentation.narrations;
    std::vector<LearningModule> modules = presentation.learningModules;
    size_t removed = 0;
    for (int32_t position : positions)
    {
        if (position < 0 || static_cast<size_t>(position) >= passed.size())
            continue;
        const PresentationFile::PresentationItemType type = passed[position];
        const size_t at = static_cast<size_t>(position) - removed;
        if (at >= order.size())
            continue;
        size_t k = 0;
        for (size_t p = 0; p < at; ++p)
            k += order[p] == type ? 1 : 0;
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
        if (type == PresentationFile::LearningModuleItem)
        {
            if (k < modules.size())
                modules.erase(modules.begin() + static_cast<std::ptrdiff_t>(k));
        }
        else if (k < narrations.size())
        {
            narrations.erase(narrations.begin() + static_cast<std::ptrdiff_t>(k));
        }
        ++removed;
    }

    PresentationFile remaining = presentation;
    remaining.presentationOrder = order;
    remaining.narrations = narrations;
    remaining.learningModules = modules;
    std::set<std::string> projectNames;
    std::set<std::string> fileNames;
    // Scans first: a damaged recording leaves the presentation unchanged.
    CollectUses(remaining, projectNames, &fileNames);

    std::vector<PresentationFile::NarrationProject> projects;
    for (const std::string& name : projectNames)
    {
        for (const PresentationFile::NarrationProject& project : presentation.projects)
        {
            if (project.name == name)
            {
                projects.push_back(project);
                break;
            }
        }
    }
    std::vector<PresentationFile::SupplementaryFile> files;
    for (const std::string& name : fileNames)
    {
        for (const PresentationFile::SupplementaryFile& file : presentation.files)
        {
            if (file.name == name)
            {
                files.push_back(file);
                break;
            }
        }
    }

    presentation.presentationOrder = std::move(order);
    presentation.narrations = std::move(narrations);
    presentation.learningModules = std::move(modules);
    presentation.projects = std::move(projects);
    presentation.files = std::move(files);
    return presentation;
}

PresentationFile PresentationFileWriter::SwapProjectReferences(PresentationFile& presentation,
                                                               const std::vector<int32_t>& positions,
                                                               const std::string& newName,
                                                               const std::string& newHash)
{
    const std::vector<size_t> indices = TypeIndices(presentation.presentationOrder);
    // Narrations are rebuilt aside, so a damaged recording throws before
    // anything changes.
    std::vector<PresentationFile::Narration> narrations = presentation.narrations;
    std::vector<IExercisePtr> exercises;
    for (int32_t position : positions)
    {
        if (position < 0 || static_cast<size_t>(position) >= presentation.presentationOrder.size())
            continue;
        const size_t k = indices[position];
        if (presentation.presentationOrder[position] == PresentationFile::LearningModuleItem)
        {
            if (k >= presentation.learningModules.size())
                continue;
            for (const LearningModule::ExerciseInfo& info : presentation.learningModules[k].GetExercises())
            {
                if (info.exercise && info.exercise->RequiresProject())
                    exercises.push_back(info.exercise);
            }
            continue;
        }
        if (k >= narrations.size())
            continue;
        NarrationFile file = NarrationFileWriter::GetAsNarrationFile(narrations[k]);
        NarrationFileWriter::SwapProjectReference(file, newName);
        narrations[k] = GetAsPresentationNarration(narrations[k].narrationName, file);
    }
    // The exercises are shared with the caller's modules: renamed for the
    // scan, and named back when a recording of another scene is damaged.
    std::vector<std::string> oldNames;
    for (const IExercisePtr& exercise : exercises)
    {
        oldNames.push_back(exercise->GetProjectName());
        exercise->SetProjectName(newName);
    }

    PresentationFile changed = presentation;
    changed.narrations = narrations;
    std::set<std::string> projectNames;
    try
    {
        CollectUses(changed, projectNames, nullptr);
    }
    catch (...)
    {
        for (size_t i = 0; i < exercises.size(); ++i)
            exercises[i]->SetProjectName(oldNames[i]);
        throw;
    }
    std::vector<PresentationFile::NarrationProject> projects;
    for (const std::string& name : projectNames)
    {
        for (const PresentationFile::NarrationProject& project : presentation.projects)
        {
            if (project.name == name)
                projects.push_back(project);
        }
    }
    projects.push_back(PresentationFile::NarrationProject{newName, newHash, std::string()});

    presentation.narrations = std::move(narrations);
    presentation.projects = std::move(projects);
    return presentation;
}
