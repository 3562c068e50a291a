#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class GeometryRenderer;
class SurfaceMesh;
namespace QX
{
class Camera;
}

// The surface meshes of a volume project: the meshes loaded or made so far,
// in draw order (the unsaved ones last), and the meshes still announced by
// the store with their stored boxes. The lists are filled by the mesh
// manager's completions and read by the main thread; one lock guards them.
class MeshSet
{
public:
    using Box = std::pair<glm::vec3, glm::vec3>;

    // Appends a mesh and enters it by name (replacing one of that name).
    void AddMesh(const std::shared_ptr<SurfaceMesh>& mesh);
    std::vector<std::shared_ptr<SurfaceMesh>> GetMeshes() const;
    // Empty when no mesh has the name.
    std::shared_ptr<SurfaceMesh> GetMeshByName(const std::string& name) const;
    // The names of the set's meshes, in draw order.
    std::vector<std::string> GetMeshNames() const;
    // Meshes loaded or still loading.
    bool HasMeshes() const;

    // Loading bookkeeping. Each (key, box) announces the mesh named by the
    // key's last ':' piece, keeps its box and grows the set's bounds.
    void AddStoredBoundingBoxes(const std::vector<std::pair<std::string, Box>>& boxes);
    void AddPendingMesh(const std::string& name, const Box& box);
    void AddPendingName(const std::string& name);
    void AddFailedMesh(const std::string& name);
    // The name is no longer pending; an unsaved mesh counts.
    void OnMeshLoaded(const std::string& name, bool countAsUnsaved);
    std::vector<std::string> GetPendingNames() const;
    std::vector<std::string> GetFailedNames() const;
    std::map<std::string, Box> GetStoredBoundingBoxes() const;
    // The meshes at the end of the list that are not stored yet.
    uint64_t GetUnsavedCount() const;
    void SetUnsavedCount(uint64_t count);
    void DecrementUnsavedCount();
    void Draw(QX::Camera*)
    {
        // pending: foundation/meshset
    }
    bool GetTransformsChanged() const
    {
        // pending: foundation/meshset
        return false;
    }
    void SetTransformsChanged(bool)
    {
        // pending: foundation/meshset
    }
    glm::mat4 GetTransform() const;
    void SetTransform(const glm::mat4& transform);
    void SetCutPlane(const glm::vec4&, int)
    {
        // pending: foundation/meshset
    }
    void SetCutPlaneCount(int)
    {
        // pending: foundation/meshset
    }
    // The union of the stored boxes.
    Box GetBoundingBox() const;
    // Draws the meshes into the renderer around the pivot.
    void Update(GeometryRenderer*, const glm::vec3& /*pivot*/, float)
    {
        // pending: foundation/meshset
    }
    // Sends each mesh's own transform to the session.
    void SyncMeshTransforms()
    {
        // pending: foundation/meshset
    }

private:
    void AnnounceLocked(const std::string& name, const Box& box);

    mutable std::mutex m_mutex;
    glm::mat4 m_transform{1.0f};
    std::vector<std::shared_ptr<SurfaceMesh>> m_meshes;
    std::map<std::string, std::shared_ptr<SurfaceMesh>> m_meshesByName;
    glm::vec3 m_boundsMin{1.0e12f};
    glm::vec3 m_boundsMax{-1.0e24f};
    uint64_t m_unsavedCount = 0;
    std::vector<std::string> m_pendingNames;
    std::vector<std::string> m_failedNames;
    std::map<std::string, Box> m_storedBoxes;
};
