// Label textures: the text centred on the background, the cache by text
// (first in, first out, 100 at most), and the caller's target kept.
#include <gtest/gtest.h>

#include <string>

#include <epoxy/gl.h>

#include "common/testsupport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "texttestsupport.h"

using TextTest::TextEngineTest;

namespace
{
OrvTest::Pixels<uint8_t> ReadTexture(const std::shared_ptr<QX::Texture>& texture)
{
    texture->Bind(0);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    texture->Unbind();
    return pixels;
}
} // namespace

TEST_F(TextEngineTest, LabelIsTheTextCentredOnTheBackground)
{
    const int style = engine->AddFontStyle("Large", 20, 0, 0);
    LabelTextureFactory factory;
    factory.Init();
    const std::shared_ptr<QX::Texture> label = factory.GetLabelTexture(
        "Text 4g", glm::vec4(255, 255, 255, 255), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f), style, glm::ivec2(96, 48), true);
    const OrvTest::Pixels<uint8_t> pixels = ReadTexture(label);
    ASSERT_EQ(pixels.width, 96);
    ASSERT_EQ(pixels.height, 48);
    // The texture's rows run from the bottom of the picture; PIL lays the
    // text out centred on (48, 24), the baseline D / 4 below the middle.
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
label = np.load(sys.argv[1]).astype(int)[::-1]
font = ImageFont.truetype(sys.argv[2], 20, layout_engine=ImageFont.Layout.BASIC)
ascent, descent = font.getmetrics()
width = sum(int(font.getlength(c)) for c in "Text 4g")
canvas = Image.new("L", (96, 48), 0)
pen = 48 - width // 2
for c in "Text 4g":
    ImageDraw.Draw(canvas).text((pen, 24 + (ascent + descent) // 4), c, font=font, fill=255, anchor="ls")
    pen += int(font.getlength(c))
ink = np.asarray(canvas) > 0
problems = []
if not (label[~ink] == [0, 0, 255, 255]).all():
    problems.append("%d pixels outside the ink are not the background" % np.count_nonzero((label[~ink] != [0, 0, 255, 255]).any(axis=1)))
full = np.asarray(canvas) == 255
if not (label[full][:, :3] == 255).all():
    problems.append("fully covered pixels are not white")
print("; ".join(problems) or "%d ink pixels" % np.count_nonzero(ink))
sys.exit(1 if problems else 0)
)PY", pixels, {TextTest::kFonts + "DejaVuSans.ttf"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_TRUE(label->bottomRowFirst) << "the texture must say it holds its bottom row first";

    // An empty text is a label of the background alone.
    const OrvTest::Pixels<uint8_t> empty = ReadTexture(factory.GetLabelTexture(
        "", glm::vec4(255), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(8, 4), false));
    ASSERT_EQ(empty.data.size(), 8u * 4u * 4u);
    for (size_t i = 0; i < empty.data.size(); i += 4)
        ASSERT_EQ(std::string(empty.data.begin() + i, empty.data.begin() + i + 4), std::string("\xFF\0\0\xFF", 4));
}

TEST_F(TextEngineTest, LabelsAreCachedByTextFirstInFirstOut)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    LabelTextureFactory factory;
    factory.Init();
    auto get = [&](const std::string& text, glm::ivec2 size = glm::ivec2(16, 8)) {
        return factory.GetLabelTexture(text, glm::vec4(255), glm::vec4(0.0f), style, size, false);
    };
    const std::shared_ptr<QX::Texture> first = get("0");
    EXPECT_EQ(factory.GetLabelTexture("0", glm::vec4(1, 2, 3, 4), glm::vec4(1.0f), style, glm::ivec2(64, 64), true),
              first)
        << "colours and size are not part of the key";
    for (int i = 1; i < 100; ++i)
        get(std::to_string(i));
    EXPECT_EQ(get("0"), first) << "100 labels fit; a hit does not refresh the first";
    get("100");
    const std::shared_ptr<QX::Texture> again = get("0");
    EXPECT_NE(again, first) << "the 101st text dropped the first";
    EXPECT_TRUE(glIsTexture(first->name)) << "the caller still holds it";
}

// A label made while the caller draws into its own target: that target and
// its viewport stay bound, and text the caller queued lands there.
TEST_F(TextEngineTest, RenderingALabelKeepsTheCallersTarget)
{
    const int style = engine->AddFontStyle("s", 20, 0, 0);
    LabelTextureFactory factory;
    factory.Init();
    QX::FrameBuffer hud;
    ASSERT_EQ(hud.Create(64, 32, false, false, true, false), 0);
    hud.Bind();
    glViewport(2, 3, 60, 28);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    engine->SetScreenSize(64, 32);
    engine->DrawText("H", glm::ivec4(255), style, glm::vec2(10, 25), 0, false);

    const std::shared_ptr<QX::Texture> label = factory.GetLabelTexture(
        "W", glm::vec4(255), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(40, 40), false);
    GLint bound = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(bound, static_cast<GLint>(hud.GetName()));
    EXPECT_EQ(viewport[0], 2);
    EXPECT_EQ(viewport[3], 28);

    // The H went to the HUD, not into the label: the label's ink is the W's
    // alone, the HUD's the H's.
    glViewport(0, 0, 64, 32);
    const OrvTest::Pixels<uint8_t> drawn = OrvTest::ReadRGBA(0, 0, 64, 32);
    hud.Unbind();
    int hudInk = 0;
    for (size_t i = 0; i < drawn.data.size(); i += 4)
        hudInk += drawn.data[i] > 0;
    EXPECT_GT(hudInk, 20);
    const OrvTest::Pixels<uint8_t> pixels = ReadTexture(label);
    int labelInk = 0, leftInk = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (pixels.At(x, y, 0) > 0)
            {
                ++labelInk;
                leftInk += x < 8;
            }
    EXPECT_GT(labelInk, 20);
    EXPECT_EQ(leftInk, 0) << "the W is centred; nothing of the H at the label's left";
}

// The scene leaves back faces culled; the text's quads turn the other way on
// a label, yet every glyph lands, and the culling stays on for the scene.
TEST_F(TextEngineTest, LabelsDrawWhileTheSceneCullsBackFaces)
{
    const int style = engine->AddFontStyle("s", 20, 0, 0);
    LabelTextureFactory factory;
    factory.Init();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const std::shared_ptr<QX::Texture> label = factory.GetLabelTexture(
        "W", glm::vec4(255), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(40, 40), false);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glDisable(GL_CULL_FACE);
    const OrvTest::Pixels<uint8_t> pixels = ReadTexture(label);
    int ink = 0;
    for (size_t i = 0; i < pixels.data.size(); i += 4)
        ink += pixels.data[i] > 0;
    EXPECT_GT(ink, 20);
}
