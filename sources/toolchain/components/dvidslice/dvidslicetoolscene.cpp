/*
 * Turns touchpad movement into single steps of a locked slice. Touch events feed the dial, Update
 * advances it once per call and compares its detent with the last one recorded, and a change to a
 * neighbouring detent moves the project's grabber.
 */
#include "toolchain/components/dvidslice/dvidslicetoolscene.h"

#include "engine/core.h"
#include "projects/baseproject.h"
#include "projects/dvidgrabber.h"
#include "toolchain/tool.h"

DVIDSliceToolScene::DVIDSliceToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

DVIDSliceToolScene::~DVIDSliceToolScene() = default;

void DVIDSliceToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    // At rest in the middle of detent 0, wrapping, without coasting.
    m_dial.detentCount[0] = kDetents;
    m_dial.coast[0] = false;
    m_dial.velocity[0] = 0.0f;
    m_dial.wrap = true;
    // A detent spans 60 degrees, so this rests 30 degrees in, and a small turn either way stays
    // inside detent 0.
    m_dial.angle[0] = 3.14159265f / kDetents;
    m_dial.currentDetent[0] = 0;
    m_lastDetent = 0;
}

bool DVIDSliceToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD && controller)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        m_dial.Touch(glm::vec2(axis.first, axis.second));
    }
    return true;
}

bool DVIDSliceToolScene::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD)
        m_dial.Untouch();
    return true;
}

int DVIDSliceToolScene::DialStep(int previous, int current)
{
    // Both tests wrap: from 5 to 0 is (5 + 1) % 6 = 0, a step of +1, and from 0 to 5 is (0 + 5) %
    // 6 = 5, a step of -1.
    if (current == (previous + 1) % kDetents)
        return 1;
    if (current == (previous + kDetents - 1) % kDetents)
        return -1;
    return 0;
}

void DVIDSliceToolScene::Update(float seconds)
{
    m_dial.Update(m_tool->GetController(), seconds);
    Core* core = m_tool->GetCore();
    BaseProject* project = core ? core->GetProject() : nullptr;
    DVIDGrabber* grabber = project ? project->GetDVIDGrabber() : nullptr;
    // Unlocked, the hand moves the slice: the detent is not recorded.
    if (!grabber || !grabber->GetIsLocked())
        return;
    const int32_t detent = m_dial.currentDetent[0];
    if (const int step = DialStep(m_lastDetent, detent))
        grabber->MoveAlongNormal(step);
    // Recorded even when the step is 0, so a jump from 2 to 4 is dropped and the next comparison
    // starts at 4.
    m_lastDetent = detent;
}
