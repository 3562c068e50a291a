// The draw modes beside the default one: every block of the fixed level
// (bounded by a time limit) for captures, and the paint mask that shared
// sessions edit.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"

namespace
{
// Of the time limit, the part left for reading the ancestors that stand in
// for blocks still missing when the passes stop.
constexpr double kStandInShare = 0.1;

using Clock = std::chrono::steady_clock;

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}
} // namespace

glm::mat4 OctreeDriver::PlacementInRoot(int32_t id, int treeK, int32_t ancestor)
{
    glm::vec3 offset(0.0f);
    float scale = 1.0f;
    for (; id > ancestor && treeK > 0; id = (id - 1) / treeK)
    {
        const int child = (id - 1) % treeK;
        offset *= 0.5f;
        scale *= 0.5f;
        offset += glm::vec3((child & 1) ? 0.5f : 0.0f, (child & 2) ? 0.5f : 0.0f, (child & 4) ? 0.5f : 0.0f);
    }
    return glm::translate(glm::mat4(1.0f), offset) *
           glm::scale(glm::mat4(1.0f), glm::vec3(scale, scale, treeK == 8 ? scale : 1.0f));
}

OctreeDriver::Box OctreeDriver::NodeBox(int32_t id) const
{
    std::vector<int> path;
    for (int32_t n = id; n > 0; n = (n - 1) / m_treeK)
        path.push_back((n - 1) % m_treeK);
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    Box box{bounds.first, bounds.second};
    for (auto child = path.rbegin(); child != path.rend(); ++child)
        box = GetChildBox(box, *child);
    return box;
}

bool OctreeDriver::IsUnreadable(int32_t id)
{
    return m_project.HasBlockLoadFailed(m_currentFrame, id) && m_project.DoesBlockExist(m_currentFrame, id);
}

bool OctreeDriver::DrawStandIn(const QX::Camera& camera, const DrawnEntry& entry, Clock::time_point deadline,
                               std::map<int32_t, Raster>& read)
{
    for (int32_t ancestor = entry.id; ancestor > 0;)
    {
        ancestor = (ancestor - 1) / m_treeK;
        auto it = read.find(ancestor);
        if (it == read.end())
        {
            // The ancestors' textures went with the cache reduction: read
            // the block again, waiting no longer than the deadline.
            Raster block = m_project.GetBlock(m_currentFrame, ancestor, true, [] { return true; });
            while (!block.Valid() && Clock::now() < deadline && !m_project.HasBlockLoadFailed(m_currentFrame, ancestor))
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                block = m_project.GetBlock(m_currentFrame, ancestor, true, [] { return true; });
            }
            it = read.emplace(ancestor, block).first;
        }
        const Raster& block = it->second;
        if (!block.Valid())
            continue;
        // The voxels of the ancestor's block that cover the entry's box.
        const Box outer = NodeBox(ancestor);
        const glm::vec3 size(block.GetSize());
        const glm::vec3 low = (entry.box.min - outer.min) / (outer.max - outer.min) * size;
        const glm::vec3 high = (entry.box.max - outer.min) / (outer.max - outer.min) * size;
        glm::ivec3 first(0), count(1);
        for (int a = 0; a < 3; ++a)
        {
            const int side = block.GetSize()[a];
            first[a] = std::min(std::max(static_cast<int>(std::floor(low[a] + 1e-3f)), 0), side - 1);
            const int last = std::min(std::max(static_cast<int>(std::ceil(high[a] - 1e-3f)), first[a] + 1), side);
            count[a] = last - first[a];
        }
        VolumeTexture standIn;
        const Raster crop = block.Crop(first, count);
        standIn.Upload(crop, false, FloatSamplesOf(entry.id, crop.GetSize()));
        Node& node = m_nodes[static_cast<size_t>(entry.id)];
        const VolumeTexture own = node.texture;
        node.texture = standIn;
        BindAncestorMask(entry.id);
        DrawBlock(camera, entry.id, entry.box, nullptr);
        node.texture = own;
        return true;
    }
    return false;
}

void OctreeDriver::DrawUntilComplete(const QX::Camera& camera)
{
    const Clock::time_point start = Clock::now();
    // At most a day: the clock's range holds it.
    const double limit = std::min(std::max(ConfigManager::GetFloatVariable("completeFrameTimeLimit"), 0.0f), 86400.0f);
    const Clock::time_point passesEnd = start + Seconds(limit * (1.0 - kStandInShare));
    const Clock::time_point end = start + Seconds(limit);
    // 1.
    {
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        m_shared->drawnIds.clear();
    }
    PrepareDrawFrustum(camera);
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};

    // Blocks of the level whose reads the project gave up (which the
    // collection passes over) are expected too: they go back into the list,
    // to count as missing and get a stand-in in their place. One found not
    // to be in the project has nothing to draw and is done.
    std::vector<DrawnEntry> watched;
    std::set<int32_t> absent;
    // The passes drop each block once drawn; a statistics request of this
    // frame is served after them over every block drawn from its own
    // texture, so those stay on the card until then.
    const bool statistics = HasStatisticsRequest();
    std::vector<DrawnEntry> drawnOwn;
    std::set<uint64_t> keep;
    const auto collect = [&]() {
        m_view.roiArmed = m_renderer->GetMasksEnabled();
        std::set<uint64_t> ids;
        CollectFixedLevelNodes(0, volumeBox, ids);
        std::set<uint64_t> resident = ids;
        resident.insert(keep.begin(), keep.end());
        ReduceCacheByIDs(resident);
        std::vector<DrawnEntry> givenUp;
        std::vector<int32_t> empty;
        for (const DrawnEntry& entry : watched)
            if (m_missing[static_cast<size_t>(entry.id)] && ids.count(static_cast<uint64_t>(entry.id)) == 0 &&
                !InDrawnIds(entry.id))
            {
                if (m_project.DoesBlockExist(m_currentFrame, entry.id))
                    givenUp.push_back(entry);
                else
                    empty.push_back(entry.id);
            }
        absent.insert(empty.begin(), empty.end());
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        m_shared->drawnIds.insert(empty.begin(), empty.end());
        m_shared->drawn.insert(m_shared->drawn.end(), givenUp.begin(), givenUp.end());
        std::stable_sort(m_shared->drawn.begin(), m_shared->drawn.end(),
                         [this](const DrawnEntry& a, const DrawnEntry& b) {
                             return DistanceToEye(a.box) < DistanceToEye(b.box);
                         });
    };
    // 2.
    std::set<int32_t> expected;
    if (m_blockSize != glm::ivec3(0) && m_fixedLevel >= 0)
    {
        const int64_t first = m_fixedLevel > 0 ? ProjectIO::BlocksPerFrame(m_treeK, m_fixedLevel - 1) : 0;
        const int64_t last = ProjectIO::BlocksPerFrame(m_treeK, m_fixedLevel);
        for (int64_t id = first; id < last && id < m_nodeCount; ++id)
            if (m_stopped[static_cast<size_t>(id)] && m_missing[static_cast<size_t>(id)] &&
                IsUnreadable(static_cast<int32_t>(id)))
                watched.push_back(DrawnEntry{NodeBox(static_cast<int32_t>(id)), static_cast<int32_t>(id)});
        collect();
        watched = GetDrawnList();
        for (const DrawnEntry& entry : watched)
            expected.insert(entry.id);
    }

    // 3.
    std::set<int32_t> missing;
    std::map<int32_t, Raster> standIns;
    const auto handled = [this](int32_t id) { return InDrawnIds(id); };
    const auto remaining = [&]() {
        return static_cast<size_t>(
            std::count_if(expected.begin(), expected.end(), [&](int32_t id) { return !handled(id); }));
    };
    const auto markDrawn = [this](int32_t id) {
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        m_shared->drawnIds.insert(static_cast<uint32_t>(id));
    };
    const auto drawnCount = [&]() {
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        return static_cast<int>(m_shared->drawnIds.size() - missing.size() - absent.size());
    };
    // A pass in drawing order: the front blocks that are resident; one that
    // is not ends the pass, unless the project gave up on it (or the time is
    // up), when a coarser block stands in.
    const auto pass = [&](bool last) {
        bool drew = false;
        for (const DrawnEntry& entry : GetDrawnList())
        {
            if (handled(entry.id))
                continue;
            if (GetBlockDistance(entry.box) >= kFarBlockDistance)
            {
                markDrawn(entry.id);
                continue;
            }
            if (!m_nodes[static_cast<size_t>(entry.id)].texture.IsLoaded())
            {
                if (m_missing[static_cast<size_t>(entry.id)] && !m_project.DoesBlockExist(m_currentFrame, entry.id))
                {
                    absent.insert(entry.id);
                    markDrawn(entry.id);
                    continue;
                }
                const bool givenUp = m_missing[static_cast<size_t>(entry.id)] || IsUnreadable(entry.id);
                if (!givenUp && !last)
                    break;
                missing.insert(entry.id);
                DrawStandIn(camera, entry, last ? end : passesEnd, standIns);
                markDrawn(entry.id);
                continue;
            }
            BindAncestorMask(entry.id);
            DrawBlock(camera, entry.id, entry.box, nullptr);
            markDrawn(entry.id);
            if (statistics)
            {
                drawnOwn.push_back(entry);
                keep.insert(static_cast<uint64_t>(entry.id));
            }
            drew = true;
        }
        return drew;
    };
    while (remaining() > 0 && Clock::now() < passesEnd)
    {
        if (pass(false))
            Print(PRINT_INFO, "%d blocks drawn for this frame so far; total of %d blocks expected.", drawnCount(),
                  static_cast<int>(expected.size()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // One streaming step: requests, and uploads of what was read.
        Update();
        {
            std::lock_guard<std::mutex> lock(m_shared->drawnLock);
            m_shared->drawn.clear();
        }
        collect();
    }
    // At the limit what is resident is drawn, coarser blocks standing in for
    // the rest.
    if (remaining() > 0)
    {
        std::vector<DrawnEntry> rest;
        for (const DrawnEntry& entry : watched)
            if (!handled(entry.id))
                rest.push_back(entry);
        {
            std::lock_guard<std::mutex> lock(m_shared->drawnLock);
            m_shared->drawn = rest;
            std::stable_sort(m_shared->drawn.begin(), m_shared->drawn.end(),
                             [this](const DrawnEntry& a, const DrawnEntry& b) {
                                 return DistanceToEye(a.box) < DistanceToEye(b.box);
                             });
        }
        pass(true);
    }
    if (!missing.empty())
    {
        const int unreadableCount = static_cast<int>(
            std::count_if(missing.begin(), missing.end(), [this](int32_t id) { return IsUnreadable(id); }));
        Print(PRINT_WARNING,
              "%d of %d expected blocks of level %d are missing from this frame (%d could not be read, %d did "
              "not arrive within %.0f s); coarser blocks stand in where they could be read.",
              static_cast<int>(missing.size()), static_cast<int>(expected.size()), m_fixedLevel, unreadableCount,
              static_cast<int>(missing.size()) - unreadableCount, limit);
    }
    if (statistics)
    {
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        m_shared->drawn = drawnOwn;
    }
    // 4.
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_3D, 0);
    m_renderer->SetMaskSampleTransform(glm::mat4(1.0f));
}

bool OctreeDriver::IdOperationStroke(uint16_t idToClear, std::pair<uint16_t, uint16_t> pickedPair, MaskStroke& stroke)
{
    stroke = MaskStroke();
    if (idToClear != 0)
    {
        stroke.radius = 0.0f;
        stroke.flags = 0x40000u + idToClear;
        return true;
    }
    // (second id, first id).
    if (pickedPair.first != 0 && pickedPair.first != pickedPair.second)
    {
        // The radius word carries the first id's bits.
        const uint32_t first = pickedPair.second;
        std::memcpy(&stroke.radius, &first, sizeof first);
        stroke.flags = 0x80000u + pickedPair.first;
        return true;
    }
    return false;
}

void OctreeDriver::DrawWithPaintMask(const QX::Camera& camera)
{
    // 1.
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    if (m_nodeCount > 0 && m_nodes[0].texture.IsLoaded())
        CollectDrawableNodes(0, volumeBox);
    PrepareDrawFrustum(camera);
    // 2: every block samples its part of the one paint mask.
    m_renderer->GetPaintMaskTexture().Bind(6);
    for (const DrawnEntry& entry : GetDrawnList())
    {
        if (GetBlockDistance(entry.box) >= kFarBlockDistance)
            continue;
        m_renderer->SetMaskSampleTransform(PlacementInRoot(entry.id, m_treeK));
        DrawBlock(camera, entry.id, entry.box, nullptr);
    }
    // 3.
    m_renderer->SetMaskSampleTransform(glm::mat4(1.0f));
    // 4, 5: a pick asked for this frame reads the paint mask.
    const VolumeTexture paintMask = m_renderer->GetPaintMaskTexture();
    glBindImageTexture(0, paintMask.GetTextureId(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    const std::pair<glm::vec3, glm::vec3> box(volumeBox.min, volumeBox.max);
    m_renderer->RunProbe(box, box, std::make_pair(m_view.roi.min, m_view.roi.max));
    // 6.
    ResetMaskRasterUpdated(true);
    // 7.
    if (!m_multiplayerActive)
        return;
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    MaskStroke stroke;
    const uint16_t idToClear = m_renderer->GetMaskIDToClear();
    if (multiplayer && IdOperationStroke(idToClear, m_renderer->GetMaskIDPair(), stroke))
    {
        multiplayer->UpdateRoiMask(stroke);
        if (idToClear != 0)
            m_renderer->RequestMaskClear(0);
    }
}
