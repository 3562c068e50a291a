#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/guiactor.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilayoutcontext.h"
#include "qxframework/qxscene/renderproxy.h"

namespace QX
{
class DrawFingerprint;
class EventManager;
class Material;
} // namespace QX

// One node of a GUI tree: a rectangle in GUI units (y up; a root spans
// 2 x halfHeight units of height and 2 x halfHeight x aspect of width,
// centred on the origin), placed by constraints relative to its parent's
// rectangle, drawn as one render proxy (a quad with a material) and animated
// by its actor. It owns its children and its actor. Hosts call Layout on the
// root, then Draw, every frame; neither allocates once warm. Main (context)
// thread only.
class ORV_API GUIElement
{
public:
    // Rectangles are (left, top, right, bottom).
    GUIElement();
    virtual ~GUIElement();
    GUIElement& operator=(const GUIElement&) = delete;

    virtual void Draw(const glm::mat4& viewProjection, bool drawChildren);
    // Adds what Draw's pixels depend on, in Draw's order, for a caller that
    // knows the view projection and the target (see QX::DrawFingerprint):
    // Draw with the same fingerprint into the same target changes nothing.
    // It writes the element's uniforms into its material as Draw does. A
    // class that overrides Draw overrides this too.
    virtual void AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren);
    // The base passes both on to the children; widgets subscribe too.
    virtual void RegisterEvents(QX::EventManager* manager, uint64_t mask);
    virtual void UnregisterEvents();
    virtual void Layout(const GUILayoutContext& context, float dt, bool recurse);
    virtual void SetActive(bool active);
    // The clip rectangle a scroll window is about to impose; ignored here.
    virtual void OnClipRect(const glm::vec2& topLeft, const glm::vec2& bottomRight);
    // A new element of the same class, member by member, without children;
    // its actor is a clone of this one's.
    virtual GUIElement* Copy() const;

    // Takes ownership; the child is no root any more.
    GUIElement* AddChild(GUIElement* child);
    void DeleteChildren();
    // Depth first, pre-order, this element first; exact name.
    GUIElement* FindElement(const std::string& name);
    // Among the descendants (never this element); ownership passes to the
    // caller, the element stays a non-root.
    GUIElement* DetachElementByName(const std::string& name);
    GUIElement* DetachElement(GUIElement* element);
    // Over a copy of the child list taken first: children added meanwhile are
    // not visited, children detached meanwhile still are.
    void ForEachChild(const std::function<void(GUIElement*)>& function);
    // The index must be valid. (A template over a C++ callable: nothing for
    // the host bindings.)
#ifndef SWIG
    template <typename Function>
    auto ApplyToChild(int index, Function function) -> decltype(function(static_cast<GUIElement*>(nullptr)))
    {
        return function(m_children[static_cast<size_t>(index)].get());
    }
#endif
    // Shows only the named child (isolate true; the background becomes
    // transparent black) or all of them again (the background takes colour).
    void IsolateChild(const std::string& name, bool isolate, const glm::vec4& colour);
    // Deep copy: the copy's actor and children are its own, mesh and material
    // are shared. A copied widget is not registered for events.
    GUIElement* Clone() const;

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    // Takes ownership of the actor; null gives the default actor.
    void SetNameAndActor(const std::string& name, GUIActor* actor);
    GUIActor* GetActor() const { return m_actor.get(); }

    void AddConstraint(int32_t kind, int32_t unit, float value);
    // Changes the first constraint of that kind; none: nothing.
    void SetConstraint(int32_t kind, int32_t unit, float value);
    void ClearConstraints() { m_constraints.clear(); }
    const std::vector<GUIConstraint>& GetConstraints() const { return m_constraints; }

    // Copies the proxy (mesh and material shared) and finds the element's
    // uniforms in its material once.
    void SetRenderProxy(const QX::RenderProxy& proxy);
    QX::RenderProxy& GetRenderProxy() { return m_renderProxy; }
    // For this element and every descendant.
    void SetClipRect(const glm::vec2& topLeft, const glm::vec2& bottomRight);
    // The quad's transform from the centre and half size.
    void UpdateLocalTransform();
    // The float of that name in the material; nothing when there is none.
    static void SetMaterialFloat(QX::Material* material, const std::string& name, float value);
    // The vec4 of that name in the material; nothing when there is none.
    static void SetMaterialVec4(QX::Material* material, const std::string& name, const glm::vec4& value);

    // Strictly inside the element's rectangle around point and inside the
    // clip rectangle.
    bool HitTest(float x, float y) const { return HitTestAround(m_center, x, y); }
    bool HitTestAround(const glm::vec2& point, float x, float y) const;

    const std::vector<std::unique_ptr<GUIElement>>& GetChildren() const { return m_children; }
    bool IsRoot() const { return m_isRoot; }
    uint64_t GetEventMask() const { return m_eventMask; }
    float GetTime() const { return m_time; }
    const glm::vec2& GetUnitsPerPixel() const { return m_unitsPerPixel; }
    const glm::vec2& GetPointsPerPixel() const { return m_pointsPerPixel; }
    const glm::vec2& GetDimensionsInPixels() const { return m_dimensionsInPixels; }
    const glm::vec2& GetCornerOffset() const { return m_cornerOffset; }
    const glm::mat3& GetLocalTransform() const { return m_local2dTransform; }

    // Written by owners, widgets and application code.
    bool m_visible = true;
    bool m_selected = false;
    // Per hand (0 primary and mouse, 1 secondary).
    bool m_hovered[2] = {false, false};
    bool m_pressed = false;
    glm::vec2 m_halfSize{0.0f};
    glm::vec2 m_center{0.0f};
    glm::vec4 m_parentRect{0.0f};
    glm::vec4 m_clipRect{0.0f};

protected:
    // Member by member, without children; the actor cloned.
    GUIElement(const GUIElement& other);

    // The first descendant that matches, in pre-order, taken out of its
    // parent's list.
    GUIElement* DetachFirst(const std::function<bool(const GUIElement&)>& matches);

    // Whether the element lies wholly outside its clip rectangle (touching
    // counts as inside).
    bool IsClipped() const;
    // The transform, focus, samplers and size in pixels into the material's
    // words, before a draw.
    void WriteElementUniforms();

    enum UniformSlot
    {
        UNIFORM_LOCAL_2D_TRANSFORM,
        UNIFORM_FOCUS,
        UNIFORM_TEXTURE,
        UNIFORM_TEXTURE2,
        UNIFORM_DIMENSIONS_IN_PIXELS,
        UNIFORM_COUNT
    };

    QX::RenderProxy m_renderProxy;
    glm::vec2 m_unitsPerPixel{0.01f, 0.01f};
    glm::vec2 m_pointsPerPixel{1.0f, 1.0f};
    std::string m_name;
    float m_time = 0.0f;
    glm::vec2 m_dimensionsInPixels{0.0f};
    glm::vec2 m_cornerOffset{0.0f};
    std::vector<GUIConstraint> m_constraints;
    std::vector<std::unique_ptr<GUIElement>> m_children;
    glm::mat3 m_local2dTransform{1.0f};
    std::unique_ptr<GUIActor> m_actor;
    int32_t m_uniformIndex[UNIFORM_COUNT] = {-1, -1, -1, -1, -1};
    bool m_isRoot = true;
    uint64_t m_eventMask = 255;
};
