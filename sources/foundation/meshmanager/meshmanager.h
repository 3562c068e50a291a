#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshmanager/storage/meshstorage.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxtexture/qxtexture.h"

class Core;
class MeshSession;
class MeshSet;
class Shader;
class SurfaceMesh;
class TaskManager;
class VoxelProject;
struct MeshLabelRecord;

// A project's surface meshes apart from drawing: binds the project's store
// and meshes folder, loads the stored meshes into the project's mesh set and
// saves new ones, on a task pool of its own whose completions run on the
// main thread in Update. Jobs hold the mesh set weakly: a set that was
// replaced (the store re-injected) before a job ends receives nothing.
class ORV_API MeshManager
{
public:
    // workers: the pool's threads; 0 for the hardware's threads minus one.
    explicit MeshManager(unsigned workers = 0);
    // Stops the pool: queued jobs are dropped, running ones stop at their
    // next check, and no completion runs afterwards.
    ~MeshManager();
    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    // The engine's Core: the session, the narration and the current project
    // are reached through it.
    void SetCore(Core* core);
    // In place of the core's session (tests).
    void SetSession(std::unique_ptr<MeshSession> session);
    // Once per frame, main thread: runs the completions of finished jobs
    // (for a few milliseconds at most when many are waiting), adopts shared
    // opacities, rule and selection when the shared state changed, and ends
    // this frame's hovering.
    void Update();
    // Mesh work still queued, running or waiting for its completion.
    bool GetHasRunningTasks() const;
    void AddPendingTasks(int count);

    // Storage (main thread). InjectDB binds the store, the meshes folder and
    // the signed flag and reads the tags with their opacities; then, on
    // opening, RestoreMeshSetLayout gives the set its transform and its
    // pending meshes and LoadMeshes reads colours and counts and queues one
    // load job per pending mesh.
    void InjectDB(const ProjectIO::DBAccessor& db, const boost::filesystem::path& pathToMeshes, bool signedProject);
    void RestoreMeshSetLayout(const std::shared_ptr<MeshSet>& meshSet);
    void LoadMeshes(const std::shared_ptr<MeshSet>& meshSet);
    // Converts the stored mesh-set transform of a project without a volume
    // once, by the project transformation's matrix.
    void ApplyMeshOnlyAdjustment(const glm::mat4& projectMatrix);
    void DeleteAllMeshes() { m_storage.DeleteAllMeshes(); }
    void DeleteMeshByName(std::string name) { m_storage.DeleteMeshByName(std::move(name)); }
    bool RenameMesh(const std::string& oldName, const std::string& newName)
    {
        return m_storage.RenameMesh(oldName, newName);
    }
    void SaveMeshTransform(const glm::mat4& transform, const std::string& name)
    {
        m_storage.SaveMeshTransform(transform, name);
    }
    void SaveMeshSetTransform(const glm::mat4& transform) { m_storage.SaveMeshSetTransform(transform); }
    void SaveOpeningMeshSetTransform(const glm::mat4& transform) { m_storage.SaveOpeningMeshSetTransform(transform); }
    void CopyMaterials(const std::string& source, const std::vector<std::string>& targets);
    const MeshStorage& GetStorage() const { return m_storage; }

    // Hands a new mesh to the set from any thread: a first completion
    // announces it (its name and box shown as loading), a second uploads it
    // (keeping its CPU copy for the save) and adds it as unsaved, counting
    // one running task down. A component mesh takes GetVec3Color(index).
    void PushNewMesh(const std::shared_ptr<MeshSet>& meshSet, const std::string& name,
                     const std::shared_ptr<SurfaceMesh>& mesh, const glm::vec3& color);
    void PushNewComponentMesh(const std::shared_ptr<MeshSet>& meshSet, const std::string& name,
                              const std::shared_ptr<SurfaceMesh>& mesh, int componentIndex);
    // An unsaved mesh of that name from a marching-cubes mesh, with its
    // collision mesh; null for a mesh without triangles.
    static std::shared_ptr<SurfaceMesh> CreateSurfaceMesh(const MarchingCubesMesh& mesh, const std::string& name);
    // Writes the set's unsaved meshes into the project on the pool; nothing
    // in a signed project. When every save has ended, a completion zeroes the
    // set's unsaved count, forgets the new colours and prints "New meshes
    // have been saved."; a mesh that could not be written stays unsaved with
    // its CPU copy and colour (logged), and the count stays.
    // done, when given, runs on the main thread once the batch has ended
    // (at the next Update in a signed project), told whether every save
    // succeeded.
    void SaveNewMeshes(const std::shared_ptr<MeshSet>& meshSet, std::function<void(bool)> done = {});
    void ClearNewMeshColors();
    // Mesh work of a tool on the pool: work may fill its completion, which
    // runs on the main thread in Update. Callers count it with
    // AddPendingTasks.
    void QueueTask(std::function<void(std::function<void()>&)> work);

    // Colours in 0 to 255 units: the stored one, else the new mesh's, else
    // (204, 204, 204), which is remembered as stored.
    glm::vec3 GetMeshColor(const std::shared_ptr<SurfaceMesh>& mesh);
    // The global opacity against the opacities of the mesh's own tags (the
    // highest or the lowest of them, by "useHighestMeshTagOpacity"), at most 1.
    float GetMeshOpacity(const std::shared_ptr<SurfaceMesh>& mesh);
    std::vector<std::string> GetMeshSpecificTags(const std::shared_ptr<SurfaceMesh>& mesh) const;
    std::map<std::string, std::shared_ptr<MeshLabelRecord>> GetLabelRecords() const;
    std::map<std::string, float> GetTagOpacities() const;
    float GetSurfaceGlobalOpacity() const { return m_surfaceGlobalOpacity; }
    // Both send to the session when there is one.
    void SetSurfaceGlobalOpacity(float opacity);
    // Creates the tag when missing; with store, also into the project.
    void SetTagOpacity(const std::string& tag, float opacity, bool store);
    // The rule the last opacity used or the shared state set (true: the
    // highest tag opacity wins).
    bool GetUseHighestTagOpacity() const { return m_useHighestTagOpacity; }

    // Selection and hover. A selected or hovered mesh is highlighted; the
    // selection is shared. Hand flag true is slot 0.
    std::shared_ptr<SurfaceMesh> GetSelectedMesh() const { return m_selectedMesh; }
    void SetSelectedMesh(const std::shared_ptr<SurfaceMesh>& mesh);
    std::shared_ptr<SurfaceMesh> GetHoveredMesh(bool hand) const { return m_hoveredMeshes[hand ? 0 : 1]; }
    void SetHoveredMesh(const std::shared_ptr<SurfaceMesh>& mesh, bool hand);
    // The mesh selector tool's label of the selected mesh.
    void SetSelectedMeshLabel(const QX::TexturePtr& label) { m_selectedMeshLabel = label; }
    QX::TexturePtr GetSelectedMeshLabel() const { return m_selectedMeshLabel; }
    void SetSelectedMeshLabelSize(const glm::ivec2& size) { m_selectedMeshLabelSize = size; }
    glm::ivec2 GetSelectedMeshLabelSize() const { return m_selectedMeshLabelSize; }

    // Parameters of the next mesh creation.
    void SetCreateByIntensity(bool on) { m_createByIntensity = on; }
    bool GetCreateByIntensity() const { return m_createByIntensity; }
    void SetLastCreatedByIntensity(bool on) { m_lastCreatedByIntensity = on; }
    bool GetLastCreatedByIntensity() const { return m_lastCreatedByIntensity; }
    void SetMarchingCubesRoi(const glm::vec3& roiMin, const glm::vec3& roiMax)
    {
        m_roiMin = roiMin;
        m_roiMax = roiMax;
    }
    std::pair<glm::vec3, glm::vec3> GetMarchingCubesRoi() const { return {m_roiMin, m_roiMax}; }
    void SetMarchingCubesChannel(int channel) { m_channel = channel; }
    int GetMarchingCubesChannel() const { return m_channel; }
    void SetMarchingCubesDepth(int depth) { m_depth = depth; }
    int GetMarchingCubesDepth() const { return m_depth; }
    void SetMarchingCubesSmoothness(int smoothness) { m_smoothness = smoothness; }
    int GetMarchingCubesSmoothness() const { return m_smoothness; }
    // Empties the per-label results: 65,535 labels with multiLabel, else 1.
    void ResetMarchingCubesResults(bool multiLabel) { m_results.Reset(multiLabel); }
    const MarchingCubesResults& GetMarchingCubesResults() const { return m_results; }
    // Main thread. Surfaces of the region (SetMarchingCubesRoi) at the level
    // SetMarchingCubesDepth asks for: one mesh per listed mask id or
    // intensity value, one per connected component ("mcConnectedComponents")
    // or one of every marked voxel ("positiveMask" off), simplified with
    // "mcSimpl", each pushed to the set as unsaved over the following frames.
    // Nothing happens with an empty list and "positiveMask" on. Callers
    // refuse to start while GetHasRunningTasks. The volume project of the set
    // (the attached one for an attached set, else the current one) gives the
    // mask state, the mask blocks and the mask colours; without one the
    // masks are the renderer's empty ones and colours come from the table.
    void CreateMeshes(const std::shared_ptr<MeshSet>& meshSet, const ProjectIO::Project& project, Shader* maskShader,
                      std::vector<uint16_t> labels, int32_t timepoint, bool labelsAsBits);
    // The block of node's neighbour in a direction (see
    // MarchingCubes::GetNeighbourNode), cropped from its origin to size; zero
    // voxels of the type when there is no such neighbour or its block does
    // not come in time (logged).
    Raster ReadNeighbourBlock(ProjectIO::Project& project, int64_t node, int direction, int32_t timepoint,
                              const glm::ivec3& size, Raster::DataType type, int treeK) const;
    // A block of the project, waited for until it comes, its reads fail, the
    // project stops being readable or the wait limit passes (empty then).
    Raster ReadBlock(ProjectIO::Project& project, int32_t timepoint, int64_t node) const;
    // How long a block step waits for a block before it counts as empty.
    void SetBlockWaitLimit(std::chrono::milliseconds limit) { m_blockWaitLimit = limit; }
    // Tests: the named step ("block", "mask", "surface", "merge", "build")
    // throws once.
    void InjectFailure(const std::string& step);
    // Asks the mesh menus (and their hidden parts) to be rebuilt. The two
    // flags travel as one value, the first in the low byte.
    void SetAreMenusDirty(bool first, bool second)
    {
        m_areMenusDirty[0] = first;
        m_areMenusDirty[1] = second;
    }
    void SetAreMenusDirty(uint16_t flags) { SetAreMenusDirty((flags & 0xff) != 0, (flags >> 8) != 0); }
    uint16_t GetAreMenusDirty() const
    {
        return static_cast<uint16_t>((m_areMenusDirty[0] ? 1 : 0) | (m_areMenusDirty[1] ? 0x100 : 0));
    }

private:
    struct LoadBatch;
    struct SaveBatch;
    struct Creation;
    struct BlockJob;
    void RunBlockStep(const std::shared_ptr<BlockJob>& job, std::function<void()>& completion);
    void RunMaskPass(const std::shared_ptr<BlockJob>& job);
    void RunSurfaceStep(const std::shared_ptr<BlockJob>& job);
    // A block is done (or given up): counts it down; the last one merges.
    void FinishBlock(const std::shared_ptr<Creation>& creation);
    void Merge(const std::shared_ptr<Creation>& creation);
    void QueueBuild(const std::shared_ptr<Creation>& creation, std::shared_ptr<MarchingCubesMesh> mesh,
                    const std::string& name, const glm::vec3& color, int componentIndex);
    void ThrowIfInjected(const char* step);
    VoxelProject* OwnerOf(const MeshSet& set) const;
    void QueueLoadJob(const std::shared_ptr<LoadBatch>& batch, const std::string& meshName);
    void RunSaveBatch(const std::shared_ptr<SaveBatch>& batch, std::function<void()>& completion);
    // Counts one save of the batch down; the last one installs the batch's
    // finishing completion.
    void EndSave(const std::shared_ptr<SaveBatch>& batch, std::function<void()>& completion);
    // The mesh takes its colour, tags and opacity from here, then joins the
    // set.
    void AddToSet(MeshSet& set, const std::shared_ptr<SurfaceMesh>& mesh);
    void ShowMissingMeshes();
    std::shared_ptr<MeshLabelRecord> LabelRecord(const std::string& label);

    void AdoptSharedState(MeshSession& session);

    MeshStorage m_storage;
    Core* m_core = nullptr;
    std::unique_ptr<MeshSession> m_session;
    std::atomic<bool> m_isShuttingDown{false};
    float m_surfaceGlobalOpacity = 1.0f;
    // Starts false: the first shared state compares against it.
    bool m_useHighestTagOpacity = false;
    bool m_areMenusDirty[2] = {true, true};
    std::shared_ptr<SurfaceMesh> m_hoveredMeshes[2];
    std::shared_ptr<SurfaceMesh> m_selectedMesh;
    QX::TexturePtr m_selectedMeshLabel;
    glm::ivec2 m_selectedMeshLabelSize{0};
    bool m_createByIntensity = false;
    bool m_lastCreatedByIntensity = false;
    glm::vec3 m_roiMin{0.0f};
    glm::vec3 m_roiMax{0.0f};
    int32_t m_channel = 0;
    int32_t m_depth = 0;
    int32_t m_smoothness = 0;
    // Copied at each start of a creation.
    bool m_connectedComponents = false;
    bool m_simplify = false;
    bool m_labelsAsBits = false;
    // Edge of one block of the creation's level in normalised units.
    float m_nodeScale = 1.0f;
    // Guarded by its own mutex; read by the merge after the last append.
    MarchingCubesResults m_results;
    std::chrono::milliseconds m_blockWaitLimit{std::chrono::minutes(1)};
    std::mutex m_injectMutex;
    std::string m_injectedFailure;

    // The tag opacities, the label records and the new meshes' colours: the
    // last two are used by workers and the main thread.
    mutable std::mutex m_recordsMutex;
    std::map<std::string, float> m_tagOpacities;
    std::map<std::string, std::shared_ptr<MeshLabelRecord>> m_labelRecords;
    std::unordered_map<std::string, glm::vec3> m_newMeshColors;

    // Guards m_runningTasks and m_meshColors.
    mutable std::mutex m_taskMutex;
    int32_t m_runningTasks = 0;
    std::unordered_map<std::string, glm::vec3> m_meshColors;
    // Stored counts by mesh name, as the last LoadMeshes read them; its jobs
    // keep their own copy.
    std::shared_ptr<const std::unordered_map<std::string, glm::ivec2>> m_meshMeta;

    // Its Update keeps to the pool's frame budget: a project opening with a
    // thousand meshes spreads their uploads over frames.
    std::unique_ptr<TaskManager> m_taskPool;
};
