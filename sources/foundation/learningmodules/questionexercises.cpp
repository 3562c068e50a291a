/*
 * Runs three exercises that wait for the user inside the application: a question and a survey,
 * both asked in a menu state, and a text dismissed with a sphere in the scene. Start puts the menu
 * up and disables the menu button; Complete and Stop enable the button again and undo what Start
 * or Init set up. The menu exercises first record whether the menu was open and which display
 * views were visible, then put that back after popping their state. The two menu types differ in
 * where the record lives: process-wide for questions, in the object for surveys.
 */
#include "foundation/learningmodules/questionexercises.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "menustates/multiplechoicemenustate.h"
#include "menustates/surveymenustate.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
// What a run of multiple-choice questions found before its first question,
// held once for the process: the questions of a run share one menu.
struct SavedMenuState
{
    bool menuWasOpen = false;
    bool views[6] = {false, false, false, false, false, false};
};
// Written by the Start that pushes the menu and read by the Complete or Stop that pops it. In a
// run those can belong to different exercise objects, so a member could not carry the values
// across.
SavedMenuState g_multipleChoiceSaved;

// Reads each value before changing it, since the old state is lost afterwards. View 0 ends up
// visible and views 1 to 5 hidden. Needs a core with a menu state machine; without a virtual
// display the views array is left as it was.
void RememberAndShowMenu(Core* core, bool& menuWasOpen, bool (&views)[6])
{
    MenuStateMachine* menus = core->GetMenuStateMachine();
    menuWasOpen = menus->IsMenuOpen();
    menus->SetIsMenuOpen(true, false);
    if (VirtualDisplay* display = core->GetVirtualDisplay())
        for (int i = 0; i < 6; ++i)
        {
            views[i] = display->IsViewVisible(i);
            display->SetViewVisible(i, i == 0);
        }
}

// Counterpart of RememberAndShowMenu: expects the values that call stored, so it must not run
// before a matching one.
void RestoreMenu(Core* core, bool menuWasOpen, const bool (&views)[6])
{
    MenuStateMachine* menus = core->GetMenuStateMachine();
    menus->SetIsMenuOpen(menuWasOpen, false);
    if (VirtualDisplay* display = core->GetVirtualDisplay())
        for (int i = 0; i < 6; ++i)
            display->SetViewVisible(i, views[i]);
}

std::string Wrapped(const std::string& text)
{
    return IExercise::WrapPrompt(text);
}

// The front state when it is of the type.
template <class T>
T* FrontOf(MenuStateMachine* menus, int type)
{
    // The cast has no runtime check: the caller must pass the type id that belongs to T. Gives
    // null without menus, with no front state, or when another state is in front.
    IState* front = menus ? menus->GetFrontState() : nullptr;
    return front && front->GetType() == type ? static_cast<T*>(front) : nullptr;
}
} // namespace

// --- multiple choice --------------------------------------------------------

MultipleChoiceExercise::MultipleChoiceExercise() = default;

MultipleChoiceExercise::MultipleChoiceExercise(const std::string& prompt_, const std::vector<std::string>& options_,
                                               const std::string& answer_, int32_t questionType_)
    : MultipleChoiceExerciseRecord(prompt_, options_, answer_, questionType_)
{
}

MultipleChoiceExercise::MultipleChoiceExercise(Core* core_, const std::string& prompt_,
                                               const std::string& explanation_, int32_t points_,
                                               const std::vector<std::string>& options_, const std::string& answer_)
    : MultipleChoiceExerciseRecord(core_, prompt_, explanation_, points_, options_, answer_)
{
}

// The first question of a run finds no multiple-choice state in front, pushes one and saves the
// surroundings. The following ones reuse it and must not save again, or they would record the menu
// this run opened as the state to return to.
void MultipleChoiceExercise::Start()
{
    started = true;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    MultipleChoiceMenuState* menu = FrontOf<MultipleChoiceMenuState>(menus, IState::MULTIPLE_CHOICE);
    if (!menu)
    {
        menu = menus->PushState<MultipleChoiceMenuState>();
        RememberAndShowMenu(core, g_multipleChoiceSaved.menuWasOpen, g_multipleChoiceSaved.views);
    }
    SetMenu(menu);
    menus->SetMenuButtonEnabled(false);
}

void MultipleChoiceExercise::SetMenu(MultipleChoiceMenuState* menu)
{
    if (!menu)
        return;
    // Replaces the callback of the previous question, so the shared menu reports to this exercise.
    // The lambda holds a plain this, so the exercise has to outlive its use by the menu.
    menu->SetSubmitCallback([this](const std::string& choice) { OnAnswer(choice); });
    menu->SetQuestion(options, prompt, sequence, totalSequenceCount, selectedAnswer);
}

void MultipleChoiceExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    SetMenuButton(true);
    // With three questions, completing 1 or 2 returns below and leaves the menu for the
    // neighbouring question, while completing 3 closes it. Going back from question 1 closes it
    // too, as no earlier question of the run would take it over.
    const bool lastOfRun = sequence == totalSequenceCount;
    const bool backFromFirst = backPressed && sequence == 1;
    if (!lastOfRun && !backFromFirst)
        return;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    // Popping is done just when the question menu is in front; otherwise PopState would remove
    // somebody else's state.
    if (!FrontOf<MultipleChoiceMenuState>(menus, IState::MULTIPLE_CHOICE))
        return;
    menus->PopState();
    RestoreMenu(core, g_multipleChoiceSaved.menuWasOpen, g_multipleChoiceSaved.views);
}

// Unlike Complete, closes the menu at whatever question the run has reached, because no next
// question will follow to reuse it.
void MultipleChoiceExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    SetMenuButton(true);
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!FrontOf<MultipleChoiceMenuState>(menus, IState::MULTIPLE_CHOICE))
        return;
    menus->PopState();
    RestoreMenu(core, g_multipleChoiceSaved.menuWasOpen, g_multipleChoiceSaved.views);
}

// --- survey -----------------------------------------------------------------

SurveyExercise::SurveyExercise() = default;

void SurveyExercise::Start()
{
    started = true;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    SurveyMenuState* menu = FrontOf<SurveyMenuState>(menus, IState::SURVEY);
    if (!menu)
    {
        // The surroundings are saved in this object, and menuPushed records that the saved values
        // are valid for Restore.
        menu = menus->PushState<SurveyMenuState>();
        RememberAndShowMenu(core, menuWasOpen, viewsVisible);
        menuPushed = true;
    }
    // Finishing the survey runs Complete from within the menu's own callback, and Complete pops
    // that menu through Restore.
    menu->SetCompletionCallback([this]() { Complete(); });
    menu->SetQuestions(options, prompt);
    menus->SetMenuButtonEnabled(false);
}

// Shared by Complete and Stop, and may run twice: once the survey state is no longer in front, a
// second call just enables the menu button.
void SurveyExercise::Restore()
{
    SetMenuButton(true);
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!FrontOf<SurveyMenuState>(menus, IState::SURVEY))
        return;
    menus->PopState();
    // If Start found a survey menu already in front, nothing was saved and the members hold no
    // state worth putting back.
    if (menuPushed)
        RestoreMenu(core, menuWasOpen, viewsVisible);
    menuPushed = false;
}

void SurveyExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    Restore();
}

void SurveyExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    Restore();
}

// --- prompt -----------------------------------------------------------------

PromptExercise::PromptExercise() = default;

PromptExercise::PromptExercise(const std::string& prompt_) : PromptExerciseRecord(prompt_) {}

PromptExercise::PromptExercise(Core* core_, const std::string& prompt_, const std::string& explanation_)
    : PromptExerciseRecord(core_, prompt_, explanation_)
{
}

void PromptExercise::Init(Core* core_)
{
    PromptExerciseRecord::Init(core_);
    prompt = Wrapped(prompt);
    // Must come before group is reassigned below: RemoveButton clears the scene group by its old
    // name, which a repeated Init would otherwise no longer know.
    RemoveButton();
    button.reset();
    auto sphere = std::make_shared<FixedInteractivePoint>();
    sphere->SetRadius(0.05f);
    sphere->SetOnGrab([this]() { Complete(); });
    button = sphere;
    group = "PromptExercise_" + prompt;
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
        scene->AddObject(button, group);
    MakeLabelTexture(core, "Continue", label, labelSize);
}

glm::vec3 PromptExercise::ButtonPosition() const
{
    QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    // Without a world transform the sphere is placed at the origin.
    if (!world)
        return glm::vec3(0.0f);
    // The user's place in the world: the pivot is the tracked space's anchor,
    // the frame that of the tracked space turned and moved into the world.
    const glm::vec3 pivot = world->GetAnchorInWorld();
    const glm::mat4 frame = glm::translate(glm::mat4(1.0f), world->GetPosition()) * world->GetRotatedDeviceMatrix();
    return ButtonPosition(pivot, frame);
}

// Example: pivot (0, 1, 0) and an identity frame give (0, 0.875, -0.5). If the frame is scaled by
// 2, the result is (0, 0.75, -0.6): the 0.4 step uses the normalised axis and keeps its length,
// while the 0.1 and 0.125 steps grow with the frame.
glm::vec3 PromptExercise::ButtonPosition(const glm::vec3& pivot, const glm::mat4& frame)
{
    const glm::vec3 y(frame[1]);
    const glm::vec3 z(frame[2]);
    const glm::vec3 t(frame[3]);
    const float length = glm::length(frame[2]);
    // A zero axis would divide by zero, so the normalised step is dropped then.
    const glm::vec3 ahead = length > 0.0f ? z / length : glm::vec3(0.0f);
    return pivot + 2.0f * t - 0.4f * ahead - 0.1f * z - 0.125f * y;
}

void PromptExercise::Update(float)
{
    ShowPrompt();
    if (!button || !core)
        return;
    // Recomputed each frame so that the drawn sphere, the grab point and the caption stay together
    // when the user moves through the world.
    const glm::vec3 position = ButtonPosition();
    // Hovering with either hand enlarges the sphere and turns it green.
    const bool pointed = button->m_hoveredPrimary || button->m_hoveredSecondary;
    const float scale = pointed ? 0.9f : 0.8f;
    const glm::vec4 colour = pointed ? glm::vec4(0.0f, 1.0f, 0.0f, 0.275f) : glm::vec4(0.235f, 0.235f, 0.235f, 0.275f);
    if (PrimativeMeshRenderer* spheres = core->GetInstancedMeshRenderer())
        spheres->AddInstance(glm::translate(glm::mat4(1.0f), position) * glm::scale(glm::mat4(1.0f), glm::vec3(scale)),
                             colour);
    button->SetTransform(position, glm::mat4(1.0f));
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    if (geometry && label)
    {
        geometry->SetQuadTexture(label, labelSize, labelSize / 2);
        // The size follows the texture width, so a caption 200 pixels wide gets 0.1.
        geometry->AddVertex(position, 0.0005f * static_cast<float>(labelSize.x), glm::ivec4(255));
        geometry->EndBillboards();
    }
}

void PromptExercise::Start()
{
    started = true;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    // An open menu is closed through its button handler first, and the button is disabled after
    // that.
    if (menus->IsMenuOpen())
        menus->OnMenuButton();
    menus->SetMenuButtonEnabled(false);
}

// The sphere itself stays until the next Init: Complete may run inside its
// own grab callback.
void PromptExercise::RemoveButton()
{
    if (button && core)
        if (ObjectScene* scene = core->GetObjectScene())
            scene->ClearGroup(group);
}

void PromptExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    SetMenuButton(true);
    RemoveButton();
    // Reading a text earns nothing, whatever points the record carries.
    results.earnedPoints = 0;
}

void PromptExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    SetMenuButton(true);
    RemoveButton();
}
