#include "qxframework/qxscene/mesh.h"

#include <cstdint>

#include <epoxy/gl.h>

#include "logging/logging.h"
#include "qxframework/qxshader/qxshader.h"

namespace QX
{
namespace
{
constexpr const char* kQxMeshSourceName = "qxframework/qxscene/mesh";
// A broken mesh can hold millions of bad indices; the first ones tell enough.
constexpr int kReportedIndices = 16;

struct Attribute
{
    int32_t Mesh::*offset;
    int32_t Shader::*location;
    GLint components;
    GLenum type;
    int32_t bytes;
    const char* name;
};

// In the order Draw enables them.
const Attribute kAttributes[] = {
    {&Mesh::m_positionOffset, &Shader::a_pos, 3, GL_FLOAT, 12, "position"},
    {&Mesh::m_normalOffset, &Shader::a_normal, 3, GL_BYTE, 3, "normal"},
    {&Mesh::m_colorOffset, &Shader::a_color, 3, GL_FLOAT, 12, "colour"},
    {&Mesh::m_uvOffset, &Shader::a_uv, 2, GL_FLOAT, 8, "texture coordinate"},
    {&Mesh::m_uv2Offset, &Shader::a_uv2, 2, GL_FLOAT, 8, "second texture coordinate"},
    {&Mesh::m_alphaOffset, &Shader::a_alpha, 1, GL_FLOAT, 4, "alpha"},
};

void Report(int level, int line, const char* text)
{
    Print(level, "%s", text);
    PrintFunc("File:%s\nline:%d\n", kQxMeshSourceName, line);
}

// Every index is compared, as an unsigned number, with the vertex count.
template <typename Index>
bool IndicesInRange(const Index* indices, int32_t count, int32_t vertices, int level, int line)
{
    int bad = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (static_cast<uint32_t>(indices[i]) < static_cast<uint32_t>(vertices))
            continue;
        if (++bad <= kReportedIndices)
            Report(level, line, "m_rawIntIndices[i] < 0 || m_rawIntIndices[i] >= m_verticesCount");
    }
    if (bad > kReportedIndices)
        Print(level, "%d more indices out of range", bad - kReportedIndices);
    return bad == 0;
}
} // namespace

Mesh::~Mesh()
{
    FreeRaw();
    m_collisionMesh.reset();
    m_geometry.Release();
}

void Mesh::FreeRaw()
{
    m_rawIntIndices.reset();
    m_rawShortIndices.reset();
    m_rawVertices.reset();
}

bool Mesh::CheckRawData() const
{
    bool usable = true;
    if (m_verticesCount < 0 || m_indicesCount < 0 || m_vertexStride < 0)
    {
        Print(PRINT_ERROR, "Mesh with %d vertices of %d bytes and %d indices", m_verticesCount, m_vertexStride,
              m_indicesCount);
        PrintFunc("File:%s\nline:%d\n", kQxMeshSourceName, __LINE__);
        return false;
    }
    if ((m_verticesCount > 0 && m_vertexStride > 0 && !m_rawVertices) ||
        (m_indicesCount > 0 && !m_rawIntIndices && !m_rawShortIndices))
    {
        Report(PRINT_ERROR, __LINE__, "Mesh counts name data that are not there");
        return false;
    }
    for (const Attribute& attribute : kAttributes)
    {
        const int32_t offset = this->*attribute.offset;
        if (offset == -1)
            continue;
        if (offset < 0 || static_cast<int64_t>(offset) + attribute.bytes > m_vertexStride)
        {
            Print(PRINT_ERROR, "Mesh %s at byte %d (%d bytes) passes the vertex stride %d", attribute.name, offset,
                  attribute.bytes, m_vertexStride);
            PrintFunc("File:%s\nline:%d\n", kQxMeshSourceName, __LINE__);
            usable = false;
        }
    }
    if (m_rawIntIndices)
        usable = IndicesInRange(m_rawIntIndices.get(), m_indicesCount, m_verticesCount, PRINT_WARNING, __LINE__) &&
                 usable;
    else if (m_rawShortIndices)
        usable = IndicesInRange(m_rawShortIndices.get(), m_indicesCount, m_verticesCount, PRINT_ERROR, __LINE__) &&
                 usable;
    return usable;
}

void Mesh::Upload(bool freeRaw, bool /*visible*/)
{
    const bool hasIndices = m_rawIntIndices || m_rawShortIndices;
    if (!hasIndices)
    {
        // Nothing to load: a mesh uploaded before keeps its buffers.
        if (freeRaw)
            m_rawVertices.reset();
        return;
    }
    if (!CheckRawData())
    {
        if (freeRaw)
            FreeRaw();
        return;
    }
    m_geometry.Create();
    m_geometry.CreateInstanceTextures();
    if (m_rawIntIndices)
        m_geometry.Upload(m_rawVertices.get(), m_verticesCount, m_vertexStride, m_rawIntIndices.get(),
                          m_indicesCount, 4);
    else
        m_geometry.Upload(m_rawVertices.get(), m_verticesCount, m_vertexStride, m_rawShortIndices.get(),
                          m_indicesCount, 2);
    m_geometry.Unbind();
    m_uploaded = true;
    if (freeRaw)
        FreeRaw();
}

void Mesh::UploadInstanceMatrices()
{
    if (m_uploaded && m_instanceMatrices)
        m_geometry.UploadInstanceMatrices(m_instanceMatrices, m_instanceCount);
}

void Mesh::UploadInstanceColors()
{
    if (m_uploaded && m_instanceColors)
        m_geometry.UploadInstanceColors(m_instanceColors, m_instanceCount);
}

void Mesh::Draw(Shader* shader)
{
    if (!m_uploaded || !shader)
        return;
    m_geometry.Bind();
    GLint enabled[sizeof(kAttributes) / sizeof(kAttributes[0])];
    int enabledCount = 0;
    for (const Attribute& attribute : kAttributes)
    {
        const int32_t location = shader->*attribute.location;
        const int32_t offset = this->*attribute.offset;
        if (location == -1 || offset == -1)
            continue;
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), attribute.components, attribute.type, GL_FALSE,
                              m_vertexStride, reinterpret_cast<const void*>(static_cast<intptr_t>(offset)));
        glVertexAttribDivisor(static_cast<GLuint>(location), 0);
        enabled[enabledCount++] = location;
    }
    m_geometry.BindInstanceColorBuffer();
    m_geometry.BindInstanceMatrixBuffer();
    m_geometry.SetInstanceCount(m_instanceCount);
    m_geometry.DrawInstanced();
    m_geometry.Unbind();
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    while (enabledCount > 0)
        glDisableVertexAttribArray(static_cast<GLuint>(enabled[--enabledCount]));
}
} // namespace QX
