#include "toolchain/components/default/defaulttoolmenuaction.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/tablet/tablet.h"
#include "keyframes/keyframemanager.h"
#include "menustates/panelaccess.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using PanelAccess::VIEW_PROMPT;
using PanelAccess::VIEW_TOOL_LIST;
constexpr float kReleasePulse = 2.0f;
constexpr float kLaserWidth = 0.001f;
constexpr float kIdleLaserWidth = 0.0002f;
constexpr float kVerticalScrollStep = 0.2f;
constexpr float kStickCentre = 0.2f;
constexpr float kStickPushed = 0.5f;

// Where the tool's pointer meets the tablet and the display this frame.
struct PointerHits
{
    TabletHit tablet;
    MenuViewIntersection display;

    bool DisplayHit() const { return display.distance > 0.0f; }
    bool TabletWins() const { return DefaultToolMenuAction::TabletTakesPointer(tablet.distance, display.distance); }
};

PointerHits HitTest(Core* core, const VRHandControllerPtr& controller)
{
    PointerHits hits;
    if (!core || !controller)
        return hits;
    Tablet* tablet = core->GetTablet();
    if (tablet && tablet->IsVisible())
        hits.tablet = tablet->GetIntersection(controller);
    if (VirtualDisplay* display = core->GetVirtualDisplay())
    {
        MenuStateMachine* menus = core->GetMenuStateMachine();
        hits.display = display->GetIntersection(controller, menus && menus->IsMenuOpen());
    }
    return hits;
}

glm::ivec3 ColourVariable(const char* name)
{
    const glm::vec4 colour = GUILoader::GetInstance()->GetColorVariable(name);
    return glm::ivec3(static_cast<int>(colour.r * 255.0f), static_cast<int>(colour.g * 255.0f),
                      static_cast<int>(colour.b * 255.0f));
}

void PublishScroll(Core* core, float delta, int touchpad, int32_t hand, uint64_t mask)
{
    QX::EventManager* events = core->GetEventManager();
    if (!events)
        return;
    QX::GUICursorScroll scroll;
    scroll.m_delta = delta;
    scroll.m_flag = touchpad != 0;
    scroll.m_hand = hand;
    events->Dispatch(scroll, mask);
}

struct Hint
{
    const char* variable;
    const char* text;
    glm::vec3 point;
};
const Hint kHints[] = {
    {"TriggerButton", "Trigger button", glm::vec3(0.0f, -0.045f, 0.05f)},
    {"MenuButton", "Menu button", glm::vec3(0.0f, 0.01f, 0.015f)},
    {"GripButton", "Grip button", glm::vec3(0.025f, -0.02f, 0.09f)},
};
} // namespace

DefaultToolMenuAction::DefaultToolMenuAction(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolMenuAction::~DefaultToolMenuAction() = default;

bool DefaultToolMenuAction::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_MENU)
        return true;
    if (button != QX::VR::BUTTON_TRIGGER || !m_tool)
        return false;
    Core* core = m_tool->GetCore();
    const PointerHits hits = HitTest(core, m_tool->GetController());
    VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
    if (hits.TabletWins())
    {
        if (display)
            display->HideCursor(hits.tablet.hand);
        core->GetTablet()->CursorDown(hits.tablet);
        return true;
    }
    if (display && (hits.DisplayHit() || display->IsViewVisible(VIEW_TOOL_LIST)))
    {
        display->CursorDown(hits.display);
        return true;
    }
    return false;
}

bool DefaultToolMenuAction::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                            int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (button == QX::VR::BUTTON_MENU)
    {
        if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
            menus->OnMenuButton();
        return true;
    }
    if (button != QX::VR::BUTTON_TRIGGER || !core)
        return false;
    const PointerHits hits = HitTest(core, m_tool->GetController());
    VirtualDisplay* display = core->GetVirtualDisplay();
    if (hits.TabletWins())
    {
        if (controller)
            controller->Vibrate(kReleasePulse, 0);
        if (display)
            display->HideCursor(hits.tablet.hand);
        core->GetTablet()->CursorUp(hits.tablet);
        return true;
    }
    if (display && (hits.DisplayHit() || display->IsViewVisible(VIEW_TOOL_LIST)))
    {
        if (controller)
            controller->Vibrate(kReleasePulse, 0);
        display->CursorUp(hits.display);
        return true;
    }
    return false;
}

void DefaultToolMenuAction::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (!core || !controller)
        return;
    const PointerHits hits = HitTest(core, controller);
    VirtualDisplay* display = core->GetVirtualDisplay();
    float pointerDistance = 0.0f;
    int32_t scrollHand = hits.display.id;
    uint64_t scrollMask = VirtualDisplay::GetMask(hits.display.view);
    if (hits.TabletWins())
    {
        if (display)
        {
            display->HideCursor(hits.tablet.hand);
            display->ReleaseCursor(hits.tablet.hand);
        }
        core->GetTablet()->CursorMove(hits.tablet);
        pointerDistance = hits.tablet.distance;
        scrollHand = hits.tablet.hand;
        scrollMask = Tablet::kCursorMask;
    }
    else if (display && hits.DisplayHit())
    {
        display->CursorMove(hits.display);
        pointerDistance = hits.display.distance;
    }
    else if (display && display->GetPrevIntersection(hits.display.id) != -1)
        display->ReleaseCursor(hits.display.id);

    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    LinePointerComponent* laser = GetLinePointer();
    if (laser && !(keyFrames && keyFrames->GetIsCapturing()))
    {
        if (pointerDistance > 0.0f)
            laser->DrawLine(controller, pointerDistance, kLaserWidth, ColourVariable("Accent"), false);
        else if (display && (display->IsViewVisible(VIEW_PROMPT) || display->IsViewVisible(VIEW_TOOL_LIST)))
            laser->DrawLine(controller, 0.0f, kIdleLaserWidth, ColourVariable("RedSolid"), false);
    }

    Tutorial* tutorial = Tutorial::GetInstance();
    if (tutorial->IsActive())
        for (const Hint& hint : kHints)
            if (tutorial->GetVar(hint.variable))
                DrawButtonHint(core, controller, hint.point, glm::ivec2(350, 70), hint.text,
                               glm::ivec4(80, 80, 80, 255));

    SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>();
    if (!swipe || !swipe->UsesThumbstick())
        return;
    const int touchpad = controller->GetButton(QX::VR::BUTTON_TOUCHPAD);
    const std::pair<float, float> stick = controller->GetAxis(0);
    const float x = stick.first;
    const float y = stick.second;
    if (pointerDistance > 0.0f && touchpad == QX::VR::k_buttonTouched && std::fabs(y) > kStickPushed)
    {
        PublishScroll(core, y * kVerticalScrollStep, touchpad, scrollHand, scrollMask);
        swipe->CancelSwipe();
    }
    if (std::sqrt(x * x + y * y) < kStickCentre)
        m_horizontalScrollArmed = true;
    if (pointerDistance > 0.0f && m_horizontalScrollArmed && touchpad == QX::VR::k_buttonTouched &&
        std::fabs(x) > kStickPushed)
    {
        PublishScroll(core, x, touchpad, scrollHand, scrollMask);
        swipe->CancelSwipe();
        m_horizontalScrollArmed = false;
    }
}

void DefaultToolMenuAction::DrawButtonHint(Core* core, const VRHandControllerPtr& controller, const glm::vec3& point,
                                           const glm::ivec2& labelSize, const std::string& text,
                                           const glm::ivec4& colour)
{
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    if (!renderer || !world || !controller)
        return;
    const glm::vec3 position = world->LocalToWorld(controller->GetPosition());
    const glm::mat4 rotation = world->RotateToWorld(controller->GetOrientation());
    const glm::vec3 anchor = glm::vec3(glm::translate(glm::mat4(1.0f), position) * rotation * glm::vec4(point, 1.0f));
    const glm::vec3 toHead = world->GetHeadInWorld() - position;
    const glm::vec3 u = glm::length(toHead) > 0.0f ? glm::normalize(toHead) : glm::vec3(0.0f);
    const glm::vec3 across(-u.y, u.x, 0.0f);
    const glm::vec3 side = glm::length(across) > 0.0f ? glm::normalize(across) : glm::vec3(0.0f);
    const glm::vec3 leader = 0.07f * side + 0.05f * u + glm::vec3(0.0f, 0.0f, 0.05f);
    renderer->AddVertex(anchor, 0.003f, colour);
    renderer->AddVertex(anchor + leader, 0.003f, colour);
    renderer->EndLineStripWithPoints();
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    TextEngine* engine = TextEngine::GetInstance();
    const int style = engine ? engine->GetFontStyleIndex("Large") : 0;
    const std::shared_ptr<QX::Texture> texture =
        labels ? labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(glm::vec3(colour) / 255.0f, 1.0f), style,
                                         labelSize, true)
               : nullptr;
    if (!texture)
        return;
    renderer->SetQuadTexture(texture, labelSize, labelSize / 2);
    renderer->AddVertex(anchor + leader, 0.0005f, glm::ivec4(255));
    renderer->EndBillboards();
}
