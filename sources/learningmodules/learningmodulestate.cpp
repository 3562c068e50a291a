#include "learningmodules/learningmodulestate.h"
#include "presentations/presentationmanager.h"

#include <stdexcept>

#include "bindings/csharpcallback.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "vrselector/vrselector.h"

namespace
{
const char* const kFailedToRun = "Failed to run learning module";
const char* const kEnterVR =
    "Please enter VR to complete this exercise.\nTo skip the exercise, press the  <b>></b>  button.";

// The whole module from the handle, or false (logged) when the file is cut
// short or its counts do not fit in it.
bool ReadModule(const QX::FileHandle& file, LearningModule& module)
{
    try
    {
        module = LearningModule::Read(file);
        return true;
    }
    catch (const std::runtime_error& error)
    {
        Print(PRINT_WARNING, "Learning module %s not read: %s", file.GetPath().string().c_str(), error.what());
        return false;
    }
}
} // namespace

LearningModuleState::LearningModuleState(Core* core_) : core(core_) {}

void LearningModuleState::RunLearningModule(const std::string& nameOrPath)
{
    NarrationLibrary* library = core ? core->GetNarrationLibrary() : nullptr;
    // A row's library path is that file; a name alone the first of its name.
    const boost::filesystem::path path = library ? library->FindLearningModule(nameOrPath) : boost::filesystem::path();
    if (!path.empty())
    {
        QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::ProgramData);
        // Read into a fresh module: a file that fails keeps the current one.
        LearningModule read;
        if (file.Valid() && file.GetSize() > 12 && ReadModule(file, read))
        {
            // A library module ends a playing presentation and narration.
            if (PresentationManager* presentations = core->GetPresentationManager())
                presentations->ClearState();
            Stop();
            module = read;
            Prepare();
            if (MenuStateMachine* menus = core->GetMenuStateMachine())
                menus->ReloadViewerPodium();
            return;
        }
    }
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowTimedMessage(kFailedToRun, 3000);
}

void LearningModuleState::RunPresentationLearningModule(const LearningModule& presented)
{
    module = presented;
    Prepare();
}

LearningModule LearningModuleState::LoadFromOVA(Core* core, const std::string& path, bool fromLibrary)
{
    QX::FileHandle file;
    if (fromLibrary && core)
    {
        NarrationLibrary* library = core->GetNarrationLibrary();
        const bool isPath = path.find_first_of("/\\") != std::string::npos;
        const boost::filesystem::path listed =
            !library ? boost::filesystem::path()
            : isPath ? library->FindLearningModule(path)
                     : library->GetPathFromFilename(path);
        if (listed.empty())
            return LearningModule();
        file = QX::FileSystem::OpenFile(listed, QX::IFile::FILE_READ, QX::Location::ProgramData);
    }
    else
    {
        file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    }
    LearningModule read;
    if (!file.Valid() || !ReadModule(file, read))
        return LearningModule();
    return read;
}

void LearningModuleState::Prepare()
{
    // Entries an unknown record type left empty are not played.
    module.RemoveEmptyExercises();
    exercises = module.GetExercises();
    int voiceCount = 0;
    // The record types: what is set here is theirs, whatever made the
    // exercise.
    std::vector<MultipleChoiceExerciseRecord*> run;
    const auto closeRun = [&run]() {
        for (MultipleChoiceExerciseRecord* question : run)
            question->SetTotalSequenceCount(static_cast<int32_t>(run.size()));
        run.clear();
    };
    // The module's name comes from a file: one plain name for the recordings.
    std::string stem = QX::SafePath::ReplaceSeparatorsAndControls(module.GetName());
    if (!QX::SafePath::IsSafeFileName(stem + "_"))
        stem = "module";
    const std::string when = QX::FileSystem::GenDateTimeSecStr();
    for (LearningModule::ExerciseInfo& info : exercises)
    {
        IExercise* exercise = info.exercise.get();
        exercise->Reset();
        exercise->Init(core);
        exercise->SetToolchain(toolchain);
        const IExercise::Types type = exercise->GetExerciseType();
        if (type == IExercise::MULTIPLE_CHOICE)
        {
            auto* question = static_cast<MultipleChoiceExerciseRecord*>(exercise);
            run.push_back(question);
            question->SetSequence(static_cast<int32_t>(run.size()));
            continue;
        }
        closeRun();
        if (type == IExercise::VOICE)
            static_cast<VoiceExerciseRecord*>(exercise)->SetSaveLocation(
                stem + "_" + std::to_string(voiceCount++) + "_" + when + ".wav", QX::Location::Documents);
    }
    closeRun();
    current = 0;
    Print(PRINT_INFO, "Learning module \"%s\" starts with %zu exercises", module.GetName().c_str(),
          exercises.size());
    if (playCallback)
        playCallback->PerformVoidCallback();
}

void LearningModuleState::Update(float dt)
{
    if (exercises.empty())
        return;
    if (!AtEnd() && exercises[current].exercise->GetIsCompleted())
        ++current;
    if (AtEnd())
    {
        Stop();
        return;
    }
    IExercise* exercise = exercises[current].exercise.get();
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    if (exercise->RequiresVR() && !(selector && selector->ShouldUseVirtualDisplay()))
    {
        if (HUD* hud = core ? core->GetHUD() : nullptr)
            hud->ShowText(kEnterVR, 500, glm::vec2(0.0f), 1);
        return;
    }
    if (!exercise->GetIsStarted())
        exercise->Start();
    exercise->Update(dt);
    exercise->ElapseTime(dt);
}

void LearningModuleState::Stop()
{
    if (exercises.empty())
        return;
    if (!AtEnd())
        exercises[current].exercise->Stop();
    exercises.clear();
    current = 0;
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText("", 0, glm::vec2(0.0f), 1);
    if (stopCallback)
        stopCallback->PerformVoidCallback();
}

void LearningModuleState::GoToNextExercise()
{
    if (!IsRunning())
        return;
    if (!AtEnd())
        exercises[current].exercise->Complete();
    ++current;
    if (AtEnd())
        Stop();
}

void LearningModuleState::GoToPreviousExercise(bool stopAtFirst)
{
    if (!IsRunning() || AtEnd())
        return;
    IExercise* exercise = exercises[current].exercise.get();
    exercise->SetIsBackPressed();
    exercise->Complete();
    exercise->Reset();
    if (current == 0)
    {
        if (stopAtFirst)
            Stop();
        return;
    }
    --current;
    exercises[current].exercise->Reset();
}

bool LearningModuleState::IsRunning() const
{
    return !exercises.empty() && !exercises.back().exercise->GetIsCompleted();
}

bool LearningModuleState::OnPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button)
{
    return !exercises.empty() && !AtEnd() && exercises[current].exercise->OnPress(controller, other, button);
}

bool LearningModuleState::OnUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                    int button)
{
    return !exercises.empty() && !AtEnd() && exercises[current].exercise->OnUnpress(controller, other, button);
}

IExercisePtr LearningModuleState::GetCurrentExercise() const
{
    return exercises.empty() || AtEnd() ? nullptr : exercises[current].exercise;
}
