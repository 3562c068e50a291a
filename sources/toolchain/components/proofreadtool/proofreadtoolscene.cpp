/*
 * Configures the radius dial when the parameters are read, then advances it each frame while the
 * tool has a controller. The touch handlers and the parameter reading call DefaultToolScene
 * directly, stepping over the intermediate SWCToolScene, so changes made there to these methods do
 * not reach this scene.
 */
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"

#include "toolchain/tool.h"

ProofreadToolScene::ProofreadToolScene(Tool* tool) : SWCToolScene(tool)
{
}

ProofreadToolScene::~ProofreadToolScene() = default;

bool ProofreadToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                       int button)
{
    return DefaultToolScene::OnButtonTouch(controller, other, button);
}

bool ProofreadToolScene::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                         int button)
{
    return DefaultToolScene::OnButtonUntouch(controller, other, button);
}

void ProofreadToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    TwoAxisTouchpadDial& dial = m_radiusDial;
    dial.detentCount[0] = 4;
    dial.detentCount[1] = kRadiusSteps;
    dial.coast[0] = true;
    dial.coast[1] = false;
    // The value is pi/4, or 45 degrees in radians, for the second axis only.
    dial.angle[1] = 0.7853982f;
}

void ProofreadToolScene::Update(float seconds)
{
    // No touching controller is ever stored here, so the delay never ends.
    if (m_touchingController && !m_dialEngaged)
        m_touchTime += seconds;
    // Engaging also zeroes the time, so the threshold is passed once per engagement.
    if (m_touchTime > kEngageSeconds && m_touchingController)
    {
        m_dialEngaged = true;
        m_touchTime = 0.0f;
    }
    if (const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr)
        m_radiusDial.Update(controller, seconds);
}
