#include "toolchain/components/decoratortool/decoratortoolscene.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/scenenode.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/tool.h"

namespace
{
const glm::ivec4 kPalette[DecoratorToolScene::kColorCount] = {
    {240, 0, 15, 255}, {255, 127, 0, 255}, {255, 240, 15, 255}, {0, 240, 15, 255},
    {0, 255, 255, 255}, {0, 0, 255, 255},  {139, 0, 139, 255},
};
constexpr int kPreviewAlpha = 100;
const glm::ivec4 kDeleteCursorColor(255, 0, 0, 100);
} // namespace

DecoratorToolScene::DecoratorToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

DecoratorToolScene::~DecoratorToolScene() = default;

void DecoratorToolScene::SetUpDial(TwoAxisTouchpadDial& dial)
{
    dial.detentCount[0] = 4;
    dial.coast[0] = true;
    dial.detentCount[1] = kThicknessDetents;
    dial.coast[1] = false;
    dial.wrap = false;
    // 160.22124 is 25.5 turns of 2 pi: the middle of detent 25.
    dial.angle[1] = 160.22124f / static_cast<float>(kThicknessDetents);
    dial.currentDetent[1] = 25;
    dial.velocity[0] = 0.0f;
    dial.velocity[1] = 0.0f;
    dial.requestedSlot = (dial.activeSlot + 1) % 2;
}

glm::ivec4 DecoratorToolScene::PaletteColor(int index)
{
    return index >= 0 && index < kColorCount ? kPalette[index] : kPalette[0];
}

void DecoratorToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    PreviewsOff();
    SetUpDial(m_dial);
    m_dialCallback = [this] {
        // Turning the dial is no swipe.
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    m_dial.onDetentChanged = m_dialCallback;
    m_colorIndex = 0;
    m_color = kPalette[0];
    m_previewColor = glm::ivec4(glm::ivec3(kPalette[0]), kPreviewAlpha);
}

void DecoratorToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    m_trackpadNode = m_model.root ? m_model.root->FindNode("trackpad") : nullptr;
    m_arrowNode = m_model.root ? m_model.root->FindNode("arrow") : nullptr;
    if (m_trackpadNode && !m_trackpadNode->m_localMatrices.empty())
        m_trackpadRest = m_trackpadNode->m_localMatrices.front();
}

float DecoratorToolScene::GetThickness() const
{
    return static_cast<float>(m_dial.currentDetent[1] + 1) * kThicknessStep;
}

void DecoratorToolScene::StartPreview(const VRHandControllerPtr& controller, bool box)
{
    m_startPoint = glm::vec4(GetControllerTipInProject(controller), 1.0f);
    m_arrowPreview = !box;
    m_boxPreview = box;
}

void DecoratorToolScene::StartArrowPreview(const VRHandControllerPtr& controller)
{
    StartPreview(controller, false);
}

void DecoratorToolScene::StartBoxPreview(const VRHandControllerPtr& controller)
{
    StartPreview(controller, true);
}

void DecoratorToolScene::SwitchToArrowPreview()
{
    m_arrowPreview = true;
    m_boxPreview = false;
}

void DecoratorToolScene::SwitchToBoxPreview()
{
    m_arrowPreview = false;
    m_boxPreview = true;
}

void DecoratorToolScene::PreviewsOff()
{
    m_arrowPreview = false;
    m_boxPreview = false;
}

void DecoratorToolScene::SetColor(int index)
{
    if (index < 0 || index >= kColorCount)
        return;
    m_colorIndex = index;
    m_color = kPalette[index];
    m_previewColor = glm::ivec4(glm::ivec3(kPalette[index]), kPreviewAlpha);
}

bool DecoratorToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                       int button)
{
    DefaultToolScene::OnButtonTouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchingController = controller;
        m_touchTime = 0.0f;
        m_dialEngaged = false;
    }
    return false;
}

bool DecoratorToolScene::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                         int button)
{
    DefaultToolScene::OnButtonUntouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchingController.reset();
        m_dialEngaged = false;
        m_touchTime = 0.0f;
        m_dial.Untouch();
    }
    return false;
}

void DecoratorToolScene::DrawPreviewAndCursors()
{
    Core* core = m_tool->GetCore();
    VoxelProject* project = core->GetCurrentProject();
    ITransformation* transformation = project->GetTransformation();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    UserGeometrySync* sync = core->GetUserGeometrySync();
    if (!transformation || !renderer || !sync)
        return;
    const VRHandControllerPtr& controller = m_tool->GetController();
    const float s = transformation->GetScale();
    const glm::mat4 model = transformation->GetCorrectedTransform();
    // The preview keeps the scale of its start; the made decoration takes
    // the scale at release.
    const float r = m_startScale != 0.0f ? GetThickness() / m_startScale * s : GetThickness();
    const glm::vec3 tip = GetControllerTip(controller);
    if (m_arrowPreview)
    {
        const glm::vec3 start = glm::vec3(model * m_startPoint);
        renderer->DrawDashedLine(*sync, tip, start, 0.02f, 0.001f, m_color);
        const glm::vec3 middle = start + 0.33f * (tip - start);
        renderer->AddVertex(start, s * 0.001f, m_previewColor);
        renderer->AddVertex(middle, r * 1.75f, m_previewColor);
        renderer->AddVertex(middle, r, m_previewColor);
        renderer->AddVertex(tip, r, m_previewColor);
        sync->AddCylinderStrip();
        renderer->EndCylinderStrip();
    }
    else if (m_boxPreview)
    {
        const glm::vec3 a = GetControllerTipInProject(controller);
        const glm::vec3 b = glm::vec3(m_startPoint);
        renderer->DrawWireBox(*sync, glm::min(a, b), glm::max(a, b), model, r * 5.0f, r * 0.5f, m_previewColor);
    }
    else if (m_idleCursor)
    {
        renderer->AddVertex(tip, 0.003f, m_previewColor);
        sync->AddPoints();
        renderer->EndPoints();
    }
    else if (m_deleteCursor)
    {
        renderer->AddCross(*sync, tip, 0.01f, 0.001f, kDeleteCursorColor);
    }
}

void DecoratorToolScene::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetCurrentProject())
        return;
    DrawPreviewAndCursors();
    if (m_touchingController && !m_dialEngaged)
    {
        m_touchTime += seconds;
        if (m_touchTime > kEngageSeconds)
        {
            m_dialEngaged = true;
            const std::pair<float, float> axis = m_touchingController->GetAxis(0);
            m_dial.Touch(glm::vec2(axis.first, axis.second));
            m_touchTime = 0.0f;
        }
    }
    m_dial.Update(m_tool->GetController(), seconds);
}

void DecoratorToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                            const VRHandControllerPtr& controller)
{
    const int active = m_dial.activeSlot == 1 ? 1 : 0;
    const float phi = active == 1 ? -m_dial.angle[1] : m_dial.angle[0];
    const glm::mat4 flip = glm::rotate(glm::mat4(1.0f), m_dial.flipAngle, glm::vec3(1.0f, 0.0f, 0.0f));
    AnimateWithTurnedTouchpad(model, list, controller, m_trackpadNode, m_trackpadRest,
                              flip * glm::rotate(glm::mat4(1.0f), phi, glm::vec3(0.0f, 0.0f, 1.0f)));
    if (m_arrowNode && !m_arrowNode->m_localMatrices.empty())
    {
        m_arrowNode->m_localMatrices.front() = flip;
        m_arrowNode->MarkDirty();
    }
}
