// State, binding to a project, settings and queries of the octree driver.
#include "foundation/voxels/octree/octreedriver.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgl/glvideomemory.h"
#include "qxframework/qxscene/vrworldtransform.h"

namespace
{
constexpr int kPatchFrameBuffers = 3;
constexpr int kPatchSide = 512;
constexpr size_t kMaskIds = 65536;
constexpr uint64_t kInitialMemoryBudget = uint64_t(1) << 30;

int RoundUpTo4(int value)
{
    return (value + 3) / 4 * 4;
}

// The level that "maxLevel" allows: min("maxLevel" - 1, h), or h when it
// sets no limit.
int32_t FixedLevelFromConfig(int32_t height)
{
    const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
    return maxLevel != 0 ? std::min(maxLevel - 1, height) : height;
}
} // namespace

OctreeDriver::OctreeDriver() : m_lruHeap(&m_lastUse), m_shared(std::make_shared<LoaderShared>(0))
{
    m_view.lodScale = 1.0f;
}

OctreeDriver::~OctreeDriver()
{
    m_shared->alive = false;
    m_maskedVolumeTable.reset();
    ClearMaskNodes(false, false);
}

void OctreeDriver::Init(ProjectIO::Project project, ITransformation* transformation, RenderSchemes* schemes,
                        DenseVoxelRenderer* renderer, Core* core, bool attached)
{
    // Reads queued for the previous binding find their blocks unwanted.
    m_shared->alive = false;

    // 1, 2: the tree.
    m_attached = attached;
    m_project = project;
    m_blockSize = m_project.GetBlockSize();
    m_treeK = m_project.GetTreeK();
    const int height = m_project.GetPyramidHeight();
    const int64_t nodes = ProjectIO::BlocksPerFrame(m_treeK, height);
    m_nodeCount = nodes > 0 ? static_cast<int32_t>(nodes) : 0;
    const size_t count = static_cast<size_t>(m_nodeCount);
    m_shared = std::make_shared<LoaderShared>(m_nodeCount);

    // 3: every node empty, nothing resident.
    m_nodes.clear();
    m_nodes.resize(count);
    for (Node& node : m_nodes)
        node.texture.Init();
    m_missing.assign(count, false);
    m_stopped.resize(count, false);
    m_selected.resize(count, true);
    m_lastUse.assign(count, std::numeric_limits<int64_t>::max());
    m_lruHeap.Clear();
    m_requests.clear();

    // 4: bytes of one block as the project stores it.
    const Raster::DataType rasterType =
        ProjectIO::DataTypeAndChannelToRasterType(m_project.GetDataType(), m_project.GetChannelCount());
    m_blockByteSize = Raster::GetBytesPerVoxel(rasterType) * static_cast<uint64_t>(std::max(m_blockSize.x, 0)) *
                      static_cast<uint64_t>(std::max(m_blockSize.y, 0)) *
                      static_cast<uint64_t>(std::max(m_blockSize.z, 0));

    // The padding that fills the tree's last blocks is never drawn.
    const glm::ivec3 padded = m_project.GetProjectDimensionsInUnitVoxels();
    const glm::ivec3 voxels = m_project.GetUnpaddedImageDimensions();
    m_dataShare = glm::vec3(1.0f);
    m_floatSamples.reset();
    m_floatSamplesRead = false;
    for (int axis = 0; axis < 3; ++axis)
        if (voxels[axis] > 0 && voxels[axis] < padded[axis])
            m_dataShare[axis] = static_cast<float>(voxels[axis]) / static_cast<float>(padded[axis]);

    // 5.
    m_renderer = renderer;
    m_renderSchemes = schemes;
    m_transformation = transformation;

    // 6: mask blocks, only with a renderer.
    if (m_renderer)
    {
        m_paddedBlockSize = glm::ivec3(RoundUpTo4(m_blockSize.x), RoundUpTo4(m_blockSize.y), RoundUpTo4(m_blockSize.z));
        m_renderer->SetPaddedBlockSize(m_blockSize);
        m_maskRasterUpdated.assign(count, true);
        m_maskTextures.clear();
        m_maskTextures.resize(count);
        for (VolumeTexture& texture : m_maskTextures)
            texture.Init();
        m_maskFilePath = m_project.GetPathToOvkFile().string();
        MaskOctree::Layout layout;
        layout.blockSize = m_paddedBlockSize;
        layout.frames = m_project.GetFrameCount();
        layout.pyramidHeight = height;
        layout.treeK = m_treeK;
        m_maskFile = MaskOctree::MaskOctreeFile(m_maskFilePath, layout);
        {
            std::lock_guard<std::mutex> lock(m_maskLock);
            m_maskIndex = ProjectIO::Index();
            m_maskIndex.Create(m_treeK, m_project.GetFrameCount(), height);
            m_maskIndex.indexOffset = ProjectIO::k_headerBytes;
            m_maskWrittenEnd = ProjectIO::k_headerBytes;
            m_maskFileBroken = m_maskFilePath.empty();
            m_maskFileToCreate = false;
        }
        // A missing file waits for the first block allocated (the index in
        // memory is already the empty one a new file holds): opening a
        // project to look at it writes nothing.
        if (!m_maskFilePath.empty() && !ReadMaskOctreeFile())
        {
            std::lock_guard<std::mutex> lock(m_maskLock);
            m_maskFileToCreate = true;
        }
    }
    else
    {
        std::lock_guard<std::mutex> lock(m_maskLock);
        m_maskFileBroken = true;
    }

    // 7.
    m_core = core;
    m_currentFrame = 0;
    m_useCounter = 0;
    m_useHeadClipping = true;
    m_residentCount = 0;
    m_residentMaskTextures = 0;
    m_memoryBudget = kInitialMemoryBudget;

    // 8: the ceiling holds 80 % of the free video memory, and never fewer
    // than k_minCachedBlocks blocks.
    m_freeVideoMemoryKB = QueryFreeVideoMemoryKB();
    m_budgetCeiling = static_cast<uint64_t>(std::max(m_freeVideoMemoryKB, 0)) * 8192 / 10;
    m_budgetCeiling = std::max(m_budgetCeiling, k_minCachedBlocks * m_blockByteSize);
    m_maskBlockByteSize = static_cast<uint64_t>(m_paddedBlockSize.x) * static_cast<uint64_t>(m_paddedBlockSize.y) *
                          static_cast<uint64_t>(m_paddedBlockSize.z) * 2;
    const uint64_t int32Max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    m_maxCachedBlocks =
        m_blockByteSize < 1 ? 0 : static_cast<int32_t>(std::min(m_budgetCeiling / m_blockByteSize, int32Max));
    m_maxCachedBlocksWithMasks =
        m_blockByteSize < 1
            ? 0
            : static_cast<int32_t>(std::min(m_budgetCeiling / (m_blockByteSize + m_maskBlockByteSize), int32Max));

    // 9.
    m_view.lodScale = 1.0f;
    m_view.cutPlaneCount = 0;
    m_currentCutPlane = 0;
    m_savedCacheSize = 0;
    m_ignoreMaskOctree = false;
    m_multiplayerActive = false;
    m_view.roiArmed = false;
    m_maskedVolumeTable.reset(new float[kMaskIds]());
    m_drawingSetting = 1;
    m_view.forceHighRes = false;
    m_view.resolutionMode = 0;
    m_savedResolutionMode = 0;
    m_fixedLevel = 0;
    m_savedFixedLevel = 0;
    m_orthogonalPatchesEnabled = false;
    m_patchSize = 0.0f;
    m_savingMaskBlock = false;

    // 10.
    m_maxFixedLevel = height;
    m_fixedLevel = FixedLevelFromConfig(height);

    // 11: targets of the orthogonal patches, made when patches are first
    // drawn.
    m_patchFrameBuffers.clear();
    for (int i = 0; i < kPatchFrameBuffers; ++i)
    {
        m_patchFrameBuffers.emplace_back(new QX::FrameBuffer());
        m_patchFrameBuffers.back()->CreateOnFirstUse(kPatchSide, kPatchSide, false, true, true, false);
    }

    // 12: one padded block of all-set mask voxels, uploaded when a draw
    // first needs it (FullMaskTexture): a block's worth of memory that most
    // views never touch.
    m_fullMaskTexture.Init();

    m_view.blockSize = m_blockSize;
    Publish();
}

VolumeTexture& OctreeDriver::FullMaskTexture()
{
    if (!m_fullMaskTexture.IsLoaded() && glm::all(glm::greaterThan(m_paddedBlockSize, glm::ivec3(0))))
    {
        Raster fullMask = Raster::ConstructEmpty(Raster::R16, m_paddedBlockSize);
        for (int z = 0; z < m_paddedBlockSize.z; ++z)
            for (int y = 0; y < m_paddedBlockSize.y; ++y)
                std::fill_n(reinterpret_cast<uint16_t*>(fullMask.GetScanLinePtr(y, z)), m_paddedBlockSize.x,
                            uint16_t(0xFFFF));
        m_fullMaskTexture.Upload(fullMask);
    }
    return m_fullMaskTexture;
}

void OctreeDriver::Publish()
{
    std::atomic_store(&m_shared->view, std::shared_ptr<const ViewState>(std::make_shared<ViewState>(m_view)));
}

int32_t OctreeDriver::QueryFreeVideoMemoryKB() const
{
    const QX::VideoMemoryInfo memory = QX::QueryVideoMemory();
    if (memory.source != QX::VideoMemoryInfo::ConfiguredBudget)
        return memory.currentAvailableKB;
    // A configured budget is the whole card: what the volume textures hold
    // is no longer free.
    const int64_t held = static_cast<int64_t>(VolumeTexture::GetBytesHeld() / 1024);
    return static_cast<int32_t>(std::max<int64_t>(int64_t(memory.currentAvailableKB) - held, 0));
}

bool OctreeDriver::MasksShown() const
{
    return m_renderer != nullptr && m_renderer->GetMasksEnabled();
}

glm::vec3 OctreeDriver::HeadInWorld() const
{
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    return world ? world->GetHeadInWorld() : glm::vec3(0.0f);
}

void OctreeDriver::RecordDrawView(const QX::Camera& camera)
{
    m_view.lodScale = camera.GetPixelsPerRadian();
    const glm::vec3 head = m_useFakeHeadPosition ? m_fakeHeadPosition : HeadInWorld();
    m_cullCamera = camera;
    m_cullCamera.SetNearFar(0.007f, 100.0f);
    m_cullCamera.UpdateProjection();
    if (m_transformation)
    {
        m_eyePoint = glm::vec3(m_transformation->GetInverseCorrectedTransform() * glm::vec4(head, 1.0f));
        m_view.frustum = QX::Frustum::FromMatrix(m_cullCamera.GetProjectionMatrix() * m_cullCamera.GetViewMatrix() *
                                                 m_transformation->GetCorrectedTransform());
    }
    Publish();
}

// --- Settings and queries -----------------------------------------------------------------

void OctreeDriver::SetFrame(int32_t frame)
{
    if (frame == m_currentFrame)
        return;
    m_currentFrame = frame;
    if (MasksShown())
        ClearMaskNodes(false, true);
}

void OctreeDriver::SetResolutionMode(int32_t mode)
{
    m_view.resolutionMode = mode;
}

int32_t OctreeDriver::GetResolutionMode() const
{
    return m_view.resolutionMode;
}

bool OctreeDriver::GetIsLevelFixed() const
{
    return m_view.resolutionMode != 0;
}

void OctreeDriver::UpdateFixedLevel(int32_t level, bool clamp)
{
    m_fixedLevel = clamp ? std::min(level, m_maxFixedLevel) : level;
}

int32_t OctreeDriver::GetFixedLevel() const
{
    return m_fixedLevel;
}

int32_t OctreeDriver::GetMaxFixedLevel() const
{
    return m_maxFixedLevel;
}

void OctreeDriver::SetForceHighRes(bool on)
{
    const bool previous = m_view.forceHighRes;
    m_view.forceHighRes = on;
    m_view.roiArmed = MasksShown();
    if (on)
    {
        if (MasksShown())
            FlushMaskEdits();
        if (MasksShown() && !m_maskBlocksToSave.empty())
        {
            AppendMaskOctreeIndex(true);
            // The blocks belong to this driver's project, so its own region
            // manager writes them into its mask file.
            BaseProject* owner = nullptr;
            if (m_core)
                owner = m_attached ? static_cast<BaseProject*>(m_core->GetAttachedProject()) : m_core->GetProject();
            ROIManager* regions = owner ? owner->GetROIManager() : nullptr;
            for (int32_t id : TakeMaskBlocksToSave())
                if (regions)
                    regions->SaveMaskBlock(id, false);
        }
        m_savedResolutionMode = m_view.resolutionMode;
        m_savedFixedLevel = m_fixedLevel;
        m_view.resolutionMode = 1;
        m_fixedLevel = FixedLevelFromConfig(m_maxFixedLevel);
        m_savedCacheSize = 0;
        if (m_nodeCount > 0 && m_project.GetCacheSize() < m_project.GetMaxCacheSize())
        {
            m_savedCacheSize = m_project.GetCacheSize();
            m_project.SetCacheSize(m_project.GetMaxCacheSize());
        }
        return;
    }
    if (previous)
    {
        m_view.resolutionMode = m_savedResolutionMode;
        m_fixedLevel = m_savedFixedLevel;
    }
    ClearCache();
    ClearMaskNodes(false, false);
    if (previous && m_savedCacheSize != 0 && m_nodeCount > 0)
        m_project.SetCacheSize(m_savedCacheSize);
}

void OctreeDriver::SetRoi(const glm::vec3& roiMin, const glm::vec3& roiMax)
{
    m_view.roi.min = roiMin;
    m_view.roi.max = roiMax;
    m_view.roiArmed = true;
}

void OctreeDriver::SetUseHeadClipping(bool use)
{
    m_useHeadClipping = use;
}

bool OctreeDriver::GetUseHeadClipping() const
{
    return m_useHeadClipping;
}

void OctreeDriver::SetUseFakeHeadPosition(bool use)
{
    m_useFakeHeadPosition = use;
}

void OctreeDriver::SetFakeHeadPosition(const glm::vec3& position)
{
    m_fakeHeadPosition = position;
}

OctreeDriver::Node* OctreeDriver::GetNodeByID(int32_t id)
{
    return id >= 0 && id < m_nodeCount ? &m_nodes[static_cast<size_t>(id)] : nullptr;
}

int32_t OctreeDriver::GetMaxCachedBlockCount() const
{
    return MasksShown() ? m_maxCachedBlocksWithMasks : m_maxCachedBlocks;
}

int32_t OctreeDriver::GetCountOfMissingBlock() const
{
    return m_shared->missingBlocks;
}

int32_t OctreeDriver::GetCountOfUnreadableBlock() const
{
    return m_shared->unreadableBlocks;
}

bool OctreeDriver::CanKeyFramingProceed() const
{
    return !(m_shared->missingBlocks != 0 && m_memoryBudget >= m_blockByteSize * (m_residentCount + 1));
}

glm::mat4 OctreeDriver::GetColorMatrix() const
{
    return m_renderer ? m_renderer->GetColorMatrix() : glm::mat4(1.0f);
}

void OctreeDriver::PassCutPlanesToRenderer()
{
    if (!m_renderer)
        return;
    const int count = std::min(m_view.cutPlaneCount, static_cast<int32_t>(k_cutPlaneSlots));
    for (int i = 0; i < count; ++i)
        m_renderer->SetCutPlane(i, m_view.cutPlanes[static_cast<size_t>(i)]);
}
