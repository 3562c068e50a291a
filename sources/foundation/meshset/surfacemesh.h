#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshset/records/meshrecords.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxscene/collisionmesh.h"
#include "qxframework/qxscene/geometrybuffer.h"
#include "qxframework/qxscene/imesh.h"
#include "qxframework/qxtexture/qxtexture.h"

class Raster;
struct MeshLabelRecord;
namespace ProjectIO
{
class DBAccessor;
}

// One triangle surface of a volume project. It keeps a CPU copy of its
// interleaved vertices and indices until they are uploaded, its GPU buffers,
// an optional 3-D texture of material layers and a collision mesh for
// picking. Vertex layout, floatsPerVertex x 4 bytes: position (3 floats);
// normal as three signed bytes (x 127) and the material layer byte; with 5
// or 7 floats the colour (3 unsigned bytes and the layer byte again); with 6
// or 7 the texture coordinates (2 floats). Construction and the collision
// queries may run on workers; everything that touches GL runs on the context
// thread. The mesh has no lock.
class ORV_API SurfaceMesh final : public QX::IMesh
{
public:
    // An empty mesh to be filled, named and identified by name: 4 floats per
    // vertex, visible, not yet stored.
    explicit SurfaceMesh(const std::string& name);
    // An imported mesh: the identifier is high as 16 hex digits, "-", then low
    // in hex ("0000000000000000-0" for two zeros).
    SurfaceMesh(const std::string& name, uint64_t low, uint64_t high);
    // A stored mesh from its geometry record: the record is checked whole
    // before anything is allocated (numbers, LZ4 blocks decoding to exactly
    // their sizes, every index below the vertex count), and a damaged one
    // gives null and one error line. With cancel set the mesh stops after the
    // step it is in (vertices, indices, collision mesh) and lacks the others.
    // The record's compressed buffers are released in every case.
    static std::shared_ptr<SurfaceMesh> FromRecord(MeshGeometryRecord& record, const std::string& name,
                                                   const std::atomic<bool>* cancel = nullptr);
    ~SurfaceMesh();
    SurfaceMesh(const SurfaceMesh&) = delete;
    SurfaceMesh& operator=(const SurfaceMesh&) = delete;

    // QX::IMesh. Draw uses the given program, which is current: "u_mtlCount",
    // a_pos, a_normal, a_color and a_uv (those it has), the texture on unit
    // 10. Upload makes the buffers when there are vertices and indices; the
    // CPU copy is freed when asked, also when nothing was uploaded.
    void Draw(Shader* shader) override;
    void Reserved() override {}
    void SetInstanceMatrices(const glm::mat4*) override {}
    void SetInstanceColors(const glm::vec4*) override {}
    void SetInstanceCount(int) override {}
    void Upload(bool freeRaw, bool visible = true) override;
    void UploadInstanceMatrices() override {}
    void UploadInstanceColors() override {}
    // Null until built (a cancelled construction has none).
    QX::CollisionMesh* GetCollisionMesh() override { return m_collisionMesh.get(); }
    int GetKind() override { return 1; }

    // The material texture from a stored texture record. An empty blob
    // clears the texture coordinates; an image type other than RGB8, RGB16,
    // RGBA8 and RGBA16 takes "noise.pvr" with one layer; a damaged image is
    // not uploaded and the mesh draws without material (logged).
    void CreateTexture(const std::shared_ptr<MeshTextureRecord>& record);
    // The material (texture, layer count and attribute flags) of another mesh.
    void ShareMaterial(const std::shared_ptr<SurfaceMesh>& other);
    // Builds the collision mesh from the CPU copy (positions and indices)
    // unless skip is set, replacing the old one.
    void BuildCollisionMesh(bool skip = false);
    // Distance along the ray (local space) to the nearest triangle, or the
    // largest float without a hit or without a collision mesh.
    float RayCast(const glm::vec3& origin, const glm::vec3& direction) const;
    // True when no triangle touches the box; also without a collision mesh.
    bool IsOutsideBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const;

    // One brush pass over the vertex buffer on the graphics card (the
    // program is "EditMesh.cs"): a stroke (local centre, signed radius) with
    // a positive radius hides what lies inside the sphere, with a negative
    // one marks it with the mesh's partition; reset undoes both everywhere.
    // The counter buffer carries the marked-vertex count in and out. Clears
    // the pending mark; a reset with nothing marked does nothing.
    void BrushEdit(Shader* program, const glm::vec4& stroke, unsigned int counterBuffer, bool reset);
    // Work groups per axis of a pass over that many vertices, 64 vertices a
    // group in a cube of groups.
    static uint32_t BrushGroupsPerAxis(int32_t vertexCount);

    // Reads the buffers back into a new CPU copy. With positionsOnly the copy
    // keeps the first four floats of each vertex and the mesh becomes a
    // position-and-normal mesh.
    void DownloadGeometry(bool positionsOnly);
    // Take the vector's contents (the vector is left empty).
    void SetVertices(std::vector<float>& vertices, int floatsPerVertex);
    void SetIndices32(std::vector<uint32_t>& indices);
    void SetIndices16(std::vector<uint16_t>& indices);
    // Zeroed arrays: count vertices of 4 floats, or count indices.
    void AllocateVertices(int count);
    void AllocateIndices32(int count);
    void AllocateIndices16(int count);
    void FreeCpuGeometry();

    void SetBoundingBox(const glm::vec3& boxMin, const glm::vec3& boxMax);
    void GetBoundingBox(glm::vec3& boxMin, glm::vec3& boxMax) const;
    void GetWorldBoundingBox(glm::vec3& boxMin, glm::vec3& boxMax) const;
    // Per frame: squared distances from the eye to the box centre and to the
    // local box (0 inside), and the world box under model.
    void UpdateViewData(const glm::vec3& eye, const glm::mat4& model);

    // Stores the mesh: its geometry record file in "<meshes folder>/<current
    // experiment>/<name>.orvmesh" (its record under the old name goes),
    // then "meshBoundingBoxes::", "meshMeta::", "meshColors::" and, unless
    // the mesh's transform is the identity, "meshTransform::". A bake matrix
    // other than the identity is applied to the CPU copy first (positions, normals renormalised) and the box becomes
    // that of the moved positions. False, writing no key, when the name
    // cannot be a file, the CPU copy is missing or the file could not be
    // written (logged).
    bool Save(ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder, const glm::vec3& color,
              const glm::mat4& bake);
    bool Save(ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder, const glm::vec3& boxMin,
              const glm::vec3& boxMax, const glm::vec3& color, const glm::mat4& bake);
    // The storing step of an import: the geometry record file with this box,
    // then "meshBoundingBoxes::" and "meshMeta::". False, writing no key,
    // when the file could not be written.
    bool StoreGeometry(ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder,
                       const glm::vec3& boxMin, const glm::vec3& boxMax);
    // Writes the material image as the texture record file ("<name>.mtl").
    // False when it could not be written.
    bool SaveMaterialImage(const Raster& image, ProjectIO::DBAccessor& db,
                           const boost::filesystem::path& meshesFolder);

    // Adds (p1 - p0) x (p2 - p0) of every triangle to the normals of its
    // three vertices (not normalised). Triangles with an index at or past
    // vertexCount are skipped.
    static void AccumulateTriangleNormals(const glm::vec3* positions, glm::vec3* normals, const uint16_t* indices,
                                          int32_t indexCount, int32_t vertexCount);
    static void AccumulateTriangleNormals(const glm::vec3* positions, glm::vec3* normals, const uint32_t* indices,
                                          int32_t indexCount, int32_t vertexCount);

    std::string GetName() const { return m_name; }
    const std::string& GetIdentifier() const { return m_identifier; }
    const glm::mat4& GetTransform() const { return m_transform; }
    void SetTransform(const glm::mat4& transform) { m_transform = transform; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // Made but not stored yet; a save batch on a worker clears it while the
    // main thread may read it.
    bool IsUnsaved() const { return m_unsaved; }
    void SetUnsaved(bool unsaved) { m_unsaved = unsaved; }
    bool IsHighlighted() const { return m_highlighted; }
    void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool HasVertexColors() const { return m_hasVertexColors; }
    bool HasTextureCoordinates() const { return m_hasTextureCoordinates; }
    bool IsBrushEditPending() const { return m_brushEditPending; }
    void SetBrushEditPending(bool pending) { m_brushEditPending = pending; }
    int32_t GetHiddenCount() const { return m_hiddenCount; }
    uint8_t GetPartition() const { return m_partition; }
    void SetPartition(uint8_t partition) { m_partition = partition; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetIndexCount() const { return m_indexCount; }
    int32_t GetFloatsPerVertex() const { return m_floatsPerVertex; }
    bool HasShortIndices() const { return m_geometry.GetIndexSize() == 2; }
    float GetCentreDistanceSq() const { return m_centreDistanceSq; }
    float GetBoxDistanceSq() const { return m_boxDistanceSq; }
    float GetMaterialLayerCount() const { return m_materialLayerCount; }
    const QX::TexturePtr& GetTexture() const { return m_texture; }
    const QX::GeometryBuffer& GetGeometry() const { return m_geometry; }
    const glm::vec3& GetColor() const { return m_color; }
    void SetColor(const glm::vec3& color) { m_color = color; }
    float GetOpacity() const { return m_opacity; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    const std::vector<std::string>& GetTags() const { return m_tags; }
    void SetTags(const std::vector<std::string>& tags) { m_tags = tags; }
    std::vector<std::shared_ptr<MeshLabelRecord>> GetLabelRecords() const { return m_labelRecords; }
    void SetLabelRecords(const std::vector<std::shared_ptr<MeshLabelRecord>>& records) { m_labelRecords = records; }
    // The CPU copy (null once freed).
    const float* GetVertices() const { return m_vertices.get(); }
    const uint16_t* GetIndices16() const { return m_indices16.get(); }
    const uint32_t* GetIndices32() const { return m_indices32.get(); }

private:
    SurfaceMesh() = default;
    void SetLayout(int32_t floatsPerVertex);
    // The record of the CPU copy with this box; false (why says) without one.
    bool MakeRecord(const glm::vec3& boxMin, const glm::vec3& boxMax, MeshGeometryRecord& record,
                    std::string& why) const;
    bool WriteGeometry(ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder,
                       const glm::vec3& boxMin, const glm::vec3& boxMax, const char* operation);
    void Bake(const glm::mat4& bake, glm::vec3& boxMin, glm::vec3& boxMax);

    glm::vec3 m_color{0.8f};
    std::vector<std::string> m_tags;
    float m_opacity = 0.0f;
    std::unique_ptr<QX::CollisionMesh> m_collisionMesh;
    QX::GeometryBuffer m_geometry;
    std::string m_name;
    std::string m_identifier;
    QX::TexturePtr m_texture;
    std::unique_ptr<float[]> m_vertices;
    std::unique_ptr<uint32_t[]> m_indices32;
    std::unique_ptr<uint16_t[]> m_indices16;
    int32_t m_vertexCount = 0;
    int32_t m_indexCount = 0;
    int32_t m_floatsPerVertex = 4;
    glm::vec3 m_boundsMin{0.0f};
    glm::vec3 m_boundsMax{0.0f};
    glm::vec3 m_boundsCentre{0.0f};
    glm::vec3 m_boundsHalfExtents{0.0f};
    glm::mat4 m_transform{1.0f};
    glm::vec3 m_worldBoundsMin{1.0e12f};
    glm::vec3 m_worldBoundsMax{-1.0e24f};
    bool m_visible = true;
    std::atomic<bool> m_unsaved{false};
    bool m_highlighted = false;
    bool m_hasVertexColors = false;
    bool m_hasTextureCoordinates = false;
    bool m_brushEditPending = false;
    int32_t m_hiddenCount = 0;
    float m_centreDistanceSq = 0.0f;
    float m_boxDistanceSq = 0.0f;
    float m_materialLayerCount = 0.0f;
    uint8_t m_partition = 0;
    std::vector<std::shared_ptr<MeshLabelRecord>> m_labelRecords;
};
