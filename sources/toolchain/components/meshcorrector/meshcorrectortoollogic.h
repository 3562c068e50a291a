#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/components/meshcorrector/meshcorrection.h"
#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class Core;
class MeshManager;
class MeshSet;
class MeshCorrectorToolScene;
class SurfaceMesh;
class VoxelProject;

using CuttingPlane = MeshCorrection::CuttingPlane;

// The tool's state machine.
enum MeshCorrectorState : int32_t
{
    SPLIT_PICK = 0,
    SPLIT_READY = 1,
    SPLIT_PREVIEW = 2,
    BUSY = 3,
    MERGE_PICK_FIRST = 4,
    MERGE_PICK_SECOND = 5,
    MERGE_PREVIEW = 6,
    DELETE_PICK = 7,
    DELETE_CONFIRM = 8,
    BRUSH_PICK = 9,
    BRUSH_PAINT = 10,
};

// The mesh corrector's logic: picks meshes of the current project with the
// laser, splits one by the plane of the controller, merges two, deletes one
// or brushes one into partitions. Split and merge show their results as
// unsaved previews and ask before anything is stored. The geometry runs as
// jobs on the mesh manager's pool; the mesh set and the tool's state change
// on the main thread in the jobs' completions, and an original is deleted
// only once its replacements are stored.
class ORV_API MeshCorrectorToolLogic : public ToolComponent
{
public:
    static constexpr float kLaserWidth = 0.002f;
    static constexpr float kMaxLaser = 100.0f;
    static constexpr int kMessageMs = 3000;

    explicit MeshCorrectorToolLogic(Tool* tool);
    ~MeshCorrectorToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override;

    void EnterSplitMode();
    void EnterMergeMode();
    void EnterDeleteMode();
    void EnterBrushMode();
    void Reset();
    void SaveChanges();
    void IncrementPartition();
    void DecrementPartition();
    void Cancel();
    void ResetState();

    MeshCorrectorState GetState() const { return static_cast<MeshCorrectorState>(m_state.load()); }
    const std::vector<std::shared_ptr<SurfaceMesh>>& GetSelection() const { return m_selection; }
    // The pick's partition number; 0 without a pick.
    int GetPartition() const;

    // The geometry over meshes: the plain-array operations on their CPU
    // copies, the results written into the output meshes.
    static void SplitMeshByPlane(SurfaceMesh& input, const CuttingPlane& plane, SurfaceMesh& positive,
                                 SurfaceMesh& negative);
    // The inputs' transforms relative to the mesh set are baked.
    static void MergeMeshes(SurfaceMesh& merged, SurfaceMesh& a, const glm::mat4& aBake, SurfaceMesh& b,
                            const glm::mat4& bBake);
    // Outputs of partitions without triangles are released.
    static void PartitionMesh(SurfaceMesh& input, std::shared_ptr<SurfaceMesh> (&outputs)[8]);

    std::vector<CuttingPlane> m_planes;
    std::vector<std::shared_ptr<SurfaceMesh>> m_selection;
    std::shared_ptr<SurfaceMesh> m_splitPositive;
    std::shared_ptr<SurfaceMesh> m_splitNegative;
    bool m_gripHeld = false;
    bool m_triggerHeld = false;
    int32_t m_previewCounter = 0;
    std::atomic<int32_t> m_state{SPLIT_PICK};
    std::shared_ptr<QX::Texture> m_splitIcon;
    std::shared_ptr<QX::Texture> m_mergeIcon;
    std::shared_ptr<QX::Texture> m_deleteIcon;
    std::shared_ptr<QX::Texture> m_brushIcon;
    std::shared_ptr<QX::Texture> m_resetIcon;
    std::shared_ptr<QX::Texture> m_saveIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;

private:
    // What a running job hands to its completion.
    struct JobContext;

    Core* GetCore() const;
    VoxelProject* Project() const;
    MeshManager* Manager() const;
    std::shared_ptr<MeshSet> Set() const;
    MeshCorrectorToolScene* OwnScene() const;
    // The controller's pose in the world.
    glm::mat4 ControllerWorld(const VRHandControllerPtr& controller) const;
    bool TasksRunning() const;
    void SetState(MeshCorrectorState state) { m_state = state; }
    void ShowText(const char* text) const;
    void SetEntry(int direction, const char* label, const std::shared_ptr<QX::Texture>& icon,
                  void (MeshCorrectorToolLogic::*action)());

    void ClearSelection();
    void ShowAcceptPrompt();
    void UpdateHover(const VRHandControllerPtr& controller);
    void DrawPreview(const VRHandControllerPtr& controller);
    void TriggerRelease(const VRHandControllerPtr& controller);
    // Leaves a preview state, throwing the previews away; false (nothing
    // done) while mesh work runs.
    bool Discard();
    // The mode table: to the mode's pick state from another mode's state,
    // staying in the mode's own; false when the menu is left as it is.
    bool ChangeMode(MeshCorrectorState pick, std::initializer_list<MeshCorrectorState> own, bool fillWhileBusy);
    // Retires a pick that is still a preview; true when it was one.
    bool Retire(const std::shared_ptr<SurfaceMesh>& mesh);

    void StartSplit(const VRHandControllerPtr& controller);
    void StartMerge(const std::shared_ptr<SurfaceMesh>& second);
    void SaveSplit();
    void SaveMerge();
    void SaveDelete();
    // A save that failed: the original stays, the previews stay unsaved and
    // the prompt asks again.
    void SaveFailed(MeshCorrectorState previewState);
    void QueuePartition(const std::shared_ptr<SurfaceMesh>& pick);
    // Every partition mesh is in the set: store them.
    void QueueSavePartition();
    // After the partition's save: on success the brushed mesh goes.
    void FinishPartition(bool saved);
    // Stores the set's previews, then runs done on the main thread with
    // whether every one of meshes is stored.
    void SaveThen(const std::vector<std::shared_ptr<SurfaceMesh>>& meshes, std::function<void(bool)> done);
    // Deletes the stored mesh (files and keys) on the pool, copying its
    // materials to the named meshes first, then runs done on the main thread.
    void DeleteThen(const std::vector<std::string>& names, const std::vector<std::string>& materialTargets,
                    std::function<void()> done);
    // Runs work on the mesh manager's pool and then, on the main thread,
    // done unless the tool is gone.
    void QueueJob(std::function<void()> work, std::function<void()> done);
    // Undoes Retire for the picks of a save that failed.
    void Unretire();
    // Cancel and ResetState noted while busy, once the tool is idle again.
    void ApplyDeferred();

    // Meshes of the partition job waiting for their pushes, then the save.
    std::vector<std::shared_ptr<SurfaceMesh>> m_awaitingPushes;
    std::shared_ptr<SurfaceMesh> m_partitionSource;
    bool m_cancelPending = false;
    bool m_resetPending = false;
    // The merge's preview, and the picks retired for a save under way.
    std::shared_ptr<SurfaceMesh> m_mergedPreview;
    std::vector<std::shared_ptr<SurfaceMesh>> m_retired;
    // Completions of jobs that outlive the tool find it gone.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
