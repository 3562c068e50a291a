/*
 * Lays out, draws and hit-tests a tree of rectangles whose parents own their children. Layout
 * turns each element's constraints into a half size and a centre, lets the actor adjust them, and
 * hands the resulting rectangle down as the children's parent rectangle. Draw and AddToFingerprint
 * start from that stored geometry, refresh the transform and the material values, and skip a
 * hidden or clipped element together with its subtree. Rectangles hold left, top, right and
 * bottom, with y growing upward. Registration, activation and clip changes travel down the same
 * tree.
 */
#include "qxframework/qxgui/guielement.h"

#include <cmath>

#include "qxframework/qxgui/guidefaultactor.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxmaterials/qxparameter.h"
#include "qxframework/qxscene/drawfingerprint.h"

namespace
{
// Must stand in the order of the UNIFORM_ slots: SetRenderProxy stores each index by position and
// WriteElementUniforms reads it back by slot name.
const char* const kUniformNames[] = {"u_local2dTransform", "u_focus", "u_texture", "u_texture2",
                                     "u_dimensionsInPixels"};

// The edges of a layout pass and which of them a constraint has fixed.
struct Edges
{
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    bool leftFixed = false;
    bool rightFixed = false;
    bool topFixed = false;
    bool bottomFixed = false;
};

// Fills the free end of a span of the given size; with both free, it hangs
// from the parent's first edge. sign: +1 where the far edge is larger.
void FillSpan(float& first, bool& firstFixed, float& second, bool& secondFixed, float parentFirst, float size,
              float sign)
{
    // With the second end fixed at 10 and a size of 4, the first becomes 6 for a sign of +1 and 14
    // for -1. Two fixed ends already settle the span, so the size is then ignored.
    if (!firstFixed && secondFixed)
    {
        first = second - sign * size;
        firstFixed = true;
    }
    else if (!firstFixed && !secondFixed)
    {
        first = parentFirst;
        second = parentFirst + sign * size;
        firstFixed = secondFixed = true;
    }
    else if (firstFixed && !secondFixed)
    {
        second = first + sign * size;
        secondFixed = true;
    }
}
} // namespace

GUIElement::GUIElement() : m_actor(nullptr)
{
}

GUIElement::GUIElement(const GUIElement& other)
    : m_visible(other.m_visible),
      m_selected(other.m_selected),
      m_hovered{other.m_hovered[0], other.m_hovered[1]},
      m_pressed(other.m_pressed),
      m_halfSize(other.m_halfSize),
      m_center(other.m_center),
      m_parentRect(other.m_parentRect),
      m_clipRect(other.m_clipRect),
      m_renderProxy(other.m_renderProxy),
      m_unitsPerPixel(other.m_unitsPerPixel),
      m_pointsPerPixel(other.m_pointsPerPixel),
      m_name(other.m_name),
      m_time(other.m_time),
      m_dimensionsInPixels(other.m_dimensionsInPixels),
      m_cornerOffset(other.m_cornerOffset),
      m_constraints(other.m_constraints),
      m_local2dTransform(other.m_local2dTransform),
      m_actor(other.m_actor ? other.m_actor->Clone() : nullptr),
      m_isRoot(other.m_isRoot),
      m_eventMask(other.m_eventMask)
{
    for (int slot = 0; slot < UNIFORM_COUNT; ++slot)
        m_uniformIndex[slot] = other.m_uniformIndex[slot];
}

GUIElement::~GUIElement() = default;

GUIElement* GUIElement::Copy() const
{
    return new GUIElement(*this);
}

GUIElement* GUIElement::Clone() const
{
    // Copy gives the object its dynamic type. Actor and children are then rebuilt, so whatever an
    // override of Copy put there is replaced and not doubled. The caller owns the result.
    GUIElement* copy = Copy();
    copy->m_actor.reset(m_actor ? m_actor->Clone() : nullptr);
    copy->m_children.clear();
    for (const std::unique_ptr<GUIElement>& child : m_children)
        copy->AddChild(child->Clone());
    return copy;
}

GUIElement* GUIElement::AddChild(GUIElement* child)
{
    // Takes ownership, so the child must be non-null and heap-allocated. The order of adding is
    // the order of layout, drawing and registration, and a former root stops computing its own
    // parent rectangle.
    child->m_isRoot = false;
    m_children.emplace_back(child);
    return child;
}

void GUIElement::DeleteChildren()
{
    m_children.clear();
}

GUIElement* GUIElement::FindElement(const std::string& name)
{
    if (m_name == name)
        return this;
    for (const std::unique_ptr<GUIElement>& child : m_children)
        if (GUIElement* found = child->FindElement(name))
            return found;
    return nullptr;
}

GUIElement* GUIElement::DetachFirst(const std::function<bool(const GUIElement&)>& matches)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
    {
        if (matches(**it))
        {
            // Released before the erase, which would otherwise delete the element; the caller now
            // owns it with its subtree.
            GUIElement* detached = it->release();
            m_children.erase(it);
            return detached;
        }
        if (GUIElement* found = (*it)->DetachFirst(matches))
            return found;
    }
    return nullptr;
}

GUIElement* GUIElement::DetachElementByName(const std::string& name)
{
    return DetachFirst([&name](const GUIElement& element) { return element.m_name == name; });
}

GUIElement* GUIElement::DetachElement(GUIElement* element)
{
    return DetachFirst([element](const GUIElement& candidate) { return &candidate == element; });
}

void GUIElement::ForEachChild(const std::function<void(GUIElement*)>& function)
{
    // Works on a snapshot, so the function may add or detach children. It must not delete one
    // still to be visited.
    std::vector<GUIElement*> children;
    children.reserve(m_children.size());
    for (const std::unique_ptr<GUIElement>& child : m_children)
        children.push_back(child.get());
    for (GUIElement* child : children)
        function(child);
}

void GUIElement::IsolateChild(const std::string& name, bool isolate, const glm::vec4& colour)
{
    for (const std::unique_ptr<GUIElement>& child : m_children)
        if (child->m_name != name)
            child->m_visible = !isolate;
    m_renderProxy.SetColor(isolate ? glm::vec4(0.0f) : colour);
}

void GUIElement::SetNameAndActor(const std::string& name, GUIActor* actor)
{
    m_name = name;
    m_actor.reset(actor ? actor : new GUIDefaultActor());
}

void GUIElement::AddConstraint(int32_t kind, int32_t unit, float value)
{
    m_constraints.push_back(GUIConstraint{kind, unit, value});
}

void GUIElement::SetConstraint(int32_t kind, int32_t unit, float value)
{
    // Changes the first constraint of that kind; without one the call does nothing, so the kind
    // must have been added before.
    for (GUIConstraint& constraint : m_constraints)
        if (constraint.kind == kind)
        {
            constraint.unit = unit;
            constraint.value = value;
            return;
        }
}

void GUIElement::SetRenderProxy(const QX::RenderProxy& proxy)
{
    m_renderProxy = proxy;
    QX::Material* material = m_renderProxy.GetMaterial().get();
    // Names are looked up once here, and draws use the stored indices. A missing material gives
    // -1, which WriteElementUniforms skips.
    for (int slot = 0; slot < UNIFORM_COUNT; ++slot)
        m_uniformIndex[slot] = material ? material->GetParameterIndex(kUniformNames[slot]) : -1;
    // Programs that can show a picture show one only when the material has
    // it: whatever another draw left on unit 0 is not this element's.
    if (material)
        SetMaterialFloat(material, "u_textured", material->GetTextures().empty() ? 0.0f : 1.0f);
}

void GUIElement::SetClipRect(const glm::vec2& topLeft, const glm::vec2& bottomRight)
{
    // Lasts until the next recursive layout, in which the root takes its whole surface as the clip
    // and each child its parent's.
    m_clipRect = glm::vec4(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    for (const std::unique_ptr<GUIElement>& child : m_children)
        child->SetClipRect(topLeft, bottomRight);
}

void GUIElement::SetMaterialFloat(QX::Material* material, const std::string& name, float value)
{
    if (!material || !material->GetTemplate())
        return;
    if (const QX::Parameter* parameter = material->GetTemplate()->GetParameter(name))
        parameter->SetFloat(material->values.data(), value);
}

void GUIElement::SetMaterialVec4(QX::Material* material, const std::string& name, const glm::vec4& value)
{
    if (!material || !material->GetTemplate())
        return;
    if (const QX::Parameter* parameter = material->GetTemplate()->GetParameter(name))
        parameter->SetVec4(material->values.data(), value);
}

void GUIElement::UpdateLocalTransform()
{
    // The columns map the square from -1 to 1 onto the element: with a half size of (2, 1) and a
    // centre of (5, 3), the corner (1, 1) lands on (7, 4).
    m_local2dTransform = glm::mat3(glm::vec3(m_halfSize.x, 0.0f, 0.0f), glm::vec3(0.0f, m_halfSize.y, 0.0f),
                                   glm::vec3(m_center.x, m_center.y, 1.0f));
}

bool GUIElement::HitTestAround(const glm::vec2& point, float x, float y) const
{
    // With y growing upward, half the clip height is top minus bottom. The strict comparisons
    // leave the border out, and an empty clip rectangle accepts no point.
    const glm::vec2 clipCenter((m_clipRect.x + m_clipRect.z) * 0.5f, (m_clipRect.y + m_clipRect.w) * 0.5f);
    const glm::vec2 clipHalf((m_clipRect.z - m_clipRect.x) * 0.5f, (m_clipRect.y - m_clipRect.w) * 0.5f);
    return std::fabs(x - point.x) < m_halfSize.x && std::fabs(y - point.y) < m_halfSize.y &&
           std::fabs(x - clipCenter.x) < clipHalf.x && std::fabs(y - clipCenter.y) < clipHalf.y;
}

bool GUIElement::IsClipped() const
{
    const glm::vec2 clipCenter((m_clipRect.x + m_clipRect.z) * 0.5f, (m_clipRect.y + m_clipRect.w) * 0.5f);
    const glm::vec2 clipHalf((m_clipRect.z - m_clipRect.x) * 0.5f, (m_clipRect.y - m_clipRect.w) * 0.5f);
    // Two rectangles are apart when their centres are further apart than the half sizes added.
    // With a clip half width of 10 and an element's of 2, a centre distance of 12 still draws and
    // 12.5 does not.
    return std::fabs(clipCenter.x - m_center.x) > clipHalf.x + m_halfSize.x ||
           std::fabs(clipCenter.y - m_center.y) > clipHalf.y + m_halfSize.y;
}

void GUIElement::Layout(const GUILayoutContext& context, float dt, bool recurse)
{
    const float rootHalfWidth = context.halfHeight * context.aspect;
    // Only the root derives its rectangle from the surface; for the rest the parent has to be laid
    // out first, as it writes m_parentRect and m_clipRect.
    if (m_isRoot)
    {
        m_parentRect = glm::vec4(-rootHalfWidth, context.halfHeight, rootHalfWidth, -context.halfHeight);
        m_clipRect = m_parentRect;
    }
    m_unitsPerPixel = glm::vec2(2.0f * rootHalfWidth / static_cast<float>(context.widthPixels),
                                2.0f * context.halfHeight / static_cast<float>(context.heightPixels));
    m_pointsPerPixel = glm::vec2(context.pointsPerPixelX, context.pointsPerPixelY);

    const float parentLeft = m_parentRect.x;
    const float parentTop = m_parentRect.y;
    const float parentRight = m_parentRect.z;
    const float parentBottom = m_parentRect.w;
    // A percentage is taken of the parent's width, and points go through pixels: 10 points at 0.5
    // points per pixel are 20 pixels, or 0.04 units at 0.002 units per pixel. Other units are used
    // as they are.
    const auto dx = [&](const GUIConstraint& c) {
        switch (c.unit)
        {
            case GUI_UNIT_REL: return (parentRight - parentLeft) * c.value * 0.01f;
            case GUI_UNIT_PT: return c.value / m_pointsPerPixel.x * m_unitsPerPixel.x;
            default: return c.value;
        }
    };
    const auto dy = [&](const GUIConstraint& c) {
        switch (c.unit)
        {
            case GUI_UNIT_REL: return (parentTop - parentBottom) * c.value * 0.01f;
            case GUI_UNIT_PT: return c.value / m_pointsPerPixel.y * m_unitsPerPixel.y;
            default: return c.value;
        }
    };

    Edges e;
    // Four passes follow, for edges, sizes, aspect and centring. Each builds on the ones before,
    // so it does not matter where in the list a kind stands.
    for (const GUIConstraint& c : m_constraints)
    {
        switch (c.kind)
        {
            case GUI_CONSTRAINT_LEFT: e.left = parentLeft + dx(c); e.leftFixed = true; break;
            case GUI_CONSTRAINT_RIGHT: e.right = parentRight - dx(c); e.rightFixed = true; break;
            case GUI_CONSTRAINT_TOP: e.top = parentTop - dy(c); e.topFixed = true; break;
            case GUI_CONSTRAINT_BOTTOM: e.bottom = parentBottom + dy(c); e.bottomFixed = true; break;
            default: break;
        }
    }
    for (const GUIConstraint& c : m_constraints)
    {
        if (c.kind == GUI_CONSTRAINT_WIDTH)
            FillSpan(e.left, e.leftFixed, e.right, e.rightFixed, parentLeft, dx(c), 1.0f);
        else if (c.kind == GUI_CONSTRAINT_HEIGHT)
            FillSpan(e.top, e.topFixed, e.bottom, e.bottomFixed, parentTop, dy(c), -1.0f);
    }
    for (const GUIConstraint& c : m_constraints)
    {
        if (c.kind != GUI_CONSTRAINT_CONST_ASPECT)
            continue;
        // The value is width over height, and a free vertical edge is settled first. From left 0,
        // right 4 and top 3, an aspect of 2 puts the bottom at 3 - 4 / 2 = 1. With both vertical
        // edges fixed the width follows from the height, and with all four fixed nothing changes.
        if (!e.topFixed && e.bottomFixed)
            e.top = e.bottom + (e.right - e.left) / c.value;
        else if (e.topFixed && !e.bottomFixed)
            e.bottom = e.top - (e.right - e.left) / c.value;
        else if (e.leftFixed && !e.rightFixed)
            e.right = e.left + (e.top - e.bottom) * c.value;
        else if (!e.leftFixed && !e.rightFixed)
        {
            e.left = 0.0f;
            e.right = (e.top - e.bottom) * c.value;
        }
        else if (!e.leftFixed && e.rightFixed)
            e.left = e.right - (e.top - e.bottom) * c.value;
    }
    for (const GUIConstraint& c : m_constraints)
    {
        // The size stays and the centre moves: with the parent's left at -10, an offset of 5 and a
        // width of 4, CLEFT gives edges -7 and -3, centred on -5.
        const float width = e.right - e.left;
        const float height = e.top - e.bottom;
        switch (c.kind)
        {
            case GUI_CONSTRAINT_CLEFT:
                e.left = parentLeft + dx(c) - width * 0.5f;
                e.right = e.left + width;
                break;
            case GUI_CONSTRAINT_CRIGHT:
                e.right = parentRight - dx(c) + width * 0.5f;
                e.left = e.right - width;
                break;
            case GUI_CONSTRAINT_CBOTTOM:
                e.bottom = parentBottom + dy(c) - height * 0.5f;
                e.top = e.bottom + height;
                break;
            case GUI_CONSTRAINT_CTOP:
                e.top = parentTop - dy(c) + height * 0.5f;
                e.bottom = e.top - height;
                break;
            default: break;
        }
    }

    m_halfSize = glm::vec2((e.right - e.left) * 0.5f, (e.top - e.bottom) * 0.5f);
    m_center = glm::vec2((e.right + e.left) * 0.5f, (e.top + e.bottom) * 0.5f);
    // This is half the extent in pixels, taken before the actor can change m_halfSize.
    m_dimensionsInPixels = m_halfSize / m_unitsPerPixel;
    if (m_actor)
        m_actor->Apply(dt, m_renderProxy, m_halfSize, m_center, m_hovered[0] || m_hovered[1], m_pressed, m_selected);
    m_time += dt;
    m_renderProxy.SetTime(m_time);

    // Built after the actor has run, so children are laid out in the rectangle it left.
    const glm::vec4 rect(m_center.x - m_halfSize.x, m_center.y + m_halfSize.y, m_center.x + m_halfSize.x,
                         m_center.y - m_halfSize.y);
    m_cornerOffset = glm::vec2(rect.x + rootHalfWidth, context.halfHeight - rect.w);
    if (!recurse)
        return;
    for (const std::unique_ptr<GUIElement>& child : m_children)
    {
        child->m_parentRect = rect;
        child->m_clipRect = m_clipRect;
        child->Layout(context, dt, true);
    }
}

void GUIElement::WriteElementUniforms()
{
    QX::Material* material = m_renderProxy.GetMaterial().get();
    if (!material)
        return;
    QX::MaterialTemplate* materialTemplate = material->GetTemplate().get();
    uint32_t* values = material->values.data();
    const auto parameter = [&](int slot) -> const QX::Parameter* {
        const int index = m_uniformIndex[slot];
        return index >= 0 && materialTemplate ? materialTemplate->GetParameterByIndex(index) : nullptr;
    };
    if (const QX::Parameter* p = parameter(UNIFORM_LOCAL_2D_TRANSFORM))
        p->SetMat3(values, m_local2dTransform);
    if (const QX::Parameter* p = parameter(UNIFORM_FOCUS))
        p->SetFloat(values, 1.0f);
    if (const QX::Parameter* p = parameter(UNIFORM_TEXTURE))
        p->SetInt(values, 0);
    if (const QX::Parameter* p = parameter(UNIFORM_TEXTURE2))
        p->SetInt(values, 1);
    if (const QX::Parameter* p = parameter(UNIFORM_DIMENSIONS_IN_PIXELS))
        p->SetVec2(values, m_dimensionsInPixels);
}

void GUIElement::Draw(const glm::mat4& viewProjection, bool drawChildren)
{
    // Leaves out the whole subtree, even a child that reaches beyond its clipped parent. An
    // element without mesh or material draws nothing itself but still passes on to its children.
    if (!m_visible || IsClipped())
        return;
    UpdateLocalTransform();
    if (m_renderProxy.GetMesh() && m_renderProxy.GetMaterial())
    {
        WriteElementUniforms();
        m_renderProxy.Draw(viewProjection, glm::vec3(0.0f));
    }
    if (!drawChildren)
        return;
    for (const std::unique_ptr<GUIElement>& child : m_children)
        child->Draw(viewProjection, true);
}

void GUIElement::AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren)
{
    // Has the same skips, writes and order as Draw, so the fingerprint describes what Draw would
    // show; a change to one belongs in the other.
    if (!m_visible || IsClipped())
        return;
    UpdateLocalTransform();
    if (m_renderProxy.GetMesh() && m_renderProxy.GetMaterial())
    {
        WriteElementUniforms();
        m_renderProxy.AddToFingerprint(fingerprint, glm::vec3(0.0f));
    }
    if (!withChildren)
        return;
    for (const std::unique_ptr<GUIElement>& child : m_children)
        child->AddToFingerprint(fingerprint, true);
}

void GUIElement::RegisterEvents(QX::EventManager* manager, uint64_t mask)
{
    // The base registers nothing itself and only passes the call on; a null manager goes down too.
    for (const std::unique_ptr<GUIElement>& child : m_children)
        child->RegisterEvents(manager, mask);
}

void GUIElement::UnregisterEvents()
{
    for (const std::unique_ptr<GUIElement>& child : m_children)
        child->UnregisterEvents();
}

void GUIElement::SetActive(bool active)
{
    // No flag is kept here; an element that needs one stores it in its override, as
    // GUICursorElement does.
    for (const std::unique_ptr<GUIElement>& child : m_children)
        child->SetActive(active);
}

void GUIElement::OnClipRect(const glm::vec2&, const glm::vec2&)
{
}
