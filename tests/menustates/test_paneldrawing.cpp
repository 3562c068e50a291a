// The menus' panels are drawn again only when what they show changed: in a
// running engine with its window (Xvfb) and the scripted headset, the main
// menu's panel keeps its pixels over idle frames, and each kind of change
// (text, visibility, colour, picture, cursor, panel size, a picture drawn
// into in place) is drawn in the next frame, as a drawing made anew shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/menudriver.h"
#include "engine/ovapplication.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr int kView = 0;

GUIElement* FindFirst(GUIElement* element, const std::function<bool(GUIElement*)>& matches)
{
    if (!element || !element->m_visible)
        return nullptr;
    if (matches(element))
        return element;
    for (const std::unique_ptr<GUIElement>& child : element->GetChildren())
        if (GUIElement* found = FindFirst(child.get(), matches))
            return found;
    return nullptr;
}

// A texture of one colour, 4 x 4, written in place as a thumbnail would be.
void Fill(QX::Texture& texture, uint8_t r, uint8_t g, uint8_t b, bool create)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    texture.Bind(0);
    if (create)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    texture.Unbind();
}

class PanelDrawing : public MenuTest::ToolSession
{
protected:
    // The main menu over the idle state on the front panel, settled.
    GUIElement* Show()
    {
        m_app->OpenProjectList();
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(kView, true);
        Frames(40);
        return m_menus->GetViewRoot(kView);
    }
    int Draws() const { return m_menus->GetViewDrawCount(kView); }

    std::vector<uint8_t> ReadPanel()
    {
        QX::FrameBuffer* buffer = m_display->GetFrameBuffer(kView);
        int width = 0;
        int height = 0;
        buffer->GetSize(width, height);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        buffer->BindForRead();
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return pixels;
    }

    // The panel drawn anew from its tree and cursors, in the state the frame
    // gives the menus' drawing, and read back.
    std::vector<uint8_t> DrawnAnew()
    {
        GUIElement* root = m_menus->GetViewRoot(kView);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        m_display->Bind(kView);
        root->Draw(m_display->GetProjectionMatrix(kView), true);
        TextEngine::GetInstance()->Flush();
        m_display->DrawCursor(kView);
        m_display->UnBind();
        return ReadPanel();
    }
};

TEST_F(PanelDrawing, AnIdlePanelIsNotDrawnAgainAndEachChangeIsDrawnInTheNextFrame)
{
    GUIElement* root = Show();
    ASSERT_NE(root, nullptr);
    ASSERT_GT(Draws(), 0);

    // Idle frames: no drawing, and the pixels are those of a drawing now.
    int draws = Draws();
    Frames(5);
    EXPECT_EQ(Draws(), draws);
    EXPECT_TRUE(ReadPanel() == DrawnAnew()) << "the kept panel differs from one drawn anew";

    GUILabel* label = dynamic_cast<GUILabel*>(FindFirst(root, [](GUIElement* e) {
        const GUILabel* l = dynamic_cast<const GUILabel*>(e);
        return l && l->m_text.size() > 3 && e->m_halfSize.x > 0.05f;
    }));
    ASSERT_NE(label, nullptr);
    // An element showing a picture from a file.
    GUIElement* icon = FindFirst(root, [](GUIElement* e) {
        QX::Material* material = e->GetRenderProxy().GetMaterial().get();
        return material && e->GetRenderProxy().GetMesh() && !material->GetTextures().empty() &&
               material->GetTextures()[0] && material->GetTextures()[0]->fixedContent && e->m_halfSize.x > 0.02f &&
               e->m_halfSize.y > 0.02f;
    });
    ASSERT_NE(icon, nullptr);
    QX::Material* iconMaterial = icon->GetRenderProxy().GetMaterial().get();
    const std::shared_ptr<QX::Texture> iconPicture = iconMaterial->GetTextures()[0];
    std::shared_ptr<QX::Texture> painted = QX::Texture::Create();
    Fill(*painted, 255, 0, 0, true);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));

    const struct
    {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"a label's text", [&] { label->m_text += " and more"; }},
        {"an element hidden", [&] { icon->m_visible = false; }},
        {"an element shown again", [&] { icon->m_visible = true; }},
        {"an element's colour", [&] { icon->GetRenderProxy().SetColor(glm::vec4(1.0f, 0.2f, 0.1f, 1.0f)); }},
        {"a material's picture",
         [&] { iconMaterial->SetFirstTexture(QX::TextureManager::GetInstance()->GetTexture("LaserPointer.pvr", false)); }},
        {"a picture drawn into in place", [&] { iconMaterial->SetFirstTexture(painted); }},
        {"the same picture written again", [&] { Fill(*painted, 0, 0, 255, false); }},
        {"the cursor", [&] { ASSERT_TRUE(hand.Aim(kView, label->GetName())); }},
        {"the panel's size",
         [&] {
             int width = 0;
             int height = 0;
             m_display->GetFrameBuffer(kView)->GetSize(width, height);
             m_display->GetFrameBuffer(kView)->Resize(width - 64, height);
         }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        Frames(2);
        const std::vector<uint8_t> before = ReadPanel();
        draws = Draws();
        change.apply();
        Frames(1);
        const std::vector<uint8_t> after = ReadPanel();
        EXPECT_GT(Draws(), draws);
        EXPECT_FALSE(after == before) << "the change does not show";
        EXPECT_TRUE(after == DrawnAnew()) << "the panel differs from one drawn anew";
    }

    // A picture that may be drawn into keeps the panel drawn every frame.
    draws = Draws();
    Frames(3);
    EXPECT_EQ(Draws(), draws + 3);
    // With the file's picture back, idle frames draw nothing again.
    iconMaterial->SetFirstTexture(iconPicture);
    Frames(30);
    draws = Draws();
    Frames(3);
    EXPECT_EQ(Draws(), draws);
    EXPECT_TRUE(ReadPanel() == DrawnAnew());
}
} // namespace
