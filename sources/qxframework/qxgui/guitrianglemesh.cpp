#include "qxframework/qxgui/guitrianglemesh.h"

#include <glm/gtc/matrix_transform.hpp>

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxscene/drawfingerprint.h"

namespace
{
constexpr float kAmplitudeScale = 1.0f / 8192.0f;
constexpr int kControllerEmotion = 4;
} // namespace

GUITriangleMesh::~GUITriangleMesh() = default;

GUIElement* GUITriangleMesh::Copy() const
{
    return new GUITriangleMesh(*this);
}

void GUITriangleMesh::AddRenderer(QX::SceneRenderer* renderer, int32_t key)
{
    if (!renderer || m_renderers.count(key))
        return;
    renderer->SetFrontFaceCulling(key);
    if (key == 0)
    {
        if (GeometryRenderer* geometry = dynamic_cast<GeometryRenderer*>(renderer))
            geometry->LoadShaders();
        m_ownedRenderer.reset(renderer);
    }
    m_renderers[key] = renderer;
}

QX::SceneRenderer* GUITriangleMesh::GetRenderer(int32_t key) const
{
    const auto found = m_renderers.find(key);
    return found == m_renderers.end() ? nullptr : found->second;
}

void GUITriangleMesh::Draw(const glm::mat4& viewProjection, bool)
{
    if (!m_visible || IsClipped())
        return;
    UpdateLocalTransform();
    const glm::mat4 model =
        glm::translate(glm::mat4(1.0f), glm::vec3(m_local2dTransform[2][0], m_local2dTransform[2][1], 0.0f));
    const float amplitude = m_amplitudeSource ? static_cast<float>(*m_amplitudeSource) * kAmplitudeScale : 0.0f;
    for (const auto& entry : m_renderers)
    {
        QX::SceneRenderer* renderer = entry.second;
        if (entry.first == 0)
        {
            if (GeometryRenderer* geometry = dynamic_cast<GeometryRenderer*>(renderer))
            {
                const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
                if (m_renderers.size() == 1)
                    geometry->DrawRemoteUser(m_colour, geometry->GetViewTransform(), amplitude, true, emotion);
                else if (emotion == kControllerEmotion)
                    geometry->DrawRemoteController(m_colour, geometry->GetViewTransform());
            }
        }
        else if (entry.first == 1)
        {
            if (AvatarManager* avatars = dynamic_cast<AvatarManager*>(renderer))
                avatars->SetMouthOpenOnMenu(amplitude);
        }
        renderer->BeginRender(m_time - m_lastTime);
        renderer->Render(viewProjection * model, model);
        renderer->EndRender();
    }
    m_lastTime = m_time;
}

void GUITriangleMesh::AddToFingerprint(QX::DrawFingerprint& fingerprint, bool)
{
    // Its renderers animate (avatars move, mouths follow the voice).
    if (m_visible && !IsClipped() && !m_renderers.empty())
        fingerprint.MarkVolatile();
}
