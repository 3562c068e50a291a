#pragma once

// The working mesh of one imported file: what a reader gathers (counts,
// indices, the two flags), turned by FinishImport into the geometry record
// of the stored form and, with the material images, a texture record and a
// colour. Nothing is written until Store, which writes the record files and
// then every key in one batch, so a file that fails to read stores nothing.
// No OpenGL: the import runs on the mesh file job's thread.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshset/records/meshrecords.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class ORV_API ImportedMesh
{
public:
    // Index arrays hold 16-bit indices up to this many vertices.
    static constexpr int32_t k_largestShortIndexMesh = 65535;

    explicit ImportedMesh(std::string name);

    const std::string& GetName() const { return m_name; }

    // Filled by the readers.
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    bool hasVertexColors = false;
    bool hasTextureCoordinates = false;
    std::vector<uint16_t> indices16;
    std::vector<uint32_t> indices32;

    // indexCount zeroed indices, 16-bit when vertexCount allows.
    void AllocateIndices();
    bool HasShortIndices() const { return vertexCount <= k_largestShortIndexMesh; }
    // Index i; a 16-bit array keeps the value's low 16 bits.
    void SetIndex(size_t i, uint32_t value);
    uint32_t GetIndex(size_t i) const;

    // Normals, interleaving and box; the geometry record in memory. False,
    // logged, when an index is not below the vertex count, the arrays are
    // shorter than the counts say, or no triangle has an area ("no triangles
    // in NAME": a file with nothing to draw); nothing will be stored then.
    // Every reader finishes here, with empty arrays for a file it read that
    // holds no geometry. The arrays of the readers are released.
    bool FinishImport(const std::vector<float>& positions, const std::vector<uint8_t>& colors,
                      const std::vector<float>& textureCoordinates, const std::vector<uint8_t>& layers);
    // Decodes the listed images (".png", ".jpg", ".jpeg"; an empty entry for
    // a material without one) into one layered material image. Another kind
    // of file ends the step silently; no image at all logs "Image files not
    // found, aborting".
    void ImportMaterialImages(const std::vector<std::string>& images);
    // The material image as it will be stored.
    void SetMaterialImage(const Raster& image);
    // The "meshColors::" value, 0 to 255.
    void SetColor(const glm::vec3& color);

    bool IsFinished() const { return m_finished; }
    const MeshGeometryRecord& GetGeometry() const { return m_geometry; }
    const std::vector<float>& GetVertices() const { return m_vertices; }
    int32_t GetFloatsPerVertex() const { return m_floatsPerVertex; }
    const glm::vec3& GetBoundsMin() const { return m_boundsMin; }
    const glm::vec3& GetBoundsMax() const { return m_boundsMax; }
    bool HasMaterialImage() const { return m_hasImage; }
    const Raster& GetMaterialImage() const { return m_image; }
    bool HasColor() const { return m_hasColor; }
    const glm::vec3& GetColor() const { return m_color; }

    // Writes, in the store's current experiment, the geometry record file,
    // the texture record file (or removes an older one that would belong to
    // other geometry), then "meshBoundingBoxes::", "meshMeta::" and, when
    // set, "meshColors::" in one batch. False, logged, when the mesh was not
    // finished or anything could not be written.
    bool Store(ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder);
    // The same in the given experiment, whichever the store has selected by then.
    bool Store(ProjectIO::DBAccessor& db, const std::string& experiment, const boost::filesystem::path& meshesFolder);

private:
    std::string m_name;
    bool m_finished = false;
    int32_t m_floatsPerVertex = 4;
    std::vector<float> m_vertices;
    MeshGeometryRecord m_geometry;
    glm::vec3 m_boundsMin{1.0e12f};
    glm::vec3 m_boundsMax{-1.0e24f};
    bool m_hasImage = false;
    Raster m_image;
    bool m_hasColor = false;
    glm::vec3 m_color{0.0f};
};

namespace MeshReaders
{
// A reader's line about an unreadable file: level 1, then "File:%s\nline:%d\n".
#define ORV_MESH_READER_WARNING(...) MeshReaders::Warn(__FILE__, __LINE__, __VA_ARGS__)
ORV_API void Warn(const char* file, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// The whole file; false when it cannot be read.
ORV_API bool ReadWholeFile(const std::string& path, std::string& bytes);
// An 8-bit image of another channel count converted to type (grey becomes
// every colour, a missing alpha 255); the empty raster when either is not
// an 8-bit type.
ORV_API Raster ConvertImage8(const Raster& image, Raster::DataType type);
} // namespace MeshReaders
