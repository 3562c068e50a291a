#pragma once

// Streams one opened volume project to the graphics card. The project stores
// each frame as an implicit tree of equally sized blocks: node 0 is the whole
// volume at the coarsest level, the children of node n are n x K + 1 to
// n x K + K (K = 8, or 4 for flat data). Every frame Update chooses the nodes
// the view needs, asks the project for their blocks without waiting (the
// project's loader thread reads them), uploads what has arrived into one 3-D
// texture per node within a video-memory budget and empties the least
// recently used textures when the budget is exceeded.
//
// Main thread (the OpenGL context's) only, except the block-wanted test that
// the project's loader thread runs before each read: it sees the view through
// an immutable snapshot that Update and RecordDrawView publish, never the
// driver's own fields, and it outlives the driver safely.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/octree/maskoctreefile.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/minheap.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfrustum.h"

class Core;
class DenseVoxelRenderer;
class GeometryRenderer;
class ITransformation;
class RenderSchemes;
class ROIManager;
class Shader;
namespace QX
{
class FrameBuffer;
}

class ORV_API OctreeDriver
{
public:
    // A box in the volume's object frame.
    struct Box
    {
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
    };
    struct Node
    {
        VolumeTexture texture;
        // The texture holds a block of some frame (texture.tag says which).
        bool ready = false;
    };
    struct LoadRequest
    {
        int32_t id = 0;
        // From the centre of the node's box to the eye point.
        float distance = 0.0f;
        // The box the block-wanted test looks at while the block is read:
        // the parent's, or the node's own at a fixed level.
        Box testBox;
        Box nodeBox;
    };
    // A node drawn in the current frame, in drawing order.
    struct DrawnEntry
    {
        Box box;
        int32_t id = 0;
    };

    // Upload cap of one update.
    static constexpr uint64_t k_maxUploadBytesPerUpdate = 134217728;
    // However little video memory there is, the budget ceiling holds this
    // many blocks.
    static constexpr uint64_t k_minCachedBlocks = 27;
    static constexpr int k_cutPlaneSlots = 10;

    OctreeDriver();
    ~OctreeDriver();
    OctreeDriver(const OctreeDriver&) = delete;
    OctreeDriver& operator=(const OctreeDriver&) = delete;

    // Binds the driver to an opened project and starts from an empty cache.
    // The pointers are not owned; renderer may be null.
    void Init(ProjectIO::Project project, ITransformation* transformation, RenderSchemes* schemes,
              DenseVoxelRenderer* renderer, Core* core, bool attached);

    // One streaming step: budget, selection, loading, eviction.
    void Update();
    // Empties every node texture (mask textures and the missing set stay).
    void ClearCache();
    // Keeps only the listed nodes resident.
    void ReduceCacheByIDs(const std::set<uint64_t>& ids);

    // What drawing a view records for the streaming side: the camera's pixels
    // per radian as the level-of-detail scale, the eye point, and the cull
    // camera with its frustum. Draw calls it once per view.
    void RecordDrawView(const QX::Camera& camera);

    // The root's block of the shown frame, read now (the calling thread
    // waits for the read) and uploaded unless it is resident already. False
    // when it cannot be read. Context thread.
    bool LoadRootBlock();
    // The root's block of the shown frame is resident, or the tree has no
    // real blocks (block size 0 or 4): a replay that opened the project may
    // go on.
    bool IsRootReady() const;

    void SetFrame(int32_t frame);
    // The time point shown, whose records mask saves write.
    int32_t GetFrame() const { return m_currentFrame; }
    void SetResolutionMode(int32_t mode);
    int32_t GetResolutionMode() const;
    bool GetIsLevelFixed() const;
    // Without clamp no bound is applied.
    void UpdateFixedLevel(int32_t level, bool clamp);
    int32_t GetFixedLevel() const;
    int32_t GetMaxFixedLevel() const;
    // Sets the max fixed level to the finest level at which the region of
    // interest (object frame) fits into the block budget with masks, and
    // lowers the fixed level to it. In resolution mode 0 the tree's nodes
    // under the driver's own region (SetRoi) are counted instead.
    void UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax);
    // One sample of the finest level, position in its voxels from the centre
    // of the block grid; blocks the calling thread until the block is read
    // (bounded). 0 outside the volume, for a frame or channel outside the
    // project, a non-finite position or a block that cannot be read.
    // Half-float and float samples come rounded to the nearest int32,
    // clamped to its range.
    int32_t GetValueAtPosition(int32_t frame, int32_t channel, const glm::vec3& position);
    void SetForceHighRes(bool on);
    bool GetForceHighRes() const { return m_view.forceHighRes; }
    // Restricts the next selection to nodes whose boxes overlap this one.
    void SetRoi(const glm::vec3& roiMin, const glm::vec3& roiMax);
    void SetUseHeadClipping(bool use);
    bool GetUseHeadClipping() const;
    void SetUseFakeHeadPosition(bool use);
    void SetFakeHeadPosition(const glm::vec3& position);
    // Null for an id outside 0 to node count - 1.
    Node* GetNodeByID(int32_t id);
    int32_t GetMaxCachedBlockCount() const;
    int32_t GetCountOfMissingBlock() const;
    // Of the missing blocks, those the project holds but gave up reading
    // (damaged): no later update brings them.
    int32_t GetCountOfUnreadableBlock() const;
    // False while blocks are missing and the budget still has room for one.
    bool CanKeyFramingProceed() const;
    glm::mat4 GetColorMatrix() const;
    // Hands the cut planes in use to the renderer.
    void PassCutPlanesToRenderer();

    // Drawing (one volume pass per view): the resident blocks ray-cast front
    // to back into the renderer's volume target, composited onto the frame
    // buffer bound at the call. depthTexture holds the scene's depth so far
    // (a multisample texture when multisampledDepth).
    void Draw(uint32_t depthTexture, bool multisampledDepth, QX::Camera* camera);
    // End-of-frame mask bookkeeping, once after each Draw.
    void OnDrawFinish();
    // The default draw mode.
    void DrawVisibleBlocks(const QX::Camera& camera);
    // Appends to the drawn list, front to back, the nodes under node id that
    // are drawn: a node instead of its children while one of its selected
    // children is neither resident nor missing.
    void CollectDrawableNodes(int32_t id, const Box& box);
    // Appends to the drawn list, front to back, the resident nodes of the
    // fixed level under node id that the selection stopped at (in the
    // blocking mode those not drawn yet instead), and adds their ids to ids.
    void CollectFixedLevelNodes(int32_t id, const Box& box, std::set<uint64_t>& ids);
    // One node's block into the volume target, with the current render's
    // program or the override (which gets only the matrices).
    void DrawBlock(const QX::Camera& camera, int32_t id, const Box& box, Shader* programOverride);
    // Signed world distance from the level-of-detail view point to the box,
    // negative inside.
    float GetBlockDistance(const Box& box) const;
    // The nodes of the last volume pass, in drawing order.
    std::vector<DrawnEntry> GetDrawnList() const;
    // Orthogonal patches: three slices through one point (object frame) that
    // the project's data slice renderer shows instead of the volume. Enabling
    // or disabling sets the patch size to 0.
    void EnableOrthogonalPatches(bool enabled);
    void SetOrthogonalPatches(const glm::vec3& centre, const glm::mat4& orientation, float size);
    bool GetIsOrthogonalPatchesEnabled() const { return m_orthogonalPatchesEnabled; }
    // The resident blocks through view and projection into the renderer's
    // 512 x 512 volume target with the slice render, which it returns (null
    // without a renderer or transformation). Blocks outside this view's own
    // frustum are left out.
    QX::FrameBuffer* RenderSlice(const glm::mat4& view, const glm::mat4& projection, bool useBrightness);
    // The view of patch k (rotation: orientation x the patch's quarter turn)
    // that maps the patch square onto clip x and y and 0.01 size on either
    // side of its plane onto clip depth; objectToWorld is the project's.
    static glm::mat4 PatchSliceView(const glm::mat4& objectToWorld, const glm::vec3& centre,
                                    const glm::mat4& rotation, float size);
    // The quarter turn of patch 0, 1 or 2 (identity, about z, about x).
    static glm::mat4 PatchRotation(int patch);
    // Where a node's block lies in the unit cube of its ancestor (the root
    // by default): translate(offset) x scale(s, s, s, or 1 in z for a
    // quadtree).
    static glm::mat4 PlacementInRoot(int32_t id, int treeK, int32_t ancestor = 0);
    // The stroke that shares the renderer's id operation with the session:
    // a clear of idToClear, else the merge of a picked pair (second id,
    // first id) of two different ids; false when there is none.
    static bool IdOperationStroke(uint16_t idToClear, std::pair<uint16_t, uint16_t> pickedPair, MaskStroke& stroke);
    void SetIgnoreMaskOctree(bool ignore);

    // The cut planes, each (a, b, c, d) of a x + b y + c z + d = 0 in the
    // object frame; planes below the count are in use.
    int GetCutPlaneCount() const;
    std::vector<glm::vec4> GetCutPlaneList() const;
    int GetCutplaneIndex() const;
    // Draws the three orthogonal patches into the project's data slice
    // renderer while they are enabled.
    void RenderOrthogonalPatches();
    // 0 to 9; another index is refused with a warning.
    void SelectCutplaneIndex(int index);
    void NextCutplane();
    void PreviousCutplane();
    // Stores the plane at the index (refused with a warning outside 0 to 9)
    // and switches the current render's "CUT_PLANE" option on.
    void SetCutPlaneObject(const glm::vec4& plane, bool share = true);
    void RemoveCutplane(int index);
    void ResetCutplane(bool disableOption = true);

    // The selected nodes' wire boxes ("showSubBoundBoxs").
    void ShowSubBoundingBoxes();

    // Mask octree file (".ovk" with its backup ".mib"). A file that does not
    // fit the project or cannot be repaired leaves masks closed: nothing is
    // allocated or written until the project is opened again.
    static constexpr uint32_t k_noMaskBlock = 0xFFFFFFFFu;
    // Replaces the file by a new one holding the header and an empty index
    // (nothing in "demoMode"). A project without a mask file gets it when
    // its first mask block is allocated.
    void InitMaskOctreeFile();
    // False when there is no mask file.
    bool ReadMaskOctreeFile();
    // Writes the index after the last record written and refreshes the
    // backup. With atAppendOffset only while no allocated record is still
    // being appended (that append writes the index after itself).
    bool AppendMaskOctreeIndex(bool atAppendOffset);
    bool GetMaskFileBroken() const;
    // The file's path and layout, for the region manager's record writes.
    const MaskOctree::MaskOctreeFile& GetMaskFile() const { return m_maskFile; }
    // The entry of (frame, block) without its stale flag; 0 outside the index.
    uint64_t GetOctreeBlockEntryOffset(int32_t frame, int32_t block);
    // The body's offset of the block's record in the current frame; the entry
    // (0 or 1) when there is no record.
    uint64_t GetOctreeBlockOffsetByPath(int32_t block);
    // The block of the current frame from the file, uploaded; an empty
    // texture when it cannot be read, a zero 4 x 4 x 4 block without a record.
    VolumeTexture GetMaskBlockFromFile(int32_t block);
    // For reads off the context thread: the place of the block's record of
    // the current frame as the index stands now, 0 when it has none that
    // can be read; ReadMaskRecord reads it on any thread, the file and the
    // block size taken from here.
    uint64_t GetMaskRecord(int32_t block);
    glm::ivec3 GetMaskBlockSize() const { return m_paddedBlockSize; }
    static bool ReadMaskRecord(const MaskOctree::MaskOctreeFile& file, uint64_t record, int32_t frame,
                               int32_t block, const glm::ivec3& blockSize, Raster& raster, std::string& why);
    void LoadMaskBlocks(const std::vector<int32_t>& blocks);
    // Allocates a record for the block and hands its writing to the region
    // manager of the project.
    void AppendMaskBlock(int32_t frame, int32_t block);
    // Called by the region manager once the record of an allocation was
    // written (or not): the index follows it, or the entry goes back to 0.
    void OnMaskRecordAppended(int32_t frame, int32_t block, uint64_t offset, bool written);
    void MarkMaskBlockAsUpToDate(int32_t block);
    bool HasMaskBlocksToSave() const;
    // Applies a pending id operation, hands on the blocks edited since the
    // last frame's end and down-samples the changed blocks into the coarser
    // levels (OpenGL thread).
    void FlushMaskEdits();
    // A merge or delete logged (or asked for) in pair mode and not yet drawn
    // into the blocks, applied to the blocks drawn last as the next draw
    // would; nothing when none is pending or the masks are not shown.
    void ApplyPendingIdOperation();
    // FlushMaskEdits first, then the next block to save.
    uint32_t GetNextMaskBlockToSave();
    // A block whose payload write failed goes back into the to-save set.
    void RequeueMaskBlockToSave(int32_t block);
    // Every block GetNextMaskBlockToSave yields now; blocks requeued while
    // these are saved wait for the next save.
    std::vector<int32_t> TakeMaskBlocksToSave();
    void SaveUpdatedMaskBlocks(bool asynchronous);
    bool GetIsSavingMaskBlock();
    void SetIsSavingMaskBlock(bool saving);
    void ResetMaskRasterUpdated(bool value);
    void ClearMaskNodes(bool skipRoot = false, bool keepStoredBlocks = false);
    void ClearOutdatedMaskRasters();
    void HandleUpdatedMaskBlocks(bool brushBounded);
    // Records a block edited while drawing (box in volume space).
    void AddUpdatedMaskBlock(const Box& box, int32_t block);
    std::unordered_set<int32_t> GetMaskBlocksToSave() const { return m_maskBlocksToSave; }
    std::unordered_set<int32_t> GetMaskBlocksChanged() const { return m_maskBlocksChanged; }
    bool IsMaskBlockStale(int32_t frame, int32_t block);

    // Mask ids.
    uint16_t GetMaskIDCount();
    uint16_t GetNextUnusedMaskID(uint16_t start);
    std::vector<uint16_t> GetMaskedTags() const;
    float GetMaskedVolumeByID(uint32_t id) const;
    // The table the counting pass fills.
    void SetMaskedVolumeByID(uint16_t id, float volume);
    void ResetMaskedVolume();
    std::string GetMaskOctreePath() const { return m_maskFilePath; }
    VolumeTexture GetMaskOctreeVoxelGrid(int32_t block) const;
    // Makes the block's mask texture hold raster (nearest sampling).
    void SetMaskOctreeVoxelGrid(int32_t block, const Raster& raster);
    void SetMaskID(uint16_t id) { m_maskID = id; }
    uint16_t GetMaskID() const { return m_maskID; }

    // Statistics of the drawn blocks. Each request is served by a later
    // Draw over the blocks it drew, one request per draw (histogram first,
    // then colocalisation, mask volumes, intensity against distance, cull);
    // the results stay until the next pass of their kind.
    static constexpr int k_histogramBins = 256;
    static constexpr int k_labelBins = 65536;
    // kind: 0 histogram, 1 automatic window, 2 automatic threshold, 3 label
    // list. Ignored while a histogram request is pending.
    void SetCreateHistogram(bool create, int kind = 0, bool updateMaskData = false);
    bool GetCreateHistogram() const { return m_createHistogram; }
    int GetHistogramKind() const { return m_histogramKind; }
    // The volume's voxels as a share of the tree's extent, per axis (the
    // rest is the padding of the last blocks).
    glm::vec3 GetDataShare() const { return m_dataShare; }
    // Whether the automatic window asked for is still to be set (its
    // histogram, or the list of values it needs, not yet served).
    bool GetIsAutomaticWindowPending() const
    {
        return m_createHistogram && (m_histogramKind == 1 || m_windowFromValues);
    }
    // Drops a pending plain histogram (kind 0) that no mask data waits for,
    // as the automatic window leaves it: a command that ends with the next
    // picture has no use for it. False when there was none.
    bool DropPlainHistogramRequest();
    // Zero histogram and porosity; averages of channels the project lacks -1.
    void ResetHistogram();
    // 256 entries of one component per channel, each log2(100 v + 1) /
    // log2(101) of the channel's share of the drawn voxel volume.
    const std::vector<glm::vec4>& GetHistogram() const { return m_histogram; }
    bool GetIsHistogramReady() const { return m_histogramReady; }
    void SetIsHistogramReady(bool ready) { m_histogramReady = ready; }
    // Share of the drawn volume whose voxels are 0 in every channel.
    float GetPorosity() const { return m_porosity; }
    glm::vec4 GetAverageIntensities() const { return m_averageIntensities; }
    const std::vector<uint16_t>& GetIntensityList() const { return m_intensityList; }
    bool GetIsIntensityListReady() const { return m_intensityListReady; }
    void SetIsIntensityListReady(bool ready) { m_intensityListReady = ready; }
    void SetCalculateColoc(bool calculate) { m_calculateColoc = calculate; }
    bool GetCalculateColoc() const { return m_calculateColoc; }
    bool GetIsColocReady() const { return m_colocReady; }
    void SetIsColocReady(bool ready) { m_colocReady = ready; }
    // Voxels above both channels' thresholds over those above the first's,
    // and over those above the second's (0 where nothing is above).
    glm::vec2 GetColocCoeff() const { return m_colocCoefficients; }
    void SetCountVolume(bool count) { m_countVolume = count; }
    bool GetCountVolume() const { return m_countVolume; }
    void SetGetIntenVsDis(bool request) { m_intensityVsDistance = request; }
    bool GetGetIntenVsDis() const { return m_intensityVsDistance; }
    // Samples per ray of the last intensity-against-distance pass.
    int32_t GetSampleCount() const { return m_sampleCount; }
    void SetCullMask(bool cull) { m_cullMask = cull; }
    bool GetCullMask() const { return m_cullMask; }
    // Saturated shares (low, high) of the automatic window; a pair adding
    // up to 1 or more becomes its smaller value twice.
    void SetAutoWindowSaturatedPercentage(const glm::vec2& fractions);
    glm::vec2 GetAutoWindowSaturatedPercentage() const { return m_autoWindowFractions; }
    // What the last automatic window of one channel shows of the voxels it
    // counted: the share of them it draws (window above 0), and their mean
    // strength (0..1) through it; a share below 0 until such a window was
    // set.
    glm::vec2 GetWindowedVoxels() const { return m_windowedVoxels; }
    bool GetIgnoreMaskOctree() const { return m_ignoreMaskOctree; }
    bool GetIsMaskPreviewEnabled() const;
    // The region manager that writes this driver's mask records (the owning
    // project's); not owned, null to detach.
    void SetMaskWriter(ROIManager* writer) { m_maskWriter = writer; }

    // Mask blocks on the card. An edit marks the edited block's descendants
    // stale; a stale block is rebuilt by up-sampling from its nearest stored
    // ancestor when it is shown, and down-sampling rebuilds the ancestors of
    // changed blocks from their children.
    // Makes a drawn block's mask current (up-sampled when stale) at unit 6.
    void PrepareBlockMask(int32_t block);
    // Binds the mask that shows the block at unit 6: its own, or a stale
    // block's nearest stored ancestor with the renderer's sample transform
    // set to the block's part of it.
    void BindAncestorMask(int32_t block);
    // One edit pass of the renderer's brush over the block's mask, once per
    // frame for each block.
    void EditBlockMask(int32_t block, const Box& box, const Box& volumeBox, const Box& roi);
    // The configuration's edit rules and the visible-voxel thresholds.
    void SetMaskEditUniforms(Shader* program, int32_t block);
    void DownSampleMaskBlocks(const std::unordered_set<int32_t>& ids);
    void UpSampleMaskBlocks(const std::vector<int32_t>& ids);
    // Entering shows and edits masks of the whole volume at free resolution;
    // leaving saves every changed block synchronously and drops the masks.
    void ToggleMaskPreviewMode(bool enter);
    DenseVoxelRenderer* GetRenderer() const { return m_renderer; }
    ITransformation* GetTransformation() const { return m_transformation; }
    RenderSchemes* GetRenderSchemes() const { return m_renderSchemes; }

private:
    friend struct OctreeDriverTestAccess;

    // Everything the block-wanted test reads, as of the last publication.
    struct ViewState
    {
        QX::Frustum frustum;
        glm::vec3 lodViewPoint{0.0f};
        float lodScale = 1.0f;
        float blockStop = 0.0f;
        glm::ivec3 blockSize{0};
        int32_t cutPlaneCount = 0;
        std::array<glm::vec4, k_cutPlaneSlots> cutPlanes{};
        Box roi;
        bool roiArmed = false;
        int32_t resolutionMode = 0;
        bool forceHighRes = false;
    };
    // Shared between the driver and the tests it hands to the loader thread.
    struct LoaderShared;

    static Box GetChildBox(const Box& box, int i, int treeK);
    static float GetProjectedDensity(const ViewState& view, const Box& box);
    static bool IsBoxCutAway(const Box& box, const glm::vec4& plane);
    static bool IntersectsRoi(const ViewState& view, const Box& box);
    static bool IsCutByPlanes(const ViewState& view, const Box& box);
    static bool ShouldRefine(const ViewState& view, const Box& box);
    static bool IsBlockWanted(LoaderShared& shared, const LoadRequest& request);

    Box GetChildBox(const Box& box, int i) const;
    bool ShouldRefine(const Box& box) const;
    int DepthOf(int32_t id) const;
    bool IsResidentForFrame(int32_t id) const;
    float DistanceToEye(const Box& box) const;
    bool InDrawnIds(int32_t id) const;
    void Stamp(int32_t id);
    void PrepareView();
    void Publish();
    // The padded block of all-set mask voxels, uploaded on its first use.
    VolumeTexture& FullMaskTexture();
    void SelectNodes(int32_t id, const Box& box, int levels);
    void SelectNodesAtFixedLevel(int32_t id, const Box& box);
    void RequestBlock(int32_t parentId, const Box& parentBox);
    Raster ReadBlock(int32_t id, std::function<bool()> stillWanted);
    void LoadRequestedBlock(const LoadRequest& request);
    bool BudgetAllows() const;
    void Accept(int32_t id, Raster raster);
    // Empties the least recently used resident node (id); false when none is.
    // rebuilt starts false for each eviction pass.
    bool EvictLeastRecentlyUsed(bool& rebuilt, uint64_t& id);
    void EmptyNode(int32_t id);
    int32_t QueryFreeVideoMemoryKB() const;
    bool MasksShown() const;
    uint64_t MaskOffset(int32_t frame, int32_t id);
    glm::vec3 HeadInWorld() const;
    // The front geometry renderer of the project this driver draws, or null.
    GeometryRenderer* ProjectGeometry() const;
    // The wire box of a selected node.
    void DrawNodeBox(const Box& box, const glm::ivec4& color) const;
    // The current render's program, or its LEAN_SAMPLES program where the
    // controls allow it and it built; lean is set to which came.
    Shader* CurrentRenderProgram(bool& lean) const;
    // Shares the current render's variant with the session.
    void ShareShaderVariant();

    // Draw modes beside the default one, and the statistics passes.
    void DrawUntilComplete(const QX::Camera& camera);
    // A histogram, colocalisation, count, profile or cull waits for a draw.
    bool HasStatisticsRequest() const;
    void DrawWithPaintMask(const QX::Camera& camera);
    void DrawFixedLevelBlocks(const QX::Camera& camera);
    // A block of the fixed level that cannot be drawn gets the part of its
    // nearest readable ancestor that covers its box (read at most until
    // deadline; read holds what was read, empty for a failed read). False
    // when no ancestor could be read.
    bool DrawStandIn(const QX::Camera& camera, const DrawnEntry& entry,
                     std::chrono::steady_clock::time_point deadline, std::map<int32_t, Raster>& read);
    // The block exists but the project gave up reading it.
    bool IsUnreadable(int32_t id);
    // A node's box in the volume box.
    Box NodeBox(int32_t id) const;
    // The child numbers of a node's box, nearest to the eye point first; their
    // count.
    size_t ChildrenFrontToBack(const Box& box, std::array<int, 8>& order) const;
    // The drawing frustum of the camera (near 0.007, far 100), object frame.
    void PrepareDrawFrustum(const QX::Camera& camera);
    // The drawn list's blocks nearer than the far-block distance: in waves
    // (WaveOrder) without masks, in the list's order with their masks when
    // masks are shown.
    void DrawCollectedBlocks(const QX::Camera& camera);
    // A block to ray-cast, the ray offsets it was given in the drawn list's
    // order and its wave.
    struct WaveBlock
    {
        DrawnEntry entry;
        glm::vec2 noise{0.0f};
        int wave = 0;
    };
    // The drawn list's entries within the far-block distance and the
    // drawing frustum that can show something, in the order they are
    // ray-cast: in waves, each block in the first wave after those of the
    // earlier blocks that a ray can meet before it (on shared screen cells).
    // Every pixel still sees its blocks front to back, and no ray meets two
    // blocks of one wave: they need no barrier between them.
    std::vector<WaveBlock> WaveOrder(const QX::Camera& camera, const std::vector<DrawnEntry>& drawn) const;
    // The block's frame (its box centred) carried into the world.
    glm::mat4 BlockWorld(const Box& box, const Box& volumeBox) const;
    void ServeStatisticsRequests();
    // Parts of the statistics step (octreestatistics.cpp).
    void SetStatisticsUniforms(Shader* program, bool neutral);
    std::vector<uint32_t> RunStatisticsPass(Shader* program, const std::vector<DrawnEntry>& drawn,
                                            size_t bufferValues, int binding, bool useMask, bool cull,
                                            const std::function<void(const DrawnEntry&)>& perBlock = {},
                                            int groupSpan = 4);
    // The side of the voxels a pass covers per block (whole groups of 4).
    glm::ivec3 StatisticsExtent(bool cull) const;
    // Voxels per side of one work group of the histogram program.
    static constexpr int k_histogramGroupSpan = 16;
    // The ray caster's set-up, pass and reduction; false while the root
    // block is not there (the request stays raised).
    bool ServeIntensityVsDistance(const std::vector<DrawnEntry>& drawn, bool useMask);
    void ReduceHistogram(const std::vector<uint32_t>& counts, int bins);
    void ApplyAutomaticWindow();
    // The window's low and high bins in a histogram of k_histogramBins
    // fractions (bin 0 the zero samples, left out of the fractions): the
    // darkest and brightest fractions of the rest outside it, and below it
    // a background that BackgroundCeiling finds.
    glm::ivec2 WindowBins(const std::vector<double>& p) const;
    // A 16-bit volume whose values fill few of the histogram's bins (labels,
    // a signed scan's values around the middle of the range), or an 8-bit
    // one of a few values: the automatic window from the counts of its exact
    // values (0 to largest), in slider values.
    glm::vec2 WindowFromValues(const std::vector<double>& counts, double largest = 65535.0) const;
    // Occupied bins of a 16-bit histogram below which its window is taken
    // from the exact values instead.
    static constexpr int k_narrowBins = 32;
    // At most this many distinct values other than 0 are labels: all shown.
    static constexpr int k_labelValues = 16;
    // The menus' sliders and a shared session follow a window or threshold
    // set by a pass.
    void WindowChanged();
    // The top bin of the background in a histogram of k_histogramBins
    // fractions (bin 0 the zero samples, left out): Otsu's split of the
    // non-zero bins when its lower class is the background (most of the
    // samples, peaking at least twice as high as the mean of the object's
    // occupied bins, its mean at least k_backgroundGapBins below the
    // object's); 0 when there is no such background.
    static int BackgroundCeiling(const std::vector<double>& p);
    static constexpr double k_backgroundGapBins = 8.0;
    void ApplyAutomaticThreshold();
    void ShareCurrentRender();
    // Nearest ancestor of the block with a record that is not stale (the
    // root when none); path gets the child numbers from it down to the block.
    int32_t StoredAncestor(int32_t block, std::vector<int>* path);
    // The block's mask texture holds zeros of the mask block size.
    void UploadZeroMask(int32_t block);
    // The region manager of the project that owns this driver, or null.
    ROIManager* Regions() const;

    // Entry of (frame, block) with its stale flag; 0 outside. Mask lock held.
    uint64_t EntryLocked(int32_t frame, int32_t block) const;
    // Makes the mask file that was missing at Init (mask lock held); false,
    // with masks closed, when it cannot be made.
    bool CreateMaskFileLocked();
    bool ReadMaskBlock(int32_t block, Raster& raster, std::string& why);
    // Reads the root's ids into seen (65,536 flags); false without a root.
    bool ReadRootMaskIDs(std::vector<bool>& seen);
    // Node box of a child, or an empty box for a tree order other than 4 or 8.
    Box MaskChildBox(const Box& box, int child) const;

    bool m_createHistogram = false;
    int m_histogramKind = 0;
    bool m_updateMaskData = false;
    std::vector<glm::vec4> m_histogram = std::vector<glm::vec4>(k_histogramBins, glm::vec4(0.0f));
    bool m_histogramReady = false;
    float m_porosity = 0.0f;
    glm::vec4 m_averageIntensities{0.0f};
    std::vector<uint16_t> m_intensityList;
    bool m_intensityListReady = false;
    // The running label-list pass sets the automatic window, not meshes.
    bool m_windowFromValues = false;
    // The values (first, count) that hold every voxel of the exact values'
    // pass, as the histogram before it found them; a count of 0 when unknown.
    glm::uvec2 m_valueWindow{0u};
    bool m_colocReady = false;
    glm::vec2 m_colocCoefficients{0.0f};
    glm::vec2 m_autoWindowFractions{0.3f, 0.0f};
    glm::vec2 m_windowedVoxels{-1.0f, 0.0f};
    // The voxels counted (counts[v]: how many hold sample v / largest) as the
    // current render's window shows them, kept for GetWindowedVoxels.
    void KeepWindowedVoxels(const std::vector<double>& counts, double largest);
    // Volume of one voxel of each drawn block, during one pass.
    std::vector<float> m_blockWeights;
    bool m_calculateColoc = false;
    bool m_countVolume = false;
    bool m_intensityVsDistance = false;
    bool m_cullMask = false;
    // The cut-plane list lives in m_view; this guards its edits and copies.
    mutable std::mutex m_cutPlaneLock;
    // The frustum of the drawing camera (cull camera copy), object frame.
    QX::Frustum m_drawFrustum;
    bool m_attached = false;
    std::unique_ptr<float[]> m_maskedVolumeTable;
    ProjectIO::Project m_project;
    int32_t m_treeK = 8;
    DenseVoxelRenderer* m_renderer = nullptr;
    RenderSchemes* m_renderSchemes = nullptr;
    ITransformation* m_transformation = nullptr;
    Core* m_core = nullptr;
    std::string m_maskFilePath;
    std::vector<VolumeTexture> m_maskTextures;
    std::vector<bool> m_maskRasterUpdated;
    glm::ivec3 m_paddedBlockSize{0};
    // The volume's voxels as a share of the tree's extent, per axis: the
    // rest is padding at the far sides.
    glm::vec3 m_dataShare{1.0f};
    // How the blocks of a project of floats or 32-bit integers go up (its
    // sample range, read with the first block); none for 8 and 16 bits.
    std::optional<VolumeTexture::FloatSamples> m_floatSamples;
    bool m_floatSamplesRead = false;
    VolumeTexture::FloatSamples m_blockFloatSamples;
    // The mapping of node id's block of this size (null for 8- and 16-bit
    // samples): its voxels beyond the image stay 0.
    const VolumeTexture::FloatSamples* FloatSamplesOf(int32_t id, const glm::ivec3& size);
    bool m_savingMaskBlock = false;
    mutable std::mutex m_maskLock;
    ProjectIO::Index m_maskIndex;
    MaskOctree::MaskOctreeFile m_maskFile;
    // End of the last record written: the index stands there in the file.
    uint64_t m_maskWrittenEnd = 0;
    bool m_maskFileBroken = true;
    // No mask file yet: it is made with the first block allocated, so that
    // a project nobody paints in gains no file.
    bool m_maskFileToCreate = false;
    ROIManager* m_maskWriter = nullptr;
    uint16_t m_maskID = 1;
    struct UpdatedBlock
    {
        Box box;
        int32_t id = 0;
        bool operator==(const UpdatedBlock& other) const
        {
            return id == other.id && box.min == other.box.min && box.max == other.box.max;
        }
    };
    std::vector<UpdatedBlock> m_maskBlocksDrawnWithEdits;
    std::unordered_set<int32_t> m_maskBlocksToSave;
    std::unordered_set<int32_t> m_maskBlocksChanged;
    std::vector<Node> m_nodes;
    std::vector<bool> m_missing;
    std::vector<bool> m_stopped;
    std::vector<bool> m_selected;
    glm::vec3 m_headPosition{0.0f};
    glm::vec3 m_eyePoint{0.0f};
    uint16_t m_drawingSetting = 0;
    int32_t m_currentCutPlane = 0;
    int32_t m_nodeCount = 0;
    int32_t m_sampleCount = 0;
    int32_t m_currentFrame = 0;
    uint64_t m_blockByteSize = 0;
    uint64_t m_maskBlockByteSize = 0;
    uint64_t m_memoryBudget = 0;
    std::atomic<uint64_t> m_residentCount{0};
    int32_t m_freeVideoMemoryKB = 0;
    std::atomic<uint64_t> m_uploadCount{0};
    // Use-counter stamps, 2^63 - 1 for a node never used; the LRU heap's keys.
    std::vector<int64_t> m_lastUse;
    std::vector<LoadRequest> m_requests;
    uint64_t m_useCounter = 0;
    uint64_t m_savedCacheSize = 0;
    // The resident nodes, least recently used on top.
    ProjectIO::MinHeap m_lruHeap;
    glm::ivec3 m_blockSize{0};
    QX::Camera m_cullCamera;
    // The view as the main thread sees it; the loader sees published copies.
    ViewState m_view;
    glm::vec3 m_fakeHeadPosition{0.0f};
    bool m_useHeadClipping = true;
    bool m_useFakeHeadPosition = false;
    bool m_ignoreMaskOctree = false;
    bool m_multiplayerActive = false;
    VolumeTexture m_fullMaskTexture;
    int32_t m_savedResolutionMode = 0;
    int32_t m_fixedLevel = 0;
    int32_t m_savedFixedLevel = 0;
    int32_t m_maxFixedLevel = 0;
    uint64_t m_budgetCeiling = 0;
    int32_t m_maxCachedBlocks = 0;
    int32_t m_maxCachedBlocksWithMasks = 0;
    int32_t m_residentMaskTextures = 0;
    bool m_orthogonalPatchesEnabled = false;
    glm::vec3 m_patchCentre{0.0f};
    glm::mat4 m_patchOrientation{1.0f};
    float m_patchSize = 0.0f;
    std::vector<std::unique_ptr<QX::FrameBuffer>> m_patchFrameBuffers;
    std::shared_ptr<LoaderShared> m_shared;
};
