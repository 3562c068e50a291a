#pragma once

#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/collisionmesh.h"
#include "qxframework/qxscene/geometrybuffer.h"
#include "qxframework/qxscene/imesh.h"

namespace QX
{
// A mesh held as raw interleaved vertices with a byte offset per attribute
// (-1 when absent), 16- or 32-bit indices, and optional instance matrices and
// colours. Its producer fills the fields, calls Upload once on the context
// thread, and draws it through render proxies. Each attribute present has a
// fixed form: position 3 floats (a_pos), normal 3 signed bytes passed
// unnormalised (a_normal), colour 3 floats (a_color), texture coordinates 2
// floats (a_uv, a_uv2), alpha 1 float (a_alpha).
class ORV_API Mesh final : public IMesh
{
public:
    Mesh() = default;
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // One instanced draw of m_instanceCount instances; nothing before a
    // successful upload.
    void Draw(Shader* shader) override;
    void Reserved() override {}
    void SetInstanceMatrices(const glm::mat4* matrices) override { m_instanceMatrices = matrices; }
    void SetInstanceColors(const glm::vec4* colors) override { m_instanceColors = colors; }
    void SetInstanceCount(int count) override { m_instanceCount = count; }
    // Uploads vertices and indices when CheckRawData passes; a mesh that
    // fails it is not uploaded (the GPU would read outside its buffers) and
    // draws nothing. A mesh uploaded before whose raw data are gone keeps its
    // buffers, so a mesh shared by several nodes is uploaded once. Without
    // indices nothing is uploaded.
    void Upload(bool freeRaw, bool visible) override;
    // Nothing before an upload, or without the data set.
    void UploadInstanceMatrices() override;
    void UploadInstanceColors() override;
    CollisionMesh* GetCollisionMesh() override { return m_collisionMesh.get(); }
    int GetKind() override { return 1; }

    // Whether the raw data can be uploaded as they are: counts and stride
    // not negative, arrays present for what the counts say, every attribute
    // within the stride, every index below the vertex count. Each problem is
    // logged (an index out of range at level 1 for 32-bit and 2 for 16-bit
    // indices); no OpenGL is used.
    bool CheckRawData() const;
    bool IsUploaded() const { return m_uploaded; }

    std::unique_ptr<CollisionMesh> m_collisionMesh;
    GeometryBuffer m_geometry;
    std::unique_ptr<int32_t[]> m_rawIntIndices;
    std::unique_ptr<uint16_t[]> m_rawShortIndices;
    const glm::mat4* m_instanceMatrices = nullptr;
    const glm::vec4* m_instanceColors = nullptr;
    std::unique_ptr<uint8_t[]> m_rawVertices;
    int32_t m_verticesCount = 0;
    int32_t m_indicesCount = 0;
    int32_t m_instanceCount = 1;
    int32_t m_vertexStride = 0;
    int32_t m_positionOffset = -1;
    int32_t m_normalOffset = -1;
    int32_t m_colorOffset = -1;
    int32_t m_uvOffset = -1;
    int32_t m_uv2Offset = -1;
    int32_t m_alphaOffset = -1;

private:
    void FreeRaw();
    bool m_uploaded = false;
};
} // namespace QX
