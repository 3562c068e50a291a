#include "foundation/learningmodules/menuexercise.h"

#include "engine/core.h"
#include "hud/hud.h"

namespace
{
// "" any, "true" set, "false" clear; any other text never matches.
bool FlagMatches(const std::string& expected, bool actual)
{
    if (expected.empty())
        return true;
    if (expected == "true")
        return actual;
    if (expected == "false")
        return !actual;
    return false;
}
} // namespace

MenuExercise::MenuExercise() = default;

MenuExercise::~MenuExercise()
{
    Unsubscribe();
}

bool MenuExercise::Matches(const MenuEvent& expected, const QX::BasicEvents::GUIAction& event)
{
    // Buttons publish their actions as ongoing, check boxes not: that is the
    // pressed flag.
    return (expected.action.empty() || expected.action == event.m_action) &&
           (expected.argument.empty() || expected.argument == event.m_argument) &&
           FlagMatches(expected.checked, event.m_isChecked) && FlagMatches(expected.pressed, event.m_isOngoing);
}

void MenuExercise::Init(Core* core_)
{
    MenuExerciseRecord::Init(core_);
    if (QX::EventManager* manager = core ? core->GetEventManager() : nullptr)
        manager->Register<QX::BasicEvents::GUIAction>(this, 0x7FFFFFFFFFFFFFFFull);
}

void MenuExercise::Start()
{
    IExercise::Start();
    // A script finished before (the user stepped back to it) is done again
    // from its first click: finished, it would complete at once and move
    // the module on, so a step back could never pass it.
    if (!events.empty() && next >= events.size())
    {
        next = 0;
        results.earnedPoints = 0;
    }
    // Stepping back completes the exercise, which ends the subscription; on
    // its return it listens again where it left off.
    if (QX::EventManager* manager = core ? core->GetEventManager() : nullptr)
        manager->Register<QX::BasicEvents::GUIAction>(this, 0x7FFFFFFFFFFFFFFFull);
}

void MenuExercise::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    // Every exercise of a module is initialised when it is prepared: clicks
    // made in the exercises before this one are not part of its script.
    if (!started || completed)
        return;
    if (next < events.size() && Matches(events[next], event))
        ++next;
}

void MenuExercise::Update(float)
{
    // Points come here, when the script is done; a skip calls Complete
    // without them.
    if (next >= events.size())
    {
        results.earnedPoints = points;
        Complete();
        return;
    }
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(events[next].prompt, 500, glm::vec2(0.0f, 0.1f), 1);
}

void MenuExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    Unsubscribe();
}

void MenuExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    Unsubscribe();
}

void MenuExercise::Unsubscribe()
{
    if (QX::EventManager* manager = GetEventManager())
        manager->RemoveListener<QX::BasicEvents::GUIAction>(this);
}
