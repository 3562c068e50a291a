#include "menustates/projectviewermenustate.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "screensaver/screensaver.h"

ProjectViewerMenuState::ProjectViewerMenuState(MenuStateMachine* machine) : IState(machine) {}

ProjectViewerMenuState::~ProjectViewerMenuState()
{
    RemoveOwnBindings();
}

void ProjectViewerMenuState::RemoveOwnBindings()
{
    // The machine removes them on pop as well; a state deleted any other way
    // must not leave a binding that calls into it.
    if (InputManager* input = GetInputManager())
        input->RemoveBindings(dynamic_cast<const void*>(this));
}

void ProjectViewerMenuState::OnEnter()
{
    Core* core = GetCore();
    if (!core)
        return;
    VoxelProject* project = new VoxelProject(core, false);
    if (!m_machine->IsProjectViewerState())
    {
        delete project;
        return;
    }
    project->Init();
    core->SetProject(project);
    project->ResetFrameHz();

    const ScreenSaver* saver = core->GetScreenSaver();
    const NarrationPlayer* narration = core->GetNarrationPlayer();
    const bool narrating =
        narration && (narration->GetState() == 1 || narration->GetState() == 2 || narration->GetIsRestoringState());
    if (!(saver && saver->GetIsScreenSaverOn()) && !narrating)
        if (KeyFrameManager* keyFrames = core->GetKeyFrameManager())
            keyFrames->ResetCameraTransformation();

    // A second entry must not leave the first set of bindings behind.
    RemoveOwnBindings();
    BindKey(QX::KEY_COMMA, QX::KEY_ACTION_RELEASE,
            [this]()
            {
                if (VoxelProject* current = GetCurrentProject())
                    current->LoadPreviousFrame();
            });
    BindKey(QX::KEY_PERIOD, QX::KEY_ACTION_RELEASE,
            [this]()
            {
                if (VoxelProject* current = GetCurrentProject())
                    current->LoadNextFrame();
            });
    BindRotationKeys(QX::KEY_KP_4, QX::KEY_KP_6, m_rotation[0]);
    BindRotationKeys(QX::KEY_KP_2, QX::KEY_KP_8, m_rotation[1]);
    BindRotationKeys(QX::KEY_KP_1, QX::KEY_KP_7, m_rotation[2]);
}

void ProjectViewerMenuState::BindKey(int32_t key, int32_t actionMask, std::function<void()> function)
{
    if (InputManager* input = GetInputManager())
        input->AddBinding(key, actionMask,
                          new MethodInputBinding<ProjectViewerMenuState>(actionMask, this, std::move(function)));
}

void ProjectViewerMenuState::BindRotationKeys(int32_t negativeKey, int32_t positiveKey, uint32_t& word)
{
    uint32_t* flags = &word;
    BindKey(negativeKey, QX::KEY_ACTION_PRESS, [flags]() { *flags |= 1u; });
    BindKey(negativeKey, QX::KEY_ACTION_RELEASE, [flags]() { *flags &= ~1u; });
    BindKey(positiveKey, QX::KEY_ACTION_PRESS, [flags]() { *flags |= 2u; });
    BindKey(positiveKey, QX::KEY_ACTION_RELEASE, [flags]() { *flags &= ~2u; });
}

void ProjectViewerMenuState::OnExit()
{
    m_machine->ReloadWristMenu(0, false);
    if (Core* core = GetCore())
        core->CloseProjects();
}

void ProjectViewerMenuState::OnTick(float dt)
{
    if (m_rotation[0] == 0 && m_rotation[1] == 0 && m_rotation[2] == 0)
        return;
    Core* core = GetCore();
    BaseProject* project = core ? core->GetProject() : nullptr;
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (!placement)
        return;
    glm::mat4 m = placement->GetLocalMatrix();
    const glm::vec3 axes[3] = {glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f)};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (m_rotation[axis] & 1u)
            m = glm::rotate(m, -dt, axes[axis]);
        if (m_rotation[axis] & 2u)
            m = glm::rotate(m, dt, axes[axis]);
    }
    placement->SetMatrix(m);
}
