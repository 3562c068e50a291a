// Material templates, materials and global parameters on the process's one
// context, with the programs and materials file beside this file: the word
// layout of every uniform type, defaults read from the file, what Apply
// uploads (read back with glGetUniform), setters and file values that do not
// fit their parameter, and globals shared by two programs at their own
// locations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <pugixml.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshadermanager.h"

using OrvTest::LogCapture;
using QX::Material;
using QX::MaterialManager;
using QX::MaterialTemplate;
using QX::Parameter;

namespace
{
// Each test parses the materials file afresh, while the GL context, the shader manager and the
// material manager are shared through the process. Programs and globals made by one test can still
// be there in the next.
class MaterialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        static bool s_added = false;
        // SetUp runs before each test, but the search path lasts for the process; the static flag
        // keeps the same folder from being added again.
        if (!s_added)
            QX::FileSystem::AddResourcesSearchPath(ORV_TEST_SOURCE_DIR);
        s_added = true;
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        // Overwrites whatever program an earlier test left recorded. The last test relies on this:
        // it has to find the same value again after an Apply that was refused.
        QX::s_currentProgram = 0xFFFFFFFFu;
        ASSERT_TRUE(m_document.load_file((std::string(ORV_TEST_SOURCE_DIR) + "/materials.xml").c_str()));
        // glGetError hands back one recorded error per call, so it takes a loop to empty the
        // record. An error left from earlier work would otherwise be charged to this test by
        // TearDown.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Walks the material elements in file order and builds a template from the first whose name
    // matches; nothing is cached here. An unknown name gives null, which the tests dereference
    // without a check, so a new test needs a matching element in the file.
    std::shared_ptr<MaterialTemplate> FromFile(const std::string& name)
    {
        for (pugi::xml_node element : m_document.child("materials").children("material"))
            if (name == element.attribute("name").value())
                return MaterialManager::GetInstance()->CreateTemplateFromXml(element);
        return nullptr;
    }

    pugi::xml_document m_document;
};

std::vector<float> UniformFloats(const Shader* shader, int location, int count)
{
    std::vector<float> values(count);
    // The buffer size is passed in bytes: a vec3 needs count 3, that is 12 bytes. If count is too
    // small for the uniform, the driver raises an error instead of writing past the vector.
    glGetnUniformfv(shader->GetProgram(), location, count * sizeof(float), values.data());
    return values;
}

int UniformInt(const Shader* shader, int location)
{
    // A query that fails leaves the variable alone, and -1 then cannot pass for the 0 that an
    // untouched uniform holds.
    GLint value = -1;
    glGetUniformiv(shader->GetProgram(), location, &value);
    return value;
}

// Copies the bits instead of converting the numbers: the word 0x3F800000 comes back as 1.0, not as
// 1065353216. At least count words must be readable at the pointer.
std::vector<float> Floats(const uint32_t* words, int count)
{
    std::vector<float> values(count);
    std::memcpy(values.data(), words, count * sizeof(float));
    return values;
}
} // namespace

// Capital letters sort before small ones in byte order, so u_WVP comes ahead of u_color. Offsets
// count 32-bit words and follow from the sizes: 16 for the matrix, 4 for the colour and 1 for the
// texture give offsets 0, 16 and 20 and a total of 21.
TEST_F(MaterialTest, TemplatesLayOutUniformsInByteOrderOfTheirNames)
{
    std::shared_ptr<MaterialTemplate> three = FromFile("Three");
    ASSERT_TRUE(three->GetShader()->IsLinked());
    const std::vector<Parameter>& parameters = three->GetParameters();
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(three->GetParameterIndex("u_WVP"), 0);
    EXPECT_EQ(three->GetParameterIndex("u_color"), 1);
    EXPECT_EQ(three->GetParameterIndex("u_texture"), 2);
    EXPECT_EQ(three->GetParameter("u_WVP")->offset, 0u);
    EXPECT_EQ(three->GetParameter("u_color")->offset, 16u);
    EXPECT_EQ(three->GetParameter("u_texture")->offset, 20u);
    EXPECT_EQ(three->GetDefaults().size(), 21u);
    EXPECT_EQ(three->GetParameter("u_color")->location,
              glGetUniformLocation(three->GetShader()->GetProgram(), "u_color"));
    EXPECT_EQ(three->GetParameterIndex("u_missing"), -1);
    EXPECT_EQ(three->GetParameter("u_missing"), nullptr);
    // Marked global, but the program has no such uniform: nothing registered.
    EXPECT_EQ(MaterialManager::GetInstance()->GetGlobalParameter("u_missing"), nullptr);

    // Every type's words; int vectors, booleans and buffer samplers are not
    // uploaded.
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("types.fs", "plain.vs", "");
    ASSERT_TRUE(program->IsLinked());
    std::shared_ptr<MaterialTemplate> types = MaterialManager::GetInstance()->CreateTemplate("Types", program);
    // A type that is not uploaded may still take words: the int vectors have 2, 3 and 4, while the
    // last two entries have none. The sum is 48, with t08_mat3 starting at word 20 and t09_mat4 at
    // word 29.
    const uint32_t words[] = {1, 1, 2, 3, 4, 2, 3, 4, 9, 16, 1, 1, 1, 0, 0};
    ASSERT_EQ(types->GetParameters().size(), 15u);
    uint32_t offset = 0;
    for (size_t i = 0; i < 15; ++i)
    {
        EXPECT_EQ(types->GetParameters()[i].offset, offset) << i;
        EXPECT_EQ(types->GetParameters()[i].GetWordCount(), words[i]) << i;
        offset += words[i];
    }
    EXPECT_EQ(types->GetDefaults().size(), offset);
}

TEST_F(MaterialTest, ApplyUploadsEveryParameterOfTheMaterial)
{
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("types.fs", "plain.vs", "");
    std::shared_ptr<MaterialTemplate> types = MaterialManager::GetInstance()->CreateTemplate("Types", program);
    std::shared_ptr<Material> material = types->CreateMaterial("values");
    // The setters take the start of the word array and add their own offset, so one Parameter can
    // write into different materials of the template. The pointer is good only as long as the
    // vector is not resized.
    uint32_t* values = material->values.data();
    auto parameter = [&](const char* name) { return types->GetParameter(name); };
    parameter("t00_int")->SetInt(values, -7);
    parameter("t01_float")->SetFloat(values, 2.5f);
    parameter("t02_vec2")->SetVec2(values, glm::vec2(1, 2));
    parameter("t03_vec3")->SetVec3(values, glm::vec3(3, 4, 5));
    parameter("t04_vec4")->SetVec4(values, glm::vec4(6, 7, 8, 9));
    glm::mat3 m3;
    glm::mat4 m4;
    // Distinct values in column order, so that a transposed or shifted matrix would not read back
    // equal.
    for (int i = 0; i < 9; ++i)
        glm::value_ptr(m3)[i] = 10.0f + i;
    for (int i = 0; i < 16; ++i)
        glm::value_ptr(m4)[i] = 20.0f + i;
    parameter("t08_mat3")->SetMat3(values, m3);
    parameter("t09_mat4")->SetMat4(values, m4);
    parameter("t10_sampler2D")->SetInt(values, 1);
    parameter("t11_sampler3D")->SetInt(values, 2);
    values[parameter("t12_samplerCube")->GetWordOffset()] = 3;
    const int ivec2 = parameter("t05_ivec2")->GetWordOffset();
    // A value that must not reach the program: the ivec2 has words in the material, but Apply
    // skips its type, so the read-back further down still finds 0.
    values[ivec2] = 11;

    ASSERT_TRUE(material->Apply());
    EXPECT_EQ(QX::s_currentProgram, program->GetProgram());
    auto location = [&](const char* name) { return parameter(name)->location; };
    EXPECT_EQ(UniformInt(program, location("t00_int")), -7);
    EXPECT_EQ(UniformFloats(program, location("t01_float"), 1), std::vector<float>({2.5f}));
    EXPECT_EQ(UniformFloats(program, location("t02_vec2"), 2), std::vector<float>({1, 2}));
    EXPECT_EQ(UniformFloats(program, location("t03_vec3"), 3), std::vector<float>({3, 4, 5}));
    EXPECT_EQ(UniformFloats(program, location("t04_vec4"), 4), std::vector<float>({6, 7, 8, 9}));
    EXPECT_EQ(UniformFloats(program, location("t08_mat3"), 9), Floats(values + parameter("t08_mat3")->offset, 9));
    EXPECT_EQ(UniformFloats(program, location("t09_mat4"), 16), Floats(values + parameter("t09_mat4")->offset, 16));
    EXPECT_EQ(UniformInt(program, location("t10_sampler2D")), 1);
    EXPECT_EQ(UniformInt(program, location("t11_sampler3D")), 2);
    EXPECT_EQ(UniformInt(program, location("t12_samplerCube")), 3);
    // An ivec2 query writes two integers, so the array needs both places. Starting at -1 tells a
    // uniform that holds 0 from a query that wrote nothing.
    GLint pair[2] = {-1, -1};
    glGetUniformiv(program->GetProgram(), location("t05_ivec2"), pair);
    EXPECT_EQ(pair[0], 0);

    // A second material of the template uploads its own words.
    std::shared_ptr<Material> other = types->CreateMaterial("other");
    parameter("t04_vec4")->SetVec4(other->values.data(), glm::vec4(-1));
    ASSERT_TRUE(other->Apply());
    EXPECT_EQ(UniformFloats(program, location("t04_vec4"), 4), std::vector<float>({-1, -1, -1, -1}));
    // The -7 from the first material is gone, because the second one starts from the template's
    // zero default and uploads it along with the changed vector.
    EXPECT_EQ(UniformInt(program, location("t00_int")), 0);
}

TEST_F(MaterialTest, MaterialsStartFromTheFilesDefaultsAndKeepTheirOwnWords)
{
    std::shared_ptr<MaterialTemplate> three = FromFile("Three");
    const Parameter* color = three->GetParameter("u_color");
    std::shared_ptr<Material> material = three->CreateMaterial("red");
    EXPECT_EQ(material->GetName(), "red");
    EXPECT_EQ(material->GetTemplate(), three);
    EXPECT_EQ(Floats(material->values.data() + color->offset, 4), std::vector<float>({1, 0, 0, 1}));
    EXPECT_EQ(static_cast<int32_t>(material->values[three->GetParameter("u_texture")->offset]), 2);

    color->SetVec4(material->values.data(), glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(Floats(three->GetDefaults().data() + color->offset, 4), std::vector<float>({1, 0, 0, 1}));
    ASSERT_TRUE(material->Apply());
    EXPECT_EQ(UniformFloats(three->GetShader(), color->location, 4), std::vector<float>({0, 1, 0, 1}));
    EXPECT_EQ(UniformInt(three->GetShader(), three->GetParameter("u_texture")->location), 2);
    // A name without a parameter changes nothing.
    const std::vector<uint32_t> before = material->values;
    material->SetVec3("u_nothing", glm::vec3(5));
    EXPECT_EQ(material->values, before);
}

TEST_F(MaterialTest, ValuesThatDoNotFitTheirParameterWriteNoMoreThanItsWords)
{
    std::shared_ptr<MaterialTemplate> three = FromFile("Three");
    const Parameter* color = three->GetParameter("u_color");     // vec4 at 16
    const Parameter* texture = three->GetParameter("u_texture"); // 1 word at 20
    // Twenty-one words match the template's layout, and the pattern shows up any word that a
    // setter should have left alone. u_texture is the last word, so a whole vec4 written there
    // would run past the end of the vector.
    std::vector<uint32_t> values(21, 0xABABABABu);
    {
        LogCapture log;
        color->SetMat4(values.data(), glm::mat4(2.0f));
        EXPECT_NE(log.Text().find("GetType() == Shader::QX_FLOAT_MAT4"), std::string::npos) << log.Text();
    }
    // The matrix has 2 on its diagonal, so its first column is 2, 0, 0, 0. Those four floats fill
    // words 16 to 19 and the other twelve are dropped.
    EXPECT_EQ(Floats(values.data() + 16, 4), std::vector<float>({2, 0, 0, 0}));
    EXPECT_EQ(values[20], 0xABABABABu);
    {
        LogCapture log;
        texture->SetVec4(values.data(), glm::vec4(3.0f));
        EXPECT_NE(log.Text().find("GetType() == Shader::QX_FLOAT_VEC4"), std::string::npos);
    }
    EXPECT_EQ(Floats(values.data() + 20, 1), std::vector<float>({3}));
    EXPECT_EQ(values.size(), 21u);

    // File values: a wider type writes the parameter's words only, an
    // unknown type (compared exactly) nothing.
    pugi::xml_document document;
    document.load_string("<p type='mat4' value='1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16'/>"
                         "<q type='Vec4' value='5 5 5 5'/><r type='int' value='42 7'/>");
    std::vector<uint32_t> defaults(21, 0);
    texture->ReadXml(document.child("p"), defaults.data());
    EXPECT_EQ(Floats(defaults.data() + 20, 1), std::vector<float>({1}));
    color->ReadXml(document.child("p"), defaults.data());
    EXPECT_EQ(Floats(defaults.data() + 16, 4), std::vector<float>({1, 2, 3, 4}));
    color->ReadXml(document.child("q"), defaults.data());
    EXPECT_EQ(Floats(defaults.data() + 16, 4), std::vector<float>({1, 2, 3, 4}));
    texture->ReadXml(document.child("r"), defaults.data());
    // The int type reads one number and stores it as an integer, so 42 arrives and the 7 is
    // ignored.
    EXPECT_EQ(defaults[20], 42u);
}

TEST_F(MaterialTest, GlobalsShareTheirWordsAndKeepEachProgramsLocation)
{
    std::shared_ptr<MaterialTemplate> a = FromFile("SunA");
    std::shared_ptr<MaterialTemplate> b = FromFile("SunB");
    MaterialManager* manager = MaterialManager::GetInstance();
    Parameter* global = manager->GetGlobalParameter("u_sunDirection");
    ASSERT_NE(global, nullptr);
    const Parameter* inA = a->GetParameter("u_sunDirection");
    const Parameter* inB = b->GetParameter("u_sunDirection");
    EXPECT_TRUE(inA->IsGlobal());
    EXPECT_TRUE(inB->IsGlobal());
    // For a global, the offset counts from the start of the manager's global values, not from the
    // material's words. Both templates get the same offset, while the location stays separate for
    // each program.
    EXPECT_EQ(inA->offset, global->offset);
    EXPECT_EQ(inB->offset, global->offset);
    EXPECT_EQ(inA->location, 3);
    EXPECT_EQ(inB->location, 7);
    // The file's value went to the defaults, before the parameter turned
    // global; the global value starts at zero.
    EXPECT_EQ(Floats(a->GetDefaults().data() + 4, 3), std::vector<float>({9, 9, 9})); // after u_a
    // Has to be read before the SetVec3 below, which changes the store that the templates share.
    EXPECT_EQ(Floats(manager->GetGlobalValues() + global->GetWordOffset(), 3), std::vector<float>({0, 0, 0}));

    global->SetVec3(manager->GetGlobalValues(), glm::vec3(1, 2, 3));
    std::shared_ptr<Material> materialA = a->CreateMaterial("a");
    std::shared_ptr<Material> materialB = b->CreateMaterial("b");
    ASSERT_TRUE(materialA->Apply());
    EXPECT_EQ(UniformFloats(a->GetShader(), 3, 3), std::vector<float>({1, 2, 3}));
    EXPECT_EQ(UniformFloats(a->GetShader(), 4, 4), std::vector<float>({0.5f, 0.25f, 2, 1}));
    ASSERT_TRUE(materialB->Apply());
    EXPECT_EQ(UniformFloats(b->GetShader(), 7, 3), std::vector<float>({1, 2, 3}));

    // Through a material: the global store changes, the material's words do
    // not (its offset would index past them).
    const std::vector<uint32_t> before = materialB->values;
    materialB->SetVec3("u_sunDirection", glm::vec3(4, 5, 6));
    EXPECT_EQ(materialB->values, before);
    EXPECT_EQ(Floats(manager->GetGlobalValues() + global->GetWordOffset(), 3), std::vector<float>({4, 5, 6}));
    // materialA was not touched since its first Apply; it uploads the new value because globals
    // are read from the shared store when Apply runs.
    ASSERT_TRUE(materialA->Apply());
    EXPECT_EQ(UniformFloats(a->GetShader(), 3, 3), std::vector<float>({4, 5, 6}));

    // Declared with another type: reported, and it keeps words of its own.
    LogCapture log;
    std::shared_ptr<MaterialTemplate> c = FromFile("SunC");
    EXPECT_NE(log.Text().find("u_sunDirection"), std::string::npos);
    EXPECT_FALSE(c->GetParameter("u_sunDirection")->IsGlobal());
    EXPECT_EQ(Floats(c->GetDefaults().data(), 4), std::vector<float>({7, 7, 7, 7}));
}

TEST_F(MaterialTest, AProgramThatFailedHasNoParametersAndIsNeverMadeCurrent)
{
    std::shared_ptr<MaterialTemplate> broken;
    {
        OrvTest::StdoutCapture listing;
        LogCapture log;
        broken = FromFile("Broken");
        listing.Finish();
    }
    EXPECT_TRUE(broken->GetParameters().empty());
    EXPECT_TRUE(broken->GetDefaults().empty());
    // A material can still be created from such a template, just without words. Its Apply returns
    // false and records no program, so the value from SetUp is still in place.
    std::shared_ptr<Material> material = broken->CreateMaterial("broken");
    EXPECT_TRUE(material->values.empty());
    EXPECT_FALSE(material->Apply());
    EXPECT_EQ(QX::s_currentProgram, 0xFFFFFFFFu);
}
