// Mask blocks on the card: the edit pass on drawn blocks, stale descendants
// rebuilt by up-sampling from their nearest stored ancestor, ancestors
// rebuilt by down-sampling, and the mask preview mode.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/itransformation.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
// Image writes are read next by samplers, image loads and read-backs.
constexpr GLbitfield kMaskWritten =
    GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT;

void BindMaskImage(GLuint unit, const VolumeTexture& texture, GLenum access)
{
    glBindImageTexture(unit, texture.GetTextureId(), 0, GL_TRUE, 0, access, GL_R16UI);
}

glm::uvec3 WorkGroups(const glm::ivec3& size)
{
    return glm::uvec3((glm::max(size, glm::ivec3(1)) + 3) / 4);
}

int Depth(int64_t id, int treeK)
{
    int depth = 0;
    for (; id > 0; id = (id - 1) / treeK)
        ++depth;
    return depth;
}
} // namespace

ROIManager* OctreeDriver::Regions() const
{
    if (m_maskWriter)
        return m_maskWriter;
    if (!m_core)
        return nullptr;
    BaseProject* owner = m_attached ? static_cast<BaseProject*>(m_core->GetAttachedProject()) : m_core->GetProject();
    return owner ? owner->GetROIManager() : nullptr;
}

void OctreeDriver::UploadZeroMask(int32_t block)
{
    Raster zero = Raster::ConstructEmpty(Raster::R16, glm::max(m_paddedBlockSize, glm::ivec3(1)));
    if (zero.GetData())
        std::memset(zero.GetData(), 0, zero.GetDataSize());
    SetMaskOctreeVoxelGrid(block, zero);
}

int32_t OctreeDriver::StoredAncestor(int32_t block, std::vector<int>* path)
{
    int32_t id = block;
    while (id > 0)
    {
        if (path)
            path->push_back((id - 1) % m_treeK);
        id = (id - 1) / m_treeK;
        std::lock_guard<std::mutex> lock(m_maskLock);
        const uint64_t entry = EntryLocked(m_currentFrame, id);
        if (entry >= 2 && (entry & 1) == 0)
            break;
    }
    if (path)
        std::reverse(path->begin(), path->end());
    return id;
}

void OctreeDriver::PrepareBlockMask(int32_t block)
{
    if (block < 0 || static_cast<size_t>(block) >= m_maskTextures.size())
        return;
    if (IsMaskBlockStale(m_currentFrame, block))
    {
        const int32_t ancestor = StoredAncestor(block, nullptr);
        if (GetOctreeBlockEntryOffset(m_currentFrame, block) < 2)
            AppendMaskBlock(m_currentFrame, block);
        if (!m_maskTextures[static_cast<size_t>(ancestor)].IsLoaded() &&
            GetOctreeBlockEntryOffset(m_currentFrame, ancestor) >= 2)
            LoadMaskBlocks({ancestor});
        if (m_maskTextures[static_cast<size_t>(block)].IsLoaded())
            UpSampleMaskBlocks({block});
        else
            Print(PRINT_INFO, "block %d is not ready, wait for next update", block);
    }
    m_maskTextures[static_cast<size_t>(block)].Bind(6);
}

void OctreeDriver::BindAncestorMask(int32_t block)
{
    if (block < 0 || static_cast<size_t>(block) >= m_maskTextures.size() || !m_renderer)
        return;
    if (!IsMaskBlockStale(m_currentFrame, block))
    {
        m_maskTextures[static_cast<size_t>(block)].Bind(6);
        m_renderer->SetMaskSampleTransform(glm::mat4(1.0f));
        return;
    }
    int32_t id = block;
    while (id > 0)
    {
        id = (id - 1) / m_treeK;
        std::lock_guard<std::mutex> lock(m_maskLock);
        const uint64_t entry = EntryLocked(m_currentFrame, id);
        if (entry >= 2 && (entry & 1) == 0)
            break;
    }
    if (!m_maskTextures[static_cast<size_t>(id)].IsLoaded() && GetOctreeBlockEntryOffset(m_currentFrame, id) >= 2)
        LoadMaskBlocks({id});
    m_maskTextures[static_cast<size_t>(id)].Bind(6);
    m_renderer->SetMaskSampleTransform(PlacementInRoot(block, m_treeK, id));
}

void OctreeDriver::SetMaskEditUniforms(Shader* program, int32_t block)
{
    if (!program || !program->Use())
        return;
    const bool blank = ConfigManager::GetBoolVariable("maskBlank");
    VolumeUniforms::Set(program, "u_editCurrent", ConfigManager::GetBoolVariable("eraseCurrentMask") ? 1 : 0);
    VolumeUniforms::Set(program, "u_paintVisible", blank ? 0 : 1);
    if (!blank)
    {
        if (block >= 0 && block < m_nodeCount)
            m_nodes[static_cast<size_t>(block)].texture.Bind(0);
        RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
        const int channels = static_cast<int>(m_project.GetChannelCount());
        // Without a render every voxel counts as visible.
        const std::pair<glm::vec4, glm::vec4> thresholds =
            render ? render->GetNativeThresholds(channels) : std::make_pair(glm::vec4(0.0f), glm::vec4(1.0f));
        VolumeUniforms::Set(program, "u_nativeThresholdLow", thresholds.first);
        VolumeUniforms::Set(program, "u_nativeThresholdHigh", thresholds.second);
        VolumeUniforms::Set(program, "u_channelCount", channels);
    }
    if (m_renderer && m_renderer->GetMaskIDToClear() != 0)
        return;
    VolumeUniforms::Set(program, "u_considerPlanes",
                        ConfigManager::GetBoolVariable("cutplaneMaskInteraction") ? 1 : 0);
    VolumeUniforms::Set(program, "u_editPainted", ConfigManager::GetBoolVariable("overwriteExistingMaskOnly") ? 1 : 0);
}

void OctreeDriver::EditBlockMask(int32_t block, const Box& box, const Box& volumeBox, const Box& roi)
{
    if (!m_renderer || block < 0 || static_cast<size_t>(block) >= m_maskTextures.size())
        return;
    // 1, 2.
    if (m_maskRasterUpdated[static_cast<size_t>(block)])
        return;
    m_maskRasterUpdated[static_cast<size_t>(block)] = true;
    // The brush is measured from the reference (volume) box's minimum.
    if (m_renderer->IsBoxOutsideBrush(box.min - volumeBox.min, box.max - volumeBox.min))
        return;
    // 3, 4.
    if (GetOctreeBlockEntryOffset(m_currentFrame, block) < 2)
        AppendMaskBlock(m_currentFrame, block);
    BindMaskImage(0, m_maskTextures[static_cast<size_t>(block)], GL_READ_WRITE);
    // 5.
    ROIManager* regions = Regions();
    if (!regions || regions->GetMaskEditMode() == 0)
        SetMaskEditUniforms(m_renderer->GetMaskOctreeProgram(), block);
    // 6.
    {
        std::lock_guard<std::mutex> lock(m_cutPlaneLock);
        for (int i = 0; i < k_cutPlaneSlots; ++i)
            m_renderer->SetCutPlane(i, m_view.cutPlanes[static_cast<size_t>(i)]);
    }
    // 7.
    if (m_renderer->DispatchMaskEdit(block, {box.min, box.max}, {volumeBox.min, volumeBox.max}, {roi.min, roi.max}))
    {
        ResetMaskRasterUpdated(true);
        MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
        if (m_multiplayerActive && multiplayer)
        {
            MaskStroke stroke;
            const std::pair<uint16_t, uint16_t> pair = m_renderer->GetMaskIDPair();
            if (m_renderer->GetMaskIDToClear() != 0)
            {
                stroke.flags = 0x40000u + m_renderer->GetMaskIDToClear();
                multiplayer->UpdateRoiMask(stroke);
            }
            else if (pair.first != 0 && pair.first != pair.second)
            {
                const uint32_t radiusWord = pair.second;
                std::memcpy(&stroke.radius, &radiusWord, sizeof(radiusWord));
                stroke.flags = 0x80000u + pair.first;
                multiplayer->UpdateRoiMask(stroke);
            }
        }
    }
    glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    // 8.
    AddUpdatedMaskBlock(box, block);
}

void OctreeDriver::DownSampleMaskBlocks(const std::unordered_set<int32_t>& changed)
{
    std::unordered_set<int32_t> ids = changed;
    Shader* program = QX::ShaderManager::GetInstance()->GetComputeShader("MaskOctree.cs");
    while (!ids.empty() && ids.count(0) == 0)
    {
        // 2: the deepest level first.
        int deepest = 0;
        for (int32_t id : ids)
            deepest = std::max(deepest, Depth(id, m_treeK));
        std::unordered_set<int32_t> parents;
        std::unordered_set<int32_t> next;
        for (int32_t id : ids)
            if (Depth(id, m_treeK) == deepest)
                parents.insert((id - 1) / m_treeK);
            else
                next.insert(id);
        // 3.
        for (int32_t parent : parents)
        {
            if (parent < 0 || static_cast<size_t>(parent) >= m_maskTextures.size())
                continue;
            const uint64_t entry = [&] {
                std::lock_guard<std::mutex> lock(m_maskLock);
                return EntryLocked(m_currentFrame, parent);
            }();
            if (entry < 2)
            {
                UploadZeroMask(parent);
                AppendMaskBlock(m_currentFrame, parent);
                ++m_residentMaskTextures;
            }
            else if (entry & 1)
                MarkMaskBlockAsUpToDate(parent);
            if (!m_maskTextures[static_cast<size_t>(parent)].IsLoaded())
                LoadMaskBlocks({parent});
            if (program && program->Use())
            {
                BindMaskImage(0, m_maskTextures[static_cast<size_t>(parent)], GL_READ_WRITE);
                uint32_t bitMask = 0;
                for (int j = 0; j < m_treeK && j < 8; ++j)
                {
                    const int32_t child = parent * m_treeK + j + 1;
                    if (!ids.count(child) || static_cast<size_t>(child) >= m_maskTextures.size())
                        continue;
                    m_maskTextures[static_cast<size_t>(child)].Bind(j);
                    if (m_maskTextures[static_cast<size_t>(child)].IsLoaded())
                        bitMask |= 1u << j;
                }
                VolumeUniforms::Set(program, "u_sampleMode", 1);
                const GLint bits = VolumeUniforms::Location(program, "u_bitMask");
                if (bits >= 0)
                    glUniform1ui(bits, bitMask);
                VolumeUniforms::Set(program, "u_treeK", m_treeK);
                const char* units[8] = {"u_mask0", "u_mask1", "u_mask2", "u_mask3",
                                        "u_mask4", "u_mask5", "u_mask6", "u_mask7"};
                for (int j = 0; j < 8; ++j)
                    VolumeUniforms::Set(program, units[j], j);
                const glm::uvec3 groups = WorkGroups(m_maskTextures[static_cast<size_t>(parent)].GetSize());
                glDispatchCompute(groups.x, groups.y, groups.z);
                glMemoryBarrier(kMaskWritten);
                for (int j = m_treeK - 1; j >= 0; --j)
                {
                    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(j));
                    glBindTexture(GL_TEXTURE_3D, 0);
                }
                // Edit passes sample the voxels at unit 0 again.
                VolumeUniforms::Set(program, "u_sampleMode", 0);
                glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
            }
            m_maskBlocksToSave.insert(parent);
        }
        // 4.
        if (parents.count(0))
            break;
        next.insert(parents.begin(), parents.end());
        ids.swap(next);
    }
}

void OctreeDriver::UpSampleMaskBlocks(const std::vector<int32_t>& ids)
{
    // 1: each id with its path below its ancestor, grouped by ancestor.
    std::map<int32_t, std::vector<std::pair<int32_t, std::vector<int>>>> byAncestor;
    for (int32_t id : ids)
    {
        if (id <= 0 || static_cast<size_t>(id) >= m_maskTextures.size())
            continue;
        if (!m_maskTextures[static_cast<size_t>(id)].IsLoaded())
        {
            Print(PRINT_INFO, "block %d is not ready, wait for next update", id);
            continue;
        }
        std::vector<int> path;
        const int32_t ancestor = StoredAncestor(id, &path);
        byAncestor[ancestor].emplace_back(id, std::move(path));
    }
    // 2.
    Shader* program = QX::ShaderManager::GetInstance()->GetComputeShader("Upsample.cs");
    if (!program || !program->Use())
        return;
    for (const auto& group : byAncestor)
    {
        BindMaskImage(0, m_maskTextures[static_cast<size_t>(group.first)], GL_READ_ONLY);
        for (const auto& item : group.second)
        {
            Box box{glm::vec3(0.0f), glm::vec3(1.0f)};
            for (int child : item.second)
                box = GetChildBox(box, child);
            VolumeTexture& target = m_maskTextures[static_cast<size_t>(item.first)];
            BindMaskImage(1, target, GL_WRITE_ONLY);
            VolumeUniforms::Set(program, "u_bbMin", box.min);
            VolumeUniforms::Set(program, "u_bbMax", box.max);
            const glm::uvec3 groups = WorkGroups(target.GetSize());
            glDispatchCompute(groups.x, groups.y, groups.z);
            glMemoryBarrier(kMaskWritten);
            // 3.
            MarkMaskBlockAsUpToDate(item.first);
            m_maskBlocksToSave.insert(item.first);
        }
    }
    glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16UI);
    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16UI);
}

void OctreeDriver::ToggleMaskPreviewMode(bool enter)
{
    ROIManager* regions = Regions();
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    // Leaving (entering leaves first).
    if (regions)
        regions->SelectRoiByID(0);
    if (!m_maskBlocksChanged.empty())
    {
        DownSampleMaskBlocks(m_maskBlocksChanged);
        m_maskBlocksChanged.clear();
    }
    AppendMaskOctreeIndex(true);
    for (int32_t id : TakeMaskBlocksToSave())
        if (regions)
            regions->SaveMaskBlock(id, false);
    if (regions)
    {
        regions->SetEnableResizingForMaskOctree(false);
        regions->SetLocked(false);
        regions->SetShowRoi(false);
    }
    ClearMaskNodes(false, false);
    if (!enter)
        return;

    ClearCache();
    SetResolutionMode(0);
    if (m_renderer)
        m_renderer->SetMasksEnabled(true);
    const ITransformation::Box box =
        m_transformation ? m_transformation->GetBoundingBox() : ITransformation::Box(glm::vec3(0.0f), glm::vec3(0.0f));
    if (regions)
    {
        regions->SetIsRoiDrawn(true);
        regions->SetRoiBB(box.first, box.second, true);
        regions->SetAreMenusDirty(true, true);
        regions->SetMaskEditMode(0);
        regions->SetEnableResizingForMaskOctree(true);
        regions->SetLocked(true);
    }
    if (m_renderer)
        m_renderer->SetPaintRequest(true);
    if (multiplayer)
        multiplayer->UpdateROI(box.first, box.second, true, false);
}
