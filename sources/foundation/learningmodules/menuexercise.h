#pragma once

#include <string>
#include <vector>

#include "foundation/learningmodules/exerciserecords.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

// Teaches the menus: a script of GUI actions the user produces in order,
// with the hint of the next one on the HUD. From its start it listens to
// every GUI action, so a press in any menu, on the monitor or in VR, counts.
class ORV_API MenuExercise final : public MenuExerciseRecord, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    MenuExercise();
    ~MenuExercise() override;

    void Init(Core* core) override;
    void Start() override;
    void Update(float dt) override;
    void Stop() override;
    void Complete() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    static bool Matches(const MenuEvent& expected, const QX::BasicEvents::GUIAction& event);

private:
    void Unsubscribe();
};
