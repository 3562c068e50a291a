/*
 * Manages GL buffers for one indexed mesh and two buffer textures that carry per-instance data to
 * the shader. Create comes first, then CreateInstanceTextures if instancing is wanted, because
 * Create begins with Release, which deletes the textures too. Upload fills the mesh buffers and
 * records the counts and index type that the draw calls use. Draws read whatever is bound, so Bind
 * and the vertex attribute setup belong before them, and each draw reports to FrameRateCounter.
 */
#include "qxframework/qxscene/geometrybuffer.h"

#include <epoxy/gl.h>

#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/frameratecounter.h"

namespace QX
{
void GeometryBuffer::Create()
{
    Release();
    GLuint names[2] = {0, 0};
    glGenBuffers(2, names);
    m_vertexBuffer = names[0];
    m_indexBuffer = names[1];
    glGenBuffers(2, names);
    m_instanceColorBuffer = names[0];
    m_instanceMatrixBuffer = names[1];
}

void GeometryBuffer::CreateInstanceTextures()
{
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    m_instanceColorTexture = names[0];
    m_instanceMatrixTexture = names[1];
}

void GeometryBuffer::Release()
{
    // Deleting needs a current context; without one the names are kept, so a later call can still
    // release them.
    if (!HasCurrentGLContext())
        return;
    if (m_vertexBuffer != 0)
    {
        const GLuint buffers[2] = {m_vertexBuffer, m_indexBuffer};
        glDeleteBuffers(2, buffers);
        const GLuint instanceBuffers[2] = {m_instanceColorBuffer, m_instanceMatrixBuffer};
        glDeleteBuffers(2, instanceBuffers);
        // Zeroing makes a second Release harmless for this object, but copies keep the old names.
        m_vertexBuffer = m_indexBuffer = m_instanceColorBuffer = m_instanceMatrixBuffer = 0;
    }
    if (m_instanceColorTexture != 0)
    {
        const GLuint textures[2] = {m_instanceColorTexture, m_instanceMatrixTexture};
        glDeleteTextures(2, textures);
        m_instanceColorTexture = m_instanceMatrixTexture = 0;
    }
}

void GeometryBuffer::Upload(const void* vertices, int vertexCount, int vertexStride, const void* indices,
                            int indexCount, int indexSize)
{
    // The type has to be set before the index buffer is filled, since GetIndexSize derives the
    // byte count from it: 36 indices of size 2 take 72 bytes.
    if (indexSize == 2)
        m_indexType = GL_UNSIGNED_SHORT;
    else if (indexSize == 4)
        m_indexType = GL_UNSIGNED_INT;
    m_vertexStride = vertexStride;
    m_vertexCount = vertexCount;
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * vertexStride, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_indexCount = indexCount;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * GetIndexSize(), indices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GeometryBuffer::Bind()
{
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
}

void GeometryBuffer::Unbind()
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GeometryBuffer::Draw()
{
    // With an index buffer bound, the null pointer is a byte offset of 0 into that buffer, not
    // client memory.
    glDrawElements(GL_TRIANGLES, m_indexCount, static_cast<GLenum>(m_indexType), nullptr);
    FrameRateCounter::GetInstance()->AddDrawCall();
    FrameRateCounter::GetInstance()->AddTriangles(m_indexCount / 3);
}

void GeometryBuffer::DrawInstanced()
{
    glDrawElementsInstanced(GL_TRIANGLES, m_indexCount, static_cast<GLenum>(m_indexType), nullptr, m_instanceCount);
    FrameRateCounter::GetInstance()->AddDrawCall();
    // Whole triangles are counted before multiplying: 36 indices and 10 instances add 12 * 10 =
    // 120, under a single draw call.
    FrameRateCounter::GetInstance()->AddTriangles(m_indexCount / 3 * m_instanceCount);
}

void GeometryBuffer::SetInstanceCount(int count)
{
    m_instanceCount = count;
}

// Leaves the given unit active and the texture bound there for the following draw; only the buffer
// binding is reset. The texture refers to the buffer's storage rather than holding a copy.
void GeometryBuffer::UploadInstanceData(uint32_t unit, uint32_t texture, uint32_t buffer, const void* data,
                                        size_t bytes)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
    // One RGBA32F texel is 16 bytes, so a colour takes one texel and a matrix four, one per
    // column: matrix 3 starts at texel 12.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

void GeometryBuffer::UploadInstanceColors(const glm::vec4* colors, int count)
{
    UploadInstanceData(0, m_instanceColorTexture, m_instanceColorBuffer, colors,
                       static_cast<size_t>(count) * sizeof(glm::vec4));
}

void GeometryBuffer::UploadInstanceMatrices(const glm::mat4* matrices, int count)
{
    // The count set here is what DrawInstanced uses, so colours for at least as many instances
    // should be uploaded when the shader reads them.
    m_instanceCount = count;
    UploadInstanceData(1, m_instanceMatrixTexture, m_instanceMatrixBuffer, matrices,
                       static_cast<size_t>(count) * sizeof(glm::mat4));
}

void GeometryBuffer::BindInstanceColorBuffer()
{
    glBindBuffer(GL_TEXTURE_BUFFER, m_instanceColorBuffer);
}

void GeometryBuffer::BindInstanceMatrixBuffer()
{
    glBindBuffer(GL_TEXTURE_BUFFER, m_instanceMatrixBuffer);
}

void GeometryBuffer::UnbindTextureBuffer()
{
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

int GeometryBuffer::GetIndexSize() const
{
    switch (m_indexType)
    {
        case GL_UNSIGNED_SHORT: return 2;
        case GL_UNSIGNED_INT: return 4;
        default: return 0;
    }
}

// Copies from GL memory into the caller's array, which must hold count * GetIndexSize() bytes. GL
// may have to finish pending work on the buffer first, so this can stall.
void GeometryBuffer::ReadIndices(void* out, int count)
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * GetIndexSize(), out);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GeometryBuffer::ReadVertices(float* out, int vertexCount, int floatsPerVertex)
{
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // floatsPerVertex must match the uploaded stride, as the data are read as one contiguous run:
    // 4 vertices of 8 floats are 128 bytes.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertexCount) * floatsPerVertex * sizeof(float),
                       out);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
} // namespace QX
