// Palettes of the process and of one volume project: the fixture's sixteen
// built-in maps and its PNG maps of every kind (ids from hashlib, pixels
// from PIL), selecting, binding and the custom palette.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "schemesfixture.h"

using namespace SchemesTest;

namespace
{
std::string FromHex(const std::string& hex)
{
    return OrvTest::FromHex(hex);
}

GLint BoundOn(int unit)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    glActiveTexture(static_cast<GLenum>(active));
    return name;
}

// Level 0 of a texture as RGBA bytes, rows in upload order.
std::string TexelsOf(QX::Texture& texture)
{
    texture.Bind(0);
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    texture.Unbind();
    return std::string(pixels.data.begin(), pixels.data.end());
}

std::string WithAlpha(const std::string& rgb)
{
    std::string rgba;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        rgba += rgb.substr(i, 3) + '\xff';
    return rgba;
}
} // namespace

TEST(Palettes, BuiltInAndUserColourMapsByTheirPixels)
{
    const Fixture& f = Loaded();
    const Json::Value& builtin = f.manifest["builtin"];
    ASSERT_EQ(builtin.size(), 16u);
    ASSERT_EQ(GetOldPalettes().size(), 16u);
    std::set<std::string> expected;
    for (int n = 0; n < 16; ++n)
    {
        EXPECT_EQ(GetOldPalettes()[n], builtin[n].asString()) << n;
        expected.insert(builtin[n].asString());
    }
    // Map 16 has map 1's pixels: one entry, the first map's texture.
    EXPECT_EQ(GetPalettes().at(builtin[0].asString()),
              QX::TextureManager::GetInstance()->GetTexture("ColorMap_1.pvr", false));

    std::set<std::string> userIds;
    for (const std::string& name : f.manifest["maps"].getMemberNames())
    {
        const Json::Value& map = f.manifest["maps"][name];
        const std::string id = map["id"].asString();
        if (!map["loaded"].asBool())
        {
            EXPECT_EQ(GetPalettes().count(id), 0u) << name;
            continue;
        }
        expected.insert(id);
        userIds.insert(id);
        ASSERT_EQ(GetPalettes().count(id), 1u) << name;
        // The texture holds the decoded 8-bit pixels (RGB maps read back
        // with alpha 255).
        const std::string pixels = FromHex(map["pixels"].asString());
        const std::string rgba = map["channels"].asInt() == 3 ? WithAlpha(pixels) : pixels;
        EXPECT_EQ(OrvTest::HexDump(TexelsOf(*GetPalettes().at(id))), OrvTest::HexDump(rgba)) << name;
        // The colours resampled to 1 x 255: row j is the nearest source row
        // at its centre.
        const Raster& colors = GetPaletteRaster().at(id);
        const int channels = map["channels"].asInt();
        EXPECT_EQ(colors.GetDataType(), channels == 3 ? Raster::RGB8 : Raster::RGBA8) << name;
        ASSERT_EQ(colors.GetSize(), glm::ivec3(1, 255, 1)) << name;
        const int height = map["height"].asInt();
        for (int j = 0; j < 255; ++j)
        {
            const int source = static_cast<int>((j + 0.5) * height / 255.0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(colors.GetScanLinePtr(j, 0)), channels),
                      pixels.substr(static_cast<size_t>(source * channels), static_cast<size_t>(channels)))
                << name << " row " << j;
        }
    }
    std::set<std::string> all;
    for (const auto& entry : GetPalettes())
        all.insert(entry.first);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(GetPaletteRaster().size(), userIds.size());
    // A file cut short is left out with a warning.
    EXPECT_NE(f.log.find("cut.png cannot be read"), std::string::npos) << f.log;
    // Two files with the same pixels are one palette.
    EXPECT_EQ(f.manifest["maps"]["MAP.PNG"]["id"], f.manifest["maps"]["twin.png"]["id"]);
}

TEST(Palettes, SelectingAndBinding)
{
    const Fixture& f = Loaded();
    RenderSchemes schemes;
    const std::string fourth = f.manifest["builtin"][3].asString();
    const std::string strip = f.manifest["maps"]["MAP.PNG"]["id"].asString();

    schemes.SetCurrentPalette(3);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), fourth);
    EXPECT_EQ(schemes.GetCurrentPaletteIDint(), 3);
    EXPECT_FALSE(schemes.GetRaster().Valid());
    for (int absent : {-1, 16, 99})
    {
        schemes.SetCurrentPalette(absent);
        EXPECT_EQ(schemes.GetCurrentPaletteID(), fourth) << absent;
    }

    schemes.SetCurrentPalette(strip);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), strip);
    EXPECT_EQ(schemes.GetRaster().GetSize(), glm::ivec3(1, 255, 1));
    EXPECT_EQ(schemes.GetRaster().GetData(), GetPaletteRaster().at(strip).GetData());
    EXPECT_EQ(schemes.GetCurrentPaletteIDint(), 0);

    // A built-in map has no resampled colours; an unknown id keeps the
    // current palette and adds nothing.
    schemes.SetCurrentPalette(fourth);
    EXPECT_FALSE(schemes.GetRaster().Valid());
    OrvTest::LogCapture log;
    schemes.SetCurrentPalette(std::string(64, 'a'));
    EXPECT_EQ(schemes.GetCurrentPaletteID(), fourth);
    EXPECT_NE(log.Text().find("is not loaded; the current palette stays"), std::string::npos);

    // The first map and the transfer function both count as index 0; map 16
    // repeats map 1, so it is index 0 too.
    schemes.SetCurrentPalette(15);
    EXPECT_EQ(schemes.GetCurrentPaletteIDint(), 0);
    schemes.SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
    EXPECT_EQ(schemes.GetCurrentPaletteIDint(), 0);

    // Binding: the table on unit 5 with blending, unit 0 active after.
    glDisable(GL_BLEND);
    schemes.ApplyCurrentPalette();
    EXPECT_EQ(static_cast<GLuint>(BoundOn(5)), schemes.GetTransferFunction()->GetTextureName());
    EXPECT_NE(schemes.GetTransferFunction()->GetTextureName(), 0u);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    // A map: its texture, clamped.
    schemes.SetCurrentPalette(strip);
    schemes.ApplyCurrentPalette();
    EXPECT_EQ(static_cast<GLuint>(BoundOn(5)), GetPalettes().at(strip)->name);
    glActiveTexture(GL_TEXTURE5);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    // No palette: nothing is bound.
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    RenderSchemes none;
    none.ApplyCurrentPalette();
    EXPECT_EQ(BoundOn(5), 0);
}

TEST(Palettes, TheCustomPalette)
{
    const Fixture& f = Loaded();
    RenderSchemes schemes;
    // 3 x 2 RGB: rows of 9 bytes padded to 12 in the raster.
    Raster a = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(3, 2, 1));
    std::string rgb;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
        {
            a.GetScanLinePtr(y, 0)[x] = static_cast<unsigned char>(y * 100 + x * 7);
            rgb += static_cast<char>(y * 100 + x * 7);
        }
    ASSERT_TRUE(schemes.AddPalette("A", a));
    EXPECT_EQ(schemes.GetCurrentPaletteID(), "A");
    EXPECT_EQ(schemes.GetRaster().GetData(), a.GetData());
    schemes.ApplyCurrentPalette();
    const GLint custom = BoundOn(5);
    glActiveTexture(GL_TEXTURE5);
    const OrvTest::Pixels<uint8_t> read = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(OrvTest::HexDump(std::string(read.data.begin(), read.data.end())), OrvTest::HexDump(WithAlpha(rgb)));

    Raster b = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, 5, 1));
    ASSERT_TRUE(schemes.AddPalette("B", b));
    schemes.ApplyCurrentPalette();
    EXPECT_EQ(BoundOn(5), custom);
    OrvTest::LogCapture log;
    schemes.SetCurrentPalette(std::string("A"));
    EXPECT_EQ(schemes.GetCurrentPaletteID(), "B");

    // Named like a loaded map: that map comes back when the next custom
    // palette replaces it.
    const std::string first = f.manifest["builtin"][0].asString();
    ASSERT_TRUE(schemes.AddPalette(first, b));
    ASSERT_TRUE(schemes.AddPalette("C", a));
    schemes.SetCurrentPalette(first);
    schemes.ApplyCurrentPalette();
    EXPECT_EQ(static_cast<GLuint>(BoundOn(5)), GetPalettes().at(first)->name);

    // Only RGB8 and RGBA8 pictures within the texture size are taken.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const Raster refused[] = {Raster::ConstructEmpty(Raster::R8, glm::ivec3(1, 4, 1)),
                              Raster::ConstructEmpty(Raster::RGBA16, glm::ivec3(1, 4, 1)), Raster(),
                              Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(largest + 1, 1, 1))};
    for (const Raster& r : refused)
    {
        EXPECT_FALSE(schemes.AddPalette("D", r)) << r.GetDataType();
        EXPECT_EQ(schemes.GetCurrentPaletteID(), first);
    }
    EXPECT_NE(log.Text().find("W: Palette D refused"), std::string::npos) << log.Text();
}

TEST(Palettes, SteppingGoesRoundTheNamesAndANameWithoutTextureStays)
{
    Loaded();
    // Three palettes only, named A, B and C.
    const std::map<std::string, std::shared_ptr<QX::Texture>> loaded = GetPalettes();
    std::map<std::string, std::shared_ptr<QX::Texture>> three;
    for (const char* name : {"C", "A", "B"})
        three[name] = QX::Texture::Create();
    GetPalettes() = three;
    RenderSchemes schemes;
    GetPalettes() = loaded;

    // The transfer function's id and the empty one name no palette texture.
    const std::string transfer = RenderSchemes::k_transferFunctionPaletteID;
    const struct
    {
        std::string from;
        bool next;
        std::string to;
    } steps[] = {{"A", true, "B"},  {"B", true, "C"},  {"C", true, "A"},  {"A", false, "C"},
                 {"C", false, "B"}, {transfer, true, transfer}, {transfer, false, transfer}, {"", true, ""}};
    for (const auto& step : steps)
    {
        schemes.SetCurrentPalette(step.from);
        ASSERT_EQ(schemes.GetCurrentPaletteID(), step.from);
        if (step.next)
            schemes.NextPalette();
        else
            schemes.PreviousePalette();
        EXPECT_EQ(schemes.GetCurrentPaletteID(), step.to) << step.from << (step.next ? " next" : " previous");
    }
    schemes.SetCurrentPalette(std::string("B"));
    EXPECT_EQ(schemes.GetCurrentPalette(), three.at("B"));
    // Without a texture: null, and no entry is made that would make the
    // name a palette.
    schemes.SetCurrentPalette(transfer);
    EXPECT_EQ(schemes.GetCurrentPalette(), nullptr);
    schemes.SetCurrentPalette(std::string(""));
    EXPECT_EQ(schemes.GetCurrentPalette(), nullptr);
    EXPECT_FALSE(schemes.HasPalette(std::string("")));
    schemes.NextPalette();
    EXPECT_EQ(schemes.GetCurrentPaletteID(), "");
}
