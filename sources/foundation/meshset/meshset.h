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

#include "qxframework/qxexport.h"

class Core;
class GeometryRenderer;
class MeshManager;
class MeshSession;
class Shader;
class SurfaceMesh;
struct MeshLabelRecord;
namespace QX
{
class Camera;
}

// The surface meshes of a volume project as they are drawn: the meshes loaded
// or made so far, in draw order (the unsaved ones last), the meshes still
// announced by the store with their stored boxes, the transforms that place
// them, the project's cut planes in the meshes' frame, and the brush and
// review state of the mesh tools. The lists are filled by the mesh manager's
// completions and read by the main thread; one lock guards them. Drawing,
// sorting, picking and brushing run on the context thread.
class ORV_API MeshSet
{
public:
    using Box = std::pair<glm::vec3, glm::vec3>;

    // What the set reaches outside itself. Over Core's bound project (its
    // attached project for an attached set) by default.
    class Links
    {
    public:
        virtual ~Links() = default;
        // Null without a project.
        virtual MeshManager* Manager() = 0;
        // The project transformation's matrix and scale (identity and 1
        // without a project).
        virtual glm::mat4 ProjectTransform() = 0;
        virtual float ProjectScale() = 0;
        // True, with the region's corners, while the project shows its
        // region of interest.
        virtual bool ShownRoi(glm::vec3& boxMin, glm::vec3& boxMax) = 0;
        virtual MeshSession& Session() = 0;
    };

    // Fetches the programs when a context is current (else at the first
    // draw).
    MeshSet(Core* core, bool attached);
    ~MeshSet();
    MeshSet(const MeshSet&) = delete;
    MeshSet& operator=(const MeshSet&) = delete;
    void SetLinks(std::unique_ptr<Links> links);
    bool IsAttached() const { return m_attached; }

    // Takes its colour, opacity and tags from the mesh manager, then is
    // appended and entered by name (replacing one of that name).
    void AddMesh(const std::shared_ptr<SurfaceMesh>& mesh);
    // Sends the identity as the mesh's shared transform and drops it, the
    // rest keeping their order; nothing for an empty or unknown name.
    void RemoveMesh(const std::string& name);
    // Drops the unsaved tail, counted as running mesh work meanwhile.
    void DiscardUnsavedMeshes();
    std::vector<std::shared_ptr<SurfaceMesh>> GetMeshes() const;
    // Empty when no mesh has the name.
    std::shared_ptr<SurfaceMesh> GetMeshByName(const std::string& name) const;
    std::shared_ptr<SurfaceMesh> GetFirstSelectedMesh() const;
    // The names of the set's meshes, in draw order.
    std::vector<std::string> GetMeshNames() const;
    // Meshes loaded or still loading.
    bool HasMeshes() const;
    // Every mesh's opacity from the mesh manager.
    void RefreshOpacities();
    // The next draw makes every mesh visible again.
    void ShowAllMeshes() { m_showAllRequested = true; }

    // Loading bookkeeping. Each (key, box) announces the mesh named by the
    // key's last ':' piece, keeps its box and grows the set's bounds.
    void AddStoredBoundingBoxes(const std::vector<std::pair<std::string, Box>>& boxes);
    void AddPendingMesh(const std::string& name, const Box& box);
    void AddPendingName(const std::string& name);
    void AddFailedMesh(const std::string& name);
    // The name is no longer pending; an unsaved mesh counts. The last one in
    // refreshes opacities and sends transforms a sync asked for meanwhile.
    void OnMeshLoaded(const std::string& name, bool countAsUnsaved);
    std::vector<std::string> GetPendingNames() const;
    std::vector<std::string> GetFailedNames() const;
    std::map<std::string, Box> GetStoredBoundingBoxes() const;
    // The meshes at the end of the list that are not stored yet.
    uint64_t GetUnsavedCount() const;
    void SetUnsavedCount(uint64_t count);
    void DecrementUnsavedCount();
    // The union of the stored boxes.
    Box GetBoundingBox() const;
    // Around every loaded mesh, in the set's frame.
    Box GetWorldBoundingBox() const;

    // Transforms. A vertex v reaches the scene as the project
    // transformation x transform x mesh transform x project matrix x v.
    void SetProjectMatrix(const glm::mat4& matrix) { m_projectMatrix = matrix; }
    glm::mat4 GetProjectMatrix() const { return m_projectMatrix; }
    glm::mat4 GetTransform() const;
    // Also stored through the mesh manager unless store is false (the
    // manager restoring what it read, or a project storing it through its
    // own manager).
    void SetTransform(const glm::mat4& transform, bool store = true);
    void SaveMeshTransform(const glm::mat4& transform, const std::string& name);
    // Sends every mesh's transform; meshes still loading are sent when the
    // last of them is in.
    void SyncMeshTransforms();
    bool GetTransformsChanged() const { return m_transformsChanged; }
    void SetTransformsChanged(bool changed) { m_transformsChanged = changed; }
    glm::mat4 GetMeshSetMatrix() const;
    glm::mat4 GetWorldMatrix();
    glm::mat4 GetMeshModelMatrix(const std::shared_ptr<SurfaceMesh>& mesh) const;

    // Cut planes (normal xyz, offset w) in the project's frame, index 0..9.
    void SetCutPlane(const glm::vec4& plane, int index);
    void SetCutPlaneCount(int count);
    int GetCutPlaneCount() const { return m_planeCount; }
    // After the transform changed.
    void RefreshCutPlanes();

    // Per frame, context thread: matrices, shared transforms, brush passes,
    // review time, wire boxes of meshes still loading or failed, draw order.
    void Update(GeometryRenderer* renderer, const glm::vec3& eye, float dt);
    // Once per rendered view, before the projects draw: the highlighted
    // meshes' outline, visible through whatever is in front.
    void DrawHighlights(QX::Camera* camera);
    void Draw(QX::Camera* camera);
    // Nearest hit of a ray in scene coordinates among the visible, not fully
    // transparent meshes (in review mode, those of the label under review),
    // cut planes respected: (distance, mesh), or (largest float, null).
    std::pair<float, std::shared_ptr<SurfaceMesh>> RayCast(const glm::vec3& origin,
                                                           const glm::vec3& direction);
    // Every mesh visible, except, while the project shows its region, those
    // that do not touch the region.
    void UpdateVisibilityByRoi();

    // Brush editing: centre (xyz) and signed radius (w) in the project's
    // frame. Meshes marked by the tool are edited at the next Update.
    void SetBrush(const glm::vec4& brush) { m_brush = brush; }
    glm::vec4 GetBrush() const { return m_brush; }
    // Restores everything the brush hid on the mesh.
    void ResetBrushEdit(const std::shared_ptr<SurfaceMesh>& mesh);

    // Review mode walks the labels: the set's draw and ray cast keep to the
    // label under review. Turned on, it starts at the first ungraded label
    // by name (the current one stays when all are graded).
    void SetReviewMode(bool on);
    bool GetReviewMode() const { return m_reviewMode; }
    // The next ungraded label other than the current one; false when none.
    bool ReviewNextMesh();
    std::shared_ptr<MeshLabelRecord> GetCurrentReviewMesh() const { return m_currentReview; }
    void SetCurrentReviewMesh(const std::shared_ptr<MeshLabelRecord>& record) { m_currentReview = record; }
    void SetCurrentReviewMeshGrade(int grade);

    // The label colour of a name (0 to 1): the index palette at the low 32
    // bits of the name's 64-bit FNV-1a hash, as a signed number.
    static uint64_t LabelHash(const std::string& name);
    static glm::vec3 LabelColor(const std::string& name);
    // Strict weak order of the draw: opaque meshes first, far ones first.
    static bool DrawsBefore(const SurfaceMesh& a, const SurfaceMesh& b);

private:
    void FetchPrograms();
    void AnnounceLocked(const std::string& name, const Box& box);
    MeshManager* Manager() const;
    bool InReview(const SurfaceMesh& mesh) const;
    void BrushPass(const std::shared_ptr<SurfaceMesh>& mesh);

    Shader* m_meshProgram = nullptr;
    Shader* m_highlightProgram = nullptr;
    Shader* m_editProgram = nullptr;
    glm::mat4 m_projectMatrix{1.0f};
    glm::mat4 m_transform{1.0f};
    glm::mat4 m_worldMeshSetMatrix{1.0f};
    glm::mat4 m_viewProjection{1.0f};
    glm::vec4 m_brush{0.0f};
    std::vector<std::shared_ptr<SurfaceMesh>> m_meshes;
    std::map<std::string, std::shared_ptr<SurfaceMesh>> m_meshesByName;
    std::shared_ptr<MeshLabelRecord> m_currentReview;
    std::vector<glm::vec4> m_planeDirections;
    std::vector<glm::vec4> m_planePoints;
    std::vector<glm::vec4> m_planes;
    int32_t m_planeCount = 0;
    unsigned int m_counterBuffer = 0;
    bool m_transformsChanged = false;
    bool m_reviewMode = false;
    mutable std::mutex m_mutex;
    bool m_showAllRequested = false;
    bool m_attached = false;
    bool m_resendTransforms = false;
    glm::vec3 m_boundsMin{1.0e12f};
    glm::vec3 m_boundsMax{-1.0e24f};
    uint64_t m_unsavedCount = 0;
    std::vector<std::string> m_pendingNames;
    std::vector<std::string> m_failedNames;
    std::map<std::string, Box> m_storedBoxes;
    std::unique_ptr<Links> m_links;
};
