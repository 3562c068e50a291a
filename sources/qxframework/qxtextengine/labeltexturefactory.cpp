#include "qxframework/qxtextengine/labeltexturefactory.h"

#include <epoxy/gl.h>

#include "qxframework/qxtextengine/textengine.h"

LabelTextureFactory::LabelTextureFactory() = default;
LabelTextureFactory::~LabelTextureFactory() = default;

void LabelTextureFactory::Init()
{
    m_frameBuffer.Create(128, 128, false, false, true, false);
}

std::shared_ptr<QX::Texture> LabelTextureFactory::GetLabelTexture(const std::string& text,
                                                                  const glm::vec4& textColour,
                                                                  const glm::vec4& background, int fontStyle,
                                                                  const glm::ivec2& size, bool convert)
{
    auto found = m_cache.find(text);
    if (found != m_cache.end())
        return found->second;
    std::shared_ptr<QX::Texture> texture = RenderLabel(text, textColour, background, fontStyle, size, convert);
    m_order.push_back(m_cache.emplace(text, texture).first);
    if (m_order.size() > kCapacity)
    {
        m_cache.erase(m_order.front());
        m_order.pop_front();
    }
    return texture;
}

std::shared_ptr<QX::Texture> LabelTextureFactory::RenderLabel(const std::string& text, const glm::vec4& textColour,
                                                              const glm::vec4& background, int fontStyle,
                                                              const glm::ivec2& size, bool convert, int dotsPerInch)
{
    TextEngine* engine = TextEngine::GetInstance();
    // Text the caller queued belongs to the caller's target.
    engine->Flush();
    GLint drawFrameBuffer = 0, readFrameBuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFrameBuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFrameBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);

    std::shared_ptr<QX::Texture> texture = QX::Texture::CreateDrawTarget(size.x, size.y, GL_RGBA8);
    texture->bottomRowFirst = true;

    m_frameBuffer.AttachTexture(texture);
    m_frameBuffer.Bind();
    glClearColor(background.r, background.g, background.b, background.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    // The text's quads turn clockwise on the label: the scene's back-face
    // culling would drop every glyph.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, size.x, size.y);

    engine->SetDPI(dotsPerInch, dotsPerInch);
    engine->SetScreenSize(size.x, size.y);
    // The centre in points, as the engine takes positions.
    const glm::vec2 centre = glm::vec2(size.x / 2, size.y / 2) * (72.0f / static_cast<float>(dotsPerInch));
    engine->DrawText(text, glm::ivec4(textColour), fontStyle, centre,
                     TextEngine::ALIGN_HCENTER | TextEngine::ALIGN_VCENTER, convert);
    engine->Flush();
    if (culling)
        glEnable(GL_CULL_FACE);

    m_frameBuffer.Unbind();
    // Back to the caller's target: a label made while the HUD draws into
    // its own must not send the rest of the HUD elsewhere.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFrameBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFrameBuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return texture;
}
