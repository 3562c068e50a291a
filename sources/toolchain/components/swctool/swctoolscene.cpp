/*
 * Turns finger circles on the touchpad into a radius step and shows the matching length, in
 * project units, beside the controller. ReadParameters sets up the dial. A touch event only
 * remembers the controller; Update then times the touch, hands the finger position to the dial and
 * lets it turn, and the untouch event resets all of this. Detent changes made by the finger and
 * calls to SetRadiusStep both end in CancelSwipe. AnimateMovingParts reads the dial's angles to
 * pose the pad and the arrow.
 */
#include "toolchain/components/swctool/swctoolscene.h"

#include <cstdio>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kRadiusPerStep = 0.003f;
constexpr float kTwoPi = 6.28318531f;
} // namespace

SWCToolScene::SWCToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

SWCToolScene::~SWCToolScene()
{
    m_touchingController.reset();
}

bool SWCToolScene::LockedFor(const VRHandControllerPtr& controller) const
{
    // With no controller given, the tool's own hand decides; with no tool either, the left-hand
    // lock applies.
    const bool primary = controller ? controller->IsPrimary() : (m_tool && m_tool->IsPrimary());
    return ConfigManager::GetBoolVariable(primary ? "lockRadiusR" : "lockRadiusL");
}

void SWCToolScene::CancelSwipe()
{
    if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
        swipe->CancelSwipe();
}

bool SWCToolScene::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool SWCToolScene::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool SWCToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD && !LockedFor(controller))
    {
        // This only arms the dial; Update engages it later. A touch while locked leaves
        // m_touchingController as it was, so by itself it starts neither the timer nor the label.
        m_touchingController = controller;
        m_touchTime = 0.0f;
        m_dialEngaged = false;
    }
    return false;
}

bool SWCToolScene::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // The lock is not asked here: a lock switched on during a touch must not keep the release from
    // clearing the state.
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchingController.reset();
        m_dialEngaged = false;
        m_touchTime = 0.0f;
        m_radiusDial.Untouch();
    }
    return false;
}

void SWCToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    TwoAxisTouchpadDial& dial = m_radiusDial;
    dial.detentCount[0] = 4;
    dial.detentCount[1] = kRadiusSteps;
    dial.coast[0] = true;
    dial.coast[1] = false;
    dial.wrap = false;
    // With slot 0 active this requests slot 1, the radius slot. The dial flips by 0.1 rad per
    // update and changes slots once past a quarter turn, so on the 16th update from zero. Updates
    // run only while the pad is touched.
    dial.requestedSlot = (dial.activeSlot + 1) % 2;
    dial.velocity[0] = dial.velocity[1] = 0.0f;
    // Inside detent 6; the detent is taken at once, so the first nodes get
    // the radius the dial shows.
    dial.angle[1] = 0.7853982f;
    // One detent spans 2 pi / 50 = 0.12566 rad, so 0.7853982 / 0.12566 = 6.25 gives detent 6 and
    // GetRadiusStep returns 7.
    dial.currentDetent[1] = static_cast<int32_t>(dial.angle[1] / (kTwoPi / kRadiusSteps));
    m_dialCallback = [this] { CancelSwipe(); };
    dial.onDetentChanged = m_dialCallback;
}

bool SWCToolScene::IsHidden()
{
    return false;
}

bool SWCToolScene::IsDisabled()
{
    return false;
}

void SWCToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    m_arrowNode = m_model.root ? m_model.root->FindNode("arrow") : nullptr;
    m_trackpadNode = m_model.root ? m_model.root->FindNode("trackpad") : nullptr;
    // Kept before any animation, so that each frame's turn can start from the loaded pose. Without
    // a matrix it stays the identity.
    if (m_trackpadNode && !m_trackpadNode->m_localMatrices.empty())
        m_trackpadRest = m_trackpadNode->m_localMatrices.front();
}

int SWCToolScene::GetRadiusStep() const
{
    return m_radiusDial.currentDetent[1] + 1;
}

void SWCToolScene::SetRadiusStep(int step)
{
    const int count = m_radiusDial.detentCount[1] > 0 ? m_radiusDial.detentCount[1] : kRadiusSteps;
    // Clamped like the dial's own turning.
    const int clamped = step < 1 ? 1 : step > count ? count : step;
    // The half step aims at the detent's middle, where the dial's easing leaves it alone. Step 10
    // of 50 gives 0.12566 * 9.5 = 1.194 rad, which is detent 9.
    m_radiusDial.angle[1] = kTwoPi / static_cast<float>(count) * (static_cast<float>(clamped - 1) + 0.5f);
    // The stored radius of the next node follows at once, not only on the
    // next dial update (which runs only while the pad is touched).
    m_radiusDial.currentDetent[1] = clamped - 1;
    // Called directly because the detent is already current: the next dial update sees no change
    // and does not run the callback.
    CancelSwipe();
}

void SWCToolScene::Update(float seconds)
{
    m_radiusText.clear();
    if (m_touchingController && !m_dialEngaged)
        m_touchTime += seconds;
    // The finger's present direction becomes the dial's reference before the dial update below.
    // Without it the first turn would be measured from an old direction and the radius could jump.
    if (m_touchTime > kEngageSeconds && m_touchingController)
    {
        const std::pair<float, float> axis = m_touchingController->GetAxis(0);
        m_radiusDial.Touch(glm::vec2(axis.first, axis.second));
        m_dialEngaged = true;
        m_touchTime = 0.0f;
    }
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // DrawRadiusLabel uses the tool, the core and the bound project unchecked, so they are tested
    // here.
    if (m_touchingController && core && core->GetProject())
        DrawRadiusLabel();
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // The lock is read every frame, so switching it on stops a turn already under way. Before
    // engagement the dial still settles and flips here, but the finger does not turn it.
    if (controller && (controller->GetButton(QX::VR::BUTTON_TOUCHPAD) & QX::VR::k_buttonTouched) &&
        !LockedFor(controller))
        m_radiusDial.Update(controller, seconds);
}

void SWCToolScene::DrawRadiusLabel()
{
    Core* core = m_tool->GetCore();
    VoxelProject* project = core->GetCurrentProject();
    BaseProject* bound = core->GetProject();
    ITransformation* transformation = bound->GetTransformation();
    SWCManager* manager = bound->GetSWCManager();
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!transformation || !manager || !controller)
        return;
    const glm::vec3 tip = GetControllerTip(controller);
    const glm::mat4 m = SWCToolLogic::ControllerWorld(core, controller);
    const float s1 = transformation->GetScale();
    // The vector is a unit diagonal with w = 0, so its transformed length is the manager's scale
    // without its translation.
    const float s2 = glm::length(glm::vec3(manager->GetTransform() * glm::vec4(0.57735f, 0.57735f, 0.57735f, 0.0f)));
    // World length divided by both scales gives project units: step 7 is 0.021, and with scales
    // 0.01 and 1 the label reads 2.10.
    const float value = static_cast<float>(GetRadiusStep()) * kRadiusPerStep / s1 / s2;
    const std::string unit = project ? project->GetProjectUnit() : std::string();
    char text[160];
    std::snprintf(text, sizeof text, "<c#555555ff><b>Radius:</b></c> %.2f <b>%s</b>", value, unit.c_str());
    m_radiusText = text;
    m_radiusLabelPosition = tip + 0.075f * glm::vec3(m[0]) + 0.075f * glm::vec3(m[2]);

    TextEngine* engine = TextEngine::GetInstance();
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    // Text and position are already stored, so both getters work even when nothing can be
    // rendered.
    if (!engine || !labels || !renderer || !QX::HasCurrentGLContext())
        return;
    const glm::ivec4 white(255);
    const int style = engine->GetFontStyleIndex("Large");
    const glm::ivec2 size = engine->GetTextSize(m_radiusText, white, style);
    const std::shared_ptr<QX::Texture> texture =
        labels->GetLabelTexture(m_radiusText, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, size, false);
    renderer->AddVertex(m_radiusLabelPosition, 0.00025f, white);
    renderer->SetQuadTexture(texture, size, size / 2);
    renderer->EndBillboards();
}

void SWCToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                      const VRHandControllerPtr& controller)
{
    const glm::mat4 a = glm::rotate(glm::mat4(1.0f), m_radiusDial.flipAngle, glm::vec3(1.0f, 0.0f, 0.0f));
    const int slot = m_radiusDial.activeSlot == 1 ? 1 : 0;
    // Slot 1 is seen with the pad flipped half a turn about x, which reverses turns about z; the
    // minus sign cancels that.
    const float angle = slot % 2 ? -m_radiusDial.angle[slot] : m_radiusDial.angle[slot];
    const glm::mat4 b = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
    // In a * b the dial's turn applies first and the flip second. The arrow below gets the flip
    // alone.
    AnimateWithTurnedTouchpad(model, list, controller, m_trackpadNode, m_trackpadRest, a * b);
    if (m_arrowNode)
    {
        m_arrowNode->m_localMatrices.front() = a;
        m_arrowNode->MarkDirty();
    }
}
