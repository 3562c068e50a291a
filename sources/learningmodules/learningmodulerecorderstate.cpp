#include "learningmodules/learningmodulerecorderstate.h"

#include "audio/voiceprompt.h"
#include "datalibraries/exerciselibrary/exerciselibrary.h"
#include "engine/core.h"
#include "hud/hud.h"
#include "learningmodules/exerciserecorder.h"
#include "menustates/menustatemachine.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/confirmationprompt.h"
#include "vrselector/vrselector.h"

LearningModuleRecorderState::LearningModuleRecorderState(Core* core) : m_core(core) {}

LearningModuleRecorderState::~LearningModuleRecorderState() = default;

void LearningModuleRecorderState::RecordExercise(IExercise::Types type, bool primary)
{
    if (m_recorder)
        return;
    std::shared_ptr<IExerciseRecorder> recorder;
    switch (type)
    {
    case IExercise::CONTROLLER:
        recorder = std::make_shared<ControllerExerciseRecorder>();
        break;
    case IExercise::MESH_SELECTION:
        recorder = std::make_shared<MeshSelectionExerciseRecorder>();
        break;
    case IExercise::LABEL_DRAGGING:
        recorder = std::make_shared<LabelDraggingExerciseRecorder>();
        break;
    default:
        return;
    }
    m_recorder = recorder;
    recorder->Init(m_core);
    recorder->SetToolchain(m_toolchain);
    if (m_toolchain)
        recorder->SetTool(primary ? m_toolchain->GetPrimaryToolName() : m_toolchain->GetSecondaryToolName(), primary,
                          static_cast<uint64_t>(primary ? m_toolchain->GetPrimarySlotIndex()
                                                        : m_toolchain->GetSecondarySlotIndex()));
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    if (menus && menus->IsMenuOpen() && !recorder->GetIsCancelled())
        menus->OnMenuButton();
}

void LearningModuleRecorderState::Update(float dt)
{
    if (!m_recorder)
        return;
    if (m_recorder->GetIsCancelled())
    {
        m_recorder.reset();
        m_menusDirty = {true, true};
        return;
    }
    if (m_recorder->GetIsCompleted())
    {
        const IExercisePtr exercise = m_recorder->GetExercise();
        m_recorder.reset();
        if (exercise)
            SaveExercise(exercise);
        return;
    }
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    if (!m_recorder->RequiresVR() || (selector && selector->ShouldUseVirtualDisplay()))
    {
        if (!m_recorder->GetIsStarted())
        {
            m_menusDirty = {true, true};
            m_recorder->Start();
        }
        m_recorder->Update(dt);
    }
    else if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
    {
        hud->ShowText("Please enter VR to record this exercise.", 500, glm::vec2(0.0f), 1);
    }
}

void LearningModuleRecorderState::Stop()
{
    if (m_recorder)
        m_recorder->Stop();
}

bool LearningModuleRecorderState::IsRunning() const
{
    return m_recorder && !m_recorder->GetIsCompleted() && !m_recorder->GetIsCancelled();
}

bool LearningModuleRecorderState::OnPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                          int button)
{
    return m_recorder ? m_recorder->OnPress(controller, other, button) : false;
}

bool LearningModuleRecorderState::OnUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                            int button)
{
    return m_recorder ? m_recorder->OnUnpress(controller, other, button) : false;
}

std::string LearningModuleRecorderState::FreeName(const std::string& base) const
{
    ExerciseLibrary* library = m_core ? m_core->GetExerciseLibrary() : nullptr;
    if (!library || !library->HasEntry(base))
        return base;
    for (int n = 1;; ++n)
    {
        const std::string name = base + "_" + std::to_string(n);
        if (!library->HasEntry(name))
            return name;
    }
}

std::string LearningModuleRecorderState::FilterTitle(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (std::string("\\/:*?\"<>|.").find(c) == std::string::npos)
            out.push_back(c);
    return out;
}

void LearningModuleRecorderState::SaveExercise(const IExercisePtr& exercise)
{
    ConfirmationPrompt* prompt = m_core ? m_core->GetConfirmationPrompt() : nullptr;
    if (!prompt)
        return;
    const std::string typeName = k_exerciseTypeNames[exercise->GetExerciseType()];
    const std::string base =
        exercise->RequiresProject() ? exercise->GetProjectName() + "_" + typeName : typeName;
    const std::string name = FreeName(base);
    Core* core = m_core;
    prompt->SetTitleAndLabel("The question \"" + name + "\" will be saved<n>to the question list and can be deleted "
                             "at any time.",
                             "Save Question?");
    prompt->SetOption3Text("Save");
    prompt->SetOption3([core, exercise, name]() {
        if (ExerciseLibrary* library = core->GetExerciseLibrary())
            library->AddEntry(name, exercise);
    });
    prompt->SetOption2Text("Cancel");
    prompt->SetOption2([]() {});
    prompt->SetOption1Text("Save As");
    prompt->SetOption1([this, exercise, name]() { DictateTitle(exercise, name); });
    prompt->Show();
}

void LearningModuleRecorderState::DictateTitle(const IExercisePtr& exercise, const std::string& proposed)
{
    VoicePrompt* voice = m_core ? m_core->GetVoicePrompt() : nullptr;
    if (!voice)
        return;
    voice->SetCancelLabel("Cancel");
    voice->SetAcceptLabel("Save");
    voice->SetPrompt("Dictate new exercise title:");
    Core* core = m_core;
    LearningModuleRecorderState* self = this;
    voice->SetAcceptCallback([core, self, exercise]() {
        VoicePrompt* prompt = core->GetVoicePrompt();
        const std::string title = prompt ? prompt->GetEnteredText() : std::string();
        if (title.empty())
            return;
        if (ExerciseLibrary* library = core->GetExerciseLibrary())
            library->AddEntry(self->FreeName(title), exercise);
    });
    // Cancel offers the save again.
    voice->SetCancelCallback([self, exercise]() { self->SaveExercise(exercise); });
    voice->SetTextFilter(&FilterTitle);
    voice->SetTimeThreshold(2.0f);
    voice->Show();
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([core, proposed](std::function<void()>& done) {
        done = [core, proposed]() {
            if (VoicePrompt* prompt = core->GetVoicePrompt())
                prompt->SetEnteredText(proposed);
        };
    }));
}
