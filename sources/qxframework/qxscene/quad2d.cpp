#include "qxframework/qxscene/quad2d.h"

#include <atomic>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "qxframework/qxshader/qxshader.h"

namespace QX
{
namespace
{
constexpr int kVertexStride = 4 * sizeof(float);
}

Quad2D::Quad2D() = default;

Quad2D::~Quad2D()
{
    m_buffer.Release();
}

std::vector<uint16_t> Quad2D::CreateIndices(int& count)
{
    count = 6;
    return {0, 2, 1, 0, 3, 2};
}

std::vector<float> Quad2D::CreateVertices(const glm::vec2& corner, const glm::vec2& size, int& count)
{
    count = 4;
    const float x = corner.x;
    const float y = corner.y;
    const float w = size.x;
    const float h = size.y;
    return {
        -1.0f, -1.0f, x, y + h,     // bottom left
        -1.0f, 1.0f, x, y,          // top left
        1.0f, 1.0f, x + w, y,       // top right
        1.0f, -1.0f, x + w, y + h,  // bottom right
    };
}

void Quad2D::SetRect(const glm::vec2& corner, const glm::vec2& size)
{
    m_textureTransform = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    int vertexCount = 0;
    int indexCount = 0;
    const std::vector<float> vertices = CreateVertices(corner, size, vertexCount);
    const std::vector<uint16_t> indices = CreateIndices(indexCount);
    m_buffer.Create();
    m_buffer.Upload(vertices.data(), vertexCount, kVertexStride, indices.data(), indexCount, sizeof(uint16_t));
    static std::atomic<uint64_t> revisions{0};
    m_rectRevision = ++revisions;
}

void Quad2D::Draw(Shader* program)
{
    if (!program || !program->IsLinked())
        return;
    if (program->u_textureTransform.location != -1)
        glUniform4fv(program->u_textureTransform.location, 1, glm::value_ptr(m_textureTransform));
    m_buffer.Bind();
    const GLint stride = m_buffer.m_vertexStride;
    if (program->a_pos != -1)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(program->a_pos));
        glVertexAttribPointer(static_cast<GLuint>(program->a_pos), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    }
    if (program->a_uv != -1)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(program->a_uv));
        glVertexAttribPointer(static_cast<GLuint>(program->a_uv), 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(2 * sizeof(float)));
    }
    m_buffer.Draw();
    if (program->a_pos != -1)
        glDisableVertexAttribArray(static_cast<GLuint>(program->a_pos));
    if (program->a_uv != -1)
        glDisableVertexAttribArray(static_cast<GLuint>(program->a_uv));
    m_buffer.Unbind();
}
} // namespace QX
