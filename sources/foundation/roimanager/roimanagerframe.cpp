// The region manager's per-frame step (drawing, publishing, the session's
// region items) and the filling of a mask from a closed mesh.
#include "foundation/roimanager/roimanager.h"

#include <cstring>
#include <functional>

#include <glm/gtc/type_precision.hpp>

#include "engine/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roisharedstate.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/collisionmesh.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace
{
const glm::ivec4 k_outlineColor(10, 160, 10, 255);
const glm::ivec4 k_handleColor(158, 43, 17, 255);
const glm::ivec4 k_highlightColor(25, 235, 15, 255);
constexpr float k_outlineWidth = 0.002f;
constexpr float k_handleSize = 0.005f;
constexpr float k_highlightSize = 0.0075f;
// The key-frame track that records the world state.
constexpr int k_worldStateTrack = 1;

// The comparison is exact. An all-zero corner stands for "no region" in this code, so a corner of
// (0, 0, 0.001) already counts as set.
bool IsZero(const glm::vec3& v)
{
    return v == glm::vec3(0.0f);
}

// A session is connected, or a narration plays or is paused.
bool Following(int clientState, int narrationState)
{
    return clientState == MultiplayerClient::Connected || narrationState == 2 || narrationState == 3;
}
} // namespace

// In one frame a local region change is either published or, if there is none, the shared state is
// applied, never both. A pending local edit is therefore sent before a received box can replace
// it. The box is drawn before either step, so a box received in this frame is first drawn in the
// next one.
void ROIManager::Update(GeometryRenderer* geometry, BaseProject* project)
{
    m_pool->Update();

    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    const bool capturing = keyFrames && keyFrames->GetIsCapturing();
    if (m_showRoi && !capturing && m_drawBoundingBox)
        DrawBox(geometry);
    else
    {
        // Without a drawn box no corner or edge may stay behind from an earlier frame. Highlights
        // are compared with indices from 0 up, so -1 matches no handle.
        m_corners.clear();
        m_edges.clear();
        m_highlightedCorner[0] = m_highlightedCorner[1] = -1;
        m_highlightedEdge[0] = m_highlightedEdge[1] = -1;
    }

    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (m_performRoi)
    {
        if (client)
        {
            client->UpdateROI(m_roiMin, m_roiMax, !IsZero(m_roiMin) && !IsZero(m_roiMax), false);
            RenderSchemes* schemes = voxels ? voxels->GetRenderSchemes() : nullptr;
            if (RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr)
            {
                // The project can be used without a null check here, because a render is found
                // only through a voxel project made from it.
                if (project->GetIsAttached())
                    client->UpdateAttachedShaderVariant(render->GetActiveVariant());
                else
                    client->UpdateShaderVariant(render->GetActiveVariant());
            }
        }
        if (std::shared_ptr<MeshSet> meshes = voxels ? voxels->GetMeshSetPtr() : nullptr)
            meshes->UpdateVisibilityByRoi();
        // This lies outside the client check, so a change made without a client is used up as well
        // and still reaches the mesh visibility and the key frame.
        m_performRoi = false;
        UpdateKeyFrame();
    }
    else if (StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr)
    {
        // The core needs no check on this path, since the world state was obtained from it.
        NarrationPlayer* narration = m_core->GetNarrationPlayer();
        SharedRoiItems items;
        items.dirty = world->GetIsDirty();
        items.clientState = client ? static_cast<int>(client->GetState()) : 0;
        items.narrationState = narration ? narration->GetState() : 0;
        const StateSync::WorldState::GlobalRecord* record = world->GetGlobalRecord();
        // Without a record nothing was shared.
        if (record && items.dirty && Following(items.clientState, items.narrationState))
        {
            items.min = record->ROI[0];
            items.max = record->ROI[1];
            items.committed = record->RoiLocked;
            items.maskDisplayMode = record->IsShowingMasks;
            world->GetSlotBytes(StateSync::WorldState::MaskStrokes, items.strokes);
            world->GetSlotBytes(StateSync::WorldState::MaskIdTexelPairs, items.texels);
            const SharedRoiTaken taken = ApplySharedState(items, project);
            // A list is cleared only once it was applied or found undecodable. One that was not
            // taken stays in the world state for a later call.
            if (taken.strokes)
                world->ClearListSlot(StateSync::WorldState::MaskStrokes);
            if (taken.texels)
                world->ClearListSlot(StateSync::WorldState::MaskIdTexelPairs);
        }
    }

    // This comes after the publish-or-apply step because that step may replace the box and
    // m_showRoi; driver and renderer thus get this frame's corners.
    if (m_showRoi)
        PassBoxOn(voxels);
}

void ROIManager::DrawBox(GeometryRenderer* geometry)
{
    if (geometry)
    {
        // The box is shared as the region itself, not as user geometry.
        UserGeometrySync unshared;
        geometry->DrawWireBox(unshared, m_roiMin, m_roiMax, glm::mat4(1.0f), -1.0f, k_outlineWidth, k_outlineColor);
    }
    // The rebuild stands before the early return, so the corners and edges are current even for a
    // locked box or without a geometry renderer, where no handles are drawn.
    RebuildCornersAndEdges();
    if (!geometry || (m_locked && !m_enableResizing))
        return;
    const auto handle = [&](const glm::vec3& at, bool highlighted) {
        geometry->AddVertex(at, highlighted ? k_highlightSize : k_handleSize,
                            highlighted ? k_highlightColor : k_handleColor);
    };
    for (size_t i = 0; i < m_corners.size(); ++i)
    {
        const int index = static_cast<int>(i);
        handle(m_corners[i], index == m_highlightedCorner[0] || index == m_highlightedCorner[1]);
    }
    // An edge's handle sits at its midpoint: for ends (0, 0, 0) and (0.4, 0, 0) it is at (0.2, 0,
    // 0).
    for (size_t i = 0; i < m_edges.size(); ++i)
    {
        const int index = static_cast<int>(i);
        handle((m_edges[i].first + m_edges[i].second) * 0.5f,
               index == m_highlightedEdge[0] || index == m_highlightedEdge[1]);
    }
    geometry->EndSpheres();
}

// The two receivers take different coordinates: the driver gets the corners as stored, the
// renderer gets them relative to the project's bounding box. The driver is therefore served even
// when the renderer or the transformation is missing.
void ROIManager::PassBoxOn(VoxelProject* project)
{
    const Scene scene = SceneOf(project);
    if (scene.driver)
        scene.driver->SetRoi(m_roiMin, m_roiMax);
    if (!scene.renderer || !scene.transformation)
        return;
    const ITransformation::Box box = scene.transformation->GetBoundingBox();
    scene.renderer->SetRoiBox(NormaliseToBox(m_roiMin, box.first, box.second),
                              NormaliseToBox(m_roiMax, box.first, box.second), false);
}

// Adds a key frame at the time of the world-state track's current one, so that a region change is
// recorded there. A time of (-1, -1) means there is none, and nothing is added.
void ROIManager::UpdateKeyFrame()
{
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    if (!keyFrames)
        return;
    const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
    if (!keyFrames->GetAreKeyFramesActive() || time == std::make_pair(-1, -1))
        return;
    if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(k_worldStateTrack))
        track->AddKeyFrame(time.first, time.second, false);
}

// Applies the display mode, the strokes, the mask colour and the box, in that order. The result
// tells the caller which lists to clear; it is filled before the box is checked, so an unusable
// box does not make the lists come round again.
ROIManager::SharedRoiTaken ROIManager::ApplySharedState(const SharedRoiItems& items, BaseProject* project)
{
    SharedRoiTaken taken;
    if (!items.dirty || !Following(items.clientState, items.narrationState))
        return taken;
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    const Scene scene = SceneOf(voxels);

    const RoiShared::MaskDisplay display = RoiShared::MaskDisplayOf(items.maskDisplayMode);
    if (scene.renderer)
    {
        scene.renderer->SetShowMaskedVoxels(display.masked);
        scene.renderer->SetShowUnmaskedVoxels(display.unmasked);
        scene.renderer->SetShowMaskColors(display.colors);
    }

    // A list that does not decode whole is dropped, so it is not read again
    // every frame; none of it is applied.
    std::vector<MaskStroke> strokes;
    if (!RoiShared::DecodeMaskStrokes(items.strokes, strokes))
        taken.strokes = true;
    else if (!strokes.empty())
    {
        // The driver's flag must be read before it is set below. The first batch of strokes resets
        // the paint mask; later batches find the flag set and add to what is painted. Without a
        // driver each batch resets it.
        if (scene.renderer && !(scene.driver && scene.driver->GetIgnoreMaskOctree()))
            scene.renderer->ResetPaintMask(false);
        if (scene.driver)
            scene.driver->SetIgnoreMaskOctree(true);
        if (scene.renderer)
            for (const MaskStroke& stroke : strokes)
                scene.renderer->QueueMaskStroke(stroke);
        // Strokes count as taken even without a renderer to queue them; they are not kept for one
        // that appears later.
        taken.strokes = true;
    }

    std::vector<RoiShared::MaskTexel> texels;
    if (!RoiShared::DecodeMaskTexels(items.texels, texels))
        taken.texels = true;
    else if (!texels.empty() && texels.front().id != 0)
    {
        // Senders put one pair in each list.
        const RoiShared::MaskTexel& texel = texels.front();
        // The colour is unpacked from the lowest byte up: 0xFF112BA0 becomes red 160, green 43,
        // blue 17, alpha 255.
        if (scene.renderer)
            scene.renderer->SetMaskColor(texel.id, glm::u8vec4(texel.color & 0xFFu, (texel.color >> 8) & 0xFFu,
                                                               (texel.color >> 16) & 0xFFu, texel.color >> 24));
        SetMaskColorByID(texel.color, texel.id);
        taken.texels = true;
    }

    const glm::vec3 first = items.min;
    const glm::vec3 second = items.max;
    if (!RoiShared::IsSharedBoxUsable(first, second))
    {
        Print(PRINT_WARNING, "A shared region box with a corner that is not finite was ignored.");
        return taken;
    }
    std::shared_ptr<MeshSet> meshes = voxels ? voxels->GetMeshSetPtr() : nullptr;
    // With an unchanged box only the lock follows the sender, which spares the selection, the
    // stroke queue and the mesh visibility from being redone for every dirty state.
    if (first == m_roiMin && second == m_roiMax)
        m_locked = items.committed;
    else
    {
        bool show = !IsZero(first) || !IsZero(second);
        // Locked here but not committed by the sender means the region was released: the selection
        // and the queued strokes are dropped, and the new box is handed on as not shown.
        if (m_locked && !items.committed)
        {
            SelectRoiByID(0);
            if (scene.renderer)
                scene.renderer->ClearStrokeQueue();
            show = false;
        }
        SetRoiBB(first, second, show);
        if (meshes)
            meshes->UpdateVisibilityByRoi();
    }

    // This is worked out apart from the show flag above: after a release the masks stay enabled as
    // long as one corner is not zero.
    const bool drawn = !IsZero(first) || !IsZero(second);
    SetIsRoiDrawn(drawn);
    if (DenseVoxelRenderer* current = SceneOf(CurrentProject()).renderer)
        current->SetMasksEnabled(drawn);
    if (m_selectedRoiID != 0 && IsZero(first) && IsZero(second))
        SelectRoiByID(0);
    // The stored corners decide in the end. A box whose corners coincide, such as the all-zero
    // one, is not shown.
    m_showRoi = m_roiMin != m_roiMax;
    return taken;
}

// --- Mesh to mask ----------------------------------------------------------------------

void ROIManager::MeshToMask(const aabbf& roiBox, const aabbf& volumeBox, const glm::mat4& voxelToMesh,
                            dvrPtr renderer, const QX::CollisionMesh* mesh)
{
    {
        // The test and the increment share one lock, so two callers cannot both find the count at
        // zero and start a fill. From here on each way out must lower the count again: the error
        // path below does, and otherwise FinishMeshToMask.
        std::lock_guard<std::mutex> lock(m_taskLock);
        if (m_runningTasks != 0)
            return;
        if (!renderer || !mesh)
        {
            Print(PRINT_ERROR, "MeshToMask needs a renderer and a mesh; nothing was painted.");
            return;
        }
        ++m_runningTasks;
    }
    renderer->ResetPaintMask(false);
    // The job fills this raster even if the renderer is given another one
    // meanwhile.
    std::shared_ptr<Raster> raster = renderer->GetPaintMaskRaster();
    // FillFromMesh writes two bytes per voxel, so a raster of another type would be filled at
    // wrong offsets.
    if (!raster || !raster->GetData() || raster->GetDataType() != Raster::R16)
    {
        Print(PRINT_ERROR, "MeshToMask: the renderer has no 16-bit paint mask; nothing was painted.");
        std::lock_guard<std::mutex> lock(m_taskLock);
        --m_runningTasks;
        return;
    }
    // The id is copied before the job starts, so a later change of m_maskID cannot give one fill
    // two ids.
    const uint16_t id = m_maskID;
    m_pool->AddTask(new TaskManager::Task(
        [this, roiBox, volumeBox, voxelToMesh, renderer, mesh, raster, id](std::function<void()>& completion) {
            // The raster is held by a shared pointer, but the mesh is a plain pointer: the caller
            // must keep it alive until the fill has ended.
            FillFromMesh(*raster, voxelToMesh, *mesh, id);
            // After a stop for shutting down the completion never runs: the
            // pool stops with the manager.
            completion = [this, roiBox, volumeBox, renderer] { FinishMeshToMask(roiBox, volumeBox, renderer); };
        }));
}

// Decides for each voxel whether it lies inside the mesh by casting a ray along the block's x axis
// and counting crossings. From inside a sphere the ray crosses once, so the id is written; from in
// front of it, twice, so the voxel keeps its value. The parity only holds for a closed mesh.
bool ROIManager::FillFromMesh(Raster& raster, const glm::mat4& voxelToMesh, const QX::CollisionMesh& mesh,
                              uint16_t id) const
{
    const glm::ivec3 size = raster.GetSize();
    const glm::vec3 direction(voxelToMesh[0]);
    // Running sums, restarted from each row's and column's first point so
    // that rounding does not build up along the block.
    const glm::dvec3 stepX{glm::vec3(voxelToMesh[0])};
    const glm::dvec3 stepY{glm::vec3(voxelToMesh[1])};
    const glm::dvec3 stepZ{glm::vec3(voxelToMesh[2])};
    // The matrix columns are the steps in mesh space and the fourth is the point of voxel (0, 0,
    // 0). Voxel (2, 0, 5) is thus tested at the fourth column plus two x steps and five z steps.
    glm::dvec3 column{glm::vec3(voxelToMesh[3])};
    for (int x = 0; x < size.x; ++x, column += stepX)
    {
        glm::dvec3 row = column;
        for (int y = 0; y < size.y; ++y, row += stepY)
        {
            glm::dvec3 point = row;
            for (int z = 0; z < size.z; ++z, point += stepZ)
            {
                // Asked at each voxel, so that shutting down does not wait for a whole volume; the
                // raster is then left partly filled. Relaxed order is enough, as the flag guards
                // no other data.
                if (m_shuttingDown.load(std::memory_order_relaxed))
                    return false;
                float distance = 0.0f;
                int crossings = 0;
                if (mesh.RayCastTriangle(glm::vec3(point), direction, &distance, &crossings) && crossings > 0 &&
                    crossings % 2 == 1)
                    std::memcpy(raster.GetScanLinePtr(y, z) + 2 * static_cast<size_t>(x), &id, sizeof(id));
            }
        }
    }
    return true;
}

// Makes the box given to MeshToMask the current region, then lets the next fill start. The
// renderer is the one the fill was made for, while the driver is that of the project current by
// now.
void ROIManager::FinishMeshToMask(const aabbf& roiBox, const aabbf& volumeBox, const dvrPtr& renderer)
{
    SetRoiBB(roiBox.min, roiBox.max, true);
    m_needCountShader = true;
    if (OctreeDriver* driver = SceneOf(CurrentProject()).driver)
        driver->SetRoi(roiBox.min, roiBox.max);
    renderer->SetRoiBox(NormaliseToBox(roiBox.min, volumeBox.min, volumeBox.max),
                        NormaliseToBox(roiBox.max, volumeBox.min, volumeBox.max), false);
    renderer->ResetPaintMask(true);
    SaveRoiMeta(false);
    SetAreMenusDirty(true, true);
    {
        // The count drops only after the region and the renderer are updated, so a new MeshToMask
        // cannot reset the paint mask in between.
        std::lock_guard<std::mutex> lock(m_taskLock);
        --m_runningTasks;
    }
    m_locked = true;
}
