/*
 * Turns thumb movement on the touchpad into steps of the key frame clock and draws the time and
 * frame number on the controller's display. Touch and untouch events feed the dial; Update
 * advances it, compares its detent with the last one seen and moves the clock, or in move mode the
 * key frame too. ReadParameters sets up the dial and the starting detent that Update relies on,
 * and Init attaches the display that DrawReadout needs.
 */
#include "toolchain/components/keyframe/keyframetoolscene.h"

#include <cstdio>

#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/keyframe/keyframetoollogic.h"
#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/toolkeyframes.h"
#include "toolchain/tool.h"

KeyFrameToolScene::KeyFrameToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

KeyFrameToolScene::~KeyFrameToolScene() = default;

KeyFrameManager* KeyFrameToolScene::Manager() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetKeyFrameManager() : nullptr;
}

void KeyFrameToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    m_dial.detentCount[0] = kDialDetents;
    m_dial.coast[0] = false;
    m_dial.velocity[0] = 0.0f;
    // Turning the dial cancels a swipe in progress, so one thumb movement doesn't do both. The
    // component is looked up at each change, and a tool without one is fine.
    m_dial.onDetentChanged = [this] {
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    // Taken as the starting point, so the first Update doesn't see a step that nobody made.
    m_lastDetent = m_dial.currentDetent[0];
}

void KeyFrameToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    // Without a GL context nothing is attached and no warning is printed; DrawReadout then returns
    // early.
    if (QX::HasCurrentGLContext() && !m_display.Attach(m_model.root.get()))
        Print(PRINT_WARNING, "The key frame tool's controller has no \"display\" node: its read-out is skipped.");
}

bool KeyFrameToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                      int button)
{
    DefaultToolScene::OnButtonTouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD && controller)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        m_dial.Touch(glm::vec2(axis.first, axis.second));
    }
    // Reports the touch as handled for every button, whatever the base class returned.
    return true;
}

bool KeyFrameToolScene::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                        int button)
{
    DefaultToolScene::OnButtonUntouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD)
        m_dial.Untouch();
    return true;
}

// Gives one step at most, however many detents were passed: 2 to 5 counts like 2 to 3. A falling
// detent moves time forward, a rising one back. With 12 detents, 11 to 0 is a rise across the wrap
// and gives a negative step, though the number fell.
int KeyFrameToolScene::DialStep(int previous, int current, int detents)
{
    const int last = detents - 1;
    if (current == previous)
        return 0;
    // Across the wrap the direction turns round.
    if (previous == last && current == 0)
        return -KeyFrameToolLogic::kStepMs;
    if (previous == 0 && current == last)
        return KeyFrameToolLogic::kStepMs;
    return current < previous ? KeyFrameToolLogic::kStepMs : -KeyFrameToolLogic::kStepMs;
}

void KeyFrameToolScene::Update(float seconds)
{
    m_dial.Update(m_tool ? m_tool->GetController() : nullptr, seconds);
    const int previous = m_lastDetent;
    // Stored before the manager is checked, so that movement made without a manager isn't applied
    // later.
    m_lastDetent = m_dial.currentDetent[0];
    const int step = DialStep(previous, m_lastDetent);
    KeyFrameManager* manager = Manager();
    if (!manager)
        return;
    KeyFrameToolLogic* logic = m_tool->GetComponent<KeyFrameToolLogic>();
    // Runs in move mode even when the step is 0, so the key frame stays with the clock if
    // something else moves it.
    if (logic && logic->GetMoveKeyFrame())
        manager->SetTimeAndMoveKeyFrame(ToolKeyFrames::kWorldStateTrack, manager->GetTime() + step);
    else if (step != 0)
        manager->SetTime(manager->GetTime() + step, true);
    if (step != 0)
        if (KeyFrameToolMenuHandler* menu = m_tool->GetComponent<KeyFrameToolMenuHandler>())
            menu->Refresh();
    DrawReadout();
}

// Counts in time order from 1, as the menu's markers do: with key frames at 0, 2000 and 5000 and
// the clock on the second, the label is " #2 ".
std::string KeyFrameToolScene::GetFrameLabel(const KeyFrameManager& manager)
{
    const std::pair<int32_t, int32_t> under = manager.GetKeyFrameTime(ToolKeyFrames::kWorldStateTrack);
    const std::shared_ptr<ITrack> track = manager.GetKeyFrameTrack(ToolKeyFrames::kWorldStateTrack);
    if (under.first < 0 || !track)
        return "None";
    int n = 1;
    for (const auto& key : track->GetKeyFrames())
    {
        if (key.first == under.first)
            return " #" + std::to_string(n) + " ";
        ++n;
    }
    return "None";
}

std::string KeyFrameToolScene::ReadoutText(const KeyFrameManager& manager)
{
    // The label is an argument, never the format.
    char text[192];
    // The clock is in milliseconds, so 12300 prints as 12.3. A text too long for the buffer is cut
    // off, not written past its end.
    std::snprintf(text, sizeof text, "<b><c#60c060ff>Time (s):  </c></b>%.1f\n<b><c#6060c0ff>Frame:  </c></b>%s",
                  static_cast<double>(manager.GetTime()) * 0.001, GetFrameLabel(manager).c_str());
    return text;
}

void KeyFrameToolScene::DrawReadout()
{
    KeyFrameManager* manager = Manager();
    // Skips drawing when Init found no display node or there is no GL context now.
    if (!manager || !m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    engine->DrawText(ReadoutText(*manager), glm::ivec4(255), engine->GetFontStyleIndex("Regular"),
                     glm::vec2(10.0f, 30.0f), TextEngine::ALIGN_LEFT, true);
    m_display.End();
}
