#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <utility>

#include <glm/gtc/type_precision.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"
#include "foundation/voxels/octree/maskstroke.h"

class Shader;
namespace QX
{
class Camera;
class FloatFrameBuffer;
class FrameBuffer;
class Texture;
} // namespace QX

// A volume project's GPU renderer. One volume frame: BeginVolumePass saves
// the caller's GL state, copies the scene's depth (bound on unit 4 by the
// caller) into the depth target and starts the offscreen volume target;
// every block is then ray-cast into the target by the render scheme's
// program (SetBlockUniforms draws it); CompositeVolume blends the target
// onto the caller's frame buffer and restores its state. Blocks and the
// composite are drawn through a screen grid, warped for foveated rendering
// so that the centre of view gets more target pixels. Main thread only, with
// the OpenGL context current for everything but the plain state.
class ORV_API DenseVoxelRenderer
{
public:
    static constexpr int k_maxCutPlanes = 10;
    // Warp strength of the foveated grid.
    static constexpr float k_fovealWarp = 4.0f;
    // Panels of the volume target (see DrawPanels) where its sides allow.
    static constexpr glm::ivec2 k_panels{2, 4};
    // Texture unit of the warped grid that foveated block programs read.
    static constexpr int k_warpedGridUnit = 8;

    // One drawn block for the dilation pass: its box normalised to the
    // volume box and the GL name of its volume texture.
    struct DrawnBlock
    {
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
        uint32_t texture = 0;
    };

    DenseVoxelRenderer();
    ~DenseVoxelRenderer();
    DenseVoxelRenderer(const DenseVoxelRenderer&) = delete;
    DenseVoxelRenderer& operator=(const DenseVoxelRenderer&) = delete;

    // Programs, noise texture, the empty paint mask, the 512 x 512 targets
    // and the two screen grids of columns x rows vertices (at least 2 x 2).
    void Init(uint16_t columns, uint16_t rows);

    // The volume frame (see the class comment).
    void BeginVolumePass(const QX::Camera& camera, bool multisampledDepth, const glm::ivec2& sizeOverride);
    // Sets the common uniforms on the current render's program (already in
    // use) and draws the current block.
    void SetBlockUniforms(const QX::Camera& camera, Shader* program, const glm::vec3& worldHeadPosition);
    void CompositeVolume();
    // The volume target without the depth copy, for slices.
    void BeginOffscreenPass(const QX::Camera& camera, Shader* program, const glm::ivec2& sizeOverride);
    void EndOffscreenPass();
    void BindVolumeTargetColor();
    QX::FrameBuffer* GetVolumeTarget() const { return m_volumeTarget.get(); }
    QX::FloatFrameBuffer* GetDepthTarget() const { return m_depthTarget.get(); }

    // 0 no blending; 1 GL_MAX (one, one); 2 add (one, one); 3 add (source
    // alpha, one minus source alpha); 4 add (one, one minus source alpha);
    // other values change nothing.
    static void ApplyBlendMode(int mode);
    void SetVolumeBlendMode(int mode) { m_volumeBlendMode = mode; }
    int GetVolumeBlendMode() const { return m_volumeBlendMode; }
    void SetCompositeBlendMode(int mode) { m_compositeBlendMode = mode; }
    int GetCompositeBlendMode() const { return m_compositeBlendMode; }

    // Block state of the drawing pass.
    // Stores plane (a, b, c, d) at index 0 to 9 (others are ignored). Storing
    // at or past the count extends it; an all-zero plane below it takes one off.
    void SetCutPlane(int index, const glm::vec4& plane);
    // The count goes to 0; the stored planes stay.
    void ClearCutPlanes() { m_cutPlaneCount = 0; }
    glm::vec4 GetCutPlane(int index) const;
    int GetCutPlaneCount() const { return m_cutPlaneCount; }
    // View-space z of the volume's near and far ends.
    void SetZRange(const glm::vec2& range) { m_zRange = range; }
    glm::vec2 GetZRange() const { return m_zRange; }
    // The block frame to the world (world) and back (inverse).
    void SetWorldTransform(const glm::mat4& inverse, const glm::mat4& world);
    // The block box extent.
    void SetMapScale(const glm::vec3& extent) { m_mapExtent = extent; }
    // Where the volume's voxels end in the block's texture (its far sides
    // may be padding), and the farthest point a fetch may read there.
    void SetDataEnd(const glm::vec3& end, const glm::vec3& fetchEnd)
    {
        m_dataEnd = end;
        m_fetchEnd = fetchEnd;
    }
    void SetPaintScale(const glm::vec3& extent) { m_paintScale = extent; }
    glm::vec3 GetPaintScale() const { return m_paintScale; }
    void SetDrawnBlocks(const std::vector<DrawnBlock>& blocks) { m_drawnBlocks = blocks; }
    const std::vector<DrawnBlock>& GetDrawnBlocks() const { return m_drawnBlocks; }
    void SetMaskSampleTransform(const glm::mat4& transform) { m_maskSampleTransform = transform; }
    glm::mat4 GetMaskSampleTransform() const { return m_maskSampleTransform; }
    // With identity both region matrices become the identity; otherwise the
    // region transform maps the unit cube onto the box.
    void SetRoiBox(const glm::vec3& min, const glm::vec3& max, bool identity);
    glm::mat4 GetRoiInverseTransform() const { return m_roiInverseTransform; }

    // Plain state.
    bool GetIsFoveated() const { return m_foveated; }
    void SetFoveated(bool foveated) { m_foveated = foveated; }
    bool GetMasksEnabled() const { return m_masksEnabled; }
    void SetMasksEnabled(bool enabled) { m_masksEnabled = enabled; }
    bool GetShowMaskedVoxels() const { return m_showMaskedVoxels; }
    void SetShowMaskedVoxels(bool show) { m_showMaskedVoxels = show; }
    bool GetShowInvisiblyMaskedVoxels() const { return m_showInvisiblyMaskedVoxels; }
    void SetShowInvisiblyMaskedVoxels(bool show) { m_showInvisiblyMaskedVoxels = show; }
    bool GetShowUnmaskedVoxels() const { return m_showUnmaskedVoxels; }
    void SetShowUnmaskedVoxels(bool show) { m_showUnmaskedVoxels = show; }
    bool GetShowMaskColors() const { return m_showMaskLayer; }
    void SetShowMaskColors(bool show) { m_showMaskLayer = show; }
    // No masks, every unmasked voxel shown and no distance fade: what
    // SetBlockUniforms gives the programs leaves every sample as it is.
    bool SamplesUnchanged() const;
    void SetColorMatrix(const glm::mat4& matrix) { m_colorMatrix = matrix; }
    glm::mat4 GetColorMatrix() const { return m_colorMatrix; }
    void SetMaskColorMap(const std::shared_ptr<QX::Texture>& texture) { m_maskColorMap = texture; }
    std::shared_ptr<QX::Texture> GetMaskColorMap() const { return m_maskColorMap; }
    // Writes the texel of id (x the low byte, y the high byte) of the mask
    // colour map; nothing without a map.
    void SetMaskColor(uint16_t id, const glm::u8vec4& rgba);
    // Each side rounded up to a multiple of 4: the size of a mask block.
    void SetPaddedBlockSize(const glm::ivec3& blockSize);
    glm::ivec3 GetPaddedBlockSize() const { return m_paddedBlockSize; }
    void SetVoxelSize(const glm::vec3& size) { m_voxelSize = size; }
    glm::vec3 GetVoxelSize() const { return m_voxelSize; }
    VolumeTexture GetPaintMaskTexture() const { return m_paintMaskTexture; }
    std::shared_ptr<Raster> GetPaintMaskRaster() const { return m_paintMaskRaster; }
    // Unless keepRaster, a zero-filled mask block of the padded block size
    // replaces the paint mask raster; the raster then goes to the paint mask
    // texture, sampled nearest.
    void ResetPaintMask(bool keepRaster);
    void SetCurrentMaskID(uint16_t id) { m_currentMaskID = id; }
    uint16_t GetCurrentMaskID() const { return m_currentMaskID; }
    void ClearPreviewMaskIDs();

    // Mask-edit state that the drawing pass reads.
    bool GetIdOperationLogged() const { return m_idOperationLogged; }
    void SetIdOperationLogged(bool logged) { m_idOperationLogged = logged; }
    bool GetIdPairMode() const { return m_idPairMode; }
    // Leaving id-pair mode also forgets the id to clear.
    void SetIdPairMode(bool on);
    // 2 asks the drawing pass for the dilation block list; nothing sets it
    // yet.
    int GetDilationRequestState() const { return m_dilationRequestState; }
    bool HasQueuedStrokes() const;
    // One edit pass of the mask octree program over the mask image bound at
    // image unit 0 (blockBox within referenceBox); true when it resolved a
    // probe.
    bool DispatchMaskEdit(int32_t blockID, const std::pair<glm::vec3, glm::vec3>& blockBox,
                          const std::pair<glm::vec3, glm::vec3>& referenceBox,
                          const std::pair<glm::vec3, glm::vec3>& roiBox);
    // A probe-only pass (nothing without a requested probe).
    void RunProbe(const std::pair<glm::vec3, glm::vec3>& blockBox,
                  const std::pair<glm::vec3, glm::vec3>& referenceBox,
                  const std::pair<glm::vec3, glm::vec3>& roiBox);
    // Replays the queued strokes, oldest first, on the paint mask (box is
    // both block and reference box); the brush and pick state is kept.
    void ApplyQueuedStrokes(const std::pair<glm::vec3, glm::vec3>& box,
                            const std::pair<glm::vec3, glm::vec3>& roiBox);

    // Brush state of mask editing (positions and radii in volume units).
    // Brush types as the "ROIBrushType" setting and the session's strokes
    // carry them (in the brush matrix's [3][3]): 0 sphere, 1 cube.
    static constexpr int k_brushSphere = 0;
    static constexpr int k_brushCube = 1;
    // A stroke with a non-finite number, a negative radius or one beyond the
    // volume (the paint scale's diagonal), or an unknown brush type, is
    // dropped: false.
    bool SetBrushStroke(const glm::vec3& position, float radius, bool erase, int brushType);
    void SetBrushRotation(const glm::mat4& inverseRotation);
    glm::mat4 GetBrushRotation() const { return m_inverseBrushRotation; }
    glm::vec3 GetBrushPosition() const { return m_brushPosition; }
    float GetBrushRadius() const { return m_brushRadius; }
    bool GetErase() const { return m_erase; }
    void SetFlatStroke(bool flat) { m_flatStroke = flat; }
    bool GetFlatStroke() const { return m_flatStroke; }
    bool HasPaintRequest() const { return m_paintRequest; }
    void SetPaintRequest(bool request) { m_paintRequest = request; }
    // 0 cancels a clear.
    void RequestMaskClear(uint16_t id);
    uint16_t GetMaskIDToClear() const { return m_idToClear; }
    // type 1 pair pick, 2 delete pick, otherwise hover.
    void RequestProbe(const glm::vec3& position, float radius, int type);
    bool HasProbeRequest() const { return m_probeRequested; }
    uint16_t GetHoveredMaskID() const { return m_hoveredID; }
    // (second picked id, hovered id).
    std::pair<uint16_t, uint16_t> GetMaskIDPair() const { return {m_secondPickedID, m_hoveredID}; }
    void RequestDilation(int channel, const glm::vec2& thresholdRange);
    int HasDilationRequest() const { return m_dilationRequestState; }
    void ClearDilationRequest() { m_dilationRequestState = 0; }
    int GetDilationChannel() const { return m_dilationChannel; }
    glm::vec2 GetDilationThresholdRange() const { return m_dilationRange; }
    void SetAllowMaskDilation(uint8_t allow) { m_allowMaskDilation = allow; }
    uint8_t GetAllowMaskDilation() const { return m_allowMaskDilation; }
    // Strokes received from the session; a malformed one is dropped (false).
    bool QueueMaskStroke(const MaskStroke& stroke);
    void ClearStrokeQueue();
    size_t GetQueuedStrokeCount() const { return m_strokeQueue.size(); }
    const std::vector<MaskStroke>& GetQueuedStrokes() const { return m_strokeQueue; }
    // The cube of the brush's reach (radius x sqrt 2) misses the box; always
    // true once an id operation was logged, never in id-pair mode.
    bool IsBoxOutsideBrush(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
    // The id with the most voxels under the brush among 1..65,535 (the
    // lowest on ties), 0 when no voxel holds one.
    static uint16_t PickMaskID(const std::vector<uint32_t>& counts);
    // What a probe that found winner does to the pick state; with logging
    // (edit passes), merges and deletes go to the proofreading log and are
    // marked for the end of the frame.
    void ResolveProbe(uint16_t winner, bool logging);
    // The proofreading log of this renderer's project, made with it.
    std::shared_ptr<MaskProofLogger> GetMaskProofLogger() const { return m_maskProofLogger; }

    // The compute programs of the statistics, mesh and dilation passes.
    enum ComputeProgram
    {
        k_maskProgram = 0,
        k_countProgram,
        k_histogramProgram,
        k_colocalProgram,
        k_intenVsDisProgram,
        k_dilateProgram
    };
    Shader* GetComputeProgram(ComputeProgram which) const { return m_computePrograms[static_cast<size_t>(which)]; }
    // The mask octree program (shared with the shader manager).
    Shader* GetMaskOctreeProgram() const { return m_maskOctreeProgram; }

    // Since the last BeginVolumePass or BeginOffscreenPass: the blocks drawn
    // and the texture barriers issued before them.
    int GetPassBlockCount() const { return m_passBlocks; }
    int GetPassBarrierCount() const { return m_passBarriers; }
    // The next block draw's wave: blocks of one wave drawn one after another
    // are met by no common ray (each pixel is written by one of them at
    // most, the others discard it), so no barrier goes between them.
    // Without a wave a block is judged by the screen cells it covers.
    void SetNextBlockWave(int wave) { m_nextWave = wave; }
    // Two fresh pseudo-random values in [0, 1) for a block's u_noise_vec2.
    static glm::vec2 DrawNoiseOffset();
    // The next block draw's u_noise_vec2 instead of fresh values: the
    // drawing pass takes them in the drawn list's order, so that a block's
    // ray offsets do not depend on the order the blocks are drawn in.
    void SetNextNoiseOffset(const glm::vec2& offset)
    {
        m_nextNoiseOffset = offset;
        m_hasNextNoiseOffset = true;
    }
    // The grid cells (first column and row, one past the last) whose screen
    // points can see a block of this extent placed by world: a block draw
    // shades no pixel outside them.
    glm::ivec4 GetBlockCells(const QX::Camera& camera, const glm::mat4& world, const glm::vec3& extent) const;

    // The screen grids, for inspection: vertex buffers (warped or plain),
    // the shared index buffer and its index count.
    uint32_t GetGridVertexBuffer(bool warped) const { return warped ? m_warpedGridBuffer : m_plainGridBuffer; }
    uint32_t GetGridIndexBuffer() const { return m_gridIndexBuffer; }
    uint32_t GetGridIndexCount() const { return m_gridIndexCount; }

private:
    using MaskBox = std::pair<glm::vec3, glm::vec3>;
    // Makes the mask octree program current with the box uniforms; false
    // when it did not build.
    bool UseMaskProgram(const MaskBox& blockBox, const MaskBox& referenceBox, const MaskBox& roiBox) const;
    void SetBrushUniforms() const;
    // Dispatches over the padded block; with a probe, the counters per id
    // under the brush (read back from binding point 5), else empty.
    std::vector<uint32_t> RunMaskProgram(bool probe) const;
    // The target side for this pass: the foveated size, the override, or
    // the viewport's.
    glm::ivec2 TargetSize(const glm::ivec2& sizeOverride) const;
    // Draws the screen grid (warped when foveated) with the program's a_pos
    // and a_uv: the cells whose screen points (columns and rows, first and
    // one past the last) are given, all of them by default.
    // A program that finds its screen points itself (foveated block
    // programs) is given the pixels of the screen rectangle only.
    void DrawGrid(const Shader& program, const glm::ivec4& cells = glm::ivec4(0, 0, 0xFFFF, 0xFFFF),
                  const glm::vec4& screen = glm::vec4(-1.0f, -1.0f, 1.0f, 1.0f)) const;
    // The grid cells whose screen points can see the current block (its box
    // projected by the camera); every cell when the box reaches behind the
    // eye.
    // The screen rectangle (low x, y, high x, y) the box's corners project
    // into, clamped to the screen, goes to screen.
    glm::ivec4 BlockCells(const QX::Camera& camera, glm::vec4& screen) const;
    glm::ivec4 BoxCells(const QX::Camera& camera, const glm::mat4& world, const glm::vec3& extent,
                        glm::vec4& screen) const;
    // Whether a block drawn on these cells needs a texture barrier: it is of
    // another wave than the block before it, or (no wave) reads pixels that
    // a block drawn since the last barrier wrote. The cells are marked
    // written.
    bool NeedsBarrier(const glm::ivec4& cells, int wave);
    // A pass begins: its first block takes a barrier, its counts start at 0.
    void StartBlockPass();
    // The plain grid's cells as one rectangle in each panel.
    void DrawPanels(const Shader& program, const glm::vec4& screen) const;
    // The cells' rectangle as two triangles of its corner vertices in the
    // bound grid buffer.
    void DrawCornerRectangle(const glm::ivec4& cells) const;
    // The plain grid's cells as one rectangle of the screen, for a program
    // that finds each pixel's point of the warped target itself
    // (u_warpedLookup); false when the program cannot.
    bool DrawPlainRectangle(const Shader& program, const glm::ivec4& cells) const;
    // The whole target as one rectangle, for a program that reads each
    // pixel's screen point from the screen map (u_screenMap); false when the
    // program cannot or the map is not the target's size.
    bool DrawMappedTarget(const Shader& program) const;
    // The rectangle (low, high) of the target in clip coordinates (a_pos;
    // a_uv 0) with the texture bound on the grid's unit for the draw.
    void DrawTargetRectangle(const Shader& program, const glm::vec2& low, const glm::vec2& high,
                             unsigned int textureTarget, unsigned int texture) const;
    // The screen map of a foveated pass: per pixel of a target of that size,
    // the screen point the warped grid puts there, drawn through the grid's
    // cells when the size changes; none when the pass is not foveated or
    // the map cannot be made (the depth copy then goes through the cells).
    void UpdateScreenMap(const glm::ivec2& size);
    void DeleteScreenMap();
    // The warped grid's cells as one rectangle of the target: the one that
    // holds the image of the screen rectangle. For a program that finds
    // each pixel's screen point in the grid itself (u_gridLookup); false
    // when the program cannot.
    bool DrawWarpedRectangle(const Shader& program, const glm::ivec4& cells, const glm::vec4& screen) const;
    // The point of the warped target where the warped grid puts a screen
    // point, and the bounds of a screen rectangle's image there.
    glm::vec2 WarpedPoint(const glm::vec2& screen) const;
    std::pair<glm::vec2, glm::vec2> WarpedBounds(const glm::vec4& screen) const;
    void SaveState();
    void DeleteGrids();

    // Screen grids.
    uint32_t m_warpedGridBuffer = 0;
    uint32_t m_gridIndexBuffer = 0;
    uint32_t m_plainGridBuffer = 0;
    uint32_t m_gridIndexCount = 0;
    // The warped grid as a buffer texture, and its points (x', y') kept here.
    uint32_t m_warpedGridTexture = 0;
    std::vector<glm::vec2> m_warpedPoints;
    uint16_t m_gridColumns = 100;
    uint16_t m_gridRows = 100;
    // Per grid cell, the barrier period in which a block last wrote it: a
    // block whose cells no block of the current period wrote needs no
    // texture barrier before it.
    std::vector<uint32_t> m_cellPeriods;
    uint32_t m_barrierPeriod = 1;
    // The next block draw issues a barrier whatever it covers (a pass began).
    bool m_barrierDue = true;
    int m_nextWave = -1;
    int m_lastWave = -1;
    int m_passBlocks = 0;
    int m_passBarriers = 0;
    glm::vec2 m_nextNoiseOffset{0.0f};
    bool m_hasNextNoiseOffset = false;
    // The volume pass's target layout: columns and rows of panels, each
    // holding every n-th screen pixel ((1, 1): the screen's own layout).
    glm::ivec2 m_panels{1, 1};

    // Current block.
    glm::vec3 m_mapExtent{1.0f};
    glm::vec3 m_dataEnd{1.0f};
    glm::vec3 m_fetchEnd{1.0f};
    glm::mat4 m_world{1.0f};
    glm::mat4 m_inverseWorld{1.0f};
    glm::vec2 m_zRange{0.0f};
    glm::mat4 m_roiTransform{1.0f};
    glm::mat4 m_roiInverseTransform{1.0f};
    glm::mat4 m_maskSampleTransform{1.0f};
    int m_cutPlaneCount = 0;
    std::array<glm::vec4, k_maxCutPlanes> m_cutPlanes{};

    std::unique_ptr<QX::FrameBuffer> m_volumeTarget;
    std::unique_ptr<QX::FloatFrameBuffer> m_depthTarget;

    // The caller's state, from the pass's begin to its end.
    int m_savedFrameBuffer = 0;
    glm::ivec4 m_savedViewport{0};
    uint8_t m_savedDepthMask = 1;
    uint8_t m_savedSRGB = 0;
    int m_savedDepthFunc = 0;
    uint32_t m_savedProgram = 0;

    bool m_distanceFade = false;
    Shader* m_compositeProgram = nullptr;
    Shader* m_depthProgram = nullptr;
    Shader* m_depthProgramMS = nullptr;
    Shader* m_screenMapProgram = nullptr;
    uint32_t m_screenMapTexture = 0;
    uint32_t m_screenMapFramebuffer = 0;
    glm::ivec2 m_screenMapSize{0};
    // Mask, Count, Histogram, Colocal, IntenVsDis, Dilate.
    std::array<Shader*, 6> m_computePrograms{};
    Shader* m_maskOctreeProgram = nullptr;

    glm::vec3 m_voxelSize{1.0f};
    glm::vec3 m_paintScale{1.0f};
    uint16_t m_currentMaskID = 1;
    uint16_t m_idToClear = 0;
    uint16_t m_hoveredID = 0;
    uint16_t m_secondPickedID = 0;
    bool m_idPairMode = false;
    bool m_idOperationLogged = false;
    int m_dilationRequestState = 0;
    int m_dilationChannel = 0;
    glm::vec2 m_dilationRange{0.0f};
    uint8_t m_allowMaskDilation = 0;
    glm::vec3 m_brushPosition{0.0f};
    float m_brushRadius = 0.0f;
    bool m_erase = false;
    bool m_flatStroke = false;
    glm::mat4 m_inverseBrushRotation{1.0f};
    bool m_paintRequest = false;
    bool m_probeRequested = false;
    bool m_pairPick = false;
    bool m_deletePick = false;
    std::vector<MaskStroke> m_strokeQueue;
    std::shared_ptr<MaskProofLogger> m_maskProofLogger;
    std::vector<DrawnBlock> m_drawnBlocks;

    glm::mat4 m_colorMatrix{1.0f};
    bool m_foveated = false;
    std::shared_ptr<QX::Texture> m_noise;
    std::shared_ptr<QX::Texture> m_maskColorMap;
    int m_volumeBlendMode = 0;
    int m_compositeBlendMode = 4;
    VolumeTexture m_paintMaskTexture;
    std::shared_ptr<Raster> m_paintMaskRaster;
    glm::ivec3 m_paddedBlockSize{0};
    bool m_masksEnabled = false;
    bool m_showMaskedVoxels = true;
    bool m_showInvisiblyMaskedVoxels = true;
    bool m_showUnmaskedVoxels = true;
    bool m_showMaskLayer = true;
    bool m_initialised = false;
};
