// The OBJ to ".bdae" converter of the build: its output, read back by the
// model loader, holds the OBJ's triangles corner by corner (positions,
// normals, texture coordinates, as objfixtures.py reads the OBJ text), its
// materials as descriptions, and the nodes of the scene description at
// numpy's places; the folder mode converts only what changed and removes
// what is gone; descriptions that do not fit the OBJ are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/scenenode.h"

namespace fsys = std::filesystem;

namespace
{
struct Fixtures
{
    std::string root;
    std::vector<std::string> expected;
};

const Fixtures& GetFixtures()
{
    static const Fixtures s_fixtures = [] {
        Fixtures fixtures;
        const std::string root = OrvTest::MakeScratchDir("objtobdae");
        if (OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/objfixtures.py") +
                                " " + OrvTest::ShellQuote(root))
                .exitCode != 0)
            return fixtures;
        fixtures.expected = OrvTest::SplitLines(OrvTest::ReadFile(root + "/expected.txt"));
        QX::FileSystem::AddResourcesSearchPath(root);
        fixtures.root = root;
        return fixtures;
    }();
    return s_fixtures;
}

OrvTest::ProcessResult Tool(const std::string& arguments)
{
    return OrvTest::RunCommand(std::string(ORV_BDAE_TOOL) + " " + arguments + " 2>&1");
}

class RecordingFactory : public QX::IMaterialFactory
{
public:
    std::shared_ptr<QX::Material> CreateMaterial(const QX::MaterialDescription& description,
                                                 std::string materialSymbol) override
    {
        descriptions[materialSymbol] = description;
        return m_template->CreateMaterial(materialSymbol);
    }
    std::map<std::string, QX::MaterialDescription> descriptions;

private:
    std::shared_ptr<QX::MaterialTemplate> m_template =
        QX::MaterialManager::GetInstance()->CreateTemplate("recorded", nullptr);
};

// "corner x y z nx ny nz u v" of every corner of a mesh, as the loader holds it.
std::vector<std::string> Corners(const QX::Mesh& mesh)
{
    std::vector<std::string> lines;
    for (int i = 0; i < mesh.m_indicesCount; ++i)
    {
        const uint32_t index = mesh.m_rawShortIndices ? mesh.m_rawShortIndices[i]
                                                      : static_cast<uint32_t>(mesh.m_rawIntIndices[i]);
        const uint8_t* vertex = mesh.m_rawVertices.get() + static_cast<size_t>(index) * mesh.m_vertexStride;
        float position[3];
        std::memcpy(position, vertex + mesh.m_positionOffset, sizeof(position));
        const int8_t* normal = reinterpret_cast<const int8_t*>(vertex + mesh.m_normalOffset);
        char text[160];
        int length = std::snprintf(text, sizeof(text), "corner %.9g %.9g %.9g %d %d %d ", position[0], position[1],
                                   position[2], normal[0], normal[1], normal[2]);
        if (mesh.m_uvOffset >= 0)
        {
            float uv[2];
            std::memcpy(uv, vertex + mesh.m_uvOffset, sizeof(uv));
            std::snprintf(text + length, sizeof(text) - length, "%.9g %.9g", uv[0], uv[1]);
        }
        else
            std::snprintf(text + length, sizeof(text) - length, "- -");
        lines.push_back(text);
    }
    return lines;
}

using OrvTest::Words;

// Corner lines equal but for normals within one step.
void ExpectCorners(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        std::vector<std::string> a = Words(actual[i]);
        std::vector<std::string> e = Words(expected[i]);
        for (int k = 4; k < 7; ++k)
        {
            EXPECT_LE(std::abs(std::stoi(a[k]) - std::stoi(e[k])), 1) << actual[i] << " / " << expected[i];
            a[k] = e[k];
        }
        EXPECT_EQ(a, e) << "corner " << i;
    }
}
} // namespace

TEST(ObjToBdae, ModelsHoldTheObjsTrianglesMaterialsAndPlaces)
{
    const Fixtures& fixtures = GetFixtures();
    ASSERT_FALSE(fixtures.root.empty());
    const OrvTest::ProcessResult run = Tool("--folder " + fixtures.root + "/src " + fixtures.root + "/models --stamp " +
                                            fixtures.root + "/models.stamp");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    QX::ModelLoader loader;
    RecordingFactory factory;
    loader.SetMaterialFactory(&factory);
    std::unique_ptr<QX::SceneNode> box(loader.Load("models/room/box.bdae", true));
    std::unique_ptr<QX::SceneNode> grid(loader.Load("models/grid.bdae", true));
    // The node that shows each part.
    const std::map<std::string, QX::SceneNode*> nodes = {
        {"Body", box->FindNode("Box")}, {"Lid", box->FindNode("LidHinge")}, {"Grid", grid->FindNode("Grid")}};
    std::map<std::string, size_t> nextMesh;
    int meshes = 0;
    for (size_t i = 0; i < fixtures.expected.size(); ++i)
    {
        const std::vector<std::string> words = Words(fixtures.expected[i]);
        if (words[0] == "mesh")
        {
            SCOPED_TRACE(fixtures.expected[i]);
            QX::SceneNode* node = nodes.at(words[1]);
            ASSERT_NE(node, nullptr);
            ASSERT_LT(nextMesh[words[1]], node->m_renderProxies.size());
            const QX::RenderProxy& proxy = node->m_renderProxies[nextMesh[words[1]]++];
            std::shared_ptr<QX::Mesh> mesh = std::static_pointer_cast<QX::Mesh>(proxy.GetMesh());
            EXPECT_EQ(mesh->m_verticesCount, std::stoi(words[3]));
            EXPECT_EQ(mesh->m_indicesCount, std::stoi(words[4]));
            EXPECT_EQ(static_cast<bool>(mesh->m_rawShortIndices), mesh->m_indicesCount <= 65535);
            EXPECT_TRUE(mesh->CheckRawData());
            std::vector<std::string> expectedCorners;
            while (i + 1 < fixtures.expected.size() && fixtures.expected[i + 1].rfind("corner ", 0) == 0)
                expectedCorners.push_back(fixtures.expected[++i]);
            ExpectCorners(Corners(*mesh), expectedCorners);
            const std::string material =
                proxy.GetMaterial() ? loader.GetMaterialNames().at(proxy.GetMaterial()->GetName()) : "-";
            EXPECT_EQ(material, words[2]);
            ++meshes;
        }
        else if (words[0] == "world")
        {
            QX::SceneNode* node = box->FindNode(words[1]);
            ASSERT_NE(node, nullptr) << words[1];
            const float* actual = glm::value_ptr(node->GetWorldMatrix());
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(actual[k], std::stof(words[2 + k]), 1e-5f) << words[1] << " " << k;
        }
        else if (words[0] == "material")
        {
            const QX::MaterialDescription* found = nullptr;
            for (const auto& entry : factory.descriptions)
                if (loader.GetMaterialNames().at(entry.first) == words[1])
                    found = &entry.second;
            ASSERT_NE(found, nullptr) << words[1];
            EXPECT_EQ(found->ambient.kind, std::stoi(words[2])) << words[1];
            EXPECT_EQ(found->diffuse.kind, std::stoi(words[3])) << words[1];
            EXPECT_EQ(found->emission.kind, std::stoi(words[4])) << words[1];
            EXPECT_EQ(found->transparency.kind, std::stoi(words[5])) << words[1];
            EXPECT_NEAR(found->transparency.value, std::stof(words[6]), 1e-6f) << words[1];
            EXPECT_EQ(found->diffuse.texture, words[7] == "-" ? "" : words[7]) << words[1];
        }
    }
    EXPECT_EQ(meshes, 4);
    EXPECT_EQ(box->FindNode("Camera_000")->m_renderProxies.size(), 0u);
}

TEST(ObjToBdae, TheFolderModeConvertsWhatChangedAndRemovesWhatIsGone)
{
    const Fixtures& fixtures = GetFixtures();
    ASSERT_FALSE(fixtures.root.empty());
    const std::string source = OrvTest::MakeScratchDir("objfolder");
    fsys::copy(fixtures.root + "/src", source, fsys::copy_options::recursive);
    // Sources from a while ago: an output of the same second counts as stale.
    for (const fsys::directory_entry& entry : fsys::recursive_directory_iterator(source))
        if (entry.is_regular_file())
            fsys::last_write_time(entry.path(), fsys::file_time_type::clock::now() - std::chrono::seconds(30));
    const std::string output = source + "-models";
    const std::string stamp = source + ".stamp";
    const std::string command = "--folder " + source + " " + output + " --stamp " + stamp;
    ASSERT_EQ(Tool(command).exitCode, 0);
    const auto boxTime = fsys::last_write_time(output + "/room/box.bdae");
    const auto stampTime = fsys::last_write_time(stamp);

    ASSERT_EQ(Tool(command).exitCode, 0);
    EXPECT_EQ(fsys::last_write_time(output + "/room/box.bdae"), boxTime);
    EXPECT_EQ(fsys::last_write_time(stamp), stampTime);

    // A newer material file makes its model again; a removed OBJ its model go.
    fsys::last_write_time(source + "/room/box.mtl", fsys::file_time_type::clock::now() + std::chrono::seconds(5));
    fsys::remove(source + "/grid.obj");
    ASSERT_EQ(Tool(command).exitCode, 0);
    EXPECT_GT(fsys::last_write_time(output + "/room/box.bdae"), boxTime);
    EXPECT_FALSE(fsys::exists(output + "/grid.bdae"));
    EXPECT_TRUE(fsys::exists(output + "/room/box.bdae"));
    EXPECT_NE(fsys::last_write_time(stamp), stampTime);

    // Without a description every part is a node of its own.
    const std::string plain = source + "/plain.bdae";
    ASSERT_EQ(Tool(plain + " " + source + "/room/box.obj").exitCode, 0);
    QX::FileSystem::AddResourcesSearchPath(source);
    QX::ModelLoader loader;
    std::unique_ptr<QX::SceneNode> root(loader.Load("plain.bdae", false));
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0)->GetName(), "Body");
    EXPECT_EQ(root->GetChild(1)->GetName(), "Lid");
    EXPECT_EQ(root->GetChild(1)->m_renderProxies.size(), 2u);
}

TEST(ObjToBdae, DescriptionsThatDoNotFitTheObjAreRefused)
{
    const Fixtures& fixtures = GetFixtures();
    ASSERT_FALSE(fixtures.root.empty());
    const std::string folder = OrvTest::MakeScratchDir("objrefused");
    const std::string obj = fixtures.root + "/src/room/box.obj";
    const std::pair<const char*, const char*> cases[] = {
        {"<model><node name='n' part='Handle'/></model>", "part Handle"},
        {"<model><node name='n' part='Body' translate='1 2'/></model>", "translate needs 3 numbers"},
        {"<model><node name='n' part='Body' rotate='0 0 1 nan'/></model>", "rotate needs 4 numbers"},
        {"<notamodel/>", "no model element"},
    };
    for (const auto& c : cases)
    {
        OrvTest::WriteFile(folder + "/scene.xml", c.first);
        const OrvTest::ProcessResult run = Tool(folder + "/out.bdae " + obj + " " + folder + "/scene.xml");
        EXPECT_EQ(run.exitCode, 1) << c.first;
        EXPECT_NE(run.output.find(c.second), std::string::npos) << run.output;
        EXPECT_FALSE(fsys::exists(folder + "/out.bdae"));
    }
    const OrvTest::ProcessResult missing = Tool(folder + "/out.bdae " + folder + "/missing.obj");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(fsys::exists(folder + "/out.bdae"));
}
