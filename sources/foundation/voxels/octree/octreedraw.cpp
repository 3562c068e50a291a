// The volume drawing pass: the resident blocks ray-cast front to back into
// the dense voxel renderer's volume target and composited into the frame;
// and the cut-plane list that clips them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
// The unit of the block's brick grid (binding 9 of the volume programs).
constexpr int kBrickUnit = 9;

RayCaster* CurrentRayCaster(Core* core)
{
    // Gives null when there is no core or no current project, so callers test the result before
    // using it.
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    return current ? current->GetRayCaster() : nullptr;
}

// What decides whether a block's samples can show in the current render:
// the first channel's threshold and window low ends and the brightness.
struct ShownLevels
{
    // While this is false the other values mean nothing and no block is skipped.
    bool known = false;
    float threshold = 0.0f;
    float window = 0.0f;
    float brightness = 1.0f;
};

// Unknown where samples show by other means than the first channel alone
// (several channels, their difference, masks) or the render lacks the
// controls.
ShownLevels LevelsShown(RenderSchemes::Render* render, bool masks)
{
    if (!render || masks || render->IsOptionEnabled("COLORRGB") || render->IsOptionEnabled("DIFF"))
        return {};
    const RenderSchemes::Render::Vec2Parameter* threshold = render->GetVec2Parameter("Threshold");
    const RenderSchemes::Render::Vec2Parameter* window = render->GetVec2Parameter("Window");
    const RenderSchemes::Render::FloatParameter* brightness = render->FindFloatParameter("Brightness");
    if (!threshold || !window || !brightness)
        return {};
    // Only the low ends (x) are taken, because a block can be ruled out by its largest value
    // alone.
    return ShownLevels{true, threshold->GetValue().x, window->GetValue().x, brightness->GetValue()};
}

// Every sample of a block whose largest value is maximum is hidden by the
// threshold or left at level 0 by the window (interpolation never exceeds
// the largest voxel, but rounds: a margin, except for a block of zeros).
bool ShowsNothing(float maximum, const ShownLevels& levels)
{
    // In doubt a block is drawn: a wrong true would make visible voxels vanish, a wrong false
    // costs only time.
    if (!levels.known)
        return false;
    constexpr float kMargin = 1.0e-6f;
    // With a threshold of 0.2, a block whose maximum is 0.15 is skipped, while one at 0.2 is
    // drawn. The last case covers a block of zeros with a window starting at 0, which the margin
    // would otherwise let through.
    return levels.brightness <= 0.0f || maximum < levels.threshold - kMargin || maximum < levels.window - kMargin ||
           (maximum == 0.0f && levels.window >= 0.0f);
}

// Whether every contrast the render gives the programs is 1. A render
// without them leaves them 0 in the program, which is no linear contrast.
bool LinearContrasts(RenderSchemes::Render& render)
{
    // Both kinds of contrast must be present and equal to 1, so a render that lacks either one
    // gives false.
    bool contrast = false;
    for (const RenderSchemes::Render::FloatParameter& parameter : render.GetFloatVect())
        if (parameter.uniform == "u_contrast")
        {
            if (parameter.GetValue() != 1.0f)
                return false;
            contrast = true;
        }
    bool channels = false;
    for (const RenderSchemes::Render::Vec4Parameter& parameter : render.GetVect4())
        if (parameter.uniform == "u_channelContrasts")
        {
            if (parameter.GetValue() != glm::vec4(1.0f))
                return false;
            channels = true;
        }
    return contrast && channels;
}

// p normalised to the volume box, per axis.
glm::vec3 Normalised(const glm::vec3& p, const OctreeDriver::Box& volume)
{
    return (p - volume.min) / (volume.max - volume.min);
}
} // namespace

void OctreeDriver::Draw(uint32_t depthTexture, bool multisampledDepth, QX::Camera* camera)
{
    // 1: the orthogonal patches show the volume instead.
    if (m_orthogonalPatchesEnabled || !camera || !m_renderer || !m_transformation)
        return;
    // 2.
    RayCaster* rayCaster = CurrentRayCaster(m_core);
    // Exactly one colour table is set up: the ray caster's while it is active, the render scheme's
    // otherwise.
    if (rayCaster && rayCaster->IsPlaneColorMapActive())
        rayCaster->BindPlaneColorMap();
    else if (m_renderSchemes)
        m_renderSchemes->ApplyCurrentPalette();
    // 3, 14: level-of-detail scale, eye point and cull camera of this view.
    RecordDrawView(*camera);
    // 4.
    const GLenum depthTarget = multisampledDepth ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    // The depth texture stays on unit 4 for the whole pass and is released from the same unit and
    // target at the end.
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(depthTarget, depthTexture);
    // 5.
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    m_renderer->SetPaintScale(volumeBox.max - volumeBox.min);
    // 6.
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    // Set on every draw, so that the emission mode of an earlier frame does not stay behind when
    // the render changes.
    m_renderer->SetVolumeBlendMode(0);
    m_renderer->SetCompositeBlendMode(4);
    if (render && (render->IsOptionEnabled("EMISSION") || render->IsOptionEnabled("IMPROVED_EMISSION_MODEL")))
        m_renderer->SetCompositeBlendMode(3);
    // 7: the view-space depth range of the (centred) volume box.
    const glm::mat4 model = m_transformation->GetCorrectedTransform();
    if (render && render->IsOptionEnabled("ZMAP"))
    {
        const glm::mat4 viewModel = camera->GetViewMatrix() * model;
        // The camera looks along negative z, so the nearest corner has the greatest z and the
        // farthest the least. Both start at the opposite extreme and the first corner replaces
        // them.
        float nearest = -std::numeric_limits<float>::max();
        float farthest = std::numeric_limits<float>::max();
        for (int corner = 0; corner < 8; ++corner)
        {
            const glm::vec3& end = corner < 4 ? volumeBox.min : volumeBox.max;
            // The corners come from mirroring x and y of the box's two ends, which holds only for
            // a box centred on the origin. For a box from -1 to 1, corner 1 is (1, -1, -1) and
            // corner 6 is (1, -1, 1).
            const glm::vec3 p((corner & 1) ? -end.x : end.x, (corner & 2) ? -end.y : end.y, end.z);
            const float z = (viewModel * glm::vec4(p, 1.0f)).z;
            nearest = std::max(nearest, z);
            farthest = std::min(farthest, z);
        }
        const float low = -camera->GetFar();
        const float high = -camera->GetNear();
        // Both depths are limited to the camera's range in view space: with near 0.1 and far 100
        // they lie between -100 and -0.1, even when the camera is inside the volume.
        m_renderer->SetZRange(
            glm::vec2(std::min(std::max(nearest, low), high), std::min(std::max(farthest, low), high)));
    }
    // 8.
    m_renderer->SetWorldTransform(m_transformation->GetInverseCorrectedTransform(), model);
    // 9: the previous frame's blocks inside the region, for dilation.
    if (m_renderer->GetDilationRequestState() == 2)
    {
        std::vector<DenseVoxelRenderer::DrawnBlock> blocks;
        // Has to run before the list is cleared further down, since it still holds the blocks of
        // the last frame here.
        for (const DrawnEntry& entry : GetDrawnList())
        {
            if (!IntersectsRoi(m_view, entry.box))
                continue;
            DenseVoxelRenderer::DrawnBlock block;
            block.min = Normalised(entry.box.min, volumeBox);
            block.max = Normalised(entry.box.max, volumeBox);
            block.texture = m_nodes[static_cast<size_t>(entry.id)].texture.GetTextureId();
            blocks.push_back(block);
        }
        m_renderer->SetDrawnBlocks(blocks);
    }
    // 10.
    if (!m_renderer->GetMasksEnabled())
        PassCutPlanesToRenderer();
    // 11: brush strokes queued since the last frame go into the mask octree.
    if (m_renderer->HasQueuedStrokes())
    {
        Shader* maskProgram = m_renderer->GetMaskOctreeProgram();
        // The program must be in use before its uniforms are set.
        if (maskProgram && maskProgram->Use() && render)
        {
            const std::pair<glm::vec4, glm::vec4> thresholds =
                render->GetNativeThresholds(static_cast<int>(m_project.GetChannelCount()));
            VolumeUniforms::Set(maskProgram, "u_nativeThresholdLow", thresholds.first);
            VolumeUniforms::Set(maskProgram, "u_nativeThresholdHigh", thresholds.second);
        }
        if (m_nodeCount > 0)
            m_nodes[0].texture.Bind(0);
        // The strokes need the current planes even with masks enabled, a case in which the call
        // above was skipped.
        PassCutPlanesToRenderer();
        m_renderer->ApplyQueuedStrokes(bounds, std::make_pair(m_view.roi.min, m_view.roi.max));
        // The strokes may have changed which voxels count as masked, so the statistics are
        // requested again. They are served later in this same draw if any block was drawn.
        m_createHistogram = true;
        m_calculateColoc = true;
        m_countVolume = true;
    }
    // 12.
    m_renderer->BeginVolumePass(*camera, multisampledDepth, glm::ivec2(0));
    // 13: the loader reads the list while high resolution is forced.
    {
        // The lock is held just for the clearing. The collecting functions take the same mutex
        // again, and it is not recursive.
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        m_shared->drawn.clear();
    }
    // 15.
    if (m_view.forceHighRes)
        DrawUntilComplete(*camera);
    else if (m_ignoreMaskOctree)
        DrawWithPaintMask(*camera);
    else if (m_view.resolutionMode == 0)
        DrawVisibleBlocks(*camera);
    else
        DrawFixedLevelBlocks(*camera);
    // 16.
    ResetMaskRasterUpdated(true);
    // 17.
    if (HasStatisticsRequest() && !GetDrawnList().empty())
        ServeStatisticsRequests();
    // 18.
    m_renderer->CompositeVolume();
    // Unit 4 is selected again because drawing the blocks may have left another unit active.
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(depthTarget, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool OctreeDriver::HasStatisticsRequest() const
{
    // The requests are independent flags; one that is set is enough to run the statistics step
    // after the blocks are drawn.
    return m_createHistogram || m_calculateColoc || m_countVolume || m_intensityVsDistance || m_cullMask;
}

void OctreeDriver::OnDrawFinish()
{
    if (!MasksShown())
        return;
    // Two steps over two frames. After a logged id operation, pair mode is switched on and the
    // next frame is drawn with it; the finish of that frame switches it off and processes the
    // changed mask blocks.
    if (m_renderer->GetIdOperationLogged())
    {
        m_renderer->SetIdOperationLogged(false);
        m_renderer->SetIdPairMode(true);
        ResetMaskRasterUpdated(false);
    }
    else if (m_renderer->GetIdPairMode())
    {
        m_renderer->SetIdPairMode(false);
        // Reached only when no new operation was logged in between; a new one keeps pair mode on
        // for another frame.
        HandleUpdatedMaskBlocks(false);
    }
}

void OctreeDriver::DrawVisibleBlocks(const QX::Camera& camera)
{
    // 1.
    if (m_nodeCount == 0 || !m_nodes[0].texture.IsLoaded())
        return;
    // 2.
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    // Starts the descent at the root with the box of the whole volume. Each child's box is derived
    // from its parent's on the way down.
    CollectDrawableNodes(0, Box{bounds.first, bounds.second});
    // 3, 4.
    PrepareDrawFrustum(camera);
    DrawCollectedBlocks(camera);
}

void OctreeDriver::PrepareDrawFrustum(const QX::Camera& camera)
{
    // The drawing frustum, in the object frame.
    m_cullCamera = camera;
    // Changes a copy, so the caller's camera keeps its own range. The projection is rebuilt before
    // its matrix is read for the frustum.
    m_cullCamera.SetNearFar(0.007f, 100.0f);
    m_cullCamera.UpdateProjection();
    // Including the object transform puts the planes in the object frame, so the blocks' boxes can
    // be tested without transforming them. This must run before DrawCollectedBlocks, which tests
    // against this frustum.
    m_drawFrustum = QX::Frustum::FromMatrix(m_cullCamera.GetProjectionMatrix() * m_cullCamera.GetViewMatrix() *
                                            m_transformation->GetCorrectedTransform());
}

void OctreeDriver::DrawCollectedBlocks(const QX::Camera& camera)
{
    const bool masks = m_renderer->GetMasksEnabled();
    if (!masks)
    {
        // Without masks nothing has to happen between two blocks, so they can be regrouped into
        // waves. The noise offset and the wave are handed over just before the block they belong
        // to.
        for (const WaveBlock& block : WaveOrder(camera, GetDrawnList()))
        {
            m_renderer->SetNextNoiseOffset(block.noise);
            m_renderer->SetNextBlockWave(block.wave);
            DrawBlock(camera, block.entry.id, block.entry.box, nullptr);
        }
        return;
    }
    // The mask passes between the blocks keep the list's order.
    const bool refreshMasks = !m_renderer->GetShowMaskedVoxels() || !m_renderer->GetShowUnmaskedVoxels() ||
                              m_renderer->GetShowMaskColors();
    for (const DrawnEntry& entry : GetDrawnList())
    {
        // The same distance limit as in WaveOrder, so both paths leave out the same far blocks.
        if (GetBlockDistance(entry.box) >= kFarBlockDistance)
            continue;
        if (refreshMasks)
        {
            // Drawing a block can edit its mask, so changes are carried to the coarser levels
            // before the next block's mask is prepared. Clearing the list keeps them from being
            // processed twice.
            if (!m_maskBlocksChanged.empty())
            {
                DownSampleMaskBlocks(m_maskBlocksChanged);
                m_maskBlocksChanged.clear();
            }
            PrepareBlockMask(entry.id);
        }
        DrawBlock(camera, entry.id, entry.box, nullptr);
        // The mask textures can be fewer than the nodes, hence the size test.
        if (static_cast<size_t>(entry.id) < m_maskTextures.size())
            m_maskTextures[static_cast<size_t>(entry.id)].Unbind();
    }
}

// Groups the visible blocks into waves. A block's wave is one more than the highest wave among the
// earlier blocks that share screen cells with it and may lie in front, or 0 if there are none. If
// B lies behind A on shared cells and C stands apart, A and C get wave 0 and B wave 1, so the
// order is A, C, B. Within a wave no block depends on the result of another.
std::vector<OctreeDriver::WaveBlock> OctreeDriver::WaveOrder(const QX::Camera& camera,
                                                            const std::vector<DrawnEntry>& drawn) const
{
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    std::vector<WaveBlock> blocks;
    blocks.reserve(drawn.size());
    std::vector<glm::ivec4> cells;
    cells.reserve(drawn.size());
    glm::ivec2 extent(1);
    const ShownLevels levels =
        LevelsShown(m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr, m_renderer->GetMasksEnabled());
    for (const DrawnEntry& entry : drawn)
        if (GetBlockDistance(entry.box) < kFarBlockDistance && m_drawFrustum.IntersectsBox(entry.box.min, entry.box.max))
        {
            // A block none of whose samples shows would only keep what the
            // target holds; it takes its ray offsets all the same.
            const WaveBlock block{entry, DenseVoxelRenderer::DrawNoiseOffset(), 0};
            // The id is checked before it indexes the nodes. A block skipped here takes part in no
            // wave and so delays no other block.
            if (entry.id < 0 || entry.id >= m_nodeCount ||
                ShowsNothing(m_nodes[static_cast<size_t>(entry.id)].texture.GetMaximum(), levels))
                continue;
            blocks.push_back(block);
            // A cell rectangle: x and y are its start, z and w lie one past its end. cells and
            // blocks grow together, so one index serves both.
            cells.push_back(m_renderer->GetBlockCells(camera, BlockWorld(entry.box, volumeBox),
                                                      entry.box.max - entry.box.min));
            extent = glm::max(extent, glm::ivec2(cells.back().z, cells.back().w));
        }
    // The rays in the object frame: from the eye (w 1) or, for a parallel
    // projection, along a direction (w 0).
    const glm::mat4 inverseView = glm::inverse(camera.GetViewMatrix() * m_transformation->GetCorrectedTransform());
    // The last element of a projection matrix is 0 for a perspective projection and 1 for an
    // orthographic one.
    const bool parallel = camera.GetProjectionMatrix()[3][3] != 0.0f;
    const glm::vec4 eye = parallel ? inverseView * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)
                                   : inverseView * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // Whether a ray can meet box a before box b (disjoint boxes of the
    // tree): such a ray crosses every plane between them from a's side to
    // b's, so the eye lies on a's side of each; the first plane found
    // decides. A margin of a thousandth of a block keeps the rays that
    // graze it.
    const auto before = [&](const Box& a, const Box& b) {
        for (int k = 0; k < 3; ++k)
        {
            const float margin = 1.0e-3f * (a.max[k] - a.min[k]);
            // Take a from 0 to 1 and b from 1 to 2 on one axis. An eye at 0.5 is on a's side, so a
            // can come first; an eye at 3 meets b first, so a puts no wait on b. For parallel rays
            // the sign of the direction decides instead.
            if (a.max[k] <= b.min[k] + margin)
                return parallel ? eye[k] > -1.0e-6f : eye[k] < a.max[k] + margin;
            if (a.min[k] >= b.max[k] - margin)
                return parallel ? eye[k] < 1.0e-6f : eye[k] > a.min[k] - margin;
        }
        // Boxes with no plane between them count as ordered, which at worst adds a wave.
        return true;
    };
    // Earlier blocks by bins of 8 x 8 cells, to find those on shared cells.
    constexpr int kBin = 8;
    // Rounded up, so a partly covered bin counts: an extent of 20 cells gives 3 bins. The extent
    // starts at 1, so there is at least one bin.
    const glm::ivec2 bins = (extent + kBin - 1) / kBin;
    std::vector<std::vector<size_t>> binned(static_cast<size_t>(bins.x) * static_cast<size_t>(bins.y));
    // Remembers for each block the last k that looked at it, because two blocks may meet in
    // several bins and need comparing once. SIZE_MAX stands for not looked at yet, as no k reaches
    // it.
    std::vector<size_t> seen(blocks.size(), SIZE_MAX);
    for (size_t k = 0; k < blocks.size(); ++k)
    {
        const glm::ivec4& c = cells[k];
        // The first bin and one past the last bin on each axis. Cells 5 to 16 (x 5, z 17) give 0
        // and 16 / 8 + 1 = 3, that is bins 0, 1 and 2.
        const glm::ivec4 b(c.x / kBin, c.y / kBin, (std::max(c.z, c.x + 1) - 1) / kBin + 1,
                           (std::max(c.w, c.y + 1) - 1) / kBin + 1);
        int wave = 0;
        for (int i = b.y; i < b.w; ++i)
            for (int j = b.x; j < b.z; ++j)
                for (size_t other : binned[static_cast<size_t>(i) * bins.x + j])
                {
                    if (seen[other] == k)
                        continue;
                    seen[other] = k;
                    const glm::ivec4& o = cells[other];
                    // Sharing a bin does not mean sharing a cell. The ends are exclusive, so cells
                    // 0 to 4 and 4 to 8 only touch and do not count.
                    const bool shared = o.x < c.z && c.x < o.z && o.y < c.w && c.y < o.w;
                    // An earlier block in a lower wave than the one reached cannot raise it, so
                    // the box comparison is left out for it.
                    if (shared && blocks[other].wave >= wave && before(blocks[other].entry.box, blocks[k].entry.box))
                        wave = blocks[other].wave + 1;
                }
        // The block is entered in the bins only after its own search, so it is compared with
        // earlier blocks and not with itself.
        blocks[k].wave = wave;
        for (int i = b.y; i < b.w; ++i)
            for (int j = b.x; j < b.z; ++j)
                binned[static_cast<size_t>(i) * bins.x + j].push_back(k);
    }
    // Must be stable: within a wave the blocks keep the front-to-back order of the drawn list.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const WaveBlock& a, const WaveBlock& b) { return a.wave < b.wave; });
    return blocks;
}

glm::mat4 OctreeDriver::BlockWorld(const Box& box, const Box& volumeBox) const
{
    const glm::vec3 blockCentre = (box.min + box.max) * 0.5f;
    const glm::vec3 volumeCentre = (volumeBox.min + volumeBox.max) * 0.5f;
    // The transform works on a volume centred on the origin, so the block is moved by its distance
    // from the volume's centre. In a volume from 0 to 2, a block from 1 to 2 moves by 1.5 - 1 =
    // 0.5.
    return m_transformation->GetCorrectedTransform() * glm::translate(glm::mat4(1.0f), blockCentre - volumeCentre);
}

void OctreeDriver::CollectDrawableNodes(int32_t id, const Box& box)
{
    // The tree is stored level by level without gaps, so the children follow from the id: with 8
    // children per node, node 2 has 17 to 24. Calculated in 64 bits because the product can pass
    // the 32-bit range near the leaves.
    const int64_t first = int64_t(id) * m_treeK + 1;
    bool blocked = false;
    bool allEmpty = true;
    for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i)
    {
        const size_t child = static_cast<size_t>(first + i);
        if (!m_selected[child])
            continue;
        // One selected child that is neither loaded nor known to be missing holds back all its
        // siblings. The parent is drawn in their place, so no hole appears while blocks are
        // loading.
        if (!m_nodes[child].texture.IsLoaded() && !m_missing[child])
            blocked = true;
        if (!m_missing[child])
            allEmpty = false;
    }
    // The descent ends at a leaf, at a stopped node, while a child is still awaited, or when no
    // selected child has data. allEmpty also stays true when no child is selected at all.
    if (first >= m_nodeCount || m_stopped[static_cast<size_t>(id)] || blocked || allEmpty)
    {
        // A node known to be missing has nothing to draw and is left out of the list.
        if (!m_missing[static_cast<size_t>(id)])
        {
            // Locked for the one push and not across the recursion, where a second lock of the
            // same mutex on this thread would block.
            std::lock_guard<std::mutex> lock(m_shared->drawnLock);
            m_shared->drawn.push_back(DrawnEntry{box, id});
        }
        return;
    }
    // Nearest child first: the list is depth first and front to back.
    std::array<int, 8> order;
    // Only the first children entries of order are filled in; the rest hold no defined value.
    const size_t children = ChildrenFrontToBack(box, order);
    for (size_t k = 0; k < children; ++k)
    {
        const int i = order[k];
        const int64_t child = first + i;
        if (child < m_nodeCount && m_selected[static_cast<size_t>(child)])
            CollectDrawableNodes(static_cast<int32_t>(child), GetChildBox(box, i));
    }
}

size_t OctreeDriver::ChildrenFrontToBack(const Box& box, std::array<int, 8>& order) const
{
    std::array<std::pair<float, int>, 8> byDistance;
    // Limited to the 8 slots of the arrays, whatever the tree's branching factor.
    const size_t children = std::min(static_cast<size_t>(m_treeK), byDistance.size());
    for (size_t i = 0; i < children; ++i)
    {
        const Box child = GetChildBox(box, static_cast<int>(i));
        // Measured from the eye to the child's centre. The siblings are equal parts of one box, so
        // the order of the centres serves as the order of the boxes.
        byDistance[i] = {glm::length((child.min + child.max) * 0.5f - m_eyePoint), static_cast<int>(i)};
    }
    std::sort(byDistance.begin(), byDistance.begin() + static_cast<std::ptrdiff_t>(children),
              [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });
    for (size_t i = 0; i < children; ++i)
        order[i] = byDistance[i].second;
    return children;
}

void OctreeDriver::CollectFixedLevelNodes(int32_t id, const Box& box, std::set<uint64_t>& ids)
{
    if (id < 0 || static_cast<size_t>(id) >= m_stopped.size())
        return;
    const int depth = DepthOf(id);
    if (depth == m_fixedLevel)
    {
        const size_t n = static_cast<size_t>(id);
        // A block is taken only where the selection stopped exactly at this level and the block
        // has data.
        if (!m_stopped[n] || m_missing[n])
            return;
        // While high resolution is forced, a block not loaded yet is collected too and one already
        // in the drawn ids is passed over. Otherwise the block must be loaded.
        if (m_view.forceHighRes ? InDrawnIds(id) : !m_nodes[n].texture.IsLoaded())
            return;
        {
            std::lock_guard<std::mutex> lock(m_shared->drawnLock);
            m_shared->drawn.push_back(DrawnEntry{box, id});
        }
        // The caller uses these ids to decide which blocks stay cached, so an id goes in together
        // with its list entry.
        ids.insert(static_cast<uint64_t>(id));
        return;
    }
    // Below the fixed level nothing is collected.
    if (depth > m_fixedLevel)
        return;
    const int64_t first = int64_t(id) * m_treeK + 1;
    std::array<int, 8> order;
    const size_t children = ChildrenFrontToBack(box, order);
    for (size_t k = 0; k < children; ++k)
    {
        // Descends through children whether they are selected or not; the tests at the fixed level
        // decide.
        const int64_t child = first + order[k];
        if (child < m_nodeCount)
            CollectFixedLevelNodes(static_cast<int32_t>(child), GetChildBox(box, order[k]), ids);
    }
}

float OctreeDriver::GetBlockDistance(const Box& box) const
{
    const glm::vec3 centre = (box.min + box.max) * 0.5f;
    const glm::vec3 half = (box.max - box.min) * 0.5f;
    // Per axis, how far the view point lies outside the box; negative when it is between the two
    // faces.
    const glm::vec3 d = glm::abs(m_view.lodViewPoint - centre) - half;
    const float scale = m_transformation ? m_transformation->GetScale() : 1.0f;
    // A signed distance. For a box from 0 to 2 on each axis and a view point at (4, 1, 1), d is
    // (2, -1, -1) and the result is 2; at the centre d is -1 on every axis and the result is -1,
    // the depth below the nearest face. The scale converts it from object units.
    return scale * (glm::length(glm::max(d, glm::vec3(0.0f))) + std::min(std::max(d.x, std::max(d.y, d.z)), 0.0f));
}

void OctreeDriver::DrawBlock(const QX::Camera& camera, int32_t id, const Box& box, Shader* programOverride)
{
    if (id < 0 || id >= m_nodeCount || !m_renderer || !m_transformation)
        return;
    // 1, 2.
    bool lean = false;
    Shader* program = programOverride ? programOverride : CurrentRenderProgram(lean);
    // Leaves before any texture is bound, so this return has nothing to undo.
    if (!program || !m_drawFrustum.IntersectsBox(box.min, box.max))
        return;
    // 3.
    const bool fullMask = m_renderer->GetMasksEnabled() && !m_renderer->GetShowMaskedVoxels() &&
                          !m_renderer->GetShowUnmaskedVoxels();
    // With masks on and neither masked nor unmasked voxels shown, a full mask block stands in for
    // the node's own data.
    VolumeTexture& data = fullMask ? FullMaskTexture() : m_nodes[static_cast<size_t>(id)].texture;
    data.Bind(0);
    // The full mask block's grid says nothing of what the program samples.
    const bool bricks = !fullMask && data.HasBricks();
    if (bricks)
        data.BindBricks(kBrickUnit);
    // 4: the block's own frame is centred on its box.
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    const glm::vec3 blockCentre = (box.min + box.max) * 0.5f;
    const glm::vec3 volumeCentre = (volumeBox.min + volumeBox.max) * 0.5f;
    const glm::mat4 model = m_transformation->GetCorrectedTransform();
    const glm::mat4 world = BlockWorld(box, volumeBox);
    // The inverse of world built from its parts: the object transform is undone first and then the
    // shift to the block's centre.
    const glm::mat4 inverseWorld = glm::translate(glm::mat4(1.0f), volumeCentre - blockCentre) * glm::inverse(model);
    // 5: the planes in use, moved into the block's frame.
    {
        std::lock_guard<std::mutex> lock(m_cutPlaneLock);
        // The count is limited to the slots so that the index stays inside the plane list.
        const int count = std::min(m_view.cutPlaneCount, static_cast<int32_t>(k_cutPlaneSlots));
        for (int i = 0; i < count; ++i)
        {
            const glm::vec4& plane = m_view.cutPlanes[static_cast<size_t>(i)];
            const glm::vec3 normal(plane);
            const float length = glm::length(normal);
            glm::vec4 blockPlane(0.0f);
            if (length > 0.0f)
            {
                // For a unit normal, -w * normal is a point on the plane; it is then shifted into
                // the block's frame. The plane (1, 0, 0, -0.25) contains x = 0.25; for a block
                // centre 0.5 above the volume's centre that becomes x = -0.25, and the new w is
                // 0.25. A zero normal skips this and yields a zero plane.
                const glm::vec3 onPlane = -plane.w * normal + (volumeCentre - blockCentre);
                const glm::vec3 unit = normal / length;
                blockPlane = glm::vec4(unit, -glm::dot(unit, onPlane));
            }
            m_renderer->SetCutPlane(i, blockPlane);
        }
    }
    // 6.
    m_renderer->SetWorldTransform(inverseWorld, world);
    m_renderer->SetMapScale(box.max - box.min);
    {
        // Where the volume's voxels end in this block: blocks at its far
        // sides hold padding, and a fetch stops at the last voxel's centre.
        const glm::vec3 dataEnd = volumeBox.min + m_dataShare * (volumeBox.max - volumeBox.min);
        const glm::ivec3 texels = data.GetSize();
        glm::vec3 end(1.0f);
        glm::vec3 fetchEnd(1.0f);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float extent = box.max[axis] - box.min[axis];
            // The end stays at 1 on an axis that the data fills. A box without extent is skipped
            // too, which avoids a division by zero.
            if (extent <= 0.0f || dataEnd[axis] >= box.max[axis])
                continue;
            end[axis] = std::clamp((dataEnd[axis] - box.min[axis]) / extent, 0.0f, 1.0f);
            const float halfTexel = texels[axis] > 0 ? 0.5f / static_cast<float>(texels[axis]) : 0.0f;
            // Half a texel before the end is the centre of the last voxel. If the data fill half
            // of a block of 64 texels, end is 0.5 and fetchEnd is 0.5 - 0.5 / 64 = 0.4921875.
            fetchEnd[axis] = std::max(end[axis] - halfTexel, 0.0f);
        }
        m_renderer->SetDataEnd(end, fetchEnd);
    }
    // 7, 8.
    if (!programOverride)
    {
        // lean must be the value that came with program, so that the render's parameters go to the
        // program in use. m_renderSchemes is set here, as otherwise no program would have been
        // found.
        m_renderSchemes->ApplyCurrentRender(lean);
        RayCaster* rayCaster = CurrentRayCaster(m_core);
        VolumeUniforms::Set(program, "u_useHeadClipping", m_useHeadClipping ? 1 : 0);
        VolumeUniforms::Set(program, "u_bbMin", Normalised(box.min, volumeBox));
        VolumeUniforms::Set(program, "u_bbMax", Normalised(box.max, volumeBox));
        VolumeUniforms::Set(program, "u_useRayColorMap", rayCaster && rayCaster->IsPlaneColorMapActive() ? 1 : 0);
        VolumeUniforms::Set(program, "u_bbMinObj", box.min);
        VolumeUniforms::Set(program, "u_bbMaxObj", box.max);
        // What the rays of the block can find at most.
        const float maximum = fullMask ? 1.0f : data.GetMaximum();
        // Capped at the largest finite float, so that an infinite maximum does not reach the
        // program.
        VolumeUniforms::Set(program, "u_blockMaximum", std::min(maximum, std::numeric_limits<float>::max()));
        // A brick size of 0 goes with no grid being bound, so that a grid left from another block
        // is not taken for this one's.
        VolumeUniforms::Set(program, "u_brickSize", bricks ? VolumeTexture::kBrickSize : 0);
        VolumeUniforms::Set(program, "u_brickFloor", bricks ? data.GetBrickFloor() : 0.0f);
        VolumeUniforms::Set(program, "u_rayTransform", rayCaster ? rayCaster->GetRayTransform() : glm::mat4(1.0f));
        // The matrix product is worked out per block only for a program that has this uniform.
        if (program->u_WV.location >= 0)
            VolumeUniforms::Set(program, "u_WV", camera.GetViewMatrix() * world);
    }
    else
        program->Use();
    // 9: the head that the eye point is taken from.
    m_renderer->BindVolumeTargetColor();
    m_renderer->SetBlockUniforms(camera, program, m_useFakeHeadPosition ? m_fakeHeadPosition : HeadInWorld());
    // 10.
    if (!m_ignoreMaskOctree && m_renderer->GetMasksEnabled())
        EditBlockMask(id, box, volumeBox, m_view.roi);
    // 11.
    if (bricks)
        data.UnbindBricks();
    m_nodes[static_cast<size_t>(id)].texture.Unbind();
    if (fullMask)
        m_fullMaskTexture.Unbind();
}

std::vector<OctreeDriver::DrawnEntry> OctreeDriver::GetDrawnList() const
{
    // Returns a copy made under the lock. Callers can loop over it while drawing without holding
    // the mutex that other threads and the collecting functions need.
    std::lock_guard<std::mutex> lock(m_shared->drawnLock);
    return m_shared->drawn;
}

void OctreeDriver::EnableOrthogonalPatches(bool enabled)
{
    m_orthogonalPatchesEnabled = enabled;
    // Clears the size on enabling and on disabling, so SetOrthogonalPatches has to come after this
    // call to take effect.
    m_patchSize = 0.0f;
}

void OctreeDriver::SetOrthogonalPatches(const glm::vec3& centre, const glm::mat4& orientation, float size)
{
    m_patchCentre = centre;
    m_patchOrientation = orientation;
    m_patchSize = size;
}

void OctreeDriver::SetIgnoreMaskOctree(bool ignore)
{
    m_ignoreMaskOctree = ignore;
}

Shader* OctreeDriver::CurrentRenderProgram(bool& lean) const
{
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    if (!render)
        return nullptr;
    // The lean program is used only when the samples are unchanged and all contrasts are 1.
    lean = m_renderer && m_renderer->SamplesUnchanged() && LinearContrasts(*render);
    Shader* program = lean ? render->GetShader(true) : nullptr;
    if (!program || !program->IsLinked())
    {
        // Without a linked lean program the full one is used, and lean is reset with it because
        // DrawBlock passes the flag on when it applies the render.
        lean = false;
        program = render->GetShader();
    }
    return program && program->IsLinked() ? program : nullptr;
}

GeometryRenderer* OctreeDriver::ProjectGeometry() const
{
    if (!m_core)
        return nullptr;
    // An attached volume draws into the geometry of the attached project, any other into that of
    // the main project.
    BaseProject* owner = m_attached ? static_cast<BaseProject*>(m_core->GetAttachedProject()) : m_core->GetProject();
    return owner ? owner->GetGrFront() : nullptr;
}

void OctreeDriver::DrawNodeBox(const Box& box, const glm::ivec4& color) const
{
    GeometryRenderer* geometry = ProjectGeometry();
    if (!geometry)
        return;
    UserGeometrySync unshared;
    geometry->DrawWireBox(unshared, box.min, box.max, glm::mat4(1.0f), -1.0f, 0.0005f, color);
}

void OctreeDriver::ShowSubBoundingBoxes()
{
    if (m_view.forceHighRes || !ConfigManager::GetBoolVariable("showSubBoundBoxs"))
        return;
    // Loops over a copy of the list, so the lock is not held while the boxes are drawn.
    for (const DrawnEntry& entry : GetDrawnList())
        if (m_nodes[static_cast<size_t>(entry.id)].texture.IsLoaded() &&
            (!m_view.roiArmed || IntersectsRoi(m_view, entry.box)))
            DrawNodeBox(entry.box, glm::ivec4(10, 10, 1, 255));
}

// --- Cut planes ----------------------------------------------------------------------------------

int OctreeDriver::GetCutPlaneCount() const
{
    return m_view.cutPlaneCount;
}

std::vector<glm::vec4> OctreeDriver::GetCutPlaneList() const
{
    std::lock_guard<std::mutex> lock(m_cutPlaneLock);
    // Returns every slot, with those past GetCutPlaneCount included, so the caller needs the count
    // to tell which are in use.
    return std::vector<glm::vec4>(m_view.cutPlanes.begin(), m_view.cutPlanes.end());
}

int OctreeDriver::GetCutplaneIndex() const
{
    return m_currentCutPlane;
}

void OctreeDriver::SelectCutplaneIndex(int index)
{
    // The list has ten slots: another index would write past it.
    if (index < 0 || index >= k_cutPlaneSlots)
    {
        Print(1, "Cut plane index %d refused: planes are numbered 0 to %d", index, k_cutPlaneSlots - 1);
        return;
    }
    m_currentCutPlane = index;
}

void OctreeDriver::NextCutplane()
{
    // Goes round from the last slot to 0, whereas PreviousCutplane stops at 0.
    m_currentCutPlane = m_currentCutPlane < k_cutPlaneSlots - 1 ? m_currentCutPlane + 1 : 0;
}

void OctreeDriver::PreviousCutplane()
{
    if (m_currentCutPlane > 0)
        --m_currentCutPlane;
}

void OctreeDriver::ShareShaderVariant()
{
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (render && multiplayer)
        multiplayer->UpdateShaderVariant(render->GetActiveVariant());
}

void OctreeDriver::SetCutPlaneObject(const glm::vec4& plane, bool share)
{
    const int index = m_currentCutPlane;
    if (index < 0 || index >= k_cutPlaneSlots)
    {
        Print(1, "Cut plane index %d refused: planes are numbered 0 to %d", index, k_cutPlaneSlots - 1);
        return;
    }
    // 1.
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    // The option is switched on with the first plane. Other participants are told only if share is
    // set, and only when the option actually changed.
    if (render && !render->IsOptionEnabled("CUT_PLANE"))
    {
        render->EnableOption("CUT_PLANE", true, false);
        if (share)
            ShareShaderVariant();
    }
    // 2, 3.
    std::lock_guard<std::mutex> lock(m_cutPlaneLock);
    m_view.cutPlanes[static_cast<size_t>(index)] = plane;
    // The count reaches up to the highest slot that was set. Setting slot 4 with one plane in use
    // makes it 5; the slots between stay zero and are passed on as zero planes.
    m_view.cutPlaneCount = std::max(m_view.cutPlaneCount, index + 1);
}

void OctreeDriver::RemoveCutplane(int index)
{
    // The last plane in use goes: everything is reset.
    if (m_view.cutPlaneCount == 1 && index == 0)
    {
        // Called before the lock is taken, since ResetCutplane locks the same mutex itself.
        ResetCutplane(true);
        return;
    }
    // A slot not in use holds no plane to remove (and the count must not
    // fall below 0).
    if (index < 0 || index >= k_cutPlaneSlots || index >= m_view.cutPlaneCount)
        return;
    {
        std::lock_guard<std::mutex> lock(m_cutPlaneLock);
        std::array<glm::vec4, k_cutPlaneSlots>& planes = m_view.cutPlanes;
        // Closes the gap so that the planes in use stay contiguous from slot 0: removing slot 1 of
        // 3 moves slot 2 down to 1 and leaves a count of 2. The last slot is then zeroed, as its
        // value has moved down.
        std::move(planes.begin() + index + 1, planes.end(), planes.begin() + index);
        planes.back() = glm::vec4(0.0f);
        --m_view.cutPlaneCount;
    }
    // Selects the first free slot, so the next SetCutPlaneObject adds a plane and does not replace
    // one.
    m_currentCutPlane = m_view.cutPlaneCount;
    if (m_renderer)
        m_renderer->SetCutPlane(index, glm::vec4(0.0f));
}

void OctreeDriver::ResetCutplane(bool disableOption)
{
    m_currentCutPlane = 0;
    {
        // The lock covers the list and its count together, so a reader under the lock does not see
        // one without the other.
        std::lock_guard<std::mutex> lock(m_cutPlaneLock);
        m_view.cutPlaneCount = 0;
        m_view.cutPlanes.fill(glm::vec4(0.0f));
    }
    if (m_renderer)
        m_renderer->ClearCutPlanes();
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    // With disableOption false the planes go but the render keeps its cut-plane option, and
    // nothing is shared.
    if (render && disableOption && render->IsOptionEnabled("CUT_PLANE"))
    {
        render->EnableOption("CUT_PLANE", false, false);
        ShareShaderVariant();
    }
}

// --- Later passes -----------------------------------------------------------------------------

void OctreeDriver::DrawFixedLevelBlocks(const QX::Camera& camera)
{
    // The frustum has to be current before DrawCollectedBlocks tests the blocks against it.
    PrepareDrawFrustum(camera);
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    std::set<uint64_t> ids;
    // Fills the shared drawn list and ids in one descent, so the blocks kept in the cache are the
    // ones about to be drawn.
    CollectFixedLevelNodes(0, Box{bounds.first, bounds.second}, ids);
    // Only the level's blocks stay on the card.
    ReduceCacheByIDs(ids);
    DrawCollectedBlocks(camera);
}
