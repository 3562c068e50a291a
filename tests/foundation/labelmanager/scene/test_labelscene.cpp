// Labels in a real Core on the shared context: the textures read back with
// glGetTexImage (their size from the text's measure, the glyph colour, the
// anchor circles, line breaks), what a frame queues for the geometry
// renderer, and the nearest-label queries under a placement.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"

using namespace ProjectTest;
using Label = LabelManager::PlacedLeaderLabelInfo;

namespace
{
// A missing texture is recorded as a failure and gives back an empty picture, because a fatal
// assertion cannot be used in a function that returns a value.
OrvTest::Pixels<uint8_t> ReadTexture(const LabelManager::LabelTextureInfo& info)
{
    EXPECT_NE(info.texture, nullptr);
    if (!info.texture)
        return {};
    info.texture->Bind(0);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    info.texture->Unbind();
    return pixels;
}

// The measure the texture is sized from: the wrapped text in "Large".
glm::ivec2 Measure(const std::string& text)
{
    TextEngine* engine = TextEngine::GetInstance();
    // The engine is a single shared object, so the resolution is set here instead of relying on
    // what earlier code left. Resolution, font style and wrap width must match those the labels
    // are drawn with, or the expected sizes drift.
    engine->SetDPI(72, 72);
    const int style = engine->GetFontStyleIndex("Large");
    std::string marked = text;
    // The text engine's line break is the marker "<n>", so "two\nlines" is measured as
    // "two<n>lines". The search resumes at the replaced spot, which no longer holds a newline, so
    // the loop ends.
    for (size_t at = marked.find('\n'); at != std::string::npos; at = marked.find('\n', at))
        marked.replace(at, 1, "<n>");
    return engine->GetTextSize(engine->GetWordWrappedString(marked, 400, style), glm::ivec4(255), style);
}

// Rows (in picture order) holding an opaque glyph pixel, away from the
// circles at the centre.
std::vector<int> GlyphRows(const OrvTest::Pixels<uint8_t>& p)
{
    // The break adds a row once however many glyph pixels it has, so the list is strictly
    // ascending, as Bands needs. The 12 rows on either side of the centre are left out because the
    // circles would otherwise count as text.
    std::vector<int> rows;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y, 3) >= 200 && std::abs(y - p.height / 2) > 12)
            {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Counts runs of consecutive rows: {3, 4, 5, 9, 10} gives 2, since 9 does not follow 5. An empty
// list gives 0.
int Bands(const std::vector<int>& rows)
{
    int bands = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1)
            ++bands;
    return bands;
}

// The text program, as the application sets it when it starts.
class LabelScene : public EngineProjectTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because a shader can be loaded only once a GL context is
        // there.
        EngineProjectTest::SetUp();
        TextEngine::GetInstance()->SetShader(
            QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    }
};
} // namespace

TEST_F(LabelScene, TexturesAreSizedFromTheTextAndHoldGlyphsAndCircles)
{
    LabelManager manager(m_core.get());
    const std::string longText(60, 'W');
    manager.LoadLabels({"Nucleus", "two\nlines", "two", longText, "cr\rlf"},
                       {Label{3, glm::vec3(0.0f), "Nucleus", 1.0f, glm::vec3(1.0f)}});
    for (const std::string& text : {std::string("Nucleus"), std::string("two\nlines"), longText})
    {
        const glm::ivec2 measured = Measure(text);
        const LabelManager::LabelTextureInfo info = manager.GetLabelTextures().at(text);
        const OrvTest::Pixels<uint8_t> p = ReadTexture(info);
        // A text measured at 100 by 20 gives a texture of 140 by 100. The height is doubled
        // because the text fills only the upper half, which keeps the anchor at the centre of the
        // picture.
        EXPECT_EQ(glm::ivec2(p.width, p.height), glm::ivec2(std::min(measured.x, 400) + 40, 2 * measured.y + 60))
            << text;
        EXPECT_EQ(info.size, glm::ivec2(p.width, p.height)) << text;
    }
    // Wrapped at 400: never wider than 440.
    EXPECT_LE(ReadTexture(manager.GetLabelTextures().at(longText)).width, 440);
    EXPECT_GT(ReadTexture(manager.GetLabelTextures().at(longText)).height,
              ReadTexture(manager.GetLabelTextures().at("two")).height);
    // A carriage return is dropped: the same picture as without it.
    EXPECT_EQ(manager.GetLabelTextures().at("cr\rlf").size, Measure("crlf") * glm::ivec2(1, 2) +
                                                                  glm::ivec2(40, 60));

    // Glyph pixels are E1E0E0 blended over transparent black: colour times
    // coverage a, alpha a times a. "\n" makes two bands of text.
    const OrvTest::Pixels<uint8_t> one = ReadTexture(manager.GetLabelTextures().at("two"));
    const OrvTest::Pixels<uint8_t> two = ReadTexture(manager.GetLabelTextures().at("two\nlines"));
    int glyphs = 0;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x)
            if (two.At(x, y, 3) >= 200 && std::abs(y - two.height / 2) > 12)
            {
                ++glyphs;
                // The stored alpha is a times a, so the root recovers the coverage: an alpha of
                // 200 gives a of about 0.886 and an expected red of about 199. The tolerance of 3
                // absorbs the rounding to bytes.
                const float a = std::sqrt(two.At(x, y, 3) / 255.0f);
                const glm::vec3 want = glm::vec3(0xE1, 0xE0, 0xE0) * a;
                const glm::vec3 got(two.At(x, y, 0), two.At(x, y, 1), two.At(x, y, 2));
                ASSERT_LE(glm::length(got - want), 3.0f) << x << "," << y << " alpha " << int(two.At(x, y, 3));
            }
    EXPECT_GT(glyphs, 50);
    if (glyphs <= 50)
    {
        // Reached only after the check above has failed. It saves the picture and reports how much
        // was drawn and where; with no pixel found, the row range keeps its starting values, the
        // height and -1.
        const std::string npy = OrvTest::MakeScratchDir("label-texture") + "/two.npy";
        OrvTest::WriteNpy(npy, two);
        int top = 0, any = 0, minY = two.height, maxY = -1;
        for (int y = 0; y < two.height; ++y)
            for (int x = 0; x < two.width; ++x)
                if (std::abs(y - two.height / 2) > 12 && two.At(x, y, 3) > 0)
                {
                    ++any;
                    top = std::max(top, int(two.At(x, y, 3)));
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        ADD_FAILURE() << "the texture is in " << npy << ": " << any << " pixels, alpha up to " << top << ", rows "
                      << minY << " to " << maxY << " of " << two.height;
    }
    EXPECT_EQ(Bands(GlyphRows(one)), 1);
    EXPECT_EQ(Bands(GlyphRows(two)), 2);

    // The anchor circles sit at the centre without a leader and are gone
    // from the leader variant.
    ASSERT_EQ(manager.GetLeaderLabelTextures().count("Nucleus"), 1u);
    const OrvTest::Pixels<uint8_t> plain = ReadTexture(manager.GetLabelTextures().at("Nucleus"));
    const OrvTest::Pixels<uint8_t> lead = ReadTexture(manager.GetLeaderLabelTextures().at("Nucleus"));
    // Equal sizes are asserted first because the loop below reads both pictures at the same
    // coordinates.
    ASSERT_EQ(glm::ivec2(plain.width, plain.height), glm::ivec2(lead.width, lead.height));
    const int cx = plain.width / 2, cy = plain.height / 2;
    EXPECT_EQ(plain.At(cx, cy, 3), 255);
    EXPECT_EQ(plain.At(cx + 7, cy, 0), 255); // the white ring
    int circle = 0;
    for (int y = cy - 9; y <= cy + 9; ++y)
        for (int x = cx - 9; x <= cx + 9; ++x)
        {
            // Adds 1 for each pixel that is not fully transparent. The window has 19 by 19 = 361
            // pixels, and a disc that fills it covers about 250, so more than 200 means a filled
            // circle and not just a thin ring.
            circle += plain.At(x, y, 3) > 0;
            EXPECT_EQ(lead.At(x, y, 3), 0) << x << "," << y;
        }
    EXPECT_GT(circle, 200);
}

TEST_F(LabelScene, AFrameQueuesBillboardsLeaderLinesAndAnchors)
{
    TestVoxelProject project(m_core.get(), false);
    UserCoordinateFrameTransformation* placement = project.UsePlacement(glm::vec3(200.0f));
    // The scale is set relative to the fit scale, so the ratio that enlarges the billboards is
    // exactly 2.5 whatever the fit scale turns out to be.
    placement->SetScale(2.5f * placement->GetFitScale());
    const float ratio = 2.5f;

    LabelManager manager(m_core.get());
    // Both positions are the same here, which makes this a label without a leader; the next one
    // has its anchor apart from its text.
    const Label plain{3, glm::vec3(1.0f, 2.0f, 3.0f), "Nucleus", 0.001f, glm::vec3(1.0f, 2.0f, 3.0f)};
    const Label leader{3, glm::vec3(-4.0f, 0.0f, 8.0f), "Axon", 0.002f, glm::vec3(10.0f, 5.0f, -2.0f)};
    // Only "Nucleus" is in the vocabulary. "Axon" arrives with a placed label alone, so its
    // texture and its vocabulary entry have to come from drawing it.
    manager.LoadLabels({"Nucleus"});
    manager.ApplyReceivedLabels({}, {plain, leader});
    GeometryRenderer renderer(2);
    manager.DrawLabels(&project, &renderer);

    const std::vector<GeometryRenderer::Vertex>& v = renderer.GetVertices();
    ASSERT_EQ(v.size(), 6u);
    // The plain label: its billboard and its dot.
    EXPECT_EQ(v[0].position, plain.position);
    // The billboard grows with the placement, from 0.001 to 0.0025, while the dot below keeps its
    // fixed size of 0.004.
    EXPECT_FLOAT_EQ(v[0].size, ratio * 0.001f);
    EXPECT_EQ(v[1].position, plain.secondPosition);
    EXPECT_FLOAT_EQ(v[1].size, 0.004f);
    // The leader label: the line, the billboard, the anchor.
    EXPECT_EQ(v[2].position, leader.position);
    EXPECT_EQ(v[3].position, leader.secondPosition);
    EXPECT_FLOAT_EQ(v[2].size, 0.002f);
    EXPECT_EQ(glm::ivec4(v[2].color), glm::ivec4(14, 12, 12, 255));
    EXPECT_EQ(v[4].position, leader.position);
    EXPECT_FLOAT_EQ(v[4].size, ratio * 0.002f);
    EXPECT_EQ(v[5].position, leader.secondPosition);
    // Lines, points and billboards hold indices into the one shared vertex list, so the order in
    // which vertices are queued decides these numbers.
    EXPECT_EQ(renderer.GetGlowLines(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(renderer.GetPoints(), (std::vector<int32_t>{1, 5}));

    const std::vector<GeometryRenderer::Billboard>& boards = renderer.GetBillboards();
    ASSERT_EQ(boards.size(), 2u);
    const LabelManager::LabelTextureInfo nucleus = manager.GetLabelTextures().at("Nucleus");
    const LabelManager::LabelTextureInfo axon = manager.GetLeaderLabelTextures().at("Axon");
    EXPECT_EQ(boards[0].texture, nucleus.texture);
    // The last two values are half the size, the centre of the picture, where the anchor circles
    // are drawn.
    EXPECT_EQ(boards[0].textureParameters,
              glm::ivec4(nucleus.size.x, nucleus.size.y, nucleus.size.x / 2, nucleus.size.y / 2));
    EXPECT_EQ(boards[1].texture, axon.texture);
    EXPECT_EQ(boards[1].vertexIndex, 4);
    // A placed text from elsewhere joins the vocabulary.
    EXPECT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Axon"}));

    // "showLabels" off: Update draws nothing and learns no text.
    ConfigManager::SetBoolVariable("showLabels", false);
    LabelManager hidden(m_core.get());
    // The placed label's text is in neither entry of the vocabulary, so a count that stays at 2
    // shows that it was not learned.
    hidden.LoadLabels({"a", "b"}, {leader});
    GeometryRenderer none(2);
    hidden.SetCurrentLabelIndex(1);
    hidden.Update(&project, &none);
    // The setting is shared by the whole process, so it is put back for the tests that run later.
    ConfigManager::SetBoolVariable("showLabels", true);
    EXPECT_TRUE(none.GetVertices().empty());
    EXPECT_EQ(hidden.GetAvailableLabels().size(), 2u);
}

TEST_F(LabelScene, NearestLabelKeepsTheLimitAndTheEarlierOfEquals)
{
    TestVoxelProject project(m_core.get(), false);
    ITransformation* placement = project.UsePlacement(glm::vec3(2.0f));
    LabelManager manager(m_core.get());
    const Label a{3, glm::vec3(0.0f), "a", 1.0f, glm::vec3(0.0f)};
    const Label b{3, glm::vec3(0.2f, 0.0f, 0.0f), "b", 1.0f, glm::vec3(0.4f, 0.0f, 0.0f)};
    const Label c{3, glm::vec3(0.0f), "c", 1.0f, glm::vec3(0.0f)}; // on top of a
    manager.LoadLabels({"a", "b", "c"}, {a, b, c});
    const glm::vec3 wa = placement->ModelToWorld(a.position);
    const glm::vec3 wb = placement->ModelToWorld(b.position);
    const glm::vec3 wb2 = placement->ModelToWorld(b.secondPosition);
    // A unit vector in world space, so the offsets below are world distances whatever the scale of
    // the placement. Both anchors of b lie along it as seen from a.
    const glm::vec3 dx = glm::normalize(wb - wa);

    struct Case
    {
        glm::vec3 point;
        const char* want;
    };
    // The limit is a world distance of about 0.04: points 0.01 away find their label, points
    // 0.0401 away find none. The second case reaches b through its second anchor and the third
    // through its first.
    const Case cases[] = {
        {wa + 0.01f * dx, "a"}, // as near to c: the earlier
        {wb2 - 0.01f * dx, "b"},
        {wb + 0.005f * dx, "b"},
        {wa - 0.0401f * dx, nullptr},
        {wb2 + glm::vec3(0.0f, 0.0f, 0.0401f), nullptr},
    };
    for (const Case& c : cases)
    {
        Label* found = manager.GetNearestLabel(c.point, placement);
        if (!c.want)
            EXPECT_EQ(found, nullptr);
        else
        {
            ASSERT_NE(found, nullptr) << c.want;
            EXPECT_EQ(found->text, c.want);
        }
    }
    // Both anchors of a coincide, so every point is equally far from them, and a tie counts as the
    // first anchor.
    EXPECT_FALSE(manager.GetIsNearestSecondAnchor(a, wa + 0.5f * dx, placement));
    EXPECT_TRUE(manager.GetIsNearestSecondAnchor(b, wb2, placement));
    EXPECT_FALSE(manager.GetIsNearestSecondAnchor(b, wb, placement));

    // A pointer from the query moves that label.
    Label* grabbed = manager.GetNearestLabel(wb2, placement);
    ASSERT_NE(grabbed, nullptr);
    // The flag picks the second anchor, and the new position is in model space, stored as given.
    // Label b was loaded second, so the change must show at index 1.
    manager.MoveLabel(grabbed, true, glm::vec3(0.3f, 0.1f, 0.0f));
    EXPECT_EQ(manager.GetPlacedLabels()[1].secondPosition, glm::vec3(0.3f, 0.1f, 0.0f));
}
