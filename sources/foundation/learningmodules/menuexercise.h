#pragma once

#include <string>
#include <vector>

#include "foundation/learningmodules/exercise.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

// Teaches the menus: a script of GUI actions the user produces in order,
// with the hint of the next one on the HUD. From its start it listens to
// every GUI action, so a press in any menu, on the monitor or in VR, counts.
class ORV_API MenuExercise final : public IExercise, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    // One expected action; an empty field matches anything. checked and
    // pressed are "true", "false" or "" (any other text never matches).
    struct MenuEvent
    {
        std::string action;
        std::string argument;
        std::string checked;
        std::string pressed;
        std::string prompt;
    };

    MenuExercise();
    ~MenuExercise() override;

    void Init(Core* core) override;
    void Start() override;
    void Update(float dt) override;
    void Stop() override;
    void Complete() override;
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return MENU; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    const std::vector<MenuEvent>& GetEvents() const { return events; }
    void SetEvents(const std::vector<MenuEvent>& script);
    void SetPoints(int32_t value) { points = value; }
    // Events matched so far.
    size_t GetMatchedCount() const { return next; }
    static bool Matches(const MenuEvent& expected, const QX::BasicEvents::GUIAction& event);

private:
    void Unsubscribe();

    int32_t version = 1;
    std::vector<MenuEvent> events;
    size_t next = 0;
};
