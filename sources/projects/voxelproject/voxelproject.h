#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projectfileio/project/project.h"
#include "projects/baseproject.h"
#include "qxframework/qxexport.h"
#include "taskmanager/taskmanager.h"

class AutoCounter;
class AutoTracker;
class BlockSelector;
class Crosshair;
class DataSliceRenderer;
class DenseVoxelRenderer;
class LiveProjectBuilder;
class MeshSet;
class Raster;
class RenderSchemes;
class Shader;
struct SharedProjectSettings;
namespace QX
{
class Texture;
}

// The volume project: a project file of the block format shown through its
// own octree driver, with render schemes, channel colours, shader presets,
// the mask colour map, time-series playback state and a task pool of its own.
// Made by the caller, then Init, SetIsCurrent and OpenProjectFile (the
// opening); main thread only.
class ORV_API VoxelProject : public BaseProject
{
public:
    // Channel colour ids.
    enum Colors
    {
        Red = 0,
        Orange = 1,
        Yellow = 2,
        Green = 3,
        LightBlue = 4,
        Blue = 5,
        Violet = 6,
        White = 7,
        Grey = 8,
        Black = 9,
    };
    // 0: the channel controls act on all channels together; 1 to 4: on that
    // channel alone.
    enum ChannelControlState : int32_t
    {
        ChannelControlDefault = 0,
    };

    static constexpr int k_frameHzIndexDefault = 5;

    VoxelProject(Core* core, bool attached);
    ~VoxelProject() override;

    static constexpr int k_frameHzCount = 9;

    Type GetType() const override { return Voxel; }
    // The renderers, placement, render schemes and crosshair; once, right
    // after construction. Needs the OpenGL context.
    virtual void Init();
    // Binds the project file at path (see voxelprojectopen.cpp for the
    // steps). A file that does not open is logged and leaves a project that
    // draws nothing.
    virtual void OpenProjectFile(const char* path, bool attached, bool resetAndShare = true);
    void ReinjectDB() override;
    // One frame: playback, streaming, status, the project's task pool.
    void Update(float dt) override;
    // Slices, geometry, then the volume; once per eye.
    void OnNonUIRender(uint32_t sceneDepthTexture, bool multisampledDepth, QX::Camera* camera) override;

    // Time series. Ids outside the frames, or the current one, change
    // nothing.
    void LoadFrame(int32_t id, bool share = true);
    void LoadFirstFrame();
    void LoadNextFrame() { SwitchFrame(true); }
    void LoadPreviousFrame() { SwitchFrame(false); }
    void SetPlayState(bool playing, bool share = true);
    // Any index is taken modulo the rate table's length.
    void SetFrameHzIndex(int index, bool share = true);
    void ResetFrameHz();
    void UpdateKeyFrameTime();
    float GetCurrentFrameTime();
    // Empties the data slices (the frame loop does it after the last eye).
    void ResetDataSliceRenderer();
    // The forced isotropic display's correction for a voxel size: the
    // squares of its factors average 1.
    static glm::vec3 IsotropicCorrection(const glm::vec3& voxelSize);
    // Whether the last OpenProjectFile found a project file it could open.
    bool IsOpen() const { return m_isOpen; }
    std::string GetProjectUnit() const override { return m_unit; }
    VoxelProject* ToVoxelProject() override { return this; }

    // Members.
    OctreeDriver* GetOctree() { return &m_octree; }
    RenderSchemes* GetRenderSchemes() const { return m_renderSchemes.get(); }
    std::shared_ptr<Crosshair> GetCrosshair() const { return m_crosshair; }
    std::shared_ptr<BlockSelector> GetBlockSelector() const { return m_blockSelector; }
    std::shared_ptr<AutoTracker> GetAutoTracker() const { return m_autoTracker; }
    std::shared_ptr<DataSliceRenderer> GetDataSliceRenderer() const { return m_dataSliceRenderer; }
    std::shared_ptr<MeshSet> GetMeshSetPtr() const { return m_meshSet; }
    std::shared_ptr<LiveProjectBuilder> GetLiveProjectBuilder() const { return m_liveProjectBuilder; }
    std::weak_ptr<DenseVoxelRenderer> GetDVR() const { return m_dvr; }
    std::map<MVD::DataSource, std::shared_ptr<MVD::Visualization>>& GetMultivariateDataMap() { return m_mvdMap; }
    // The scene group of this project's plot points: another project's
    // plots never clear them.
    const std::string& GetMVDPickGroup() const { return m_mvdPickGroup; }
    std::string GetCitation() const { return m_citation; }
    std::wstring GetPathToProjectFile() const { return m_pathToProjectFile; }
    ProjectIO::Project GetProjectFile() const { return m_projectFile; }
    int32_t GetCurrentFrameId() const { return m_currentFrameId; }
    int32_t GetAltFrameId() const { return m_altFrameId; }
    void SetAltFrameId(int32_t id) { m_altFrameId = id; }
    ChannelControlState GetChannelControlState() const { return m_channelControlState; }
    void SetChannelControlState(ChannelControlState state) { m_channelControlState = state; }
    int GetShaderPreset() const { return m_shaderPreset; }
    bool GetIsCurrent() const { return m_isCurrent; }
    bool GetIsBound() const { return m_isBound; }
    void SetIsBound(bool bound) { m_isBound = bound; }
    // Whether opening builds the mask pass's code ahead of a mesh creation,
    // so that a session's first creation does not stall its frames; a run
    // that draws once and ends has no frames to spare it.
    void SetWarmsMaskPass(bool warm) { m_warmsMaskPass = warm; }
    bool IsPlaying() const { return m_playing; }
    bool GetPlayState() const { return m_playing; }
    bool IsLooping() const { return m_looping; }
    bool IsPlayingForward() const { return m_playingForward; }
    void ToggleLoop() { m_looping = !m_looping; }
    bool IsMovieStalling() const { return m_movieStalling; }
    bool AreMovieControlsDirty() const { return m_movieControlsDirty; }
    void SetAreMovieControlsDirty(bool dirty) { m_movieControlsDirty = dirty; }
    bool HasOnScreenCutPlaneConfig() const { return m_onScreenCutPlaneConfig; }
    void SetHasOnScreenCutPlaneConfig(bool value) { m_onScreenCutPlaneConfig = value; }
    void SetIsAdjustingUniforms(bool adjusting) { m_adjustingUniforms = adjusting; }
    int GetFrameHzIndex() const { return m_frameHzIndex; }
    int GetFrameHzIndexEnd() const { return static_cast<int>(m_frameHz.size()); }
    float GetFrameHzValue() const;
    // True until the frame load state says the frame is complete.
    bool IsBusy() const { return m_frameLoadState != 2; }
    float GetStartTime() const { return m_startTime; }
    float GetEndTime() const { return m_endTime; }

    // Forwarders to the project file and the driver (0 or empty while no
    // file is open).
    int GetChannelCount();
    int GetFrameCount();
    glm::vec3 GetStackSize();
    int GetPlaneCount() const;
    std::vector<glm::vec4> GetPlaneList() const;
    bool GetIsFoveatedEnabled() const;
    void SetFoveated(bool foveated);

    // Channel colours. Channels are 0 to 3 and colour ids 0 to 9; others are
    // refused with a warning.
    static std::string GetColorNameStr(int id);
    // Exact name match; black (9) for any other text.
    static Colors GetColorTypeFromStr(const std::string& name);
    // The colour table; black for an id outside it.
    static glm::vec3 GetColorRGB(int id);
    glm::vec3 GetColorForChannel(unsigned channel) const;
    int GetColorIdForChannel(unsigned channel) const;
    void SetColorIdForChannel(unsigned channel, int id);
    glm::mat4 GetColorMatrix() const { return m_colorMatrix; }
    bool GetChannelSwitch(unsigned channel) const;
    void ToggleColorChannelSwitch(unsigned channel);
    void SetColorBlindMode();

    // Mask colour map and shader presets.
    void LoadMaskColorMap(int map = 1);
    uint32_t GetMaskColorByID(uint16_t id) const;
    bool HasShaderPreset(int preset);
    void SetShaderPreset(int preset);

    // Makes the project current or not; the scale bar follows.
    void SetIsCurrent(bool current);
    // A new live builder over the project file and the octree driver,
    // replacing any previous one.
    void MakeLiveProject();
    // The project's lines of the room text: name, experiment, frame (from
    // 1), frame count and shader.
    static std::vector<std::string> StatusLines(const std::string& name, const std::string& experiment, int frameId,
                                                int frameCount, const std::string& shader);

    // Analysis over the drawn blocks.
    // A 256-bin histogram when the transfer-function menu or the tablet's
    // histogram tab shows one (UpdateHistogram: only the tablet's).
    void CreateHistogram();
    void UpdateHistogram();
    // Automatic window (1/3 of the non-zero voxels saturated low) and
    // automatic threshold, written into the current render by the next draw.
    void AutoWindow();
    void AutoThreshold();
    // Colocalisation when the tablet's colocalisation tab shows and there
    // are two channels or more.
    void CalculateColoc();
    // The ray caster's intensity profiles at the next draw.
    void CastRays();
    // The current mask everywhere; count recounts the mask volumes, and the
    // statistics follow the new mask (empty when it has no volume).
    void SetMaskID(uint16_t id, bool count);
    // Sums the grey values of the volume for the statistics read-outs.
    void EstimateTotalGrayValue();
    // Takes the histogram the driver drew for a pending mask id.
    void UpdateMaskMVD(uint16_t maskId, const std::vector<glm::vec4>& histogram);
    // Starts filling the mask statistics (one mask per drawn frame), or
    // resets the annotated plot, as the shared source says.
    void CreateStackForMaskMVD();
    // Meshes of the label values present: asks the driver for the label
    // list first; the drawing pass calls again when the list is ready.
    void CreateMeshByIntensity();
    // Marching cubes over the current mask ("mcSingleMask") or every mask
    // with a volume, through the renderer's mask program; only while the
    // project is current and no earlier mesh work runs.
    void CreateMesh();
    // "positiveMask" off, then CreateMesh unless a headset is in use.
    void CreateMeshCallBack();
    // Starts the automatic counter (refused while one exists) with the
    // native threshold of channel "autoCountChn", at least 1/255.
    void TiledConvolution(bool async = true);
    void ResetAutoCounter() { m_autoCounter.reset(); }
    const std::shared_ptr<AutoCounter>& GetAutoCounter() const { return m_autoCounter; }
    // True without an automatic counter, else whether its points are done.
    bool AreClimbersDone() const;
    // Whether drawing may grow the masks this frame.
    void AllowMaskDilation(bool allow);
    void DilateMasks(bool dilate);
    // The columns of the mask statistics data set: "Mask ID", "Volume",
    // then minimum, maximum, sum, mean and deviation of each channel.
    static std::vector<std::string> MaskStatisticsColumns(int channels);
    // What the plots report for a point (its row) and the points' colours:
    // the stored data set's plot and the mask statistics plot.
    // Selecting a point selects its mask; hovering only reads its id.
    void AnnotatedMaskScatterplotPointSelected(const MVD::VisualizationPoint& point);
    void AnnotatedMaskScatterplotPointHovered(const MVD::VisualizationPoint& point);
    // Colours the points by mask when the plot colours by the mask id
    // column; false for any other column.
    bool AnnotatedMaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                            std::vector<MVD::VisualizationPoint>& points);
    void MaskScatterplotPointSelected(const MVD::VisualizationPoint& point);
    void MaskScatterplotPointHovered(const MVD::VisualizationPoint& point);
    bool MaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                   std::vector<MVD::VisualizationPoint>& points);
    // The mask statistics table (one row per mask id drawn).
    const MVD::DataSet& GetMaskStatisticsDataSet() const { return m_maskStatisticsData; }
    // The shared multivariate data source.
    MVD::DataSource GetCurrentMultivariateDataSource() const;

    // Cut planes (held by the octree driver, mirrored into the mesh set) and
    // the slab of two planes; the next single plane replaces a slab.
    void SetCutPlaneObject(const glm::vec4& plane, bool share) override;
    void SetSlab(const glm::vec4& first, const glm::vec4& second, bool share) override;
    void ResetCutPlaneObject() override;
    void NextCutplaneObject() override;
    void PreviousCutplaneObject() override;
    // The view settings reach the project store only through these. Each
    // logs what it could not write, never throws, and is true only when
    // every write succeeded.
    bool SaveSettings();
    // Render settings, channel colour ids and playback rate of the current
    // preset; the first save of a library project also makes its thumbnail.
    bool SaveShaderSettings();
    // The driver's planes without the empty (all zero) slots, in order.
    bool SaveCutPlanes();
    // The ten cut-plane colours.
    bool SaveCutPlanesColorList();
    // The plot axes of the annotated-mask view.
    bool SaveAnnotationMVDAxisIndex();
    // Render, colours, palette, cut planes, transfer function and mesh
    // transforms to the session; nothing while a narration plays or a
    // learning module runs.
    void ShareProjectSettings() override;
    // Applies the shared items of the world state.
    void ReceiveSharedProjectSettings();
    // Checks and applies received values: a bad item is logged and skipped,
    // the others still apply.
    void ApplySharedProjectSettings(const SharedProjectSettings& shared);
    bool GetIsAdjustingUniforms() const { return m_adjustingUniforms; }
private:
    // A live project grows: new extent, new frames, the drop rate.
    void FollowLiveProject();
    // Every per-project manager's store, in the order they are bound.
    void InjectStores();
    // Places the mesh set on the centred volume.
    void AlignMeshSet();

protected:
    // Steps the frame position by one, wrapping as looping and the
    // key-frame clock say; nothing without frames.
    void SwitchFrame(bool forward);
    // The citation texts and textures of the panel under the volume.
    void BuildCitationPanel(const std::string& citation);
    void DrawCitationPanel();
    // The movie step of Update.
    void StepMovie();
    // The shared plot, the statistics read-outs and shared playback of
    // Update; one pending mask histogram of a drawn frame.
    bool FollowsSharedState() const;
    void UpdateSharedPlot();
    void UpdateStatisticsReadouts();
    void FollowSharedPlayback();
    void RequestMaskHistogram();
    // The renderer's mask program made current with the mesh uniforms
    // common to both mesh requests; null without it.
    Shader* UseMeshProgram(const glm::vec2& nativeThreshold, bool colorMap);
    // The mask id of a plot point (0 when there is none or no renderer).
    int MaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point);
    int AnnotatedMaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point);
    // The plots of the stored data set and of the mask statistics.
    void BuildPlots(const ProjectIO::DBAccessor& db);
    // The rate index to the session.
    void ShareFrameHz() const;
    // Column channel becomes (rgb, 1); the renderer gets the matrix with
    // switched-off channels zeroed.
    void SetColorForChannel(unsigned channel, const glm::vec3& rgb);
    // Applies the current preset's stored colour ids; migrate first moves
    // the legacy "colorMatrix" items to the preset keys.
    void LoadSavedColorMatrix(bool migrate);
    // Swaps which project is current (F5).
    void ToggleIsCurrent();
    // The current render, its variant and values, the colours and the
    // palette, to the shared state.
    void ShareShaderSettings() const;
    // Asks the capture manager for the next view as the library thumbnail.
    void SetAutoThumbnail();
    // The received cut planes, render, variant and uniforms.
    void ApplySharedCutPlanes(const std::vector<glm::vec4>& planes);
    void ApplySharedRender(int renderId, int variant, const std::string& uniforms);
    void ApplySharedPalette(int number, const std::string& id, const Raster& image);

    // Set by Init and OpenProjectFile.
    std::string m_annotatedMaskIDColumnName;
    std::wstring m_pathToProjectFile;
    std::unique_ptr<RenderSchemes> m_renderSchemes;
    std::string m_unit;
    std::shared_ptr<DenseVoxelRenderer> m_dvr;
    std::shared_ptr<DataSliceRenderer> m_dataSliceRenderer;
    std::shared_ptr<LiveProjectBuilder> m_liveProjectBuilder;
    std::shared_ptr<AutoCounter> m_autoCounter;
    std::shared_ptr<Crosshair> m_crosshair;
    std::shared_ptr<BlockSelector> m_blockSelector;
    std::shared_ptr<AutoTracker> m_autoTracker;
    std::shared_ptr<QX::Texture> m_citationLabelTexture;
    std::shared_ptr<QX::Texture> m_citationBackgroundTexture;
    glm::ivec2 m_citationPanelSize{0};
    bool m_playingForward = true;
    bool m_looping = true;
    std::shared_ptr<MeshSet> m_meshSet;
    ChannelControlState m_channelControlState = ChannelControlDefault;
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
    int32_t m_currentFrameId = -1;
    int32_t m_altFrameId = 0;
    int32_t m_stallingFrameId = -1;
    float m_framePosition = 0.0f;
    std::string m_currentExperiment;
    std::string m_citation;
    int32_t m_defaultFrameHzIndex = k_frameHzIndexDefault;
    int32_t m_frameHzIndex = k_frameHzIndexDefault;
    std::vector<float> m_frameHz;
    bool m_playing = false;
    float m_frameTimer = 0.0f;
    int32_t m_frameLoadState = 0;
    glm::mat4 m_colorMatrix{1.0f};
    // The colours of the identity matrix's columns.
    std::array<Colors, 4> m_channelColors{{Red, Green, Blue, Black}};
    std::array<bool, 4> m_channelSwitches{{false, false, false, false}};
    ProjectIO::Project m_projectFile;
    OctreeDriver m_octree;
    std::vector<uint16_t> m_pendingMaskIds;
    std::map<MVD::DataSource, std::shared_ptr<MVD::Visualization>> m_mvdMap;
    const std::string m_mvdPickGroup = MVD::Visualization::NewPickGroup();
    MVD::DataSet m_maskStatisticsData;
    // The stored data set of the annotated plot.
    MVD::DataSet m_annotatedData;
    bool m_maskIdsApplied = false;
    bool m_cutPlaneObjectActive = false;
    bool m_movieStalling = false;
    bool m_adjustingUniforms = false;
    bool m_movieControlsDirty = false;
    bool m_onScreenCutPlaneConfig = false;
    int32_t m_shaderPreset = 0;
    bool m_isCurrent = true;
    bool m_isBound = true;
    bool m_warmsMaskPass = true;
    glm::vec3 m_stackSize{0.0f};
    int32_t m_frameCount = 0;
    bool m_meshOnly = false;
    bool m_isOpen = false;
    // Runs at most one completion and one callback per frame.
    PacedTaskManager m_taskQueue;
};
