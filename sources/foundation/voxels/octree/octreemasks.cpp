// The octree driver's mask octree: the mask file with its index and backup,
// allocation of records, the to-save bookkeeping, stale marking and the mask
// id queries. File work goes through MaskOctree::MaskOctreeFile; the
// region manager writes the records on its pool.
#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "qxframework/qxassert.h"

namespace
{
constexpr size_t kMaskIds = 65536;

bool DemoMode()
{
    return ConfigManager::GetBoolVariable("demoMode");
}

void UseNearest(VolumeTexture& texture)
{
    texture.Bind(0);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    texture.Unbind();
}
} // namespace

// --- File -----------------------------------------------------------------------------------------

void OctreeDriver::InitMaskOctreeFile()
{
    if (DemoMode() || m_maskFilePath.empty())
        return;
    std::lock_guard<std::mutex> lock(m_maskLock);
    std::string why;
    ProjectIO::Index index;
    if (!m_maskFile.Create(index, why))
    {
        Print(PRINT_ERROR, "The mask file %s was not created: %s", m_maskFilePath.c_str(), why.c_str());
        m_maskFileBroken = true;
        return;
    }
    // The new file holds no record: no entry may point past its end.
    m_maskIndex = std::move(index);
    m_maskWrittenEnd = ProjectIO::k_headerBytes;
    m_maskFileBroken = false;
}

bool OctreeDriver::CreateMaskFileLocked()
{
    std::string why;
    ProjectIO::Index fresh;
    if (!m_maskFile.Create(fresh, why))
    {
        Print(PRINT_ERROR, "The mask file %s was not created: %s", m_maskFilePath.c_str(), why.c_str());
        m_maskFileBroken = true;
        m_maskFileToCreate = false;
        return false;
    }
    // The index in memory keeps its stale marks; no record was allocated.
    m_maskFileToCreate = false;
    return true;
}

bool OctreeDriver::ReadMaskOctreeFile()
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    std::string why;
    ProjectIO::Index index;
    MaskOctree::ReadResult result = MaskOctree::ReadResult::Broken;
    try
    {
        result = m_maskFile.Read(index, why);
    }
    catch (const std::exception& error)
    {
        why = error.what();
    }
    switch (result)
    {
    case MaskOctree::ReadResult::Missing:
        return false;
    case MaskOctree::ReadResult::Broken:
        OVASSERT(false, "Ovk file is broken.");
        Print(PRINT_ERROR, "Masks of %s stay closed: %s", m_maskFilePath.c_str(), why.c_str());
        m_maskFileBroken = true;
        return true;
    case MaskOctree::ReadResult::Opened:
    case MaskOctree::ReadResult::Recovered:
        break;
    }
    m_maskIndex = std::move(index);
    m_maskWrittenEnd = m_maskIndex.indexOffset;
    m_maskFileBroken = false;
    return true;
}

bool OctreeDriver::GetMaskFileBroken() const
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    return m_maskFileBroken;
}

bool OctreeDriver::AppendMaskOctreeIndex(bool atAppendOffset)
{
    boost::system::error_code error;
    if (m_maskFilePath.empty() || !boost::filesystem::exists(m_maskFilePath, error))
        return false;
    std::lock_guard<std::mutex> lock(m_maskLock);
    if (m_maskFileBroken || DemoMode())
        return false;
    // A record still being appended writes the index after itself.
    if (atAppendOffset && m_maskWrittenEnd != m_maskIndex.indexOffset)
        return false;
    std::string why;
    if (!m_maskFile.WriteIndex(m_maskIndex, m_maskWrittenEnd, why))
        Print(PRINT_ERROR, "The mask index of %s was not written: %s", m_maskFilePath.c_str(), why.c_str());
    return false;
}

uint64_t OctreeDriver::EntryLocked(int32_t frame, int32_t block) const
{
    if (block < 0 || frame < 0 || !m_maskIndex.Contains(frame, block))
        return 0;
    return m_maskIndex.offsets[static_cast<size_t>(m_maskIndex.GetFlatIndex(frame, block))];
}

bool OctreeDriver::IsMaskBlockStale(int32_t frame, int32_t block)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    return (EntryLocked(frame, block) & 1) != 0;
}

uint64_t OctreeDriver::GetOctreeBlockEntryOffset(int32_t frame, int32_t block)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    return EntryLocked(frame, block) & ~uint64_t(1);
}

uint64_t OctreeDriver::GetOctreeBlockOffsetByPath(int32_t block)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    const uint64_t entry = EntryLocked(m_currentFrame, block);
    if (entry < 2)
    {
        OVASSERT(entry >= 2, "Mask block meta data is corrupted.");
        return entry;
    }
    return (entry & ~uint64_t(1)) + 20;
}

uint64_t OctreeDriver::GetMaskRecord(int32_t block)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    const uint64_t entry = EntryLocked(m_currentFrame, block);
    return entry < 2 || (entry & ~uint64_t(1)) >= m_maskWrittenEnd ? 0 : entry;
}

bool OctreeDriver::ReadMaskRecord(const MaskOctree::MaskOctreeFile& file, uint64_t record, int32_t frame,
                                  int32_t block, const glm::ivec3& blockSize, Raster& raster, std::string& why)
{
    if (record < 2)
    {
        why = "no record";
        return false;
    }
    std::vector<char> body;
    if (!file.ReadBody(record, frame, block, body, why))
        return false;
    raster = Raster::ConstructEmpty(Raster::R16, blockSize);
    if (!raster.GetData() || raster.GetDataSize() != body.size())
    {
        why = "the block does not fit the mask block size";
        return false;
    }
    std::memcpy(raster.GetData(), body.data(), body.size());
    return true;
}

bool OctreeDriver::ReadMaskBlock(int32_t block, Raster& raster, std::string& why)
{
    return ReadMaskRecord(m_maskFile, GetMaskRecord(block), m_currentFrame, block, m_paddedBlockSize, raster, why);
}

VolumeTexture OctreeDriver::GetMaskBlockFromFile(int32_t block)
{
    VolumeTexture texture;
    if (GetOctreeBlockEntryOffset(m_currentFrame, block) < 2)
    {
        Raster zero = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
        if (zero.GetData())
            std::memset(zero.GetData(), 0, zero.GetDataSize());
        texture.Init();
        texture.Upload(zero);
        UseNearest(texture);
        return texture;
    }
    Raster raster;
    std::string why;
    if (!ReadMaskBlock(block, raster, why))
    {
        OVASSERT(false, "Invalid body %d : %d at %lld", m_currentFrame, block,
                 static_cast<long long>(GetOctreeBlockEntryOffset(m_currentFrame, block)));
        return VolumeTexture();
    }
    texture.Init();
    texture.Upload(raster);
    UseNearest(texture);
    return texture;
}

void OctreeDriver::LoadMaskBlocks(const std::vector<int32_t>& blocks)
{
    for (int32_t block : blocks)
    {
        if (block < 0 || static_cast<size_t>(block) >= m_maskTextures.size() ||
            GetOctreeBlockEntryOffset(m_currentFrame, block) < 2)
        {
            OVASSERT(false, "Mask block meta data is corrupted.");
            ++m_residentMaskTextures;
            continue;
        }
        Raster raster;
        std::string why;
        if (ReadMaskBlock(block, raster, why))
            SetMaskOctreeVoxelGrid(block, raster);
        else
            OVASSERT(false, "Failed to read block %d : %d body at %lld", m_currentFrame, block,
                     static_cast<long long>(GetOctreeBlockEntryOffset(m_currentFrame, block)));
        ++m_residentMaskTextures;
    }
}

// --- Allocation and saving --------------------------------------------------------------------------

void OctreeDriver::AppendMaskBlock(int32_t frame, int32_t block)
{
    if (DemoMode())
        return;
    uint64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(m_maskLock);
        if (m_maskFileBroken || EntryLocked(frame, block) >= 2)
            return;
        if (block < 0 || frame < 0 || !m_maskIndex.Contains(frame, block))
        {
            OVASSERT(false, "Out of index.");
            return;
        }
        if (m_maskFileToCreate && !CreateMaskFileLocked())
            return;
        const uint64_t i = m_maskIndex.GetFlatIndex(frame, block);
        Print(PRINT_INFO, "Offset for block %d set to %llu.", static_cast<int>(i),
              static_cast<unsigned long long>(m_maskIndex.indexOffset));
        offset = m_maskIndex.indexOffset;
        m_maskIndex.offsets[static_cast<size_t>(i)] = offset;
        m_maskIndex.indexOffset += m_maskFile.GetLayout().RecordBytes();
    }
    if (m_maskWriter)
        m_maskWriter->AppendMaskBlock(frame, block, offset, m_maskFile.GetLayout().BodyBytes());
}

void OctreeDriver::OnMaskRecordAppended(int32_t frame, int32_t block, uint64_t offset, bool written)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    if (!written)
    {
        // No record there: the block reads as absent.
        if (EntryLocked(frame, block) >= 2 && m_maskIndex.Contains(frame, block))
            m_maskIndex.offsets[static_cast<size_t>(m_maskIndex.GetFlatIndex(frame, block))] = 0;
        return;
    }
    m_maskWrittenEnd = std::max(m_maskWrittenEnd, offset + m_maskFile.GetLayout().RecordBytes());
    std::string why;
    if (!m_maskFile.WriteIndex(m_maskIndex, m_maskWrittenEnd, why))
        Print(PRINT_ERROR, "The mask index of %s was not written: %s", m_maskFilePath.c_str(), why.c_str());
}

void OctreeDriver::MarkMaskBlockAsUpToDate(int32_t block)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    if (m_maskIndex.Contains(m_currentFrame, block) && block >= 0)
        m_maskIndex.offsets[static_cast<size_t>(m_maskIndex.GetFlatIndex(m_currentFrame, block))] &= ~uint64_t(1);
}

bool OctreeDriver::HasMaskBlocksToSave() const
{
    return !m_maskBlocksToSave.empty();
}

void OctreeDriver::ApplyPendingIdOperation()
{
    // Shown masks only: hidden ones are not drawn, and the operation waits
    // for them as the draw does.
    if (!MasksShown() || m_ignoreMaskOctree || !m_transformation ||
        !(m_renderer->GetIdOperationLogged() || m_renderer->GetIdPairMode()))
        return;
    // What the end of the logging frame and the next draw would do: the
    // operation on every block drawn last, then their stale children marked.
    m_renderer->SetIdOperationLogged(false);
    m_renderer->SetIdPairMode(true);
    ResetMaskRasterUpdated(false);
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    for (const DrawnEntry& entry : GetDrawnList())
        EditBlockMask(entry.id, entry.box, volumeBox, m_view.roi);
    ResetMaskRasterUpdated(true);
    m_renderer->SetIdPairMode(false);
    HandleUpdatedMaskBlocks(false);
}

void OctreeDriver::FlushMaskEdits()
{
    // A merge or delete logged in pair mode reaches the blocks at the next
    // frame's draw; a save before it (a close) would keep the ids the
    // proofreading log says are gone.
    ApplyPendingIdOperation();
    // An id operation reaches the region's blocks, a stroke its brush's.
    if (!m_maskBlocksDrawnWithEdits.empty())
        HandleUpdatedMaskBlocks(!(m_renderer && m_renderer->GetIdPairMode()));
    if (!m_maskBlocksChanged.empty())
    {
        DownSampleMaskBlocks(m_maskBlocksChanged);
        m_maskBlocksChanged.clear();
    }
}

uint32_t OctreeDriver::GetNextMaskBlockToSave()
{
    // A save right after an edit (a close before the next frame) takes the
    // coarser levels with the new ids, not as the file held them.
    FlushMaskEdits();
    while (!m_maskBlocksToSave.empty())
    {
        const int32_t id = *m_maskBlocksToSave.begin();
        m_maskBlocksToSave.erase(m_maskBlocksToSave.begin());
        std::lock_guard<std::mutex> lock(m_maskLock);
        if (EntryLocked(m_currentFrame, id) & 1)
            continue;
        m_savingMaskBlock = true;
        return static_cast<uint32_t>(id);
    }
    return k_noMaskBlock;
}

void OctreeDriver::RequeueMaskBlockToSave(int32_t block)
{
    m_maskBlocksToSave.insert(block);
}

std::vector<int32_t> OctreeDriver::TakeMaskBlocksToSave()
{
    std::vector<int32_t> blocks;
    for (uint32_t id = GetNextMaskBlockToSave(); id != k_noMaskBlock; id = GetNextMaskBlockToSave())
        blocks.push_back(static_cast<int32_t>(id));
    return blocks;
}

void OctreeDriver::SaveUpdatedMaskBlocks(bool asynchronous)
{
    // Taken first: a synchronous save that fails requeues its block, which
    // must not be tried again in this loop.
    const std::vector<int32_t> blocks = TakeMaskBlocksToSave();
    if (blocks.empty())
        return;
    AppendMaskOctreeIndex(true);
    for (int32_t id : blocks)
        if (m_maskWriter)
            m_maskWriter->SaveMaskBlock(id, asynchronous);
}

bool OctreeDriver::GetIsSavingMaskBlock()
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    return m_savingMaskBlock;
}

void OctreeDriver::SetIsSavingMaskBlock(bool saving)
{
    std::lock_guard<std::mutex> lock(m_maskLock);
    m_savingMaskBlock = saving;
}

void OctreeDriver::ResetMaskRasterUpdated(bool value)
{
    std::fill(m_maskRasterUpdated.begin(), m_maskRasterUpdated.end(), value);
}

void OctreeDriver::ClearMaskNodes(bool skipRoot, bool keepStoredBlocks)
{
    for (size_t i = skipRoot ? 1 : 0; i < m_maskTextures.size(); ++i)
    {
        if (i < m_maskRasterUpdated.size())
            m_maskRasterUpdated[i] = true;
        if (m_maskTextures[i].IsLoaded())
            m_maskTextures[i].Clear();
    }
    if (!keepStoredBlocks && m_nodeCount > 0)
        m_project.DeleteAllMaskBlocks();
    m_residentMaskTextures = 0;
}

void OctreeDriver::ClearOutdatedMaskRasters()
{
    if (m_maskBlocksToSave.empty())
        return;
    m_project.DeleteMaskBlocks(std::vector<int>(m_maskBlocksToSave.begin(), m_maskBlocksToSave.end()),
                               m_currentFrame);
}

OctreeDriver::Box OctreeDriver::MaskChildBox(const Box& box, int child) const
{
    if (m_treeK != 4 && m_treeK != 8)
    {
        OVASSERT(false, "Tree order %d has no child boxes.", m_treeK);
        return Box{};
    }
    return GetChildBox(box, child);
}

void OctreeDriver::AddUpdatedMaskBlock(const Box& box, int32_t block)
{
    const UpdatedBlock entry{box, block};
    if (std::find(m_maskBlocksDrawnWithEdits.begin(), m_maskBlocksDrawnWithEdits.end(), entry) ==
        m_maskBlocksDrawnWithEdits.end())
        m_maskBlocksDrawnWithEdits.push_back(entry);
}

void OctreeDriver::HandleUpdatedMaskBlocks(bool brushBounded)
{
    if (DemoMode())
    {
        m_maskBlocksDrawnWithEdits.clear();
        return;
    }
    // The brush is measured from the volume box's minimum, as the edit pass measures it; the boxes are not.
    const glm::vec3 brushOrigin = m_transformation ? m_transformation->GetBoundingBox().first : glm::vec3(0.0f);
    for (const UpdatedBlock& updated : m_maskBlocksDrawnWithEdits)
    {
        if (updated.id < 0 || static_cast<size_t>(updated.id) >= m_maskTextures.size() ||
            !m_maskTextures[static_cast<size_t>(updated.id)].IsLoaded())
            continue;
        m_maskBlocksToSave.insert(updated.id);
        m_maskBlocksChanged.insert(updated.id);
        std::deque<std::pair<Box, int32_t>> queue{{updated.box, updated.id}};
        while (!queue.empty())
        {
            const std::pair<Box, int32_t> node = queue.front();
            queue.pop_front();
            for (int i = 0; i < m_treeK; ++i)
            {
                const int64_t child = int64_t(node.second) * m_treeK + i + 1;
                if (child >= m_nodeCount)
                    break;
                const Box childBox = MaskChildBox(node.first, i);
                bool outside = false;
                if (brushBounded)
                    outside = m_renderer &&
                              m_renderer->IsBoxOutsideBrush(childBox.min - brushOrigin, childBox.max - brushOrigin);
                else
                    outside = glm::any(glm::greaterThanEqual(childBox.min, m_view.roi.max)) ||
                              glm::any(glm::lessThanEqual(childBox.max, m_view.roi.min));
                if (outside)
                    continue;
                {
                    std::lock_guard<std::mutex> lock(m_maskLock);
                    const uint64_t i2 = m_maskIndex.GetFlatIndex(m_currentFrame, static_cast<int>(child));
                    if (m_maskIndex.Contains(m_currentFrame, static_cast<int>(child)))
                        m_maskIndex.offsets[static_cast<size_t>(i2)] |= 1;
                }
                queue.emplace_back(childBox, static_cast<int32_t>(child));
            }
        }
    }
    m_maskBlocksDrawnWithEdits.clear();
}

// --- Mask textures and ids ----------------------------------------------------------------------------

VolumeTexture OctreeDriver::GetMaskOctreeVoxelGrid(int32_t block) const
{
    if (block < 0 || static_cast<size_t>(block) >= m_maskTextures.size())
        return VolumeTexture();
    return m_maskTextures[static_cast<size_t>(block)];
}

void OctreeDriver::SetMaskOctreeVoxelGrid(int32_t block, const Raster& raster)
{
    if (block < 0 || static_cast<size_t>(block) >= m_maskTextures.size())
        return;
    VolumeTexture& texture = m_maskTextures[static_cast<size_t>(block)];
    texture.tag = static_cast<uint32_t>(m_currentFrame);
    texture.Upload(raster);
    UseNearest(texture);
}

bool OctreeDriver::ReadRootMaskIDs(std::vector<bool>& seen)
{
    if (m_maskTextures.empty() || !m_maskTextures[0].IsLoaded())
        return false;
    VolumeTexture root = m_maskTextures[0];
    const glm::ivec3 size = (glm::max(root.GetSize(), glm::ivec3(1)) + 3) / 4 * 4;
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    if (!raster.GetData())
        return false;
    std::memset(raster.GetData(), 0, raster.GetDataSize());
    glGetTextureImage(root.GetTextureId(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(raster.GetDataSize()),
                      raster.GetData());
    seen.assign(kMaskIds, false);
    const uint16_t* voxels = reinterpret_cast<const uint16_t*>(raster.GetData());
    const size_t count = raster.GetDataSize() / 2;
    for (size_t i = 0; i < count; ++i)
        if (voxels[i] != 0)
            seen[voxels[i]] = true;
    return true;
}

uint16_t OctreeDriver::GetMaskIDCount()
{
    std::vector<bool> seen;
    if (!ReadRootMaskIDs(seen))
    {
        Print(PRINT_ERROR, "Voxel grid for mask with path 0 has no data");
        return 0;
    }
    return static_cast<uint16_t>(std::count(seen.begin(), seen.end(), true));
}

uint16_t OctreeDriver::GetNextUnusedMaskID(uint16_t start)
{
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (multiplayer && multiplayer->GetState() == MultiplayerClient::Connected)
        return static_cast<uint16_t>(start % 65535 + 1);
    uint16_t i = static_cast<uint16_t>(start + 1);
    if (!m_maskTextures.empty() && !m_maskTextures[0].IsLoaded())
    {
        const VolumeTexture fromFile = GetMaskBlockFromFile(0);
        if (fromFile.IsLoaded() && GetOctreeBlockEntryOffset(m_currentFrame, 0) >= 2)
            m_maskTextures[0] = fromFile;
    }
    std::vector<bool> seen;
    if (!ReadRootMaskIDs(seen))
    {
        Print(PRINT_INFO, "Voxel grid for mask with path 0 has no data");
        return i;
    }
    if (std::count(seen.begin() + 1, seen.end(), true) == 65535)
        return 0;
    while (i == 0 || seen[i])
        i = static_cast<uint16_t>(i + 1);
    return i;
}

std::vector<uint16_t> OctreeDriver::GetMaskedTags() const
{
    std::vector<uint16_t> tags;
    if (!m_maskedVolumeTable)
        return tags;
    for (size_t id = 1; id < kMaskIds; ++id)
        if (m_maskedVolumeTable[id] > 0.0f)
            tags.push_back(static_cast<uint16_t>(id));
    return tags;
}

float OctreeDriver::GetMaskedVolumeByID(uint32_t id) const
{
    return m_maskedVolumeTable ? m_maskedVolumeTable[id & 0xFFFF] : 0.0f;
}

void OctreeDriver::SetMaskedVolumeByID(uint16_t id, float volume)
{
    if (m_maskedVolumeTable)
        m_maskedVolumeTable[id] = volume;
}

void OctreeDriver::ResetMaskedVolume()
{
    if (m_maskedVolumeTable)
        std::fill_n(m_maskedVolumeTable.get(), kMaskIds, 0.0f);
    if (m_maskWriter)
        m_maskWriter->SetAreMenusDirty(true, true);
}

bool OctreeDriver::GetIsMaskPreviewEnabled() const
{
    return m_view.resolutionMode == 0 && MasksShown();
}
