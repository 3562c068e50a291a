#pragma once

// The metadata half of every project back end: the operations on the
// project's metadata store, shared by all back ends. Objects are deleted
// through ProjectIO::ProjectImplInterface, whose destructor is virtual.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/swcparser/swcparser.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"

class MeshIO;

class ORV_API ProjectMeta
{
public:
    ProjectMeta();
    ProjectMeta(const ProjectMeta&) = delete;
    ProjectMeta& operator=(const ProjectMeta&) = delete;

    // Experiments. The mesh folder of an experiment lives inside the meshes
    // folder and is named like the experiment.
    virtual void DeleteExperiment(const std::string& name);
    virtual void AddExperiment(const std::string& name);
    virtual void SetExperiment(const std::string& name);
    virtual bool CopyAnnotations(const std::string& prefix, const std::string& from, const std::string& to);
    virtual bool CopyExperiment(const std::string& from, const std::string& to);
    virtual std::string GetCurrentExperiment();

    virtual void SetCoordinateFrame(const ProjectIO::CoordinateFrame& frame);

    virtual std::string GetProjectName() = 0;
    virtual bool IsSigned() const;

    // Project-level settings; a getter of a key never stored returns its
    // default (the acquisition coordinate (0, 0, 0), empty texts, 0 files
    // per image, density ratio 1, median filter size 23, sample weight 0,
    // unpadded dimensions (0, 0, 0), gray-level totals 0).
    virtual void SetAcquisitionCoordinate(const glm::vec3& coordinate);
    virtual glm::vec3 GetAcquisitionCoordinate();
    virtual void SetBlockHash(const std::string& hash);
    virtual std::string GetBlockHash();
    virtual void SetCitation(const std::string& citation);
    virtual std::string GetCitation();
    virtual void SetLiveAcquisitionDirectory(const std::string& folder);
    virtual std::string GetLiveAcquisitionDirectory();
    virtual void SetLiveFilesPerImage(int count);
    virtual int GetLiveFilesPerImage();
    void SetGrayLevelDensityRatio(float ratio);
    float GetGrayLevelDensityRatio();
    void SetMedianFilterSize(uint16_t size);
    uint16_t GetMedianFilterSize();
    void SetSampleWeight(float weight);
    float GetSampleWeight();
    void SetUseDensityRatio(bool use);
    bool GetUseDensityRatio();
    void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
    glm::ivec3 GetUnpaddedImageDimensions();
    // Sum of the gray values of a channel (counted from 0).
    uint64_t GetTotalGrayLevelEstimate(int channel);

    // Settings of an experiment; an experiment that is not registered is
    // reported and gives the empty result.
    virtual std::vector<glm::vec4> GetCutplanes(const std::string& experiment);
    virtual bool SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                               const std::string& dataTypeName);
    virtual std::string GetDVIDServer(const std::string& experiment);
    virtual std::string GetDVIDUUID(const std::string& experiment);
    virtual std::string GetDVIDDataTypeName(const std::string& experiment);
    // The (low, high) intensity window of each of the channels that the
    // active shader of a renderer (0 and up) shows, from its threshold
    // settings, within 0 to the type's largest value (255, 65535 or
    // 4294967295). A stored number that does not parse is left out.
    std::vector<glm::uvec2> GetThresholds(const std::string& experiment, int renderer, ProjectIO::DataType dataType,
                                          ProjectIO::Channels channels);
    // Render defaults of a new project, written for experiment "default".
    virtual void ApplyAbsorptionModel();
    virtual void ApplyMIPModel();
    // The source's contrast text: one number, or one per channel.
    virtual void ApplyContrastDefaults(const std::string& contrast);
    // The source's window text: "low high", or a (low, high) pair per channel.
    virtual void ApplyWindowDefaults(const std::string& window);

    // Annotations of an experiment, read, counted and edited on the store's
    // keys without a scene. An operation given an experiment first selects
    // it; an experiment that is not registered is reported and gives false,
    // 0 or an empty result, with nothing written.

    // Counting points, onion series and point traces. ImportCountLists
    // stores list i (positions in the user coordinate frame) as counting
    // points of colour i in the current experiment, ids from 0; at most seven
    // series are stored.
    // The file operations go through a manager bound to the store for the
    // call, positions in the coordinate frame set on the project; they
    // return the manager's result and throw what it throws.
    virtual int GetNumberOfCounts(const std::string& experiment);
    virtual void DeleteCounts(const std::string& experiment);
    virtual bool ExportCountJSON(const std::string& experiment, const std::string& path);
    virtual bool ExportCountCSV(const std::string& experiment, const std::string& path);
    virtual bool ImportCountJSON(const std::string& experiment, const std::string& path);
    virtual bool ImportCountCSV(const std::string& experiment, const std::string& path);
    // Marker files; dimensions in voxels.
    virtual bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                                         const glm::vec3& dimensions);
    virtual bool ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists);
    virtual int GetNumberOfOnionSeries(const std::string& experiment);
    virtual void DeleteOnionSeries(const std::string& experiment);
    virtual bool ExportOnionSeriesCSV(const std::string& experiment, const std::string& path);
    virtual bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& path);
    virtual bool AddOnionSeries(const std::string& experiment, const std::map<int, glm::vec3>& points);
    // Trace points: the frames of all traces together.
    virtual int GetNumberOfTraces(const std::string& experiment);
    virtual void DeleteTraces(const std::string& experiment);
    virtual bool ExportTraceJSON(const std::string& experiment, const std::string& path);
    virtual bool ExportTraceCSV(const std::string& experiment, const std::string& path);
    virtual bool ImportTraceJSON(const std::string& experiment, const std::string& path);
    virtual bool ImportTraceCSV(const std::string& experiment, const std::string& path);
    // Distance and angle measurements together.
    virtual int GetNumberOfMeasurements(const std::string& experiment);
    virtual void DeleteMeasurements(const std::string& experiment);
    // Measurement files, through a measuring tool manager bound to the store
    // for the call: positions in the coordinate frame (a CSV import takes
    // the file's numbers as project positions). Exports write whole or not
    // at all; a failed import leaves the stored measurements as they were.
    virtual bool ExportMeasurementJSON(const std::string& experiment, const std::string& file);
    virtual bool ExportMeasurementCSV(const std::string& experiment, const std::string& file);
    virtual bool ImportMeasurementJSON(const std::string& experiment, const std::string& file);
    virtual bool ImportMeasurementCSV(const std::string& experiment, const std::string& file);
    virtual int GetNumberOfSkeletonNodes(const std::string& experiment);
    virtual void DeleteSkeletons(const std::string& experiment);
    // Skeleton files, through a skeleton manager bound to the store for the
    // call: positions in the coordinate frame, the project's name in the
    // files' headers. A failed import leaves the stored skeleton as it was.
    virtual bool ExportSkeletonHOC(const std::string& experiment, const std::string& file);
    virtual bool ExportSkeletonSWC(const std::string& experiment, const std::string& file);
    virtual bool ExportSkeletonCSV(const std::string& experiment, const std::string& file);
    // The file's folder and stem followed by "_adjacency.csv" and
    // "_positions.csv"; true when both were written.
    virtual bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& file);
    virtual bool ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& files);
    // One SWC file in Vaa3D's convention; dimensions: the volume in voxels.
    virtual bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file,
                                            const glm::vec3& dimensions);
    virtual bool ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& files);
    // Adds the graph to the current experiment's skeleton.
    virtual bool ImportSWCGraph(SWCP::Graph& graph);

    // Mesh files, through a retained mesh file job bound to this project
    // (replaced by the next mesh operation, which first waits for it).
    // ImportMeshOBJs takes one path a line and returns at once; the Sync
    // form imports on the calling thread and returns the job's result
    // (false in a signed project). ExportMeshOBJs writes mesh name i (one a
    // line) as OBJ file i (one a line) with its MTL and PNG; false, nothing
    // started, with fewer names than files. The progress members read the
    // retained job: percentage, current file name, (files started, files).
    virtual bool ImportMeshOBJs(const std::string& experiment, const std::string& files);
    virtual bool ImportMeshOBJsSync(const std::string& experiment, const std::vector<std::string>& files);
    virtual bool ExportMeshOBJs(const std::string& experiment, const std::string& meshes, const std::string& files);
    virtual void CancelMeshIO();
    virtual float GetMeshIOPercentage();
    virtual std::string GetMeshIOName();
    virtual std::pair<int, int> GetMeshIOItemizedProgress();
    // Whether the retained job is still running; WaitForMeshIO waits for it
    // and gives its result (true without a job).
    bool IsMeshIORunning() const;
    bool WaitForMeshIO();

    // Meshes, by name. Colours cross as ARGB integers (alpha 255 on the
    // way out).
    virtual std::map<std::string, std::pair<int, int>> GetMeshNamesAndSizes(const std::string& experiment);
    // Through a retained mesh storage bound to this project (none of them in
    // a signed project): one mesh's files and keys; a move to a free name
    // (false when refused); every mesh of the experiment, keeping transforms
    // and tags.
    virtual void DeleteMeshByName(const std::string& experiment, const std::string& mesh);
    virtual bool RenameMesh(const std::string& experiment, const std::string& from, const std::string& to);
    virtual void DeleteAllMeshes(const std::string& experiment);
    virtual bool SetMeshColor(const std::string& experiment, const std::string& mesh, const int& color);
    // Gives the meshes consecutive colours of the index palette from a
    // random start.
    virtual bool RandomizeMeshColors(const std::string& experiment);
    virtual std::map<std::string, int> GetMeshColors(const std::string& experiment);
    // Archives the meshes folder as the ".meshz" beside it, which a signed
    // project reads its meshes from. False when there is no meshes folder or
    // the archive could not be written whole.
    virtual bool ZipMeshes();
    // Moves the geometry and material records that older projects keep in
    // the store into files of the meshes folder (one sub-folder per
    // experiment), then compacts the store. A record leaves the store only
    // once its file is on disk.
    virtual void MoveMeshesToNewLocation();

    // Molecules placed in the volume, by name.
    virtual bool SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform);
    virtual std::vector<std::string> GetPDBs(const std::string& experiment);
    virtual bool DeletePDB(const std::string& experiment, const std::string& name);
    // Stores the cache file ("<name>.bin" in ProgramData) of each molecule
    // of the experiment under "embeddedPDBs::<name>"; molecules without a
    // cache file, or whose file does not read, are passed over.
    virtual void EmbedPDBs(const std::string& experiment);
    // Places a molecule and stores its cache file's record in one write: a
    // crash leaves both or neither. False, the store unchanged, when the
    // cache file does not read or the write fails.
    virtual bool AddPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform);

    // Mesh tags: the experiment's vocabulary, the tags of each mesh and an
    // opacity per tag.
    virtual std::vector<std::string> GetTags(const std::string& experiment);
    virtual bool CreateTag(const std::string& experiment, const std::string& tag);
    virtual bool DeleteTag(const std::string& experiment, const std::string& tag);
    virtual bool AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
    virtual bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
    virtual std::vector<std::string> GetMeshTags(const std::string& experiment, const std::string& mesh);
    virtual void SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity);

    // Mesh review: the meshes graded "Good" or "Bad".
    virtual int GetNumberOfReviewedMeshes(const std::string& experiment);
    virtual bool DeleteMeshReview(const std::string& experiment);
    virtual bool ExportMeshReviewJSON(const std::string& experiment, const std::string& file);
    virtual bool ImportMeshReviewJSON(const std::string& experiment, const std::string& file);

    // Label texts, each listed once.
    virtual bool CreateLabel(const std::string& experiment, const std::string& label);
    virtual bool DeleteLabel(const std::string& experiment, const std::string& label);
    virtual std::vector<std::string> GetLabels(const std::string& experiment);
    // Through a label manager without a scene bound to the store: the
    // manager's CSV format (one text a line, each followed by a comma).
    virtual bool ImportLabelsCSV(const std::string& experiment, const std::string& file);
    virtual bool ExportLabelsCSV(const std::string& experiment, const std::string& file);

    virtual int GetNumberOfMVDPoints(const std::string& experiment);
    // The file's stem becomes "mvdName"; a failed import leaves the store as
    // it was, "mvdName" included.
    virtual bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& path);
    virtual void DeleteMultivariateData(const std::string& experiment);

    // Corners of a region of interest (zero when it has none).
    virtual glm::vec3 GetMinROIPoint(const std::string& experiment, int region = 1);
    virtual glm::vec3 GetMaxROIPoint(const std::string& experiment, int region = 1);

    // Masks: colour map `map` holds an RGBA texel per mask id; colours cross
    // as r + 256 g + 65536 b + 16777216 a. UpdateMaskColorMap takes four
    // bytes (r, g, b, ignored) per id and keeps each texel's alpha.
    virtual void UpdateMaskColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                                    const std::vector<uint8_t>& colors, uint8_t map = 1);
    virtual std::map<uint16_t, int> GetMaskIdColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                                                      uint8_t map = 1);
    // The stored name of each id, or its decimal text.
    virtual std::vector<std::string> GetMaskNamesByIDs(const std::string& experiment,
                                                       const std::vector<uint16_t>& ids);
    virtual std::vector<std::string> GetMaskTags(const std::string& experiment);
    virtual bool CreateMaskTag(const std::string& experiment, const std::string& tag);
    virtual bool DeleteMaskTags(const std::string& experiment, const std::vector<std::string>& tags);
    // Only tags of the vocabulary; one unknown tag refuses the whole request.
    virtual bool AddTagsToMask(const std::string& experiment, const std::vector<std::string>& tags, uint16_t id);
    virtual bool RemoveTagsFromMask(const std::string& experiment, const std::vector<std::string>& tags,
                                    uint16_t id);
    virtual std::vector<std::string> GetMaskTagsByID(const std::string& experiment, uint16_t id);
    // The mask settings table "id,name,r,g,b" (names with a comma, quote or
    // line break quoted), written whole or not at all.
    virtual bool ExportMaskSettingsCSV(const std::string& experiment, const std::vector<uint16_t>& ids,
                                       const std::string& file);
    // Reads such a table into names and colour map 1; lines that do not
    // describe a mask are skipped.
    virtual bool ImportMaskSettingsCSV(const std::string& experiment, const std::string& file);
    void RenameMask(const std::string& experiment, const std::string& name, uint16_t id);
    void ResetMaskNames(const std::string& experiment, const std::vector<uint16_t>& ids);
    // In the current experiment; the mask keeps its colour.
    void RemoveMaskNameAndTagsByID(uint16_t id);
    // Stores a region's mask resampled to size.
    bool SetMaskRaster(Raster raster, int region, const std::string& experiment, glm::ivec3 size);

    // Selects a registered experiment (and records the choice in the store);
    // reports and returns false for any other name.
    bool SelectExperiment(const std::string& name);
    const boost::filesystem::path& GetPathToMeshes() const { return m_pathToMeshes; }
    const ProjectIO::CoordinateFrame& GetCoordinateFrame() const { return m_coordinateFrame; }

protected:
    ~ProjectMeta() = default;

    ProjectIO::DBAccessor m_dbAccessor;
    boost::filesystem::path m_pathToMeshes;
    ProjectIO::CoordinateFrame m_coordinateFrame;

private:
    // A new mesh file job over this project's store, retained until the
    // next (which waits for it first).
    MeshIO& BindMeshIO();
    std::shared_ptr<MeshIO> m_meshIO;

    // Keys of the experiment that begin with item and hold a value; 0 for an
    // experiment that is not registered.
    int CountInExperiment(const std::string& experiment, const std::string& item);
    // UpdateMaskColorMap in the current experiment; false when nothing was
    // written. With a batch, the new map joins it instead of being written.
    bool WriteMaskColorMap(const std::vector<uint16_t>& ids, const std::vector<uint8_t>& colors, uint8_t map,
                           std::vector<std::pair<std::string, std::string>>* batch = nullptr);
    // The experiment's mesh folder, when the meshes folder is set and the
    // name is a single safe folder name.
    bool ExperimentMeshFolder(const std::string& name, boost::filesystem::path& folder) const;
};
