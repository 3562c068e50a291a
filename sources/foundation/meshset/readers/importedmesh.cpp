#include "foundation/meshset/readers/importedmesh.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <glm/geometric.hpp>

#include "foundation/voxels/readers/jpegpng/jpegreader.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "logging/logging.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/metavalue.h"

namespace fs = boost::filesystem;

namespace
{
int32_t Channels8(Raster::DataType type)
{
    switch (type)
    {
    case Raster::R8:
        return 1;
    case Raster::RG8:
        return 2;
    case Raster::RGB8:
        return 3;
    case Raster::RGBA8:
        return 4;
    default:
        return 0;
    }
}

// The lower-case extension of a path text, trailing blanks and tabs removed.
std::string ImageKind(std::string path)
{
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t'))
        path.pop_back();
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

struct Decoded
{
    std::unique_ptr<IReader> reader;
    glm::ivec3 size{1, 1, 1};
};
} // namespace

namespace MeshReaders
{
void Warn(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(PRINT_WARNING, format, args);
    va_end(args);
    PrintFunc("File:%s\nline:%d\n", file, line);
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    if (size > 0 && !in.read(&bytes[0], size))
        return false;
    return true;
}

Raster ConvertImage8(const Raster& image, Raster::DataType type)
{
    const int32_t from = Channels8(image.GetDataType());
    const int32_t to = Channels8(type);
    if (!from || !to || !image.Valid())
        return Raster();
    const glm::ivec3 size = image.GetSize();
    Raster out = Raster::ConstructEmpty(type, size);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const uint8_t* src = image.GetScanLinePtr(y, z);
            uint8_t* dst = out.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x, src += from, dst += to)
            {
                uint8_t rgba[4] = {src[0], src[0], src[0], 255};
                if (from == 2)
                    rgba[3] = src[1];
                else if (from >= 3)
                {
                    rgba[1] = src[1];
                    rgba[2] = src[2];
                    if (from == 4)
                        rgba[3] = src[3];
                }
                if (to == 2)
                {
                    dst[0] = rgba[0];
                    dst[1] = rgba[3];
                }
                else
                    std::memcpy(dst, rgba, static_cast<size_t>(to));
            }
        }
    return out;
}
} // namespace MeshReaders

ImportedMesh::ImportedMesh(std::string name) : m_name(std::move(name))
{
}

void ImportedMesh::AllocateIndices()
{
    indices16.clear();
    indices32.clear();
    const size_t count = static_cast<size_t>(std::max(indexCount, 0));
    if (HasShortIndices())
        indices16.assign(count, 0);
    else
        indices32.assign(count, 0);
}

void ImportedMesh::SetIndex(size_t i, uint32_t value)
{
    if (HasShortIndices())
        indices16[i] = static_cast<uint16_t>(value);
    else
        indices32[i] = value;
}

uint32_t ImportedMesh::GetIndex(size_t i) const
{
    return HasShortIndices() ? indices16[i] : indices32[i];
}

bool ImportedMesh::FinishImport(const std::vector<float>& positions, const std::vector<uint8_t>& colors,
                                const std::vector<float>& textureCoordinates, const std::vector<uint8_t>& layers)
{
    m_finished = false;
    const size_t vertices = static_cast<size_t>(std::max(vertexCount, 0));
    const size_t indices = static_cast<size_t>(std::max(indexCount, 0));
    const size_t held = HasShortIndices() ? indices16.size() : indices32.size();
    if (positions.size() < 3 * vertices || held < indices || (hasVertexColors && colors.size() < 3 * vertices) ||
        (hasTextureCoordinates && textureCoordinates.size() < 2 * vertices) ||
        (!layers.empty() && layers.size() < vertices))
    {
        Print(PRINT_ERROR, "The mesh \"%s\" was not imported: its arrays are shorter than its counts.",
              m_name.c_str());
        return false;
    }
    for (size_t i = 0; i < indices; ++i)
        if (GetIndex(i) >= vertices)
        {
            Print(PRINT_ERROR, "The mesh \"%s\" was not imported: index %zu is %u, past its %zu vertices.",
                  m_name.c_str(), i, GetIndex(i), vertices);
            return false;
        }

    const glm::vec3* p = reinterpret_cast<const glm::vec3*>(positions.data());
    std::vector<glm::vec3> normals(vertices, glm::vec3(0.0f));
    bool drawn = false;
    for (size_t t = 0; t + 2 < indices; t += 3)
    {
        const uint32_t a = GetIndex(t), b = GetIndex(t + 1), c = GetIndex(t + 2);
        const glm::vec3 n = glm::cross(p[b] - p[a], p[c] - p[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
        if (!drawn)
        {
            // In double: a tiny triangle is drawn though its float cross
            // product may come to nothing.
            const glm::dvec3 corner(p[a]);
            const glm::dvec3 area = glm::cross(glm::dvec3(p[b]) - corner, glm::dvec3(p[c]) - corner);
            drawn = glm::dot(area, area) > 0.0;
        }
    }
    // A file with nothing to draw (no faces, only points or lines, or
    // triangles of no area) is no mesh: stored, it would be listed and
    // exported as one that shows nothing.
    if (!drawn)
    {
        Print(PRINT_ERROR, "no triangles in %s", m_name.c_str());
        return false;
    }

    m_floatsPerVertex = 4 + (hasVertexColors ? 1 : 0) + (hasTextureCoordinates ? 2 : 0);
    const size_t fpv = static_cast<size_t>(m_floatsPerVertex);
    m_vertices.assign(vertices * fpv, 0.0f);
    m_boundsMin = glm::vec3(1.0e12f);
    m_boundsMax = glm::vec3(-1.0e24f);
    for (size_t i = 0; i < vertices; ++i)
    {
        float* v = &m_vertices[i * fpv];
        const glm::vec3 position = p[i];
        std::memcpy(v, &position, 12);
        m_boundsMin = glm::min(m_boundsMin, position);
        m_boundsMax = glm::max(m_boundsMax, position);
        const uint8_t layer = layers.empty() ? 0 : layers[i];
        int8_t packed[4] = {0, 0, 0, static_cast<int8_t>(layer)};
        const float length = glm::length(normals[i]);
        if (length > 0.0f && std::isfinite(length))
        {
            const glm::vec3 n = normals[i] / length * 127.0f;
            for (int c = 0; c < 3; ++c)
                packed[c] = static_cast<int8_t>(std::max(-127.0f, std::min(127.0f, std::floor(n[c]))));
        }
        std::memcpy(v + 3, packed, 4);
        size_t at = 4;
        if (hasVertexColors)
        {
            const uint8_t color[4] = {colors[3 * i], colors[3 * i + 1], colors[3 * i + 2], layer};
            std::memcpy(v + at, color, 4);
            ++at;
        }
        if (hasTextureCoordinates)
        {
            v[at] = textureCoordinates[2 * i];
            v[at + 1] = textureCoordinates[2 * i + 1];
        }
    }

    if (HasShortIndices())
        m_geometry = MeshRecords::MakeGeometryRecord(m_vertices.data(), vertexCount, m_floatsPerVertex,
                                                     indices16.data(), indexCount, 2, m_boundsMin, m_boundsMax);
    else
        m_geometry = MeshRecords::MakeGeometryRecord(m_vertices.data(), vertexCount, m_floatsPerVertex,
                                                     indices32.data(), indexCount, 4, m_boundsMin, m_boundsMax);
    m_finished = true;
    return true;
}

void ImportedMesh::ImportMaterialImages(const std::vector<std::string>& images)
{
    if (images.empty())
    {
        Print(PRINT_INFO, "Image files not found, aborting");
        return;
    }
    std::vector<Decoded> decoded(images.size());
    glm::ivec2 largest(1, 1);
    int first = -1;
    for (size_t i = 0; i < images.size(); ++i)
    {
        if (images[i].empty())
            continue;
        const std::string kind = ImageKind(images[i]);
        if (kind == ".png")
        {
            auto reader = std::make_unique<PNGReader>();
            if (reader->OpenFiles({images[i]}))
                decoded[i].reader = std::move(reader);
        }
        else if (kind == ".jpg" || kind == ".jpeg")
        {
            auto reader = std::make_unique<JPEGReader>();
            if (reader->OpenFiles({images[i]}))
                decoded[i].reader = std::move(reader);
        }
        else
            return;
        if (!decoded[i].reader)
            continue;
        Print(PRINT_INFO, "Image file %s decoded", fs::path(images[i]).filename().string().c_str());
        decoded[i].size = decoded[i].reader->GetSize();
        decoded[i].size.z = 1;
        largest = glm::max(largest, glm::ivec2(decoded[i].size));
        if (first < 0)
            first = static_cast<int>(i);
    }
    if (first < 0)
    {
        Print(PRINT_INFO, "Image files not found, aborting");
        return;
    }
    const Raster firstImage = decoded[static_cast<size_t>(first)].reader->ReadBlock(
        glm::ivec3(0), decoded[static_cast<size_t>(first)].size, 0);
    if (!firstImage.Valid())
        return;
    if (images.size() == 1)
    {
        SetMaterialImage(firstImage);
        return;
    }
    const Raster::DataType type = firstImage.GetDataType();
    const glm::ivec3 size((largest.x + 3) / 4 * 4, largest.y, static_cast<int>(images.size()));
    Raster combined = Raster::ConstructEmpty(type, size);
    for (size_t i = 0; i < images.size(); ++i)
    {
        if (!decoded[i].reader)
            continue;
        Raster image = static_cast<int>(i) == first ? firstImage
                                                    : decoded[i].reader->ReadBlock(glm::ivec3(0), decoded[i].size, 0);
        if (image.Valid() && image.GetDataType() != type)
        {
            image = MeshReaders::ConvertImage8(image, type);
            if (!image.Valid())
            {
                Print(PRINT_WARNING, "Material image %s is of another pixel type; its layer stays empty.",
                      fs::path(images[i]).filename().string().c_str());
                continue;
            }
        }
        if (image.Valid())
            combined.PlaceResized(image, glm::ivec3(0, 0, static_cast<int>(i)), glm::ivec3(size.x, size.y, 1));
    }
    Print(PRINT_INFO, "material texture images combined");
    SetMaterialImage(combined);
}

void ImportedMesh::SetMaterialImage(const Raster& image)
{
    m_image = image;
    m_hasImage = image.Valid();
}

void ImportedMesh::SetColor(const glm::vec3& color)
{
    m_color = color;
    m_hasColor = true;
}

bool ImportedMesh::Store(ProjectIO::DBAccessor& db, const fs::path& meshesFolder)
{
    return Store(db, db.GetCurrentExperiment(), meshesFolder);
}

bool ImportedMesh::Store(ProjectIO::DBAccessor& db, const std::string& experiment, const fs::path& meshesFolder)
{
    if (!m_finished)
        return false;
    std::string why;
    fs::path geometry;
    fs::path texture;
    bool written = false;
    try
    {
        MeshTextureRecord material;
        if (m_hasImage)
        {
            bool compressed = false;
            material = MeshRecords::MakeTextureRecord(m_image, &compressed);
            Print(PRINT_INFO, compressed ? "Material texture compressed" : "Compression not required");
        }
        written = MeshRecords::MeshFilePaths(experiment, meshesFolder, m_name, geometry, texture, &why) &&
                  MeshRecords::MakeMeshFolders(geometry.parent_path(), &why) &&
                  MeshRecords::WriteRecordFile(geometry, m_geometry, &why);
        if (written)
            MeshRecords::RemoveOldRecordFile(geometry.parent_path(), m_name);
        if (written && m_hasImage)
            written = MeshRecords::WriteRecordFile(texture, material, &why);
        else if (written)
        {
            // A material file left by an earlier mesh of this name would be
            // drawn on geometry it does not belong to.
            boost::system::error_code error;
            fs::remove(texture, error);
            if (error)
            {
                why = "its old material file could not be removed: " + error.message();
                written = false;
            }
        }
    }
    catch (const std::exception& error)
    {
        why = error.what();
        written = false;
    }
    if (!written)
    {
        Print(PRINT_ERROR, "The mesh \"%s\" could not be stored: %s", m_name.c_str(), why.c_str());
        return false;
    }
    if (m_hasImage)
        Print(PRINT_INFO, "All materials saved in project data.");

    // Keys of the experiment the files went to; a key too long refuses the batch.
    const std::string scope = experiment + "::";
    std::vector<std::pair<std::string, std::string>> records;
    records.emplace_back(scope + "meshBoundingBoxes::" + m_name,
                         ProjectIO::EncodeValue(ProjectIO::Vec3Pair(m_boundsMin, m_boundsMax)));
    records.emplace_back(scope + "meshMeta::" + m_name, ProjectIO::EncodeValue(glm::ivec2(vertexCount, indexCount / 3)));
    if (m_hasColor)
        records.emplace_back(scope + "meshColors::" + m_name, ProjectIO::EncodeValue(m_color));
    if (!db.ReplaceRawRecords({}, records))
    {
        Print(PRINT_ERROR, "The keys of the mesh \"%s\" could not be stored.", m_name.c_str());
        return false;
    }
    return true;
}
