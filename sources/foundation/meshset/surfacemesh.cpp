#include "foundation/meshset/surfacemesh.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace fs = boost::filesystem;

namespace
{
constexpr uint32_t k_materialTextureUnit = 10;
constexpr int32_t k_largestShortIndexMesh = 65535;

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool IsIdentity(const glm::mat4& m)
{
    return m == glm::mat4(1.0f);
}

template <typename Index>
void Accumulate(const glm::vec3* positions, glm::vec3* normals, const Index* indices, int32_t indexCount,
                int32_t vertexCount)
{
    for (int32_t t = 0; t + 2 < indexCount; t += 3)
    {
        const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        const uint32_t count = static_cast<uint32_t>(std::max(vertexCount, 0));
        if (i0 >= count || i1 >= count || i2 >= count)
            continue;
        const glm::vec3 n = glm::cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
        normals[i0] += n;
        normals[i1] += n;
        normals[i2] += n;
    }
}

// One attribute pointer of Draw; enabled ones are remembered for the unbind.
void Point(int32_t location, GLint components, GLenum type, GLsizei stride, size_t offset, GLuint* enabled,
           int& enabledCount)
{
    if (location < 0)
        return;
    const GLuint index = static_cast<GLuint>(location);
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, components, type, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
    glVertexAttribDivisor(index, 0);
    enabled[enabledCount++] = index;
}
} // namespace

SurfaceMesh::SurfaceMesh(const std::string& name) : m_name(name), m_identifier(name), m_unsaved(true)
{
}

SurfaceMesh::SurfaceMesh(const std::string& name, uint64_t low, uint64_t high)
    : m_name(name)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%016" PRIx64 "-%" PRIx64, high, low);
    m_identifier = text;
}

std::shared_ptr<SurfaceMesh> SurfaceMesh::FromRecord(MeshGeometryRecord& record, const std::string& name,
                                                     const std::atomic<bool>* cancel)
{
    struct Release
    {
        MeshGeometryRecord& r;
        ~Release()
        {
            std::vector<uint8_t>().swap(r.vertexData);
            std::vector<uint8_t>().swap(r.indexData);
        }
    } release{record};

    const auto refuse = [&name](const std::string& why) {
        Print(PRINT_ERROR, "The stored mesh \"%s\" is damaged (%s); it is not loaded.", name.c_str(), why.c_str());
        return std::shared_ptr<SurfaceMesh>();
    };
    const std::string problem = MeshRecords::CheckGeometryRecord(record);
    if (!problem.empty())
        return refuse(problem);

    std::shared_ptr<SurfaceMesh> mesh(new SurfaceMesh());
    mesh->m_name = name;
    mesh->SetLayout(record.floatsPerVertex);
    mesh->m_vertexCount = MeshRecords::VertexCount(record);
    mesh->SetBoundingBox(record.boundsMin, record.boundsMax);
    if (Cancelled(cancel))
        return mesh;

    mesh->m_vertices.reset(new float[static_cast<size_t>(record.vertexDataSize) / 4]);
    if (!MeshRecords::DecodeBlock(record.vertexData, mesh->m_vertices.get(),
                                  static_cast<size_t>(record.vertexDataSize)))
        return refuse("the vertex block does not decode to " + std::to_string(record.vertexDataSize) + " bytes");
    if (Cancelled(cancel))
        return mesh;

    const size_t indexCount = static_cast<size_t>(MeshRecords::IndexCount(record));
    std::string outOfRange;
    if (record.indexSize == 2)
    {
        mesh->m_indices16.reset(new uint16_t[indexCount]);
        if (!MeshRecords::DecodeBlock(record.indexData, mesh->m_indices16.get(),
                                      static_cast<size_t>(record.indexDataSize)))
            return refuse("the index block does not decode to " + std::to_string(record.indexDataSize) + " bytes");
        outOfRange = MeshRecords::CheckIndices(mesh->m_indices16.get(), indexCount, mesh->m_vertexCount);
    }
    else
    {
        mesh->m_indices32.reset(new uint32_t[indexCount]);
        if (!MeshRecords::DecodeBlock(record.indexData, mesh->m_indices32.get(),
                                      static_cast<size_t>(record.indexDataSize)))
            return refuse("the index block does not decode to " + std::to_string(record.indexDataSize) + " bytes");
        outOfRange = MeshRecords::CheckIndices(mesh->m_indices32.get(), indexCount, mesh->m_vertexCount);
    }
    if (!outOfRange.empty())
        return refuse(outOfRange);
    mesh->m_indexCount = static_cast<int32_t>(indexCount);
    if (Cancelled(cancel))
        return mesh;

    mesh->BuildCollisionMesh(false);
    return mesh;
}

SurfaceMesh::~SurfaceMesh()
{
    if (m_collisionMesh)
        m_collisionMesh.reset();
    FreeCpuGeometry();
    m_geometry.Release();
}

void SurfaceMesh::SetLayout(int32_t floatsPerVertex)
{
    m_floatsPerVertex = floatsPerVertex;
    m_hasVertexColors = floatsPerVertex % 2 == 1;
    m_hasTextureCoordinates = floatsPerVertex > 5;
}

void SurfaceMesh::Upload(bool freeRaw, bool /*visible*/)
{
    const bool hasIndices = m_indices16 || m_indices32;
    if (m_vertexCount > 0 && m_indexCount > 0 && m_vertices && hasIndices)
    {
        m_geometry.Create();
        if (m_indices16)
            m_geometry.Upload(m_vertices.get(), m_vertexCount, m_floatsPerVertex * 4, m_indices16.get(), m_indexCount,
                              2);
        else
            m_geometry.Upload(m_vertices.get(), m_vertexCount, m_floatsPerVertex * 4, m_indices32.get(), m_indexCount,
                              4);
        m_geometry.Unbind();
    }
    if (freeRaw)
        FreeCpuGeometry();
}

void SurfaceMesh::Draw(Shader* shader)
{
    if (!shader || m_geometry.m_vertexBuffer == 0 || m_geometry.m_indexCount <= 0)
        return;
    const Shader::UniformInfo layers = shader->GetUniform("u_mtlCount");
    if (layers.location >= 0)
        glUniform1f(layers.location, m_materialLayerCount);
    m_geometry.Bind();
    const GLsizei stride = m_floatsPerVertex * 4;
    GLuint enabled[4];
    int enabledCount = 0;
    Point(shader->a_pos, 3, GL_FLOAT, stride, 0, enabled, enabledCount);
    Point(shader->a_normal, 4, GL_BYTE, stride, 12, enabled, enabledCount);
    if (m_hasVertexColors)
        Point(shader->a_color, 3, GL_UNSIGNED_BYTE, stride, 16, enabled, enabledCount);
    if (m_hasTextureCoordinates)
        Point(shader->a_uv, 2, GL_FLOAT, stride, m_hasVertexColors ? 20 : 16, enabled, enabledCount);
    const bool textured = m_hasTextureCoordinates && m_texture;
    if (textured)
        m_texture->Bind3D(k_materialTextureUnit);
    m_geometry.Draw();
    if (textured)
        m_texture->Unbind3D();
    while (enabledCount > 0)
        glDisableVertexAttribArray(enabled[--enabledCount]);
    m_geometry.Unbind();
}

uint32_t SurfaceMesh::BrushGroupsPerAxis(int32_t vertexCount)
{
    const uint64_t groups = (static_cast<uint64_t>(std::max(vertexCount, 0)) + 63) / 64;
    // The rounded-up cube root, exact: the smallest g with g^3 >= groups.
    uint64_t g = static_cast<uint64_t>(std::cbrt(static_cast<double>(groups)));
    while (g * g * g < groups)
        ++g;
    while (g > 0 && (g - 1) * (g - 1) * (g - 1) >= groups)
        --g;
    return static_cast<uint32_t>(g);
}

void SurfaceMesh::BrushEdit(Shader* program, const glm::vec4& stroke, unsigned int counterBuffer, bool reset)
{
    m_brushEditPending = false;
    if (reset && m_hiddenCount == 0)
        return;
    if (!program || m_geometry.m_vertexBuffer == 0 || m_vertexCount <= 0 || !program->Use())
        return;
    glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, counterBuffer);
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 2, counterBuffer);
    const GLuint start = static_cast<GLuint>(m_hiddenCount);
    glBufferData(GL_ATOMIC_COUNTER_BUFFER, sizeof(start), &start, GL_DYNAMIC_DRAW);
    const GLuint g = BrushGroupsPerAxis(m_vertexCount);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, m_geometry.m_vertexBuffer);
    const auto setUint = [program](const char* name, GLuint value) {
        const GLint at = program->GetUniform(name).location;
        if (at >= 0)
            glUniform1ui(at, value);
    };
    setUint("u_vertexCount", static_cast<GLuint>(m_vertexCount));
    setUint("u_stride", static_cast<GLuint>(m_floatsPerVertex));
    setUint("u_hide", stroke.w > 0.0f && !reset ? 1u : 0u);
    setUint("u_reset", reset ? 1u : 0u);
    setUint("u_partition", reset ? 0u : static_cast<GLuint>(m_partition & 7u));
    const GLint strokeAt = program->GetUniform("u_stroke").location;
    if (strokeAt >= 0)
        glUniform4f(strokeAt, stroke.x, stroke.y, stroke.z, stroke.w);
    glDispatchCompute(g, g, g);
    // Besides the counter and storage barriers: the counter is read back and
    // the edited buffer is drawn from as vertices right after.
    glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT |
                    GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
    GLuint count = 0;
    glGetBufferSubData(GL_ATOMIC_COUNTER_BUFFER, 0, sizeof(count), &count);
    m_hiddenCount = static_cast<int32_t>(count);
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 2, 0);
    glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
}

void SurfaceMesh::CreateTexture(const std::shared_ptr<MeshTextureRecord>& record)
{
    if (!record || record->blob.empty())
    {
        Print(PRINT_INFO, "texture image not found, rendering without material");
        m_hasTextureCoordinates = false;
        return;
    }
    Print(PRINT_INFO, "creating texture image for %s", m_name.c_str());
    MeshRecords::MaterialImage image = MeshRecords::DecodeMaterialImage(*record);
    if (image.status == MeshRecords::MaterialImage::UNSUPPORTED)
    {
        m_texture = QX::TextureManager::GetInstance()->GetTexture("noise.pvr", false);
        m_materialLayerCount = 1.0f;
        return;
    }
    if (image.status != MeshRecords::MaterialImage::READY)
    {
        Print(PRINT_ERROR, "The material image of %s is damaged (%s); rendering without material", m_name.c_str(),
              image.problem.c_str());
        m_texture.reset();
        m_materialLayerCount = 0.0f;
        m_hasTextureCoordinates = false;
        return;
    }
    int32_t compressedLength = 0;
    std::memcpy(&compressedLength, record->blob.data(), sizeof(compressedLength));
    Print(PRINT_INFO, compressedLength == -1 ? "texture image loaded" : "texture image decompressed");

    GLint internalFormat = GL_SRGB8;
    GLenum format = GL_RGB;
    GLenum type = GL_UNSIGNED_BYTE;
    switch (image.raster.GetDataType())
    {
        case Raster::RGB16:
            internalFormat = GL_RGB16;
            type = GL_UNSIGNED_SHORT;
            break;
        case Raster::RGBA8:
            internalFormat = GL_SRGB8_ALPHA8;
            format = GL_RGBA;
            break;
        case Raster::RGBA16:
            internalFormat = GL_RGBA16;
            format = GL_RGBA;
            type = GL_UNSIGNED_SHORT;
            break;
        default: break;
    }
    const glm::ivec3 size = image.raster.GetSize();
    m_texture = QX::Texture::Create();
    m_texture->Bind3D(0);
    // Raster rows are padded to 4 bytes, GL's default unpacking.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, size.x, size.y, size.z, 0, format, type, image.raster.GetData());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_texture->Unbind3D();
    m_materialLayerCount = static_cast<float>(size.z);
    Print(PRINT_INFO, "texture created");
}

void SurfaceMesh::ShareMaterial(const std::shared_ptr<SurfaceMesh>& other)
{
    if (!other)
        return;
    m_materialLayerCount = other->m_materialLayerCount;
    m_texture = other->m_texture;
    m_hasVertexColors = other->m_hasVertexColors;
    m_hasTextureCoordinates = other->m_hasTextureCoordinates;
}

void SurfaceMesh::BuildCollisionMesh(bool skip)
{
    if (skip)
        return;
    std::vector<float> positions(static_cast<size_t>(m_vertexCount) * 3);
    if (m_vertices)
    {
        for (int32_t v = 0; v < m_vertexCount; ++v)
            std::memcpy(&positions[static_cast<size_t>(v) * 3],
                        &m_vertices[static_cast<size_t>(v) * static_cast<size_t>(m_floatsPerVertex)], 12);
    }
    else
    {
        positions.clear();
    }
    std::vector<int32_t> indices(static_cast<size_t>(m_indexCount));
    if (m_indices16)
        std::copy(m_indices16.get(), m_indices16.get() + m_indexCount, indices.begin());
    else if (m_indices32)
        std::transform(m_indices32.get(), m_indices32.get() + m_indexCount, indices.begin(),
                       [](uint32_t i) { return static_cast<int32_t>(std::min<uint32_t>(i, INT32_MAX)); });
    else
        indices.clear();
    std::unique_ptr<QX::CollisionMesh> collision(new QX::CollisionMesh());
    collision->SetGeometry(positions, indices);
    m_collisionMesh = std::move(collision);
}

float SurfaceMesh::RayCast(const glm::vec3& origin, const glm::vec3& direction) const
{
    float distance = std::numeric_limits<float>::max();
    if (!m_collisionMesh || !m_collisionMesh->RayCast(origin, direction, &distance))
        return std::numeric_limits<float>::max();
    return distance;
}

bool SurfaceMesh::IsOutsideBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const
{
    return !m_collisionMesh || m_collisionMesh->MissesBox(boxMin, boxMax);
}

void SurfaceMesh::DownloadGeometry(bool positionsOnly)
{
    if (m_geometry.m_vertexBuffer == 0 || m_geometry.m_vertexCount < 0 || m_geometry.m_indexCount < 0)
        return;
    const int32_t vertexCount = m_geometry.m_vertexCount;
    const int32_t stride = m_geometry.m_vertexStride / 4;
    std::unique_ptr<float[]> all(new float[static_cast<size_t>(vertexCount) * static_cast<size_t>(stride)]);
    m_geometry.ReadVertices(all.get(), vertexCount, stride);
    if (positionsOnly && stride > 4)
    {
        m_vertices.reset(new float[static_cast<size_t>(vertexCount) * 4]);
        for (int32_t v = 0; v < vertexCount; ++v)
            std::memcpy(&m_vertices[static_cast<size_t>(v) * 4], &all[static_cast<size_t>(v) * stride], 16);
        SetLayout(4);
    }
    else
    {
        m_vertices = std::move(all);
        SetLayout(stride);
    }
    m_vertexCount = vertexCount;
    m_indexCount = m_geometry.m_indexCount;
    m_indices16.reset();
    m_indices32.reset();
    if (m_geometry.GetIndexSize() == 2)
    {
        m_indices16.reset(new uint16_t[static_cast<size_t>(m_indexCount)]);
        m_geometry.ReadIndices(m_indices16.get(), m_indexCount);
    }
    else
    {
        m_indices32.reset(new uint32_t[static_cast<size_t>(m_indexCount)]);
        m_geometry.ReadIndices(m_indices32.get(), m_indexCount);
    }
}

void SurfaceMesh::SetVertices(std::vector<float>& vertices, int floatsPerVertex)
{
    if (floatsPerVertex < 4 || floatsPerVertex > 7)
        return;
    m_vertexCount = static_cast<int32_t>(vertices.size() / static_cast<size_t>(floatsPerVertex));
    m_vertices.reset(new float[static_cast<size_t>(m_vertexCount) * static_cast<size_t>(floatsPerVertex)]);
    std::copy(vertices.begin(), vertices.begin() + static_cast<ptrdiff_t>(m_vertexCount) * floatsPerVertex,
              m_vertices.get());
    SetLayout(floatsPerVertex);
    std::vector<float>().swap(vertices);
}

void SurfaceMesh::SetIndices32(std::vector<uint32_t>& indices)
{
    m_indices16.reset();
    m_indices32.reset(new uint32_t[indices.size()]);
    std::copy(indices.begin(), indices.end(), m_indices32.get());
    m_indexCount = static_cast<int32_t>(indices.size());
    std::vector<uint32_t>().swap(indices);
}

void SurfaceMesh::SetIndices16(std::vector<uint16_t>& indices)
{
    m_indices32.reset();
    m_indices16.reset(new uint16_t[indices.size()]);
    std::copy(indices.begin(), indices.end(), m_indices16.get());
    m_indexCount = static_cast<int32_t>(indices.size());
    std::vector<uint16_t>().swap(indices);
}

void SurfaceMesh::AllocateVertices(int count)
{
    m_vertexCount = std::max(count, 0);
    m_vertices.reset(new float[static_cast<size_t>(m_vertexCount) * 4]());
    SetLayout(4);
}

void SurfaceMesh::AllocateIndices32(int count)
{
    m_indexCount = std::max(count, 0);
    m_indices16.reset();
    m_indices32.reset(new uint32_t[static_cast<size_t>(m_indexCount)]());
}

void SurfaceMesh::AllocateIndices16(int count)
{
    m_indexCount = std::max(count, 0);
    m_indices32.reset();
    m_indices16.reset(new uint16_t[static_cast<size_t>(m_indexCount)]());
}

void SurfaceMesh::FreeCpuGeometry()
{
    m_vertices.reset();
    m_indices32.reset();
    m_indices16.reset();
}

void SurfaceMesh::SetBoundingBox(const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    m_boundsMin = boxMin;
    m_boundsMax = boxMax;
    m_boundsCentre = (boxMin + boxMax) * 0.5f;
    m_boundsHalfExtents = (boxMax - boxMin) * 0.5f;
}

void SurfaceMesh::GetBoundingBox(glm::vec3& boxMin, glm::vec3& boxMax) const
{
    boxMin = m_boundsMin;
    boxMax = m_boundsMax;
}

void SurfaceMesh::GetWorldBoundingBox(glm::vec3& boxMin, glm::vec3& boxMax) const
{
    boxMin = m_worldBoundsMin;
    boxMax = m_worldBoundsMax;
}

void SurfaceMesh::UpdateViewData(const glm::vec3& eye, const glm::mat4& model)
{
    const glm::vec3 toCentre = eye - m_boundsCentre;
    m_centreDistanceSq = glm::dot(toCentre, toCentre);
    const glm::vec3 outside = glm::max(glm::abs(toCentre) - m_boundsHalfExtents, glm::vec3(0.0f));
    m_boxDistanceSq = glm::dot(outside, outside);
    const glm::vec3 centre = glm::vec3(model * glm::vec4(m_boundsCentre, 1.0f));
    glm::mat3 absolute(model);
    for (int c = 0; c < 3; ++c)
        absolute[c] = glm::abs(absolute[c]);
    const glm::vec3 half = absolute * m_boundsHalfExtents;
    m_worldBoundsMin = centre - half;
    m_worldBoundsMax = centre + half;
}

bool SurfaceMesh::MakeRecord(const glm::vec3& boxMin, const glm::vec3& boxMax, MeshGeometryRecord& record,
                             std::string& why) const
{
    if (!m_vertices || (!m_indices16 && !m_indices32))
    {
        why = "its vertices or indices are not in memory";
        return false;
    }
    // The stored index width follows the vertex count, whatever array the
    // mesh holds: all indices are below it, so narrowing loses nothing.
    const size_t count = static_cast<size_t>(m_indexCount);
    if (m_vertexCount > k_largestShortIndexMesh)
    {
        std::vector<uint32_t> wide;
        const uint32_t* indices = m_indices32.get();
        if (!indices)
        {
            wide.assign(m_indices16.get(), m_indices16.get() + count);
            indices = wide.data();
        }
        record = MeshRecords::MakeGeometryRecord(m_vertices.get(), m_vertexCount, m_floatsPerVertex, indices,
                                                 m_indexCount, 4, boxMin, boxMax);
    }
    else
    {
        std::vector<uint16_t> narrow;
        const uint16_t* indices = m_indices16.get();
        if (!indices)
        {
            const std::string outOfRange = MeshRecords::CheckIndices(m_indices32.get(), count, m_vertexCount);
            if (!outOfRange.empty())
            {
                why = outOfRange;
                return false;
            }
            narrow.assign(m_indices32.get(), m_indices32.get() + count);
            indices = narrow.data();
        }
        record = MeshRecords::MakeGeometryRecord(m_vertices.get(), m_vertexCount, m_floatsPerVertex, indices,
                                                 m_indexCount, 2, boxMin, boxMax);
    }
    return true;
}

bool SurfaceMesh::WriteGeometry(ProjectIO::DBAccessor& db, const fs::path& meshesFolder, const glm::vec3& boxMin,
                                const glm::vec3& boxMax, const char* operation)
{
    std::string why;
    fs::path geometry;
    fs::path texture;
    MeshGeometryRecord record;
    bool written = false;
    try
    {
        written = MeshRecords::MeshFilePaths(db, meshesFolder, m_name, geometry, texture, &why) &&
                  MakeRecord(boxMin, boxMax, record, why) &&
                  MeshRecords::MakeMeshFolders(geometry.parent_path(), &why) &&
                  MeshRecords::WriteRecordFile(geometry, record, &why);
    }
    catch (const std::exception& error)
    {
        why = error.what();
    }
    if (!written)
    {
        Print(PRINT_ERROR, "The mesh \"%s\" could not be %s: %s", m_name.c_str(), operation, why.c_str());
        return false;
    }
    MeshRecords::RemoveOldRecordFile(geometry.parent_path(), m_name);
    ProjectIO::DBPutItemVec3Pair(db, "meshBoundingBoxes::" + m_name, ProjectIO::Vec3Pair(boxMin, boxMax));
    ProjectIO::DBPutItemIVec2(db, "meshMeta::" + m_name, glm::ivec2(m_vertexCount, m_indexCount / 3));
    return true;
}

bool SurfaceMesh::StoreGeometry(ProjectIO::DBAccessor& db, const fs::path& meshesFolder, const glm::vec3& boxMin,
                                const glm::vec3& boxMax)
{
    return WriteGeometry(db, meshesFolder, boxMin, boxMax, "stored");
}

void SurfaceMesh::Bake(const glm::mat4& bake, glm::vec3& boxMin, glm::vec3& boxMax)
{
    const glm::mat3 linear(bake);
    boxMin = glm::vec3(std::numeric_limits<float>::max());
    boxMax = glm::vec3(-std::numeric_limits<float>::max());
    for (int32_t v = 0; v < m_vertexCount; ++v)
    {
        float* vertex = &m_vertices[static_cast<size_t>(v) * static_cast<size_t>(m_floatsPerVertex)];
        const glm::vec3 position = glm::vec3(bake * glm::vec4(vertex[0], vertex[1], vertex[2], 1.0f));
        std::memcpy(vertex, &position, 12);
        boxMin = glm::min(boxMin, position);
        boxMax = glm::max(boxMax, position);
        int8_t packed[4];
        std::memcpy(packed, vertex + 3, 4);
        glm::vec3 normal = linear * glm::vec3(packed[0], packed[1], packed[2]);
        const float length = glm::length(normal);
        // A zero normal stays zero rather than becoming NaN bytes.
        normal = length > 0.0f && std::isfinite(length) ? normal / length * 127.0f : glm::vec3(0.0f);
        for (int c = 0; c < 3; ++c)
            packed[c] = static_cast<int8_t>(std::max(-127.0f, std::min(127.0f, std::trunc(normal[c]))));
        std::memcpy(vertex + 3, packed, 4);
    }
}

bool SurfaceMesh::Save(ProjectIO::DBAccessor& db, const fs::path& meshesFolder, const glm::vec3& color,
                       const glm::mat4& bake)
{
    return Save(db, meshesFolder, m_boundsMin, m_boundsMax, color, bake);
}

bool SurfaceMesh::Save(ProjectIO::DBAccessor& db, const fs::path& meshesFolder, const glm::vec3& boxMin,
                       const glm::vec3& boxMax, const glm::vec3& color, const glm::mat4& bake)
{
    glm::vec3 storedMin = boxMin;
    glm::vec3 storedMax = boxMax;
    if (!IsIdentity(bake) && m_vertices)
        Bake(bake, storedMin, storedMax);
    if (!WriteGeometry(db, meshesFolder, storedMin, storedMax, "saved"))
        return false;
    // The file is the mesh now; an older copy in the store would shadow it.
    db.Delete("meshes::" + m_name);
    db.PutInExperiment("meshColors::" + m_name, color);
    if (!IsIdentity(m_transform))
        ProjectIO::DBPutItemMat4(db, "meshTransform::" + m_name, m_transform);
    m_unsaved = false;
    return true;
}

bool SurfaceMesh::SaveMaterialImage(const Raster& image, ProjectIO::DBAccessor& db, const fs::path& meshesFolder)
{
    std::string why;
    fs::path geometry;
    fs::path texture;
    bool written = false;
    try
    {
        bool compressed = false;
        const MeshTextureRecord record = MeshRecords::MakeTextureRecord(image, &compressed);
        Print(PRINT_INFO, compressed ? "Material texture compressed" : "Compression not required");
        written = MeshRecords::MeshFilePaths(db, meshesFolder, m_name, geometry, texture, &why) &&
                  MeshRecords::MakeMeshFolders(texture.parent_path(), &why) &&
                  MeshRecords::WriteRecordFile(texture, record, &why);
    }
    catch (const std::exception& error)
    {
        why = error.what();
    }
    if (!written)
    {
        Print(PRINT_ERROR, "The material image of \"%s\" could not be saved: %s", m_name.c_str(), why.c_str());
        return false;
    }
    Print(PRINT_INFO, "All materials saved in project data.");
    return true;
}

void SurfaceMesh::AccumulateTriangleNormals(const glm::vec3* positions, glm::vec3* normals, const uint16_t* indices,
                                            int32_t indexCount, int32_t vertexCount)
{
    Accumulate(positions, normals, indices, indexCount, vertexCount);
}

void SurfaceMesh::AccumulateTriangleNormals(const glm::vec3* positions, glm::vec3* normals, const uint32_t* indices,
                                            int32_t indexCount, int32_t vertexCount)
{
    Accumulate(positions, normals, indices, indexCount, vertexCount);
}
