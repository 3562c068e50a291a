#include "qxframework/qxgui/guitimeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
// A 32-bit integer from a double, the fraction cut off and the range clamped.
int32_t ClampToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int32_t>(value);
}

bool IsTick(const GUIElement& element)
{
    return element.GetName().find("tickMark") != std::string::npos;
}
} // namespace

GUITimeline::GUITimeline(const GUITimeline& other)
    : GUICursorElement(other),
      m_duration(other.m_duration),
      m_tickInterval(other.m_tickInterval),
      m_width(other.m_width),
      m_zoom(other.m_zoom),
      m_clipTopLeft(other.m_clipTopLeft),
      m_clipBottomRight(other.m_clipBottomRight),
      m_dragging(other.m_dragging),
      m_dragHand(other.m_dragHand),
      m_cursorTime{other.m_cursorTime[0], other.m_cursorTime[1]},
      m_seekCallback(other.m_seekCallback),
      m_ticksRebuilt(other.m_ticksRebuilt)
{
}

GUITimeline::~GUITimeline() = default;

GUIElement* GUITimeline::Copy() const
{
    return new GUITimeline(*this);
}

void GUITimeline::OnClipRect(const glm::vec2& topLeft, const glm::vec2& bottomRight)
{
    m_clipTopLeft = topLeft;
    m_clipBottomRight = bottomRight;
}

void GUITimeline::SetDuration(int32_t milliseconds)
{
    const bool changed = milliseconds != m_duration;
    m_duration = milliseconds;
    RebuildTicks(changed);
}

void GUITimeline::SetWidth(float width)
{
    m_width = width;
    RebuildTicks(false);
}

void GUITimeline::SetZoom(float zoom)
{
    m_zoom = zoom;
    RebuildTicks(false);
    for (GUIConstraint& constraint : m_constraints)
        if (constraint.kind == GUI_CONSTRAINT_WIDTH)
        {
            constraint.value = m_zoom * m_width;
            break;
        }
}

void GUITimeline::RemoveTicks()
{
    for (size_t i = m_children.size(); i-- > 0;)
        if (IsTick(*m_children[i]))
            m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
}

void GUITimeline::RebuildTicks(bool force)
{
    // Negative (or not a number) leaves the ticks as they are.
    if (!(m_width >= 0.0f) || m_duration < 0 || !(m_zoom >= 0.0f))
        return;
    if (m_duration == 0)
    {
        // No recording: no ticks, and no division by its length.
        RemoveTicks();
        m_tickInterval = 0;
        m_ticksRebuilt = true;
        return;
    }
    const float seconds = static_cast<float>(m_duration) * 0.001f;
    const int32_t unitsPerSecond = ClampToInt(static_cast<double>(m_width / seconds * m_zoom));
    int32_t target = ClampToInt(std::ceil(30.0 * std::pow(0.95, static_cast<double>(unitsPerSecond))));
    if (target == 0)
        target = 1;
    const int32_t whole = static_cast<int32_t>(seconds);
    int32_t groups = whole / target;
    if (groups == 0)
        groups = 1;
    const int32_t interval = std::max(whole / groups, 1);
    const int32_t remainder = whole % groups;
    int32_t first = interval;
    if (remainder != 0)
        first = static_cast<int32_t>(std::ceil((remainder + interval) / 2.0));
    if (interval == m_tickInterval && !force)
        return;

    m_ticksRebuilt = true;
    RemoveTicks();
    m_tickInterval = interval;
    for (int32_t at = first; at < whole; at += interval)
        AddChild(CreateTick(at));
}

GUIElement* GUITimeline::CreateTick(int32_t seconds) const
{
    const std::string name = m_name + "_tickMark_" + std::to_string(seconds);
    const bool gpu = GUILoader::GetInstance()->GetCreateGPUObjects();
    std::shared_ptr<QX::Quad2D> quad = std::make_shared<QX::Quad2D>();
    if (gpu)
        quad->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    Shader* program = gpu ? QX::ShaderManager::GetInstance()->GetShader("Sprite.fs", "Sprite.vs", "") : nullptr;
    std::shared_ptr<QX::MaterialTemplate> materialTemplate =
        QX::MaterialManager::GetInstance()->CreateTemplate(name + "_material", program);
    QX::RenderProxy proxy;
    proxy.SetMesh(quad);
    proxy.SetMaterial(materialTemplate->CreateMaterial(name + "_material"));
    proxy.SetColor(m_renderProxy.GetColor());

    GUIElement* tick = new GUIElement();
    tick->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, 3.0f);
    tick->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_REL, 30.0f);
    tick->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 35.0f);
    tick->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL,
                        100000.0f / static_cast<float>(m_duration) * static_cast<float>(seconds));
    tick->SetRenderProxy(proxy);
    tick->SetNameAndActor(name, nullptr);

    GUILabel* label = new GUILabel();
    char text[24];
    std::snprintf(text, sizeof(text), " %d ", seconds);
    label->SetTextAndFont(text, TextEngine::GetInstance()->GetFontStyleIndex("Minimum"), true);
    label->m_alignment = TextEngine::ALIGN_BOTTOM;
    label->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, -7.5f);
    label->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, -7.5f);
    label->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, 0.0f);
    label->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.0f);
    label->SetNameAndActor(name + "_label", nullptr);
    tick->AddChild(label);
    return tick;
}

void GUITimeline::OnEvent(const QX::GUICursorMove& event)
{
    const int hand = event.m_hand & 1;
    const bool over = m_center.y - m_halfSize.y < event.m_y && event.m_y < m_center.y + m_halfSize.y &&
                      m_clipTopLeft.x < event.m_x && event.m_x < m_clipBottomRight.x;
    if (!over)
    {
        m_cursorTime[hand] = -1;
        return;
    }
    const double fraction = (static_cast<double>(event.m_x) - m_center.x + m_halfSize.x) / (2.0 * m_halfSize.x);
    m_cursorTime[hand] = ClampToInt(fraction * m_duration);
    if (m_dragging && m_dragHand == hand && m_seekCallback)
        m_seekCallback(m_cursorTime[hand]);
}

void GUITimeline::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (event.m_isPressed && m_cursorTime[hand] > 0)
    {
        m_dragging = true;
        m_dragHand = hand;
        if (m_seekCallback)
            m_seekCallback(m_cursorTime[hand]);
        return;
    }
    m_dragging = false;
}
