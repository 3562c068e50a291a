#include "qxframework/qxscene/renderlist.h"

#include <cstdio>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxtimer.h"

namespace QX
{
namespace
{
// 12 triangles, two per face: +x, -x, +y, -y, +z, -z.
const float kSkyboxVertices[36 * 3] = {
    1, -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1,
    -1, -1, 1, -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,
    -1, 1, -1, 1,  1,  -1, 1,  1,  1,  1,  1,  1,  -1, 1,  1,  -1, 1,  -1,
    -1, -1, -1, -1, -1, 1, 1,  -1, -1, 1,  -1, -1, -1, -1, 1,  1,  -1, 1,
    -1, -1, 1, -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1, 1,
    -1, 1, -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,  -1,
};
static_assert(sizeof(kSkyboxVertices) == 432, "36 positions of 3 floats");

double Now()
{
    return static_cast<double>(GetTimeMilliseconds()) * 0.001;
}

struct View
{
    glm::mat4 viewProjection;
    glm::vec3 eye;
};

View ViewOf(Camera& camera)
{
    View view;
    view.viewProjection = camera.GetProjectionMatrix() * camera.GetViewMatrix();
    view.eye = glm::vec3(camera.GetCameraTransform() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return view;
}
} // namespace

RenderList::RenderList() : m_lastTime(Now())
{
}

RenderList::~RenderList()
{
    if (m_skyboxVertexBuffer != 0 && HasCurrentGLContext())
    {
        const GLuint buffer = m_skyboxVertexBuffer;
        glDeleteBuffers(1, &buffer);
    }
}

RenderList& RenderList::AddNode(SceneNode* node)
{
    if (!node)
        return *this;
    const glm::mat4& world = node->GetWorldMatrix();
    for (const RenderProxy& proxy : node->m_renderProxies)
    {
        m_proxies.push_back(proxy);
        RenderProxy& copy = m_proxies.back();
        copy.SetWorldMatrix(world);
        if (node->m_localMatrices.size() > 1)
            for (size_t i = 0; i < node->m_localMatrices.size(); ++i)
                copy.SetWorldMatrixAt(world, static_cast<int>(i));
    }
    for (SceneNode* child : node->m_children)
        if (child->m_enabled)
            AddNode(child);
    return *this;
}

void RenderList::Draw(Camera& camera)
{
    const View view = ViewOf(camera);
    for (RenderProxy& proxy : m_proxies)
    {
        proxy.SetTime(m_time);
        proxy.Draw(view.viewProjection, view.eye);
    }
    Clear();
}

void RenderList::DrawWithShader(Camera& camera, Shader* shader, bool clear)
{
    const View view = ViewOf(camera);
    for (RenderProxy& proxy : m_proxies)
    {
        proxy.SetTime(m_time);
        proxy.DrawWithShader(shader, view.viewProjection, view.eye);
    }
    if (clear)
        Clear();
}

void RenderList::Clear()
{
    m_proxies.clear();
}

void RenderList::UpdateTime()
{
    const double now = Now();
    m_time += static_cast<float>(now - m_lastTime);
    m_lastTime = now;
}

void RenderList::SetupSkybox(bool createGeometry, int skyboxId)
{
    if (createGeometry)
    {
        m_skyboxShader = ShaderManager::GetInstance()->GetShader("skybox.fs", "skybox.vs", "");
        // A second set-up keeps the one buffer.
        if (m_skyboxVertexBuffer == 0)
        {
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            m_skyboxVertexBuffer = buffer;
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_skyboxVertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kSkyboxVertices), kSkyboxVertices, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    m_skyboxId = skyboxId;
    // Read when first drawn: a still picture draws no sky.
    if (skyboxId >= 0)
        m_skyboxTextureId = kNoSkybox;
}

void RenderList::DrawSkybox(Camera& camera, int skyboxId)
{
    if (skyboxId != m_skyboxId)
        SetupSkybox(false, skyboxId);
    if (m_skyboxId == kGreenScreen)
    {
        const uint32_t argb = static_cast<uint32_t>(ConfigManager::GetIntVariable("greenScreenColorARGB"));
        glDisable(GL_FRAMEBUFFER_SRGB);
        glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(argb & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_FRAMEBUFFER_SRGB);
        return;
    }
    if (m_skyboxId >= 0 && m_skyboxTextureId != m_skyboxId)
    {
        m_skyboxTextureId = m_skyboxId;
        char name[32];
        std::snprintf(name, sizeof(name), "skybox_%d.pvr", m_skyboxId);
        m_skyboxTexture = TextureManager::GetInstance()->GetTexture(name, true);
    }
    if (m_skyboxId < 0 || !m_skyboxShader || m_skyboxVertexBuffer == 0 || !m_skyboxTexture)
        return;
    // A program that did not build draws nothing.
    if (!m_skyboxShader->IsLinked())
        return;

    glBindBuffer(GL_ARRAY_BUFFER, m_skyboxVertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glm::mat4 view = camera.GetViewMatrix();
    view[3] = glm::vec4(glm::vec3(view[3]) * 0.025f, 1.0f);
    const glm::mat4 viewProjection = camera.GetProjectionMatrix() * view;
    glDepthMask(GL_FALSE);
    m_skyboxShader->Use();
    // The sampler reads unit 0, whichever unit was active.
    m_skyboxTexture->Bind(0);
    const Shader::UniformInfo vp = m_skyboxShader->GetUniform("u_VP");
    if (vp.location != -1)
        glUniformMatrix4fv(vp.location, 1, GL_FALSE, glm::value_ptr(viewProjection));
    const Shader::UniformInfo brightness = m_skyboxShader->GetUniform("u_brightness");
    if (brightness.location != -1)
        glUniform1f(brightness.location, ConfigManager::GetFloatVariable("skyboxBrightness"));
    glDrawArrays(GL_TRIANGLES, 0, 36);
    glDepthMask(GL_TRUE);
    // Left enabled, array 0 would feed later draws that do not set it from
    // these 36 vertices, whatever their index count.
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
} // namespace QX
