#pragma once

// The project object that the rest of the engine and the hosts hold: a small
// copyable handle on one project back end. Copies share the back end; it is
// destroyed with its last reference. An empty handle (moved from, or after
// Close) may only be destroyed, assigned, copied or moved.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/swcparser/swcparser.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ProjectImplInterface;
class ProjectImplStandard;

class ORV_API Project
{
public:
    // A new standard back end.
    Project();
    // Adopts a back end prepared by its creator, unchanged.
    explicit Project(std::shared_ptr<ProjectImplInterface> impl);
    Project(const Project& other);
    Project(Project&& other) noexcept;
    Project& operator=(const Project& other);
    Project& operator=(Project&& other) noexcept;
    virtual ~Project();

    // Handles on the other kinds of back end, not yet opened: an Imaris
    // file or an OME-Zarr store in place, a MouseLight folder.
    static Project CreateImaris();
    static Project CreateMouselight();
    static Project CreateZarr();
    static Project CreateTestProject();

    // Ends the back end's work and empties this handle.
    void Close();
    // The native block-file back end behind this handle; null for any other.
    std::shared_ptr<ProjectImplStandard> GetStandardBackEnd() const;

    // Blocks and conversion.
    Raster GetBlock(int timepoint, int path, bool load);
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted);
    Raster GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                            std::function<bool()> stillWanted);
    bool AddBlock(Raster block, int timepoint, int path, MemoryReservation reservation, bool keepInCache);
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation, bool keepInCache);
    Raster GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation, bool keepInCache);
    void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int pyramidHeight);
    bool DoesBlockExist(int timepoint, int path);
    // The block's background reads failed and were given up.
    bool HasBlockLoadFailed(int timepoint, int path);
    // The block, read once on the loader thread and waited for until it
    // comes, its reads fail for good, the project stops being readable or a
    // minute passes. Empty then.
    Raster WaitForBlock(int timepoint, int path, bool sleepBetweenPolls);
    void FinilizeConversion();
    void Wait();
    Raster GetMaskBlockRaster(int timepoint, int path);
    std::vector<uint16_t> GetAllMaskIDs(const std::string& experiment);
    void DeleteAllMaskBlocks();
    void DeleteMaskBlocks(const std::vector<int>& paths, int timepoint);

    // Cache.
    uint64_t GetCacheSize();
    void SetCacheSize(uint64_t bytes);
    void SetMinCacheSize(uint64_t bytes);
    void SetMaxCacheSize(uint64_t bytes);
    uint64_t GetMaxCacheSize();
    MemoryReserver GetReserver();

    // Description.
    ProjectStatus GetStatus();
    DataType GetDataType();
    Channels GetChannelCount();
    int GetFrameCount();
    int GetPyramidHeight();
    int GetTreeK();
    glm::ivec3 GetBlockSize();
    glm::vec3 GetVoxelSize();
    glm::mat4 GetSWCTransform();
    std::string GetProjectHash();
    std::string GetProjectName();
    bool IsSigned();
    boost::filesystem::path GetPathToOrvFile();
    boost::filesystem::path GetPathToOvkFile();
    std::string GetOvkFilePathStr(const std::string& experiment);
    // The volume's extent in physical units, and in voxels (truncated).
    glm::vec3 GetProjectDimensions();
    glm::ivec3 GetProjectDimensionsInUnitVoxels();

    // Metadata.
    DBAccessor GetDBAccessor();
    void AddExperiment(const std::string& name);
    void SetExperiment(const std::string& name);
    void DeleteExperiment(const std::string& name);
    bool CopyExperiment(const std::string& from, const std::string& to);
    bool CopyAnnotations(const std::string& prefix, const std::string& from, const std::string& to);
    std::string GetCurrentExperiment();
    void SetCoordinateFrame(const CoordinateFrame& frame);
    boost::filesystem::path GetPathToMeshes();

    // Volume properties kept in the metadata store.
    virtual void SetLiveAcquisitionDirectory(const std::string& folder);
    virtual std::string GetLiveAcquisitionDirectory();
    virtual void SetLiveFilesPerImage(int count);
    virtual int GetLiveFilesPerImage();
    void SetVoxelSize(const glm::vec3& size);
    void SetVoxelUnit(const std::string& unit);
    // "??" when none is stored; a stored Latin-1 micrometre ("\xB5m") comes
    // back in UTF-8.
    std::string GetVoxelUnit();
    void SetIncludedChannels(const std::vector<int>& channels);
    void SaveDCMBiasAndScale(const glm::vec4& values);
    glm::vec4 GetDCMBiasAndScale();
    // What was added to the source's signed samples to store them unsigned
    // (the offset binary of NIfTI and MRC samples, "sampleOffset", or DICOM's
    // shift by its smallest value): a stored value minus it is the source's.
    // 0 when nothing was added.
    int64_t GetSampleOffset();
    // Whether the source's samples were signed: GetSampleOffset is then above 0.
    bool HasSignedSamples();
    // The lowest and highest finite sample of a project of floats, half
    // floats or 32-bit integers, its channels together ("sampleRange", which
    // the conversion stores; for a project without it, from the voxels of
    // its first block, kept for the session); (0, 1) for 8- and 16-bit
    // samples or when none is finite. The textures take such samples to 0..1
    // by it, as 8- and 16-bit ones by their type's range.
    glm::vec2 GetSampleRange();
    void SetSampleRange(const glm::vec2& range);
    void SaveNIfTIAffine(const glm::mat4& transform);
    glm::mat4 GetNIfTIAffine();
    // The current time, UTC, as "YYYY-MM-DDThh:mm:ssZ".
    void SetProjectCreationTime();
    // Empty when never set or when the store is not open.
    std::string GetProjectCreationTime();
    // Region ids of the current experiment, ascending.
    std::vector<int> GetRoiIDList();
    // A coarse histogram of the root block, 256 bins of one count per
    // channel, stored under "estimatedHistogram" once. Integer samples only.
    void EstimateHistogram();
    // The sum of the root block's voxels per channel times 8^(pyramid
    // height), stored once under "estimatedGrayLevelCh1" to "Ch4" (0 for
    // missing channels). Float data is summed in double and rounded once.
    // Nothing is stored when the root block never arrives.
    void EstimateTotalGrayLevel();
    // The SHA-256 of the root block's voxels, stored as the block hash.
    void CreateBlockHash();
    // The active renderer, palette and render settings of the source's
    // current experiment, into this project's.
    void CopyShaderSettingsFromProject(Project& source);
    std::vector<glm::uvec2> GetThresholds(const std::string& experiment, int renderer);
    float GetGrayLevelDensityRatio();
    void SetGrayLevelDensityRatio(float ratio);
    uint16_t GetMedianFilterSize();
    void SetMedianFilterSize(uint16_t size);
    float GetSampleWeight();
    void SetSampleWeight(float weight);
    bool GetUseDensityRatio();
    void SetUseDensityRatio(bool use);
    uint64_t GetTotalGrayLevelEstimate(int channel);
    glm::ivec3 GetUnpaddedImageDimensions();
    void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
    std::vector<glm::vec4> GetCutplanes(const std::string& experiment);
    bool SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                       const std::string& dataTypeName);
    std::string GetDVIDServer(const std::string& experiment);
    std::string GetDVIDUUID(const std::string& experiment);
    std::string GetDVIDDataTypeName(const std::string& experiment);
    void SetCitation(const std::string& citation);
    std::string GetCitation();
    void SetAcquisitionCoordinate(const glm::vec3& coordinate);
    glm::vec3 GetAcquisitionCoordinate();
    std::string GetBlockHash();
    void ApplyWindowDefaults(const std::string& window);
    void ApplyContrastDefaults(const std::string& contrast);
    void ApplyAbsorptionModel();
    void ApplyMIPModel();

    // Annotations kept in the metadata store (see ProjectMeta).
    int GetNumberOfCounts(const std::string& experiment);
    void DeleteCounts(const std::string& experiment);
    bool ExportCountJSON(const std::string& experiment, const std::string& path);
    bool ExportCountCSV(const std::string& experiment, const std::string& path);
    bool ImportCountJSON(const std::string& experiment, const std::string& path);
    bool ImportCountCSV(const std::string& experiment, const std::string& path);
    // The marker file's volume is the project's own, in voxels: the third
    // argument is not used.
    bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path, const glm::vec3& unused);
    bool ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists);
    int GetNumberOfOnionSeries(const std::string& experiment);
    void DeleteOnionSeries(const std::string& experiment);
    bool ExportOnionSeriesCSV(const std::string& experiment, const std::string& path);
    bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& path);
    bool AddOnionSeries(const std::string& experiment, const std::map<int, glm::vec3>& points);
    int GetNumberOfTraces(const std::string& experiment);
    void DeleteTraces(const std::string& experiment);
    bool ExportTraceJSON(const std::string& experiment, const std::string& path);
    bool ExportTraceCSV(const std::string& experiment, const std::string& path);
    bool ImportTraceJSON(const std::string& experiment, const std::string& path);
    bool ImportTraceCSV(const std::string& experiment, const std::string& path);
    int GetNumberOfMeasurements(const std::string& experiment);
    void DeleteMeasurements(const std::string& experiment);
    bool ExportMeasurementJSON(const std::string& experiment, const std::string& file);
    bool ExportMeasurementCSV(const std::string& experiment, const std::string& file);
    bool ImportMeasurementJSON(const std::string& experiment, const std::string& file);
    bool ImportMeasurementCSV(const std::string& experiment, const std::string& file);
    int GetNumberOfSkeletonNodes(const std::string& experiment);
    void DeleteSkeletons(const std::string& experiment);
    bool ExportSkeletonHOC(const std::string& experiment, const std::string& file);
    bool ExportSkeletonSWC(const std::string& experiment, const std::string& file);
    bool ExportSkeletonCSV(const std::string& experiment, const std::string& file);
    bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& file);
    bool ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& files);
    bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file,
                                    const glm::vec3& dimensions);
    bool ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& files);
    bool ImportSWCGraph(SWCP::Graph& graph);
    bool ImportMeshOBJs(const std::string& experiment, const std::string& files);
    bool ImportMeshOBJsSync(const std::string& experiment, const std::vector<std::string>& files);
    bool ExportMeshOBJs(const std::string& experiment, const std::string& meshes, const std::string& files);
    void CancelMeshIO();
    float GetMeshIOPercentage();
    std::string GetMeshIOName();
    std::pair<int, int> GetMeshIOItemizedProgress();
    bool IsMeshIORunning() const;
    bool WaitForMeshIO();
    std::map<std::string, std::pair<int, int>> GetMeshNamesAndSizes(const std::string& experiment);
    void DeleteMeshByName(const std::string& experiment, const std::string& mesh);
    bool RenameMesh(const std::string& experiment, const std::string& from, const std::string& to);
    void DeleteAllMeshes(const std::string& experiment);
    bool SetMeshColor(const std::string& experiment, const std::string& mesh, const int& color);
    bool RandomizeMeshColors(const std::string& experiment);
    std::map<std::string, int> GetMeshColors(const std::string& experiment);
    bool ZipMeshes();
    void MoveMeshesToNewLocation();
    bool SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform);
    std::vector<std::string> GetPDBs(const std::string& experiment);
    bool DeletePDB(const std::string& experiment, const std::string& name);
    void EmbedPDBs(const std::string& experiment);
    bool AddPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform);
    std::vector<std::string> GetTags(const std::string& experiment);
    bool CreateTag(const std::string& experiment, const std::string& tag);
    bool DeleteTag(const std::string& experiment, const std::string& tag);
    bool AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
    bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
    std::vector<std::string> GetMeshTags(const std::string& experiment, const std::string& mesh);
    void SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity);
    bool ExportMeshReviewJSON(const std::string& experiment, const std::string& file);
    bool ImportMeshReviewJSON(const std::string& experiment, const std::string& file);
    bool CreateLabel(const std::string& experiment, const std::string& label);
    bool DeleteLabel(const std::string& experiment, const std::string& label);
    std::vector<std::string> GetLabels(const std::string& experiment);
    bool ImportLabelsCSV(const std::string& experiment, const std::string& file);
    bool ExportLabelsCSV(const std::string& experiment, const std::string& file);
    int GetNumberOfMVDPoints(const std::string& experiment);
    bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& path);
    void DeleteMultivariateData(const std::string& experiment);
    glm::vec3 GetMinROIPoint(const std::string& experiment, int region = 1);
    glm::vec3 GetMaxROIPoint(const std::string& experiment, int region = 1);
    void UpdateMaskColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                            const std::vector<uint8_t>& colors, uint8_t map = 1);
    std::map<uint16_t, int> GetMaskIdColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                                              uint8_t map = 1);
    std::vector<std::string> GetMaskNamesByIDs(const std::string& experiment, const std::vector<uint16_t>& ids);
    std::vector<std::string> GetMaskTags(const std::string& experiment);
    bool CreateMaskTag(const std::string& experiment, const std::string& tag);
    bool DeleteMaskTags(const std::string& experiment, const std::vector<std::string>& tags);
    bool AddTagsToMask(const std::string& experiment, const std::vector<std::string>& tags, uint16_t id);
    bool RemoveTagsFromMask(const std::string& experiment, const std::vector<std::string>& tags, uint16_t id);
    std::vector<std::string> GetMaskTagsByID(const std::string& experiment, uint16_t id);
    bool ExportMaskSettingsCSV(const std::string& experiment, const std::vector<uint16_t>& ids,
                               const std::string& file);
    bool ImportMaskSettingsCSV(const std::string& experiment, const std::string& file);
    void RenameMask(const std::string& experiment, const std::string& name, uint16_t id);
    void ResetMaskNames(const std::string& experiment, const std::vector<uint16_t>& ids);
    void RemoveMaskNameAndTagsByID(uint16_t id);
    // The region's mask, resampled to the project's block size.
    bool SetMaskRaster(const Raster& raster, int region, const std::string& experiment);

private:
    // The root block, asked for until it comes, its reads fail for good, the
    // project stops being readable or a minute passes. Empty then.
    Raster WaitForRootBlock(bool sleepBetweenPolls);

    std::shared_ptr<ProjectImplInterface> m_impl;
};
} // namespace ProjectIO
