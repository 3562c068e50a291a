// Mesh uploads on a real context: indices out of range and attributes past
// the stride are reported and keep the mesh off the GPU; a mesh shared by two
// nodes is uploaded once and keeps its buffers once its raw data are gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/scenenode.h"

using OrvTest::LogCapture;
using QX::Mesh;

namespace
{
// Uploads small hand-made meshes and checks what the log, the GL buffers and the raw arrays hold
// afterwards. Triangles fills in a Mesh without a model file, with 16- or 32-bit indices, and
// Count tells how often a message was logged. The first test gives Upload data it must refuse,
// then corrects one of the meshes and uploads it after all. The second hangs one mesh under two
// nodes, uploads the whole tree and then uploads the mesh again without its raw data.
class MeshTest : public OrvTest::GLTest
{
};

// Exactly one of the two index arrays is filled, so the flag picks the width that Upload finds.
// Negative indices need the 32-bit form, since the cast to uint16_t would turn -1 into 65535.
std::shared_ptr<Mesh> Triangles(int vertices, std::vector<int32_t> indices, bool shortIndices)
{
    std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
    mesh->m_verticesCount = vertices;
    mesh->m_vertexStride = 12;
    mesh->m_positionOffset = 0;
    // The trailing parentheses zero the bytes, so every position is the origin; the tests look at
    // counts, offsets and indices, not at shapes. Twelve bytes per vertex are the three floats of
    // a position.
    mesh->m_rawVertices.reset(new uint8_t[static_cast<size_t>(vertices) * 12]());
    mesh->m_indicesCount = static_cast<int32_t>(indices.size());
    if (shortIndices)
    {
        mesh->m_rawShortIndices.reset(new uint16_t[indices.size()]);
        for (size_t i = 0; i < indices.size(); ++i)
            mesh->m_rawShortIndices[i] = static_cast<uint16_t>(indices[i]);
    }
    else
    {
        mesh->m_rawIntIndices.reset(new int32_t[indices.size()]);
        for (size_t i = 0; i < indices.size(); ++i)
            mesh->m_rawIntIndices[i] = indices[i];
    }
    return mesh;
}

size_t Count(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    // The search resumes one character after a hit, and npos ends the loop.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}
} // namespace

TEST_F(MeshTest, DataTheGpuWouldReadOutsideOfAreReportedAndNotUploaded)
{
    // The same text is expected for 16- and 32-bit indices; the first argument of Upload decides
    // between the prefixes E and W.
    const std::string message = "m_rawIntIndices[i] < 0 || m_rawIntIndices[i] >= m_verticesCount";
    {
        LogCapture log;
        // Five vertices allow indices 0 to 4, so 5 is the first value past the end.
        std::shared_ptr<Mesh> mesh = Triangles(5, {0, 1, 5}, true);
        mesh->Upload(true, false);
        EXPECT_EQ(Count(log.Text(), "E: " + message), 1u) << log.Text();
        EXPECT_FALSE(mesh->IsUploaded());
        EXPECT_EQ(mesh->m_geometry.m_vertexBuffer, 0u);
    }
    {
        LogCapture log;
        // The lower bound: -1 survives as a signed 32-bit index and has to be refused too.
        std::shared_ptr<Mesh> mesh = Triangles(3, {0, -1, 2}, false);
        mesh->Upload(false, false);
        EXPECT_EQ(Count(log.Text(), "W: " + message), 1u) << log.Text();
        EXPECT_FALSE(mesh->IsUploaded());
    }
    {
        LogCapture log;
        std::shared_ptr<Mesh> mesh = Triangles(3, {0, 1, 2}, true);
        mesh->m_uvOffset = 8; // two floats from byte 8 of a 12-byte vertex
        mesh->Upload(false, false);
        EXPECT_NE(log.Text().find("passes the vertex stride 12"), std::string::npos) << log.Text();
        EXPECT_FALSE(mesh->IsUploaded());
        mesh->m_uvOffset = -1;
        // The offset -1 above takes the uv out, and 9 + 3 = 12 ends exactly on the stride. This
        // upload also shows that a refusal leaves the raw data in place for another try.
        mesh->m_normalOffset = 9; // three bytes fit
        mesh->Upload(false, false);
        EXPECT_TRUE(mesh->IsUploaded());
    }
    // A draw of a mesh that was refused does nothing.
    std::shared_ptr<Mesh> refused = Triangles(2, {0, 1, 2}, true);
    // Index 2 needs a third vertex, and there are two.
    refused->Upload(true, false);
    refused->Draw(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshTest, AMeshSharedByTwoNodesIsUploadedOnce)
{
    std::shared_ptr<Mesh> mesh = Triangles(4, {0, 1, 2, 0, 2, 3}, true);
    EXPECT_EQ(mesh->m_instanceCount, 1);
    std::unique_ptr<QX::SceneNode> root(new QX::SceneNode("root", true));
    for (const char* name : {"one", "two"})
    {
        QX::SceneNode* node = new QX::SceneNode(name, root.get());
        root->AddChild(node);
        QX::RenderProxy proxy;
        // Both proxies hold the same mesh, so the walk over the tree meets it twice, the second
        // time without raw data.
        proxy.SetMesh(mesh);
        node->m_renderProxies.push_back(proxy);
    }
    root->UploadMeshes(true);
    EXPECT_TRUE(mesh->IsUploaded());
    EXPECT_FALSE(mesh->m_rawShortIndices);
    EXPECT_FALSE(mesh->m_rawVertices);
    const uint32_t vertexBuffer = mesh->m_geometry.m_vertexBuffer;
    EXPECT_NE(vertexBuffer, 0u);
    // Again: the buffers and their contents stay.
    mesh->Upload(true, true);
    // With the raw arrays gone nothing could refill a new buffer, so the old name must stay, and
    // the indices read back below must still be the original six.
    EXPECT_EQ(mesh->m_geometry.m_vertexBuffer, vertexBuffer);
    EXPECT_EQ(mesh->m_geometry.m_indexCount, 6);
    uint16_t indices[6] = {};
    mesh->m_geometry.ReadIndices(indices, 6);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), std::vector<uint16_t>({0, 1, 2, 0, 2, 3}));
}
