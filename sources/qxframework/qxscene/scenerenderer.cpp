/*
 * Prepares the camera and the GL depth and culling state for a mirror frame and resets that state
 * afterwards. Derived classes draw between BeginRender and EndRender.
 */
#include "qxframework/qxscene/scenerenderer.h"

#include <cmath>

#include <epoxy/gl.h>
#include <glm/vec3.hpp>

namespace QX
{
SceneRenderer::SceneRenderer() : m_viewTransform(1.0f)
{
}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::BeginRender(float elapsed)
{
    if (std::fabs(elapsed) >= 0.5f && m_viewSource)
    {
        m_camera = *m_viewSource;
        const glm::mat4& source = m_viewSource->GetCameraTransform();
        const glm::vec3 eye(source[3]);
        // Column 3 holds the eye and column 2 the axis pointing backwards, so subtracting it steps
        // forward. An eye at (0, 0, 5) with axis (0, 0, 1) puts the mirror camera at (0, 0, 4),
        // looking back at the eye.
        m_camera.SetPosition(eye - glm::vec3(source[2]));
        m_camera.SetTarget(eye);
        m_camera.SetFieldOfView(60.0f, 1.0f);
        m_camera.UpdateProjection();
    }
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glCullFace(m_frontFaceCulling != 0 ? GL_FRONT : GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void SceneRenderer::EndRender()
{
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

void SceneRenderer::SetViewSource(Camera* camera)
{
    m_viewSource = camera;
}

glm::mat4 SceneRenderer::GetViewTransform() const
{
    return m_viewTransform;
}

void SceneRenderer::SetFrontFaceCulling(int value)
{
    m_frontFaceCulling = value;
}
} // namespace QX
