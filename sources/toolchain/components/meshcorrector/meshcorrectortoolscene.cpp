/*
 * Turns finger movement on the touchpad into a two-slot dial, shows the dial on the controller
 * model and derives the brush radius from it. A touch first has to last a short while before
 * Update hands it to the dial, and untouching ends it. The dial's active slot, angles and flip
 * angle then drive the model's trackpad and arrow nodes, which Init must have found.
 */
#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/scenenode.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kTwoPi = 6.28318531f;
} // namespace

MeshCorrectorToolScene::MeshCorrectorToolScene(Tool* tool) : DefaultToolScene(tool)
{
    m_dial.coast[0] = true;
    m_dial.coast[1] = true;
    m_dial.wrap = true;
}

MeshCorrectorToolScene::~MeshCorrectorToolScene() = default;

// Slot 1 holds the radius, and its angle and detent must be set together to agree. Detent 25
// covers 25 to 26 detent widths, so 25.5 widths leaves equal room to turn either way before the
// detent changes. The last line requests the slot that is not active, 1 when 0 is.
void MeshCorrectorToolScene::SetUpDial(TwoAxisTouchpadDial& dial)
{
    dial.detentCount[0] = 4;
    dial.detentCount[1] = kRadiusDetents;
    // The middle of detent 25: the radius starts at 26 steps.
    dial.angle[1] = 25.5f * kTwoPi / static_cast<float>(kRadiusDetents);
    dial.currentDetent[1] = 25;
    dial.coast[1] = false;
    dial.requestedSlot = (dial.activeSlot + 1) % 2;
}

void MeshCorrectorToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    SetUpDial(m_dial);
    // The swipe component is looked up when a detent changes, not here, so it may be missing or
    // added later.
    m_dialCallback = [this] {
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    m_dial.onDetentChanged = m_dialCallback;
}

void MeshCorrectorToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    m_trackpadNode = m_model.root ? m_model.root->FindNode("trackpad") : nullptr;
    m_arrowNode = m_model.root ? m_model.root->FindNode("arrow") : nullptr;
    // The rest pose is kept because the animation starts from it each time.
    if (m_trackpadNode && !m_trackpadNode->m_localMatrices.empty())
        m_trackpadRest = m_trackpadNode->m_localMatrices.front();
}

bool MeshCorrectorToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                           int button)
{
    DefaultToolScene::OnButtonTouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchController = controller;
        m_touchTime = 0.0f;
        m_dialEngaged = false;
    }
    return false;
}

bool MeshCorrectorToolScene::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                             int button)
{
    DefaultToolScene::OnButtonUntouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchController.reset();
        m_touchTime = 0.0f;
        m_dialEngaged = false;
        m_dial.touching = false;
    }
    return false;
}

void MeshCorrectorToolScene::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetCurrentProject())
        return;
    // Time adds up only until the dial engages, so this block runs its inner part once per touch.
    if (m_touchController && !m_dialEngaged)
    {
        m_touchTime += seconds;
        if (m_touchTime > kEngageSeconds)
        {
            const std::pair<float, float> axis = m_touchController->GetAxis(0);
            const glm::vec2 position(axis.first, axis.second);
            const float length = glm::length(position);
            m_dial.touching = true;
            // Seeds the direction with where the finger is now, so that movement before engaging
            // is not counted as a turn. Near the pad's centre the length is almost zero and the
            // division is skipped.
            m_dial.lastDirection = length > 0.001f ? position / length : position;
            m_dialEngaged = true;
            m_touchTime = 0.0f;
        }
    }
    const VRHandControllerPtr controller = m_tool->GetController();
    // The dial stands still while the pad is pressed.
    if (controller && (controller->GetButton(QX::VR::BUTTON_TOUCHPAD) & QX::VR::k_buttonPressed) != 0)
        return;
    m_dial.Update(controller, seconds);
}

void MeshCorrectorToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                                const VRHandControllerPtr& controller)
{
    const int slot = m_dial.activeSlot == 1 ? 1 : 0;
    const glm::mat4 flip = glm::rotate(glm::mat4(1.0f), m_dial.flipAngle, glm::vec3(1.0f, 0.0f, 0.0f));
    const float angle = slot == 1 ? -m_dial.angle[1] : m_dial.angle[0];
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
    // The turn about z applies first, then the flip about x. A half turn about x makes a z
    // rotation look reversed, which the negated angle of slot 1 offsets. The arrow below takes
    // only the flip.
    AnimateWithTurnedTouchpad(model, list, controller, m_trackpadNode, m_trackpadRest, flip * turn);
    if (m_arrowNode)
    {
        m_arrowNode->m_localMatrices[0] = flip;
        m_arrowNode->MarkDirty();
    }
}

float MeshCorrectorToolScene::GetBrushRadius() const
{
    // Detents count from 0, so adding one keeps the radius from reaching zero: detent 0 gives one
    // step, detent 25 gives 26.
    return static_cast<float>(m_dial.currentDetent[1] + 1) * kRadiusStep;
}
