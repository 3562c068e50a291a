// The streaming step: the budget, block reads that never wait, uploads and
// the eviction of the least recently used blocks.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "interactiveobject/tablet/tablet.h"

void OctreeDriver::Update()
{
    // 1-3: this update's budget: 80 % of what the textures hold plus what is
    // free.
    m_freeVideoMemoryKB = QueryFreeVideoMemoryKB();
    m_memoryBudget = (m_residentCount * m_blockByteSize + static_cast<uint64_t>(std::max(m_freeVideoMemoryKB, 0)) *
                                                              1024) *
                     80 / 100;
    m_shared->missingBlocks = 0;
    m_shared->unreadableBlocks = 0;
    m_uploadCount = 0;
    // 4.
    if (m_nodeCount == 0 || m_transformation == nullptr || m_project.GetFrameCount() == 0)
        return;

    // 5: shared sessions draw with the paint mask instead of the mask octree.
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    m_multiplayerActive = multiplayer && multiplayer->IsActiveState();
    bool ignoreMaskOctree = false;
    if (multiplayer && multiplayer->GetState() == MultiplayerClient::Connected)
        ignoreMaskOctree = true;
    else
    {
        const NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
        ignoreMaskOctree = m_ignoreMaskOctree && narration && narration->GetState() != 0;
    }
    if (m_ignoreMaskOctree && !ignoreMaskOctree)
        ResetMaskRasterUpdated(true);
    m_ignoreMaskOctree = ignoreMaskOctree;

    // 6, 7.
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    PrepareView();
    const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
    const int levels = MasksShown() ? m_fixedLevel + 1 : maxLevel;

    // 8: the root, whatever else is wanted.
    if ((m_view.resolutionMode == 0 || levels == 1) && !LoadRootBlock())
    {
        ++m_shared->missingBlocks;
        if (IsUnreadable(0))
            ++m_shared->unreadableBlocks;
    }
    // 9: the root is always the most recently used node.
    Stamp(0);
    m_requests.clear();

    // 11: selection, nearest request first.
    if (m_ignoreMaskOctree)
        SelectNodes(0, volumeBox, maxLevel);
    else if (m_view.resolutionMode != 0)
    {
        SelectNodesAtFixedLevel(0, volumeBox);
        ShowSubBoundingBoxes();
    }
    else
        SelectNodes(0, volumeBox, levels);
    std::sort(m_requests.begin(), m_requests.end(),
              [](const LoadRequest& a, const LoadRequest& b) { return a.distance < b.distance; });
    // A region of interest restricts only the selection after SetRoi.
    m_view.roiArmed = false;
    Publish();

    // 12.
    for (const LoadRequest& request : m_requests)
        LoadRequestedBlock(request);

    // 13: eviction.
    bool rebuilt = false;
    uint64_t evicted = 0;
    if (m_view.resolutionMode == 0 && MasksShown())
    {
        while (m_residentCount * m_blockByteSize +
                   static_cast<uint64_t>(m_residentMaskTextures) * m_maskBlockByteSize >
               m_budgetCeiling)
        {
            if (!EvictLeastRecentlyUsed(rebuilt, evicted))
                break;
            VolumeTexture& mask = m_maskTextures[evicted];
            if (mask.IsLoaded())
            {
                mask.Clear();
                --m_residentMaskTextures;
            }
        }
        return;
    }
    if (m_view.resolutionMode != 0)
        m_memoryBudget = m_budgetCeiling;
    while (m_residentCount * m_blockByteSize > m_memoryBudget ||
           (m_view.forceHighRes &&
            static_cast<uint64_t>(std::max(m_freeVideoMemoryKB, 0)) * 1024 < 8 * m_blockByteSize))
    {
        if (!EvictLeastRecentlyUsed(rebuilt, evicted))
            break;
        if (m_view.forceHighRes)
            m_freeVideoMemoryKB = QueryFreeVideoMemoryKB();
    }
}

bool OctreeDriver::LoadRootBlock()
{
    if (m_nodeCount == 0)
        return false;
    if (IsResidentForFrame(0))
        return true;
    Raster root = ReadBlock(0, [] { return true; });
    if (!root.Valid())
        return false;
    Accept(0, std::move(root));
    return true;
}

uint64_t OctreeDriver::MaskOffset(int32_t frame, int32_t id)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    if (m_maskIndex.offsets.empty() || !m_maskIndex.Contains(frame, id))
        return 0;
    return m_maskIndex.GetOffset(frame, id);
}

Raster OctreeDriver::ReadBlock(int32_t id, std::function<bool()> stillWanted)
{
    if (MasksShown())
        return m_project.GetBlockWithMask(m_currentFrame, id, MaskOffset(m_currentFrame, id), true,
                                          std::move(stillWanted));
    return m_project.GetBlock(m_currentFrame, id, true, std::move(stillWanted));
}

bool OctreeDriver::IsBlockWanted(LoaderShared& shared, const LoadRequest& request)
{
    if (!shared.alive)
        return false;
    const std::shared_ptr<const ViewState> view = std::atomic_load(&shared.view);
    if (!view)
        return false;
    // The parent that asked still wants refinement, or the fixed-level node
    // is still visible.
    bool wanted = ShouldRefine(*view, request.testBox);
    if (view->forceHighRes)
    {
        std::lock_guard<std::mutex> lock(shared.drawnLock);
        const bool loaded = request.id >= 0 && request.id < shared.nodeCount &&
                            shared.loaded[static_cast<size_t>(request.id)].load();
        wanted = !shared.drawn.empty() && shared.drawnIds.count(static_cast<uint32_t>(request.id)) == 0 && wanted &&
                 (shared.drawn.front().id == request.id || loaded);
    }
    if (!wanted)
        --shared.missingBlocks;
    return wanted;
}

void OctreeDriver::LoadRequestedBlock(const LoadRequest& request)
{
    std::shared_ptr<LoaderShared> shared = m_shared;
    const LoadRequest copy = request;
    Raster raster = ReadBlock(request.id, [shared, copy] { return IsBlockWanted(*shared, copy); });
    if (raster.Valid() && BudgetAllows() && m_uploadCount * m_blockByteSize <= k_maxUploadBytesPerUpdate)
    {
        Accept(request.id, std::move(raster));
        return;
    }
    ++m_shared->missingBlocks;
    const bool exists = m_project.DoesBlockExist(m_currentFrame, request.id);
    const bool givenUp = m_project.HasBlockLoadFailed(m_currentFrame, request.id);
    if (exists && givenUp)
        ++m_shared->unreadableBlocks;
    // A block the project does not hold, or whose reads it gave up, no longer
    // holds its parent back.
    if (!exists || givenUp)
        m_missing[static_cast<size_t>(request.id)] = true;
}

bool OctreeDriver::BudgetAllows() const
{
    const uint64_t resident = m_residentCount;
    if (m_view.resolutionMode != 0)
        return m_budgetCeiling >= resident * m_blockByteSize;
    if (MasksShown())
        return m_budgetCeiling >= (resident + 1) * m_blockByteSize +
                                      (static_cast<uint64_t>(m_residentMaskTextures) + 1) * m_maskBlockByteSize;
    return m_memoryBudget >= resident * m_blockByteSize &&
           static_cast<uint64_t>(std::max(m_freeVideoMemoryKB, 0)) * 1024 >= 8 * m_blockByteSize;
}

const VolumeTexture::FloatSamples* OctreeDriver::FloatSamplesOf(int32_t id, const glm::ivec3& size)
{
    if (!m_floatSamplesRead)
    {
        // Read once, with the first block: a project converted before its
        // range was kept finds it in its first block, read by then.
        m_floatSamplesRead = true;
        const ProjectIO::DataType type = m_project.GetDataType();
        if (type == ProjectIO::FLOAT || type == ProjectIO::HALF_FLOAT || type == ProjectIO::UINT32)
        {
            // A volume of one value shows it white unless it is 0 or below.
            const glm::vec2 range = m_project.GetSampleRange();
            const bool spread = range.y > range.x;
            VolumeTexture::FloatSamples floats;
            floats.low = spread ? range.x : 0.0f;
            floats.scale = spread ? 1.0f / (range.y - range.x) : range.x > 0.0f ? 1.0f / range.x : 1.0f;
            m_floatSamples = floats;
        }
    }
    if (!m_floatSamples)
        return nullptr;
    // The block's share of the root's box, and where the image ends in it.
    m_blockFloatSamples = *m_floatSamples;
    const glm::mat4 placement = PlacementInRoot(id, m_treeK);
    for (int axis = 0; axis < 3; ++axis)
    {
        const float offset = placement[3][axis];
        const float extent = placement[axis][axis];
        if (m_dataShare[axis] >= offset + extent || extent <= 0.0f)
            continue;
        const float inside = (m_dataShare[axis] - offset) / extent * static_cast<float>(size[axis]);
        m_blockFloatSamples.imageEnd[axis] = std::max(static_cast<int>(std::ceil(inside - 1e-3f)), 0);
    }
    return &m_blockFloatSamples;
}

void OctreeDriver::Accept(int32_t id, Raster raster)
{
    Node& node = m_nodes[static_cast<size_t>(id)];
    node.ready = true;
    if (!node.texture.IsLoaded())
    {
        ++m_residentCount;
        m_lruHeap.Push(static_cast<uint64_t>(id));
    }
    node.texture.tag = static_cast<uint32_t>(m_currentFrame);
    Stamp(id);
    // A large 16-bit block keeps its values' counts: the automatic window's
    // exact values need no pass over it on the GPU.
    const VolumeTexture::FloatSamples* floats = FloatSamplesOf(id, raster.GetSize());
    node.texture.Upload(std::move(raster), true, floats);
    m_shared->loaded[static_cast<size_t>(id)] = true;
    if (MasksShown() && !m_maskTextures[static_cast<size_t>(id)].IsLoaded())
    {
        VolumeTexture& mask = m_maskTextures[static_cast<size_t>(id)];
        mask.tag = static_cast<uint32_t>(m_currentFrame);
        // A mask the project cannot give (yet) leaves the texture empty and
        // is not counted as resident.
        Raster maskRaster = m_project.GetMaskBlockRaster(m_currentFrame, id);
        if (maskRaster.Valid())
            mask.Upload(std::move(maskRaster));
        if (mask.IsLoaded())
            ++m_residentMaskTextures;
        mask.Bind(6);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        mask.Unbind();
    }
    const Tablet* tablet = m_core ? m_core->GetTablet() : nullptr;
    if (tablet && tablet->IsVisible())
        m_createHistogram = true;
    ++m_uploadCount;
}

bool OctreeDriver::EvictLeastRecentlyUsed(bool& rebuilt, uint64_t& id)
{
    // The walk restamps nodes without reordering the heap: it is rebuilt
    // before the first node of a pass goes. Nothing restamps between the
    // evictions of one pass.
    if (!rebuilt)
    {
        m_lruHeap.Rebuild();
        rebuilt = true;
    }
    if (!m_lruHeap.PopTop(id))
        return false;
    EmptyNode(static_cast<int32_t>(id));
    return true;
}

void OctreeDriver::EmptyNode(int32_t id)
{
    Node& node = m_nodes[static_cast<size_t>(id)];
    node.texture.Clear();
    node.ready = false;
    m_shared->loaded[static_cast<size_t>(id)] = false;
    --m_residentCount;
}

void OctreeDriver::ClearCache()
{
    for (size_t id = 0; id < m_nodes.size(); ++id)
    {
        if (!m_nodes[id].ready)
            continue;
        m_nodes[id].texture.Clear();
        m_nodes[id].ready = false;
        m_shared->loaded[id] = false;
    }
    m_residentCount = 0;
    m_lruHeap.Clear();
    std::lock_guard<std::mutex> lock(m_shared->drawnLock);
    m_shared->drawn.clear();
}

void OctreeDriver::ReduceCacheByIDs(const std::set<uint64_t>& ids)
{
    for (size_t id = 0; id < m_nodes.size(); ++id)
        if (m_nodes[id].ready && ids.count(id) == 0)
            EmptyNode(static_cast<int32_t>(id));
    std::vector<uint64_t> kept;
    uint64_t top = 0;
    while (m_lruHeap.PopTop(top))
        if (ids.count(top) != 0)
            kept.push_back(top);
    for (uint64_t id : kept)
        m_lruHeap.Push(id);
}
