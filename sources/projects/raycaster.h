#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <glm/gtc/type_precision.hpp>

#include "foundation/voxels/raster/raster.h"
#include "interactiveobject/interactiveobject.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

class Core;
class GeometryRenderer;
class ITransformation;
class UserGeometrySync;
namespace QX
{
class Texture;
}

// One measurement kept as a numbered site: the results of a cast at the
// moment it was saved.
struct SiteRecord
{
    float thickness = 0.0f;          // mean thickness, model units
    float meanGray = 0.0f;           // mean mid-band gray
    float porosity = 0.0f;           // pore fraction of the mid band
    double siteGraySum = 0.0;        // gray sum of the sample, full resolution
    float area = 0.0f;               // square metres when the unit is known
    double midBandVoxelCount = 0.0;  // at the level read
    double midBandGraySum = 0.0;
    glm::mat4 box{1.0f};             // the ray transform of the cast
};

// The grabbable handle that carries a site's label. It keeps its place in
// the project's model space, so it moves with the project; a hand that moves
// it moves that place.
class ORV_API SiteLabelPanel : public InteractivePoint
{
public:
    // toModel: the project's current world-to-model transform.
    SiteLabelPanel(int index, const glm::vec3& modelPosition, std::function<glm::mat4()> toModel);
    void SetModelMatrix(const glm::mat4& matrix) override;
    int GetIndex() const { return m_index; }
    glm::vec3 GetModelPosition() const { return m_modelPosition; }
    // Back to its model place under the project's model-to-world transform.
    void Place(const glm::mat4& toWorld);

private:
    int m_index;
    glm::vec3 m_modelPosition;
    std::function<glm::mat4()> m_toModel;
};

// A saved site's label in the scene.
struct SiteLabel
{
    glm::ivec2 readoutSize{0};
    std::shared_ptr<QX::Texture> readoutTexture;
    glm::ivec2 numberSize{0};
    std::shared_ptr<QX::Texture> numberTexture;
    glm::mat4 box{1.0f};
    std::shared_ptr<SiteLabelPanel> panel;  // empty in shared sessions
};

// What the read-outs of a site need of its project.
struct SiteReadoutInputs
{
    std::string unit;               // the voxel unit as stored (UTF-8)
    double voxelVolumeCc = 0.0;     // S: one voxel in cubic centimetres
    double micrometresPerUnit = 1.0; // e
    double voxelCount = 0.0;        // N
    uint64_t totalGray = 0;         // G
    double sampleWeight = 0.0;      // w, grams
    bool ratioMode = false;
    double densityRatio = 0.0;      // R
};

// The read-outs of one site (basis weight g/m^2, volumetric density g/cc,
// capacity cc/g) and the ratio the project keeps when not in ratio mode.
struct SiteReadouts
{
    double basisWeight = 0.0;
    double density = 0.0;
    double capacity = 0.0;
    double weight = 0.0;       // W'
    double midBandMass = 0.0;  // W
    double newRatio = 0.0;     // only meaningful without ratio mode
};

// A project's ray caster: measures a thin sheet-like sample inside the
// volume along a square grid of parallel rays through a box (the ray
// transform maps the cube [-1, 1]^3 into model space; rays run along local
// y from +1 to -1). The octree draw samples the rays; the analysis finds the
// two surfaces, the thickness along their mean normal, and classifies the
// voxels of the box region for gray sums and porosity. Saved sites are
// labelled and exported as CSV with a PNG picture. Main thread only, except
// the export image task, which clears the export flag.
class ORV_API RayCaster
{
public:
    static constexpr int k_defaultSamples = 256;
    static constexpr int k_maxRaysPerSide = 256;
    // Rays added per side by the drawing pass's enlargement.
    static constexpr int k_enlargeRays = 24;
    // The region read for the voxel classification stays under this size.
    static constexpr double k_regionByteLimit = 1000000.0;
    static constexpr int k_exportImageSide = 1024;

    explicit RayCaster(Core* core);
    ~RayCaster();
    RayCaster(const RayCaster&) = delete;
    RayCaster& operator=(const RayCaster&) = delete;

    void Update(float dt);

    void SetRayTransform(const glm::mat4& transform) { m_rayTransform = transform; }
    glm::mat4 GetRayTransform() const { return m_rayTransform; }
    void SetBaseRayTransform(bool enlarged, const glm::mat4& transform);
    bool GetIsEnlarged() const { return m_enlarged != 0; }
    glm::mat4 GetBaseRayTransform() const { return m_baseRayTransform; }

    // Rays per side for a box over voxels of that size (the drawn level's).
    void ComputeRayGridSize(const glm::vec3& voxelSize);
    glm::vec2 GetRayGridSize() const { return m_raysPerSide; }
    void SetRayGridSize(const glm::vec2& size) { m_raysPerSide = size; }
    float GetSampleCount() const { return static_cast<float>(k_defaultSamples); }
    int GetSamplesPerRay() const { return m_samplesPerRay; }

    // Per ray and sample: sums, second components and contribution counts.
    void SetRayProfiles(const std::vector<std::vector<float>>& sums,
                        const std::vector<std::vector<float>>& second,
                        const std::vector<std::vector<float>>& counts);
    void SetAnalysisRange(const glm::vec2& range);
    glm::vec2 GetAnalysisRange() const { return m_analysisRange; }
    bool IsResultReady() const { return m_resultReady != 0; }
    bool GetNeedsAnalysis() const { return m_needsAnalysis != 0; }
    std::vector<glm::vec4> GetIntensityVsDistance() const { return m_plot; }
    const std::vector<float>& GetMeanProfile() const { return m_meanProfile; }
    const std::vector<std::vector<float>>& GetRayProfiles() const { return m_rayProfiles; }
    const std::vector<std::vector<float>>& GetRayCounts() const { return m_rayCounts; }
    const std::vector<glm::vec3>& GetRayResults() const { return m_rayResults; }
    const std::vector<glm::vec2>& GetRayGrid() const { return m_rayGrid; }
    glm::vec3 GetBoxSize() const;

    uint8_t GetShowRays() const { return m_showRays; }
    void SetShowRays(uint8_t show) { m_showRays = show; }
    uint8_t GetAutoSave() const { return m_autoSave; }
    void SetAutoSave(uint8_t save) { m_autoSave = save; }
    void SetPendingSave(uint8_t pending) { m_pendingSave = pending; }
    uint8_t GetPendingSave() const { return m_pendingSave; }
    void SetPlaneColorMapMode(int mode) { m_planeColorMapMode = mode; }
    bool IsPlaneColorMapActive() const;
    void BindPlaneColorMap();
    void RequestExport(uint8_t request) { m_exportRequested->store(request); }
    uint8_t GetExportRequested() const { return m_exportRequested->load(); }
    void SetRefreshFlags(uint8_t a, uint8_t b);
    glm::u8vec2 GetRefreshFlags() const { return m_refreshFlags; }

    void ResetCast();
    // Entry and exit of every ray; runs AnalyseSample when any ray has
    // extent.
    void DetectSurfaces();
    // Thickness, porosity, gray sums and area of the sample in the project
    // measured (the current project's, or the one given with SetProject).
    void AnalyseSample();

    // The project the analysis reads and the read-outs use when there is no
    // current project of an engine (command-line tools and tests).
    void SetProject(const ProjectIO::Project& project, const std::string& name)
    {
        m_project = project;
        m_projectName = name;
        m_hasProject = true;
    }

    float GetMeanThickness() const { return m_meanThickness; }
    double GetMeanMidBandGray() const { return m_meanMidBandGray; }
    double GetMidBandGraySum() const { return m_midBandGraySum; }
    double GetMidBandVoxelCount() const { return m_midBandVoxelCount; }
    float GetPorosity() const { return m_porosity; }
    double GetSiteGraySum() const { return m_siteGraySum; }
    float GetCrossSectionalArea() const { return m_area; }
    int GetRaysWithoutEntry() const { return m_raysWithoutEntry; }
    glm::vec3 GetMeanNormal() const { return m_meanNormal; }
    // Voxels of the region read that the last analysis found inside the sample.
    uint64_t GetSampleVoxelCount() const { return m_sampleVoxelCount; }

    // The cast of a shared session, within this update: the octree driver
    // draws at its coarsest level until it hands the profiles over, at most
    // 64 draws or 5 seconds; then the surfaces are detected. False, with the
    // request withdrawn and no result, when no profiles came. "maxLevel" is
    // changed for the cast only and never saved.
    bool CastSynchronously();

    // Sites.
    void SaveSite();
    void CreateSiteLabel(const glm::mat4& box);
    void ClearSiteLabels();
    void DeleteSavedSites();
    const std::map<int, SiteRecord>& GetSavedSites() const { return m_savedSites; }
    const std::vector<SiteLabel>& GetSiteLabels() const { return m_siteLabels; }
    int GetSiteCounter() const { return m_siteCounter; }

    // Writes the CSV of the saved sites into Documents/RayCaster, once per
    // export request, and arms the picture capture. False when the file
    // could not be written completely.
    bool ExportCSV();
    // The captured frame of an export: resized, written as PNG beside the
    // CSV by a task at the head of the pool, which then clears the export
    // request.
    void OnExportFrame(Raster& frame);
    // The work of that task, resize included; false when the picture was
    // not written. The request is cleared either way.
    bool WriteExportImage(const Raster& frame, const std::string& relativePath);
    static bool WriteExportPicture(const Raster& picture, const std::string& relativePath,
                                   std::atomic<uint8_t>& exportRequested);
    // The last export's files, relative to Documents ("" before any).
    std::string GetLastExportBase() const { return m_lastExportBase; }

    void DrawRays();
    void DrawBox(GeometryRenderer* renderer, UserGeometrySync* sync, const glm::mat4& box, float size);
    void DrawPreview(const glm::mat4& box, UserGeometrySync* sync);

    // --- Pure steps of the measurement, for the members above and tests.

    // d x d rays, d = round(0.8 |2 x column 0 / voxel size|) in [1, 256].
    static int RayGridSide(const glm::mat4& rayTransform, const glm::vec3& voxelSize);
    // Entry and exit per ray against the mean profile's reference levels
    // over the window; counts the rays without an entry.
    static std::vector<glm::vec3> FindSurfaces(const std::vector<std::vector<float>>& profiles,
                                               const std::vector<float>& meanProfile, const glm::vec2& range,
                                               int* raysWithoutEntry);
    // The (2v+1)^2 median of entry and exit over an n x n grid; cells within
    // v of the border keep their values.
    static void MedianFilter(std::vector<glm::vec3>& results, int n, int v);
    // The enlarged grid cut back to the rays inside the unenlarged box,
    // re-expressed in it. False, changing nothing, when no ray remains.
    static bool CropRays(std::vector<glm::vec3>& results, std::vector<std::vector<float>>& profiles,
                         std::vector<glm::vec2>& grid, int& n, int u, const glm::mat4& enlarged,
                         const glm::mat4& unenlarged);
    // The closed sample mesh: the n x n entry points, then the exit points;
    // both surfaces' triangles and walls along the grid's border.
    static void BuildSampleMesh(const std::vector<glm::vec3>& entries, const std::vector<glm::vec3>& exits, int n,
                                std::vector<float>& vertices, std::vector<int32_t>& indices);
    // A model-units area in square metres by the unit; unknown units keep it.
    static double AreaInSquareMetres(double area, const std::string& unit);
    // S and e of the read-outs.
    static double VoxelVolumeCc(const glm::vec3& voxelSize, const std::string& unit);
    static double MicrometresPerUnit(const std::string& unit);
    // The box a launch cast measures: the whole depth of the volume along z
    // from its top face, as wide as the smaller of its x and y extents.
    static glm::mat4 LaunchBox(const ITransformation& transformation);
    static SiteReadouts ComputeReadouts(const SiteRecord& site, const SiteReadoutInputs& in);
    static std::string ReadoutText(const SiteRecord& site, const SiteReadouts& r, const std::string& unit);
    // The CSV of the sites, in Latin-1.
    static std::string CsvText(const std::string& projectName, const std::map<int, SiteRecord>& sites,
                               const SiteReadoutInputs& in);
    // A shared ray box is taken only when finite and invertible.
    static bool IsUsableSharedTransform(const glm::mat4& m);
    // UTF-8 to Latin-1, '?' for characters outside it.
    static std::string ToLatin1(const std::string& utf8);
    // A CSV field, quoted when it holds a comma, a quote or a line break.
    static std::string CsvField(const std::string& field);

private:
    // The results of the current cast as a site.
    SiteRecord CurrentRecord() const;
    // A handle for the call only: one kept would hold a closed project's
    // store open.
    std::optional<ProjectIO::Project> MeasuredProject();
    SiteReadoutInputs ReadoutInputs();
    bool SharedMode() const;
    void SharedUpdate();
    void LaunchCast();
    void DrawSiteLabels(GeometryRenderer* renderer);
    GeometryRenderer* FrontRenderer() const;

    Core* m_core;
    glm::u8vec2 m_refreshFlags{0, 0};
    glm::vec2 m_analysisRange{0.0f, 1.0f};
    std::vector<glm::vec4> m_plot;
    std::vector<float> m_meanProfile;
    std::vector<std::vector<float>> m_rayProfiles;
    std::vector<std::vector<float>> m_rayCounts;
    std::vector<std::vector<float>> m_raySecond;
    std::vector<glm::vec3> m_rayResults;
    std::vector<glm::vec2> m_rayGrid;
    std::shared_ptr<Raster> m_planeImage;
    uint8_t m_pendingSave = 0;
    std::shared_ptr<std::atomic<uint8_t>> m_exportRequested = std::make_shared<std::atomic<uint8_t>>(0);
    uint8_t m_showRays = 1;
    float m_meanThickness = 0.0f;
    double m_meanMidBandGray = 0.0;
    double m_midBandGraySum = 0.0;
    double m_midBandVoxelCount = 0.0;
    float m_porosity = 0.0f;
    double m_siteGraySum = 0.0;
    float m_area = 0.0f;
    int m_raysWithoutEntry = 0;
    uint64_t m_sampleVoxelCount = 0;
    uint8_t m_resultReady = 0;
    uint8_t m_needsAnalysis = 0;
    uint8_t m_launched = 0;
    uint8_t m_autoSave = 1;
    uint8_t m_enlarged = 0;
    glm::mat4 m_baseRayTransform{1.0f};
    glm::vec3 m_meanNormal{0.0f};
    glm::mat4 m_rayTransform{0.0f};
    glm::mat4 m_lastModelMatrix{1.0f};
    glm::vec2 m_raysPerSide{3.0f, 3.0f};
    int m_samplesPerRay = k_defaultSamples;
    unsigned m_planeColorMapTexture = 0;
    int m_planeColorMapMode = 0;
    std::map<int, SiteRecord> m_savedSites;
    std::vector<SiteLabel> m_siteLabels;
    int m_siteCounter = 0;
    // The export request the CSV has been written for.
    bool m_csvWritten = false;
    std::string m_lastExportBase;
    ProjectIO::Project m_project;
    bool m_hasProject = false;
    std::string m_projectName;
};
