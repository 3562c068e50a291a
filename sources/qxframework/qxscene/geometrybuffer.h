#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
// One indexed triangle geometry on the graphics card, with per-instance
// colours and model matrices in texture buffers (colour texture on unit 0,
// matrix texture on unit 1, read by the samplers u_color_tbo and
// u_model_matrix_tbo). Owns GL names only: the data stay with the caller.
// Kept by value; copies share the names, and the owner releases them once.
// Context thread only; nothing is checked: the owner keeps counts and data
// consistent and draws only after an upload.
class ORV_API GeometryBuffer
{
public:
    // Generates the vertex and index buffers and the two instance buffers,
    // releasing earlier ones first.
    void Create();
    void CreateInstanceTextures();
    // Deletes the buffers and the instance textures; without a current
    // context, or without buffers, nothing happens.
    void Release();

    // indexSize 2 (16-bit) or 4 (32-bit) sets the index type; any other
    // size keeps the earlier one. Replaces both buffers' contents.
    void Upload(const void* vertices, int vertexCount, int vertexStride, const void* indices, int indexCount,
                int indexSize);
    void Bind();
    void Unbind();
    // Triangles of every index; counts one draw call and its triangles.
    void Draw();
    void DrawInstanced();

    void SetInstanceCount(int count);
    // Colours on unit 0; the instance count stays.
    void UploadInstanceColors(const glm::vec4* colors, int count);
    // Matrices on unit 1; count becomes the instance count.
    void UploadInstanceMatrices(const glm::mat4* matrices, int count);
    void BindInstanceColorBuffer();
    void BindInstanceMatrixBuffer();
    void UnbindTextureBuffer();

    // 2, 4, or 0 before an upload set the type.
    int GetIndexSize() const;
    void ReadIndices(void* out, int count);
    void ReadVertices(float* out, int vertexCount, int floatsPerVertex);

    int32_t m_vertexCount = -1;
    int32_t m_indexCount = -1;
    int32_t m_instanceCount = 1;
    int32_t m_vertexStride = -1;
    int32_t m_indexType = -1;
    uint32_t m_vertexBuffer = 0; // generated together with m_indexBuffer
    uint32_t m_indexBuffer = 0;
    uint32_t m_instanceColorBuffer = 0; // generated together with m_instanceMatrixBuffer
    uint32_t m_instanceMatrixBuffer = 0;
    uint32_t m_instanceColorTexture = 0; // generated together with m_instanceMatrixTexture
    uint32_t m_instanceMatrixTexture = 0;

private:
    void UploadInstanceData(uint32_t unit, uint32_t texture, uint32_t buffer, const void* data, size_t bytes);
};
} // namespace QX
