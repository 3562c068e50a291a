/*
 * Redirects OpenGL drawing and the text engine into a small frame buffer and hands the result to a
 * model's material as its texture. Attach prepares the node and material once; after that each
 * Begin must be matched by one End, because the caller's state is kept in single member slots that
 * a nested Begin would overwrite.
 */
#include "toolchain/components/controllerdisplay/controllerdisplay.h"

#include <epoxy/gl.h>

#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"

ControllerDisplay::ControllerDisplay() = default;

ControllerDisplay::~ControllerDisplay() = default;

bool ControllerDisplay::Attach(QX::SceneNode* modelRoot)
{
    m_node = modelRoot ? modelRoot->FindNode("display") : nullptr;
    if (!m_node)
        return false;
    m_frameBuffer.CreateOnFirstUse(kWidth, kHeight, false, true, true, false);
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("TabletScreenShader.fs", "TabletScreenShader.vs", "");
    const std::shared_ptr<QX::MaterialTemplate> materialTemplate =
        QX::MaterialManager::GetInstance()->CreateTemplate("Tablet Screen Material", program);
    m_material = materialTemplate->CreateMaterial("display");
    // Every proxy of the node shares this one material, so the single texture change in End
    // reaches them all.
    for (QX::RenderProxy& proxy : m_node->m_renderProxies)
        proxy.SetMaterial(m_material);
    return true;
}

void ControllerDisplay::Begin()
{
    TextEngine* engine = TextEngine::GetInstance();
    // Text queued by the caller belongs to the caller's target.
    engine->Flush();
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
    glGetIntegerv(GL_VIEWPORT, m_savedViewport);
    m_savedDpi = engine->GetDPI();
    m_savedCulling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    // Repeated from Attach, so that Begin has a buffer even when no node was found.
    m_frameBuffer.CreateOnFirstUse(kWidth, kHeight, false, true, true, false);
    m_frameBuffer.Bind();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    // The text's quads would be culled as back faces.
    glDisable(GL_CULL_FACE);
    engine->SetDPI(kDpi, kDpi);
    engine->SetScreenSize(kWidth, kHeight);
}

void ControllerDisplay::End()
{
    TextEngine* engine = TextEngine::GetInstance();
    // The queued text must be drawn while the picture is still bound and the display's DPI still
    // set; later it would land on the caller's target.
    engine->Flush();
    m_frameBuffer.Unbind();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
    glViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
    engine->SetDPI(m_savedDpi.x, m_savedDpi.y);
    // The text screen is taken from the saved viewport's width and height, not from a value read
    // back from the engine.
    engine->SetScreenSize(m_savedViewport[2], m_savedViewport[3]);
    glEnable(GL_DEPTH_TEST);
    // Begin turned culling off, so a caller that had it off needs nothing here.
    if (m_savedCulling)
        glEnable(GL_CULL_FACE);
    if (m_material)
        m_material->SetFirstTexture(m_frameBuffer.GetColorTexture());
}
