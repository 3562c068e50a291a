// The model loader on ".bdae" files written by python (makebdae.py): node
// names and scenes, 16- and 32-bit index records, local transforms and the
// number parser against numpy, material descriptions handed to the factory,
// geometries replaced across files, and files that are damaged, cut at every
// byte, or claim more than they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "common/testsupport.h"
#include "modelfixtures.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/scenenode.h"

using OrvTest::GetModelFixtures;
using QX::MaterialDescription;
using QX::ModelLoader;
using QX::SceneNode;

namespace
{
// Records what it is asked for and answers with a material named after the
// symbol, of a template without a program (no OpenGL needed).
class RecordingFactory : public QX::IMaterialFactory
{
public:
    // Stands in for the engine's factory and keeps a copy of each request, so a test can compare
    // what the loader asked for with what the fixtures expect.
    std::shared_ptr<QX::Material> CreateMaterial(const MaterialDescription& description,
                                                 std::string materialSymbol) override
    {
        // Requests are stored in the order they arrive, and repeated symbols are kept, so the list
        // also shows how often the loader asked.
        calls.push_back({materialSymbol, description});
        return m_template->CreateMaterial(materialSymbol);
    }
    std::vector<std::pair<std::string, MaterialDescription>> calls;

private:
    // One template serves all materials of a factory object. Its program is null, which is enough
    // as long as nothing is drawn with it.
    std::shared_ptr<QX::MaterialTemplate> m_template =
        QX::MaterialManager::GetInstance()->CreateTemplate("recorded", nullptr);
};

// GoogleTest builds a new fixture object for every test, so the loader starts without entries each
// time, while several loads within one test share its tables.
class ModelLoaderTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running when the fixture files could not be
    // made.
    void SetUp() override { ASSERT_FALSE(GetModelFixtures().root.empty()); }

    // The loader hands back a raw pointer that the caller must delete, so it is wrapped at once.
    // Names are relative to the models folder of the fixtures.
    std::unique_ptr<SceneNode> Load(const std::string& name, bool visible = false)
    {
        return std::unique_ptr<SceneNode>(m_loader.Load(("models/" + name).c_str(), visible));
    }

    ModelLoader m_loader;
};

// Direct children in their stored order; the comparison with the fixtures is therefore sensitive
// to order.
std::vector<std::string> ChildNames(SceneNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->GetChildCount(); ++i)
        names.push_back(node->GetChild(i)->GetName());
    return names;
}

// "channel INDEX r g b a value kind texture" of the description.
std::string ChannelLine(const MaterialDescription& description, int index)
{
    const QX::MaterialChannel& c = description.GetChannel(index);
    char text[256];
    // Nine significant digits tell any two floats apart, so equal lines mean equal values. An
    // empty texture name is written as a dash to keep the number of fields the same.
    std::snprintf(text, sizeof(text), "channel %d %.9g %.9g %.9g %.9g %.9g %d %s", index, c.color.r, c.color.g,
                  c.color.b, c.color.a, c.value, c.kind, c.texture.empty() ? "-" : c.texture.c_str());
    return text;
}

std::vector<std::string> Describe(const MaterialDescription& description)
{
    std::vector<std::string> lines = {std::to_string(description.shadingModel)};
    for (int i = 0; i < MaterialDescription::CHANNEL_COUNT; ++i)
        lines.push_back(ChannelLine(description, i));
    return lines;
}

// The loader must throw std::runtime_error; an exception of another type is not caught here and
// fails the test through GoogleTest.
void ExpectThrows(ModelLoader& loader, const std::string& path)
{
    try
    {
        // If the load succeeds against expectation, the tree is deleted before the failure is
        // reported, so a long loop over files does not pile up trees.
        delete loader.Load(path.c_str(), false);
        ADD_FAILURE() << path << " loaded";
    }
    catch (const std::runtime_error& error)
    {
        // rfind with position 0 can match at the start only, which makes this a prefix test; the
        // rest of the message may vary.
        EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on ", 0), 0u) << error.what();
    }
}
} // namespace

TEST_F(ModelLoaderTest, NodesAreNamedAfterTheirParentsAndTheScenesOfTheUrl)
{
    std::unique_ptr<SceneNode> root = Load("names.bdae", true);
    EXPECT_EQ(root->GetName(), "root");
    EXPECT_TRUE(root->IsVisible());
    for (const auto& entry : GetModelFixtures().children)
    {
        // Nodes are looked up from the root by name, and the assertion stops the test before a
        // null node reaches ChildNames.
        SceneNode* node = root->FindNode(entry.first);
        ASSERT_NE(node, nullptr) << entry.first;
        EXPECT_EQ(ChildNames(node), entry.second) << entry.first;
    }
    EXPECT_TRUE(root->GetChild(0)->IsVisible());
    // A grandchild reports the top node as its root, not its own parent.
    EXPECT_EQ(root->GetChild(1)->GetChild(0)->GetRoot(), root.get());
    EXPECT_EQ(root->FindNode("ignored"), nullptr);
}

TEST_F(ModelLoaderTest, RecordsOfUpTo65535IndicesHold16BitIndices)
{
    std::unique_ptr<SceneNode> root = Load("indices.bdae");
    // The lambda returns a value, so it can use EXPECT but not ASSERT, which returns without one.
    auto meshOf = [&](const char* name) {
        SceneNode* node = root->FindNode(name);
        EXPECT_EQ(node->m_renderProxies.size(), 1u);
        // static_pointer_cast checks nothing at run time, so the kind is compared before the cast
        // to Mesh.
        EXPECT_EQ(node->m_renderProxies[0].GetMesh()->GetKind(), 1);
        return std::static_pointer_cast<QX::Mesh>(node->m_renderProxies[0].GetMesh());
    };
    std::shared_ptr<QX::Mesh> shortMesh = meshOf("short");
    ASSERT_TRUE(shortMesh->m_rawShortIndices);
    EXPECT_FALSE(shortMesh->m_rawIntIndices);
    // This is the last count stored in 16 bits. One index more, 65536 in the long mesh, switches
    // the record to 32 bits.
    EXPECT_EQ(shortMesh->m_indicesCount, 65535);
    std::shared_ptr<QX::Mesh> longMesh = meshOf("long");
    ASSERT_TRUE(longMesh->m_rawIntIndices);
    EXPECT_FALSE(longMesh->m_rawShortIndices);
    EXPECT_EQ(longMesh->m_indicesCount, 65536);
    // Mismatches are added up and expected once, so a badly read array gives one failure instead
    // of tens of thousands.
    int wrong = 0;
    for (int i = 0; i < 65535; ++i)
        wrong += shortMesh->m_rawShortIndices[i] != i % 3;
    for (int i = 0; i < 65536; ++i)
        wrong += longMesh->m_rawIntIndices[i] != (i * 7) % 3;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shortMesh->m_verticesCount, 3);
    EXPECT_EQ(shortMesh->m_vertexStride, 12);
    EXPECT_EQ(shortMesh->m_positionOffset, 0);
    EXPECT_EQ(shortMesh->m_normalOffset, -1);
    // With a stride of 12, positions at 0 and no normals, the bytes are plain packed floats: 3
    // vertices of 3 floats make the 9 compared here.
    const float* positions = reinterpret_cast<const float*>(shortMesh->m_rawVertices.get());
    EXPECT_EQ(std::vector<float>(positions, positions + 9), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST_F(ModelLoaderTest, TransformsAndTheirNumbersMatchNumpy)
{
    std::unique_ptr<SceneNode> transforms = Load("transforms.bdae");
    std::unique_ptr<SceneNode> numbers = Load("numbers.bdae");
    int compared = 0;
    for (const auto& entry : GetModelFixtures().world)
    {
        SceneNode* node = transforms->FindNode(entry.first);
        // The expected matrices of both files are in one list, so a name not found in the first
        // tree is looked up in the second.
        if (!node)
            node = numbers->FindNode(entry.first);
        ASSERT_NE(node, nullptr) << entry.first;
        const float* actual = glm::value_ptr(node->GetWorldMatrix());
        // The tolerance is absolute up to 1 and relative above it: an expected 200 may be off by
        // 0.002, an expected 0.5 by 0.00001.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual[i], entry.second[i], 1e-5 * std::max(1.0f, std::fabs(entry.second[i])))
                << entry.first << " element " << i;
        ++compared;
    }
    // Guards against a shortened fixture list, with which the loop would pass without comparing
    // much.
    EXPECT_EQ(compared, 18);
    // translate 1 2 3 after scale 2 2 2 takes (1, 0, 0) to (3, 2, 3).
    const glm::vec4 moved = transforms->FindNode("ts")->GetWorldMatrix() * glm::vec4(1, 0, 0, 1);
    // The scale acts first: (1, 0, 0) becomes (2, 0, 0), and adding (1, 2, 3) gives (3, 2, 3).
    // Such small whole numbers are exact in floats, so no tolerance is needed.
    EXPECT_EQ(glm::vec3(moved), glm::vec3(3, 2, 3));
}

TEST_F(ModelLoaderTest, BoundSymbolsGetTheirDescriptionsFromTheFactory)
{
    RecordingFactory factory;
    // The factory must be set before the load, since the loader asks for materials while it builds
    // the tree, and the local object has to live until that load is done.
    m_loader.SetMaterialFactory(&factory);
    std::unique_ptr<SceneNode> root = Load("materials.bdae");
    std::vector<std::pair<std::string, std::vector<std::string>>> actual;
    // Entries of other names, such as descMissing, are left out, because the fixtures' list holds
    // descA and descB alone.
    for (const auto& entry : m_loader.GetMaterialDescriptions())
        if (entry.first == "descA" || entry.first == "descB")
            actual.push_back({"description " + entry.first, Describe(entry.second)});
    for (const auto& call : factory.calls)
        actual.push_back({"call " + call.first, Describe(call.second)});
    // Descriptions come first and calls after them, in one list, so a missing, extra or reordered
    // call shows up as a difference as well.
    EXPECT_EQ(actual, GetModelFixtures().materials);

    SceneNode* node = root->FindNode("n");
    ASSERT_EQ(node->m_renderProxies.size(), 4u);
    // One entry per proxy, in order; the null marks the proxy that must end up without a material.
    const char* materials[] = {"matA", "matB", nullptr, "matOrphan"};
    for (int i = 0; i < 4; ++i)
    {
        const std::shared_ptr<QX::Material>& material = node->m_renderProxies[i].GetMaterial();
        if (!materials[i])
            EXPECT_EQ(material, nullptr);
        else
            EXPECT_EQ(material ? material->GetName() : "", materials[i]);
    }
    // Proxies share the geometry's meshes.
    EXPECT_EQ(node->m_renderProxies[0].GetMesh(), m_loader.GetGeometries().at("g")[0].first);
    EXPECT_TRUE(root->FindNode("other")->m_renderProxies.empty());
    EXPECT_EQ(m_loader.GetNameTable().size(), 2u);
    // Unknown ids and names were entered with empty and zero values.
    EXPECT_EQ(m_loader.GetMaterialNames().at("idMissing"), "");
    // The failed lookup has left an entry behind, so a name in this table does not prove that the
    // file described it.
    EXPECT_EQ(m_loader.GetMaterialDescriptions().count("descMissing"), 1u);

    // Without a factory the proxies have no material.
    ModelLoader bare;
    std::unique_ptr<SceneNode> plain(bare.Load("models/materials.bdae", false));
    // The geometry does not depend on the factory: the same four proxies appear.
    EXPECT_EQ(plain->FindNode("n")->m_renderProxies.size(), 4u);
    EXPECT_EQ(plain->FindNode("n")->m_renderProxies[0].GetMaterial(), nullptr);
}

TEST_F(ModelLoaderTest, AGeometryReadAgainReplacesTheLoadersEntryOnly)
{
    // The order of the loads matters. The first two files both bring a geometry called "shared",
    // and the third gets whichever the loader holds by then.
    std::unique_ptr<SceneNode> first = Load("first.bdae");
    std::unique_ptr<SceneNode> second = Load("second.bdae");
    std::unique_ptr<SceneNode> third = Load("third.bdae");
    auto verticesOf = [](SceneNode* root, const char* name) {
        return std::static_pointer_cast<QX::Mesh>(root->FindNode(name)->m_renderProxies.at(0).GetMesh());
    };
    // The first tree keeps its 3 vertices because its proxy holds the old mesh, although the
    // loader's entry now has the mesh with 4.
    EXPECT_EQ(verticesOf(first.get(), "first")->m_verticesCount, 3);
    EXPECT_EQ(verticesOf(second.get(), "second")->m_verticesCount, 4);
    // Equal pointers, not just equal contents: the third tree uses the very mesh that came with
    // the second file.
    EXPECT_EQ(verticesOf(third.get(), "third"), verticesOf(second.get(), "second"));
    // The new meshes replace the old list; if they were appended, there would be two.
    EXPECT_EQ(m_loader.GetGeometries().at("shared").size(), 1u);
}

TEST_F(ModelLoaderTest, DamagedScenesGiveWhatCanBeBuilt)
{
    // Unreadable XML does not throw; it gives a root without children.
    EXPECT_EQ(Load("badxml.bdae")->GetChildCount(), 0);

    OrvTest::LogCapture log;
    std::unique_ptr<SceneNode> deep = Load("deep.bdae");
    int depth = 0;
    // Follows the first child down and counts the steps, so the root itself is not counted.
    for (SceneNode* node = deep.get(); node->GetChildCount() > 0; node = node->GetChild(0))
        ++depth;
    // Levels beyond the limit are dropped with a message, and the tree above them is kept.
    EXPECT_EQ(depth, ModelLoader::kMaxNodeDepth);
    EXPECT_NE(log.Text().find("nested deeper than 128"), std::string::npos) << log.Text();
}

TEST_F(ModelLoaderTest, FilesThatCannotHoldWhatTheyClaimFailBeforeAllocating)
{
    for (const char* name : {"hugenames.bdae", "hugeindices.bdae", "hugevertices.bdae", "negative.bdae",
                             "hugemeshes.bdae", "missing.bdae"})
    {
        SCOPED_TRACE(name);
        // The loader is the same for all names, so each file is also tried after earlier loads
        // have failed.
        ExpectThrows(m_loader, std::string("models/") + name);
    }
}

TEST_F(ModelLoaderTest, FilesCutShortFailAtEveryByte)
{
    const std::string root = GetModelFixtures().root;
    const std::string whole = OrvTest::ReadFile(root + "/models/materials.bdae");
    // Without this check an empty or tiny file would make the loop below pass while testing next
    // to nothing.
    ASSERT_GT(whole.size(), 1000u);
    // Lengths run from 0 to one byte less than the whole, so the empty file is included and the
    // complete one is not.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        OrvTest::WriteFile(root + "/models/cut.bdae", whole.substr(0, length));
        SCOPED_TRACE(length);
        ExpectThrows(m_loader, "models/cut.bdae");
        // One failing length is enough to look into; going on could repeat the failure a thousand
        // times.
        if (HasFailure())
            break;
    }
    // Inside the 16- and 32-bit indices and the vertices of a large file.
    const std::string indices = OrvTest::ReadFile(root + "/models/indices.bdae");
    // A few lengths stand for all, as this file is too large to cut everywhere: its indices alone
    // take 65535 * 2 = 131070 and 65536 * 4 = 262144 bytes. The last length drops a single byte.
    for (size_t length : {size_t(200), size_t(70000), size_t(131100), indices.size() / 2, indices.size() - 300,
                          indices.size() - 1})
    {
        OrvTest::WriteFile(root + "/models/cut.bdae", indices.substr(0, length));
        SCOPED_TRACE(length);
        ExpectThrows(m_loader, "models/cut.bdae");
    }
}
