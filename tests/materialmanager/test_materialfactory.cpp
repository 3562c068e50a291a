// The material factory over a resource folder of the test's own, whose
// "Materials.xml" each test writes, copies from the engine's resources or
// removes: the choice of kind as a table, textures by channel with sRGB on,
// the engine's five templates (xmllint, and each program linked), a later
// template of the same name, and no material without a template.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "materialmanager/materialfactory.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

using OrvTest::LogCapture;
using QX::MaterialChannel;
using QX::MaterialDescription;

namespace
{
// Solid RGBA textures of distinct sizes: NAME WIDTH HEIGHT per argument.
const char* const kTextures = R"(
import struct, sys
for spec in sys.argv[2:]:
    name, w, h = spec.split(":")
    w, h = int(w), int(h)
    head = struct.pack("<13I", 0x03525650, 0, 0x61626772, 0x08080808, 0, 0, h, w, 1, 1, 1, 1, 0)
    open(sys.argv[1] + "/" + name, "wb").write(head + bytes([200, 100, 50, 255]) * (w * h))
)";

// Builds the resource folder on the first call and hands out the same path afterwards. Because the
// work sits in the initialiser of a static, the search path is added once for the whole run and
// not once per test.
const std::string& Root()
{
    static const std::string s_root = [] {
        const std::string root = OrvTest::MakeScratchDir("materialfactory");
        std::filesystem::copy(std::string(ORV_RESOURCES_SOURCE) + "/shaders", root + "/shaders");
        std::filesystem::create_directories(root + "/Textures");
        // Each argument is a name, a width and a height, and the sizes all differ so that a
        // texture can be told by its dimensions. The last one climbs out of Textures and lands in
        // the root, where the refusal test needs a real file.
        OrvTest::RunPython(kTextures, {root + "/Textures", "bark.pvr:4:2", "leaves.pvr:2:2", "glow.pvr:8:8",
                                       "moss.pvr:1:1", "../outside.pvr:3:3"});
        QX::FileSystem::AddResourcesSearchPath(root);
        return root;
    }();
    return s_root;
}

// Gives each test a valid GL context, both managers pointed at the scratch folder, and no
// Materials.xml. A test therefore has to supply the file itself before it loads a list, unless its
// absence is the point.
class MaterialFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use GL
        // without checking the context again.
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        ASSERT_FALSE(Root().empty());
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        // Removing a file that does not exist is no error here, so the first test passes this line
        // as well.
        std::filesystem::remove(Root() + "/Materials.xml");
    }

    void UseEngineMaterials()
    {
        std::filesystem::copy_file(std::string(ORV_RESOURCES_SOURCE) + "/Materials.xml", Root() + "/Materials.xml",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

// In these tests kind 1 goes with a plain value and kind 2 with a texture name. The value and the
// texture are set whatever the kind is, which lets a row give a texture channel the value 0.9.
MaterialChannel Channel(int kind, float value = 0.0f, const std::string& texture = std::string())
{
    MaterialChannel channel;
    channel.kind = kind;
    channel.value = value;
    channel.texture = texture;
    return channel;
}

// Asks for the texture with the flag set, as the factory is expected to. The rows below compare
// pointers, so the manager must return the same object for the same name and flag.
std::shared_ptr<QX::Texture> Texture(const std::string& name)
{
    return QX::TextureManager::GetInstance()->GetTexture(name, true);
}
} // namespace

TEST_F(MaterialFactoryTest, TheEngineMaterialsFileHoldsFiveTemplatesThatLink)
{
    // Lints the source file itself, not the copy in the scratch folder; exit code 0 means that it
    // is well-formed XML.
    const OrvTest::ProcessResult lint =
        OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(std::string(ORV_RESOURCES_SOURCE) + "/Materials.xml"));
    EXPECT_EQ(lint.exitCode, 0);
    UseEngineMaterials();
    MaterialFactory factory;
    LogCapture log;
    factory.LoadMaterialList();
    EXPECT_NE(log.Text().find("Reading material list: Materials.xml"), std::string::npos);
    for (const char* name : {"GlassDisplay", "UnlitTexture", "LitTextureLightmap", "LitTexture", "LitColor"})
    {
        SCOPED_TRACE(name);
        std::shared_ptr<QX::MaterialTemplate> found = factory.GetTemplate(name);
        // These two are fatal because the lines after them use the template and its shader.
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(found->GetShader()->IsLinked());
        EXPECT_FALSE(found->GetParameters().empty());
        // Instance data come from the buffer textures the meshes fill.
        const Shader* shader = found->GetShader();
        // A location of -1 is how GL reports a uniform the linked program does not use. The
        // lightmap template is exempt from this check.
        if (std::string(name) != "LitTextureLightmap")
        {
            EXPECT_NE(shader->GetUniform("u_model_matrix_tbo").location, -1);
        }
    }
    EXPECT_NE(factory.GetTemplate("LitColor")->GetShader()->GetUniform("u_color_tbo").location, -1);
}

TEST_F(MaterialFactoryTest, DescriptionsChooseTheirKindAndTextures)
{
    UseEngineMaterials();
    MaterialFactory factory;
    factory.LoadMaterialList();
    // One description with the material name and textures it must lead to. The textures are listed
    // in unit order, since the index in this vector is compared with the same index in the
    // material.
    struct Row
    {
        const char* what;
        MaterialDescription description;
        const char* material;
        std::vector<std::string> textures;
    };
    // Fills a description from pairs of channel and content; channels not named keep their
    // defaults. If a channel is named twice, the later pair wins.
    auto describe = [](std::vector<std::pair<int, MaterialChannel>> channels) {
        MaterialDescription description;
        for (const auto& channel : channels)
            description.GetChannel(channel.first) = channel.second;
        return description;
    };
    // The names carry the extensions of source images, while the folder holds only .pvr files, so
    // each row also exercises the renaming.
    const MaterialChannel bark = Channel(2, 0.0f, "bark.png");
    const MaterialChannel leaves = Channel(2, 0.0f, "leaves.tga");
    const MaterialChannel glow = Channel(2, 0.0f, "glow.jpg");
    // The rows fix the order of the choice. A transparency value strictly above 0.8 wins over
    // everything, but only with kind 1. Next comes an ambient texture together with a diffuse one,
    // which hides the emission texture: bark, leaves and glow give leaves alone. Then diffuse with
    // emission gives the lightmap kind, and diffuse alone the lit texture. An emission texture
    // without a diffuse one changes nothing, so the result is the plain colour.
    const std::vector<Row> rows = {
        {"glass above 0.8, even with a diffuse texture",
         describe({{MaterialDescription::TRANSPARENCY, Channel(1, 0.9f)}, {MaterialDescription::DIFFUSE, bark}}),
         "MaterialFactoryGlassDisplay", {}},
        {"0.8 exactly is not glass",
         describe({{MaterialDescription::TRANSPARENCY, Channel(1, 0.8f)}, {MaterialDescription::DIFFUSE, bark}}),
         "MaterialFactoryLitTexture", {"bark.pvr"}},
        {"a transparency texture is not glass", describe({{MaterialDescription::TRANSPARENCY, Channel(2, 0.9f)}}),
         "MaterialFactoryLitColor", {}},
        {"diffuse and ambient textures: the ambient one",
         describe({{MaterialDescription::DIFFUSE, bark}, {MaterialDescription::AMBIENT, leaves},
                   {MaterialDescription::EMISSION, glow}}),
         "MaterialFactoryUnlitTexture", {"leaves.pvr"}},
        {"diffuse and emission textures",
         describe({{MaterialDescription::DIFFUSE, bark}, {MaterialDescription::EMISSION, glow},
                   {MaterialDescription::AMBIENT, Channel(1)}}),
         "MaterialFactoryLitTextureLightmap", {"bark.pvr", "glow.pvr"}},
        {"a diffuse colour with an emission texture",
         describe({{MaterialDescription::DIFFUSE, Channel(1)}, {MaterialDescription::EMISSION, glow}}),
         "MaterialFactoryLitColor", {}},
        {"nothing described", MaterialDescription(), "MaterialFactoryLitColor", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::shared_ptr<QX::Material> material = factory.CreateMaterial(row.description, "symbol");
        ASSERT_NE(material, nullptr);
        // The name is "MaterialFactory" followed by the template's name; the "symbol" passed in
        // does not show up in it.
        EXPECT_EQ(material->GetName(), row.material);
        // Fatal, because the loop indexes the material's textures by the row's count.
        ASSERT_EQ(material->GetTextures().size(), row.textures.size());
        for (size_t unit = 0; unit < row.textures.size(); ++unit)
            EXPECT_EQ(material->GetTextures()[unit], Texture(row.textures[unit])) << row.textures[unit];
    }

    // Loaded as sRGB: bark.png -> bark.pvr, 4 x 2.
    std::shared_ptr<QX::Material> material =
        factory.CreateMaterial(describe({{MaterialDescription::DIFFUSE, bark}}), "");
    std::shared_ptr<QX::Texture> texture = material->GetTextures().at(0);
    EXPECT_EQ(texture->width, 4u);
    EXPECT_EQ(texture->height, 2u);
    texture->Bind(0);
    GLint format = 0;
    // The query reads whatever is bound to the 2D target, so it has to stand between Bind and
    // Unbind.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    texture->Unbind();
    EXPECT_EQ(format, GL_SRGB8_ALPHA8);

    // Each material starts from the template's defaults and has its own words.
    std::shared_ptr<QX::Material> first = factory.CreateMaterial(MaterialDescription(), "");
    std::shared_ptr<QX::Material> second = factory.CreateMaterial(MaterialDescription(), "");
    EXPECT_NE(first, second);
    // With nothing described, no value may be overridden, so the words equal the template's
    // defaults exactly.
    EXPECT_EQ(first->values, factory.GetTemplate("LitColor")->GetDefaults());
}

TEST_F(MaterialFactoryTest, TextureNamesEndInPvrAndStayInsideTheTextureFolder)
{
    // The last three characters are replaced by "pvr", whatever they are. So "x.jpeg" loses "peg"
    // and becomes "x.jpvr", while "ab" and the empty name are too short to lose anything and only
    // gain the ending. A folder in front stays.
    const std::pair<const char*, const char*> names[] = {
        {"wood.tga", "wood.pvr"}, {"bark.png", "bark.pvr"}, {"x.jpeg", "x.jpvr"},
        {"ab", "abpvr"},          {"", "pvr"},              {"sub/moss.bmp", "sub/moss.pvr"},
    };
    for (const auto& name : names)
        EXPECT_EQ(MaterialFactory::TextureFileName(name.first), name.second);

    UseEngineMaterials();
    MaterialFactory factory;
    factory.LoadMaterialList();
    MaterialDescription outside;
    // A texture that exists, beside the texture folder.
    outside.diffuse = Channel(2, 0.0f, "../outside.png");
    LogCapture log;
    std::shared_ptr<QX::Material> material = factory.CreateMaterial(outside, "");
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetTextures().size(), 1u);
    // The file on disk is 3 by 3, so a width of 0 shows that it was not loaded. The material is
    // still made and keeps an empty texture in its slot.
    EXPECT_EQ(material->GetTextures()[0]->width, 0u);
    EXPECT_NE(log.Text().find("Texture '../outside.pvr' refused"), std::string::npos) << log.Text();
}

TEST_F(MaterialFactoryTest, ALaterTemplateOfTheSameNameReplacesTheEarlier)
{
    // The two LitColor entries name different fragment shaders, so the shader's label tells which
    // one was kept. The "other" element has a valid name and shader and must still be ignored, as
    // only "material" elements define templates.
    OrvTest::WriteFile(Root() + "/Materials.xml", R"(<materials>
  <material name="LitColor"><shader fs="glassdisplay.fs" vs="model_instanced.vs"/></material>
  <other name="LitTexture"><shader fs="littexture.fs" vs="model_textured.vs"/></other>
  <material name="LitColor"><shader fs="litcolor.fs" vs="model_instanced.vs"/>
    <parameter name="u_diffuseColor" type="vec4" value="0 0.5 1 1"/></material>
</materials>)");
    MaterialFactory factory;
    factory.LoadMaterialList();
    std::shared_ptr<QX::MaterialTemplate> litColor = factory.GetTemplate("LitColor");
    ASSERT_NE(litColor, nullptr);
    EXPECT_NE(litColor->GetShader()->GetLabel().find("litcolor.fs"), std::string::npos);
    EXPECT_EQ(factory.GetTemplate("LitTexture"), nullptr);
    std::shared_ptr<QX::Material> material = factory.CreateMaterial(MaterialDescription(), "");
    ASSERT_NE(material, nullptr);
    const QX::Parameter* color = litColor->GetParameter("u_diffuseColor");
    // Values are stored as raw 32-bit words, so the third component of "0 0.5 1 1" is compared by
    // its bit pattern.
    EXPECT_EQ(material->values[color->offset + 2], 0x3F800000u); // 1.0f
}

TEST_F(MaterialFactoryTest, WithoutTheFileOrAKindsTemplateThereIsNoMaterial)
{
    MaterialFactory factory;
    {
        // The inner scope ends the capture before the factory is used again.
        LogCapture log;
        factory.LoadMaterialList();
        EXPECT_NE(log.Text().find("E: Missing file: Materials.xml"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("materialmanager/materialfactory"), std::string::npos);
    }
    // A failed load leaves a factory that can still be called and answers with null.
    EXPECT_EQ(factory.CreateMaterial(MaterialDescription(), ""), nullptr);

    OrvTest::WriteFile(Root() + "/Materials.xml",
                       "<materials><material name='LitColor'><shader fs='litcolor.fs' vs='model_instanced.vs'/>"
                       "</material></materials>");
    MaterialFactory partial;
    partial.LoadMaterialList();
    EXPECT_NE(partial.CreateMaterial(MaterialDescription(), ""), nullptr);
    MaterialDescription textured;
    textured.diffuse = Channel(2, 0.0f, "moss.png");
    // A diffuse texture asks for LitTexture, which this list lacks. The factory must not fall back
    // on LitColor, although that template is loaded.
    EXPECT_EQ(partial.CreateMaterial(textured, ""), nullptr);
}
