#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <glm/vec3.hpp>

#include "qxframework/qxgui/guielement.h"

namespace QX
{
class SceneRenderer;
}

// Scene renderers drawn inside a GUI panel, moved to the element's place
// (XML class "TriangleMesh"): under key 0 a geometry renderer that the
// element owns and that shows the user's avatar head, under key 1 the
// avatar manager (owned elsewhere), drawn mirrored.
class ORV_API GUITriangleMesh : public GUIElement
{
public:
    GUITriangleMesh() = default;
    ~GUITriangleMesh() override;

    void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
    void AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren) override;
    // Shares the renderers with this element.
    GUIElement* Copy() const override;

    // A key already held keeps its renderer. The renderer culls front faces
    // under key 1; one under key 0 is taken over and its programs are built.
    void AddRenderer(QX::SceneRenderer* renderer, int32_t key);
    QX::SceneRenderer* GetRenderer(int32_t key) const;
    void SetColor(int32_t red, int32_t green, int32_t blue) { m_colour = glm::ivec3(red, green, blue); }

    // The voice level (the audio scene's capture amplitude), read at every
    // draw and scaled by 1/8192; none: 0.
    const int32_t* m_amplitudeSource = nullptr;

protected:
    GUITriangleMesh(const GUITriangleMesh& other) = default;

    std::map<int32_t, QX::SceneRenderer*> m_renderers;
    // The key-0 renderer, shared by the copies of this element: the last of
    // them deletes it.
    std::shared_ptr<QX::SceneRenderer> m_ownedRenderer;
    float m_lastTime = -1.0f;
    glm::ivec3 m_colour{0};
};
