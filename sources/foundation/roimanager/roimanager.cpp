/*
 * Keeps the current box of a volume, the list of saved boxes, and the names, colours and file
 * writes of masks. SetRoiBB orders, clamps and, in 2-D mode, flattens a new box, then SetShowRoi
 * hands it to the octree driver and the renderer; DragCorner and DragEdge change the bounds
 * directly. InjectDB binds the store and sets the next region ids, so it comes before anything is
 * persisted. Mask writes run on the task pool: appends take their places from one queue in order,
 * and a save of a block waits until no append is queued or in flight.
 */
#include "foundation/roimanager/roimanager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/meshset/meshset.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "taskmanager/taskmanager.h"

// A saved region in the store: i32 id, then min x, y, z and max x, y, z as
// f32. Found by the store's templates through the region's namespace.
void WriteValue(ProjectIO::ValueWriter& w, const ROIManager::RoiMeta& v)
{
    ProjectIO::WriteValue(w, v.id);
    ProjectIO::WriteValue(w, v.bb.min);
    ProjectIO::WriteValue(w, v.bb.max);
}

// Reads the fields in the order WriteValue puts them. No field names are written with them, so the
// two functions must change together, and records already stored keep the old layout.
void ReadValue(ProjectIO::ValueReader& r, ROIManager::RoiMeta& v)
{
    ProjectIO::ReadValue(r, v.id);
    ProjectIO::ReadValue(r, v.bb.min);
    ProjectIO::ReadValue(r, v.bb.max);
}

namespace
{
// One texel per 16-bit mask id: 256 rows of 256 make the 65536 entries of the colour table.
constexpr int k_maskColorMapSide = 256;
constexpr size_t k_maskColorCount = 65536;

// On each axis a value below both corners of the box rises to the smaller,
// one above both falls to the larger.
glm::vec3 ClampToBox(glm::vec3 p, const std::pair<glm::vec3, glm::vec3>& box)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const float low = std::min(box.first[axis], box.second[axis]);
        const float high = std::max(box.first[axis], box.second[axis]);
        p[axis] = std::min(std::max(p[axis], low), high);
    }
    return p;
}

bool DemoMode()
{
    return ConfigManager::GetBoolVariable("demoMode");
}

// The axis of the 2-D segmentation plane, or -1 for none.
int ImagingPlane()
{
    const int plane = ConfigManager::GetIntVariable("imagingPlaneFor2DSegmentation");
    return plane >= 0 && plane <= 2 ? plane : -1;
}

// Builds a store key from a kind and an id: Item("roiMin", 3) gives "roiMin::3".
std::string Item(const char* name, int id)
{
    return std::string(name) + "::" + std::to_string(id);
}

// Corner i takes the maximum on x for bit 2, on y for bit 1, on z for bit 0.
glm::vec3 Corner(const glm::vec3& min, const glm::vec3& max, int i)
{
    return glm::vec3((i & 4) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 1) ? max.z : min.z);
}

// The twelve edges as pairs of Corner indices. The two indices of a pair differ in exactly one
// bit, the axis the edge runs along: 2 and 6 differ in bit 2, so that edge runs along x.
// RebuildCornersAndEdges keeps this order, and m_highlightedEdge indexes into it.
const int k_edgeCorners[12][2] = {{0, 1}, {0, 2}, {0, 4}, {7, 6}, {7, 5}, {7, 3},
                                  {6, 4}, {5, 4}, {2, 3}, {1, 3}, {1, 5}, {2, 6}};
} // namespace

ROIManager::ROIManager(Core* core, bool attached) : m_core(core), m_pool(new TaskManager()), m_attached(attached)
{
}

ROIManager::~ROIManager()
{
    m_shuttingDown = true;
    if (!m_attached && m_driver)
    {
        // Before the index: the edit's stale children are marked in it.
        m_driver->FlushMaskEdits();
        // The synchronous saves below wait in RunSave until the workers have emptied the append
        // queue, so the pool must still be running here.
        m_driver->AppendMaskOctreeIndex(true);
        // A block whose save fails goes back to the set: taken first, so
        // it is not retried for ever.
        for (int32_t id : m_driver->TakeMaskBlocksToSave())
            SaveMaskBlock(id, false);
    }
    // Appends already queued still reach the file: their places are
    // allocated, and the index written after each keeps the file readable.
    m_pool->Wait();
    m_pool->Stop();
    // Queued tasks capture this and use the driver, so the pool goes first; the driver loses its
    // mask writer once no task is left.
    m_pool.reset();
    if (m_driver)
        m_driver->SetMaskWriter(nullptr);
}

void ROIManager::InjectOctreeDriver(OctreeDriver* driver)
{
    m_driver = driver;
}

// --- Projects -------------------------------------------------------------------------

VoxelProject* ROIManager::OwnProject() const
{
    // An attached manager answers for Core's attached project, any other for the project Core
    // holds. Without Core the result is null, and SceneOf then falls back on the injected driver.
    if (!m_core)
        return nullptr;
    if (m_attached)
        return m_core->GetAttachedProject();
    return BaseProject::ToVoxelProject(m_core->GetProject());
}

// Differs from OwnProject when the manager is not attached: it asks Core for the current project.
// SetShowRoi draws through this one, while SetRoiBB clamps against the bounds of OwnProject.
VoxelProject* ROIManager::CurrentOrAttachedProject() const
{
    if (!m_core)
        return nullptr;
    return m_attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject();
}

VoxelProject* ROIManager::CurrentProject() const
{
    return m_core ? m_core->GetCurrentProject() : nullptr;
}

ROIManager::Scene ROIManager::SceneOf(VoxelProject* project) const
{
    Scene scene;
    if (project)
    {
        scene.project = project;
        scene.driver = project->GetOctree();
        // The project's renderer is reached through a lock, and the Scene holds the result, so the
        // raw pointer beside it stays valid as long as the Scene does. Callers should not keep the
        // raw pointer longer.
        scene.heldRenderer = project->GetDVR().lock();
        scene.renderer = scene.heldRenderer.get();
        scene.transformation = project->GetTransformation();
        scene.schemes = project->GetRenderSchemes();
    }
    else if (m_driver)
    {
        // A project outside Core (made and held by its caller) is reached
        // through its driver.
        scene.driver = m_driver;
        scene.renderer = m_driver->GetRenderer();
        scene.transformation = m_driver->GetTransformation();
        scene.schemes = m_driver->GetRenderSchemes();
    }
    return scene;
}

// Callers divide by the result, so a missing project or an invalid file gives one on each axis,
// not zero; lengths then count as voxels.
glm::vec3 ROIManager::VoxelSizeOf(VoxelProject* project)
{
    if (!project)
        return glm::vec3(1.0f);
    ProjectIO::Project file = project->GetProjectFile();
    return file.GetStatus() == ProjectIO::PS_VALID ? file.GetVoxelSize() : glm::vec3(1.0f);
}

// The voxel size recorded in the store, not the one in the project file. InjectDB multiplies by it
// and StoreRoi divides by it, so a saved box comes back unchanged as long as this value stays the
// same.
glm::vec3 ROIManager::StoredVoxelSize() const
{
    return m_dbBound ? m_db.Get<glm::vec3>("voxelSize", glm::vec3(1.0f)) : glm::vec3(1.0f);
}

// Called after the box changes. It acts only while the counting manager's state is 0; in any other
// state the proofreader and the menus are left alone.
void ROIManager::ResetCountProofreader()
{
    VoxelProject* project = OwnProject();
    CountingPointManager* counting = project ? project->GetCountingPointManager() : nullptr;
    if (!counting || counting->GetState() != 0)
        return;
    if (CountProofreader* proofreader = project->GetCountProofreader())
        proofreader->Reset();
    counting->SetAreMenusDirty({true, true});
}

// --- The store ------------------------------------------------------------------------

void ROIManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    m_db = db;
    m_dbBound = true;
    // A second binding (another experiment, the end of a narration) replaces
    // the regions in memory instead of adding a copy of each.
    m_roiList.clear();
    m_roiCount = 0;
    std::vector<std::pair<std::string, RoiMeta>> records;
    const std::string prefix = m_db.ScopedKey("roiMeta::");
    if (!prefix.empty())
        m_db.GetAll(prefix, records);
    const glm::vec3 voxel = StoredVoxelSize();
    // Both start at 0, so the next ids are at least 1 and at most -1 and id 0 is never given out.
    // Stored ids -2, 3 and 5 give 6 and -3; an empty store gives 1 and -1.
    int32_t largest = 0;
    int32_t smallest = 0;
    for (const auto& record : records)
    {
        RoiMeta roi = record.second;
        roi.bb.min *= voxel;
        roi.bb.max *= voxel;
        m_roiList.push_back(roi);
        ++m_roiCount;
        largest = std::max(largest, roi.id);
        smallest = std::min(smallest, roi.id);
    }
    std::stable_sort(m_roiList.begin(), m_roiList.end(),
                     [](const RoiMeta& a, const RoiMeta& b) { return a.id < b.id; });
    m_nextRoiID = largest + 1;
    m_nextNegativeRoiID = smallest - 1;

    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    // In demo mode and in a connected session the regions are loaded, but the mask names and
    // colours are not read from the store.
    if (DemoMode() || (client && client->GetState() == MultiplayerClient::Connected))
        return;
    LoadMaskState();
}

void ROIManager::LoadMaskState()
{
    const std::string experiment = m_db.GetCurrentExperiment();
    VoxelProject* project = OwnProject();
    if (project)
    {
        ProjectIO::Project file = project->GetProjectFile();
        if (file.GetStatus() == ProjectIO::PS_VALID)
        {
            // The default experiment has an empty suffix, any other an underscore and its name:
            // "b" gives "_b".
            const std::string suffix = experiment == "default" ? std::string() : "_" + experiment;
            const std::vector<uint16_t> ids = file.GetAllMaskIDs(suffix);
            const std::vector<std::string> names = file.GetMaskNamesByIDs(experiment, ids);
            for (size_t i = 0; i < ids.size() && i < names.size(); ++i)
                m_maskNames[ids[i]] = names[i];
        }
    }
    const std::string key = m_db.ScopedKey("maskColorMap::1");
    const Raster map = key.empty() ? Raster() : ProjectIO::DBGetRaster(m_db, key, Raster());
    // Only a 256 by 256 RGBA8 map is accepted. With anything else m_maskColors stays as it was,
    // and the size check is what keeps the scan below inside each row.
    if (!map.Valid() || map.GetDataType() != Raster::RGBA8 ||
        map.GetSize() != glm::ivec3(k_maskColorMapSide, k_maskColorMapSide, 1))
        return;
    m_maskColors.assign(k_maskColorCount, 0);
    for (int row = 0; row < k_maskColorMapSide; ++row)
    {
        // The texel at row and column belongs to mask id row * 256 + column, so id 300 is row 1,
        // column 44. Red goes into the lowest byte and alpha into the highest, the order
        // GetMaskColorHexStringByID relies on.
        const unsigned char* texel = map.GetScanLinePtr(row, 0);
        for (int column = 0; column < k_maskColorMapSide; ++column, texel += 4)
            m_maskColors[static_cast<size_t>(row * k_maskColorMapSide + column)] =
                static_cast<uint32_t>(texel[0]) | static_cast<uint32_t>(texel[1]) << 8 |
                static_cast<uint32_t>(texel[2]) << 16 | static_cast<uint32_t>(texel[3]) << 24;
    }
    // Id 0 gets colour 0 whatever the stored map says.
    m_maskColors[0] = 0;
}

// Writes a region in two forms with different units: roiMeta holds the box divided by the voxel
// size, the form InjectDB loads, while roiMin and roiMax hold the coordinates as they are in
// memory. Without a bound store it does nothing.
void ROIManager::StoreRoi(const RoiMeta& roi, bool withMeta)
{
    if (!m_dbBound)
        return;
    if (withMeta)
    {
        const glm::vec3 voxel = StoredVoxelSize();
        RoiMeta stored = roi;
        stored.bb.min /= voxel;
        stored.bb.max /= voxel;
        const std::string key = m_db.ScopedKey(Item("roiMeta", roi.id));
        if (!key.empty())
            m_db.Put(key, stored);
    }
    m_db.PutInExperiment(Item("roiMin", roi.id), roi.bb.min);
    m_db.PutInExperiment(Item("roiMax", roi.id), roi.bb.max);
}

// Sorting after each insertion keeps the list in ascending id order, negative ids first. It moves
// elements, so a pointer from FindRoi does not survive this call.
void ROIManager::AddRoi(const RoiMeta& roi)
{
    m_roiList.push_back(roi);
    std::stable_sort(m_roiList.begin(), m_roiList.end(),
                     [](const RoiMeta& a, const RoiMeta& b) { return a.id < b.id; });
    ++m_roiCount;
}

// The search stops at the smaller of the list's size and m_roiCount, so the two have to be changed
// together. The pointer returned leads into the vector and is valid only until a region is added
// or erased.
const ROIManager::RoiMeta* ROIManager::FindRoi(int id) const
{
    const size_t count = std::min(m_roiList.size(), static_cast<size_t>(std::max(m_roiCount, 0)));
    for (size_t i = 0; i < count; ++i)
        if (m_roiList[i].id == id)
            return &m_roiList[i];
    return nullptr;
}

// --- Saved regions --------------------------------------------------------------------

void ROIManager::SaveRoiMeta(bool negativeId)
{
    // A box of zeros is what ResetROI leaves behind and stands for no region, so it uses up no id
    // and is not sent to the session.
    if (m_roiMin == glm::vec3(0.0f) && m_roiMax == glm::vec3(0.0f))
        return;
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateROI(m_roiMin, m_roiMax, true, negativeId);
    RoiMeta roi;
    // Positive ids count up from 1 and negative ones down from -1, so the two series never meet.
    roi.id = negativeId ? m_nextNegativeRoiID-- : m_nextRoiID++;
    roi.bb.min = m_roiMin;
    roi.bb.max = m_roiMax;
    m_selectedRoiID = roi.id;
    AddRoi(roi);
    // In demo mode the roiMeta record is left out, but roiMin and roiMax are still put.
    StoreRoi(roi, !DemoMode());
}

// Cuts the stack into a grid of n.x by n.y by n.z overlapping regions and stores each one. Ids
// rise with k fastest, then j, then i. A count below 1 on any axis creates nothing, but the menus
// are still marked dirty.
void ROIManager::CreateProofreadingROIs(const glm::ivec3& n)
{
    VoxelProject* project = CurrentProject();
    if (project && n.x > 0 && n.y > 0 && n.z > 0)
    {
        const glm::vec3 size = project->GetStackSize();
        const glm::vec3 cell = size / glm::vec3(n);
        const glm::vec3 margin = 0.1f * cell;
        const glm::vec3 half = 0.5f * size;
        for (int i = 0; i < n.x; ++i)
            for (int j = 0; j < n.y; ++j)
                for (int k = 0; k < n.z; ++k)
                {
                    const glm::vec3 t(static_cast<float>(i), static_cast<float>(j), static_cast<float>(k));
                    RoiMeta roi;
                    roi.id = m_nextRoiID++;
                    // Each cell is widened by a tenth of its size below and two tenths above, then
                    // cut to the stack. A stack of 100 in 2 cells has cells of 50 and a margin of
                    // 5: the first spans -50 to 10, the second -5 to 50.
                    roi.bb.min = glm::max(-half, cell * t - margin - half);
                    roi.bb.max = glm::min(half, cell * (t + 1.0f) + 2.0f * margin - half);
                    m_roiList.push_back(roi);
                    ++m_roiCount;
                    StoreRoi(roi, true);
                }
        // One sort after the loops is enough, since nothing inside them looks a region up.
        std::stable_sort(m_roiList.begin(), m_roiList.end(),
                         [](const RoiMeta& a, const RoiMeta& b) { return a.id < b.id; });
    }
    SetAreMenusDirty(true, true);
}

void ROIManager::EraseROI(int id, bool keepRecord)
{
    const RoiMeta* found = FindRoi(id);
    if (!found)
        return;
    // The index comes from the pointer's distance to the start of the vector, so it has to be
    // taken before the erase. In demo mode, or without a store, the change ends in memory.
    m_roiList.erase(m_roiList.begin() + (found - m_roiList.data()));
    --m_roiCount;
    if (DemoMode() || !m_dbBound)
        return;
    if (!keepRecord)
        m_db.Delete(Item("roiMeta", id));
    m_db.Delete(Item("roiMask", id));
}

// Makes a region current, or deselects when the id is unknown. A found region is shown, locked and
// opened for painting, and the undo pairs of the previous one are dropped; the histogram and
// colocalisation are recomputed either way when there is a project.
void ROIManager::SelectRoiByID(int id)
{
    m_enableResizing = false;
    m_selectedRoiID = id;
    VoxelProject* project = OwnProject();
    const Scene scene = SceneOf(project);
    const RoiMeta* found = FindRoi(id);
    if (!found)
    {
        if (scene.driver)
            scene.driver->SetResolutionMode(0);
        if (scene.renderer)
            scene.renderer->SetMasksEnabled(false);
        m_roiDrawn = false;
        // Unlocked before ResetROI: that call reaches Perform2DSegmentationSlice, which for a
        // locked region writes the bounds to the store under m_selectedRoiID.
        m_locked = false;
        ResetROI();
        if (project)
        {
            project->CreateHistogram();
            project->CalculateColoc();
        }
        return;
    }
    const aabbf box = found->bb;
    if (scene.renderer)
        scene.renderer->SetMasksEnabled(true);
    SetRoiBB(box.min, box.max, true);
    m_roiDrawn = true;
    m_locked = true;
    m_performRoi = true;
    if (std::shared_ptr<MeshSet> meshes = project ? project->GetMeshSetPtr() : nullptr)
        meshes->UpdateVisibilityByRoi();
    m_maskEditMode = 0;
    if (scene.renderer)
        scene.renderer->SetPaintRequest(true);
    m_needCountShader = true;
    if (scene.renderer)
    {
        scene.renderer->SetCurrentMaskID(m_maskID);
        scene.renderer->ClearPreviewMaskIDs();
    }
    m_undoIdPairs.clear();
    if (project)
    {
        project->CreateHistogram();
        project->CalculateColoc();
        // A reference into the map: the plot made on the first selection is kept there, and later
        // selections only rebuild it.
        std::shared_ptr<MVD::Visualization>& plot = project->GetMultivariateDataMap()[MVD::MASK_STATISTICS];
        if (!plot)
            plot = std::make_shared<MVD::Visualization>(m_core, MVD::DataSet(), project->GetMVDPickGroup());
        plot->Rebuild();
    }
}

// Shows a saved region and lets it be resized, without selecting it: m_selectedRoiID, the undo
// pairs and the histogram stay as they were.
void ROIManager::PreviewRoiByID(int id)
{
    if (m_roiCount < 1)
        return;
    const RoiMeta* found = FindRoi(id);
    if (!found)
        return;
    const aabbf box = found->bb;
    m_roiDrawn = true;
    m_locked = true;
    // Cleared before SetRoiBB, which in 2-D mode would flatten the box to one slice and, as the
    // region is locked, store the result under the selected id.
    m_segmentation2D = false;
    m_enableResizing = true;
    SetRoiBB(box.min, box.max, true);
    const Scene scene = SceneOf(OwnProject());
    if (scene.driver)
    {
        scene.driver->SetResolutionMode(1);
        scene.driver->UpdateFixedLevel(0, true);
    }
    if (scene.renderer)
    {
        scene.renderer->SetMasksEnabled(true);
        scene.renderer->SetPaintRequest(true);
    }
}

void ROIManager::ResetROI()
{
    SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
    m_performRoi = true;
    ResetCurrentMask();
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateROI(glm::vec3(0.0f), glm::vec3(0.0f), false, false);
}

// Id 0 measures the current box, which is possible because no saved region is given that id; other
// ids measure the saved box. An unknown id, no channels, no project or an invalid file gives 0.
uint64_t ROIManager::GetROIDataSize(int id, int channels)
{
    VoxelProject* project = CurrentProject();
    glm::vec3 d(0.0f);
    if (id == 0)
        d = m_roiDimensions;
    else if (const RoiMeta* found = FindRoi(id))
        d = glm::abs(found->bb.min - found->bb.max);
    if (channels == 0 || !project)
        return 0;
    ProjectIO::Project file = project->GetProjectFile();
    if (file.GetStatus() != ProjectIO::PS_VALID)
        return 0;
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(file.GetDataType(), static_cast<ProjectIO::Channels>(channels));
    const uint64_t bytes = Raster::GetBytesPerVoxel(type);
    const uint64_t frames = static_cast<uint64_t>(std::max(project->GetFrameCount(), 0));
    const uint64_t voxels = static_cast<uint64_t>(d.x * d.y * d.z);
    const glm::vec3 voxel = file.GetVoxelSize();
    return static_cast<uint64_t>(static_cast<float>(bytes * voxels * frames) / (voxel.x * voxel.y * voxel.z));
}

// Decimal units, and a unit is used only above its threshold: 1500 is shown as 1.50 in KB, while
// exactly 1000000 is still 1000.00 in KB.
std::string ROIManager::ConvertROIDataSizeToString(uint64_t bytes)
{
    double x = static_cast<double>(bytes);
    const char* unit = " B";
    if (x > 1e12)
    {
        unit = " TB";
        x *= 1e-12;
    }
    else if (x > 1e9)
    {
        unit = " GB";
        x *= 1e-9;
    }
    else if (x > 1e6)
    {
        unit = " MB";
        x *= 1e-6;
    }
    else if (x > 1000.0)
    {
        unit = " KB";
        x *= 0.001;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f %s", x, unit);
    return text;
}

// --- The current box ------------------------------------------------------------------

void ROIManager::SetColocChannels(int index, int channel)
{
    if (index == 0 || index == 1)
        m_colocChannels[index] = channel;
}

// Leaves 2-D mode whichever value is passed.
void ROIManager::SetIsRoiDrawn(bool drawn)
{
    m_roiDrawn = drawn;
    m_segmentation2D = false;
}

void ROIManager::SetIs2DSegmentationMode(bool on)
{
    m_segmentation2D = on;
    if (on)
        m_enableResizing = false;
}

// Sets the current box from two opposite corners in any order. The steps depend on each other: the
// slice is cut from the clamped box, the dimensions are taken after the cut, and SetShowRoi comes
// last because it passes on the final bounds.
void ROIManager::SetRoiBB(const glm::vec3& a, const glm::vec3& b, bool show)
{
    m_roiMin = glm::min(a, b);
    m_roiMax = glm::max(a, b);
    const Scene scene = SceneOf(OwnProject());
    if (scene.transformation)
    {
        const ITransformation::Box box = scene.transformation->GetBoundingBox();
        m_roiMin = ClampToBox(m_roiMin, box);
        m_roiMax = ClampToBox(m_roiMax, box);
    }
    if (m_segmentation2D)
        Perform2DSegmentationSlice();
    m_roiDimensions = glm::abs(m_roiMax - m_roiMin);
    SetShowRoi(show);
    ResetCountProofreader();
}

void ROIManager::SetShowRoi(bool show)
{
    m_showRoi = show;
    const Scene scene = SceneOf(CurrentOrAttachedProject());
    RenderSchemes::Render* render = scene.schemes ? scene.schemes->GetCurrentRender() : nullptr;
    if (!show)
    {
        // When the box is hidden the render's ROI option follows the paint request, so it stays on
        // while a mask is still being painted.
        if (render)
            render->EnableOption("ROI", scene.renderer && scene.renderer->HasPaintRequest(), false);
        if (scene.renderer)
            scene.renderer->SetRoiBox(glm::vec3(0.0f), glm::vec3(0.0f), true);
        return;
    }
    if (render)
        render->EnableOption("ROI", true, false);
    if (!scene.driver)
        return;
    scene.driver->SetRoi(m_roiMin, m_roiMax);
    scene.driver->ClearCache();
    if (!scene.renderer || !scene.transformation)
        return;
    const ITransformation::Box box = scene.transformation->GetBoundingBox();
    // The driver was given the box in coordinates; the renderer gets it as fractions of the
    // volume's bounding box.
    scene.renderer->SetRoiBox(NormaliseToBox(m_roiMin, box.first, box.second),
                              NormaliseToBox(m_roiMax, box.first, box.second), false);
}

// Maps first to 0 and second to 1 on each axis: in a box from -2 to 2 the point 1 becomes 0.75. An
// axis with no extent gives 0, which avoids a division by zero. Points outside the box are not
// clamped.
glm::vec3 ROIManager::NormaliseToBox(const glm::vec3& point, const glm::vec3& first, const glm::vec3& second)
{
    const glm::vec3 extent = second - first;
    glm::vec3 normalised(0.0f);
    for (int axis = 0; axis < 3; ++axis)
        if (extent[axis] != 0.0f)
            normalised[axis] = (point[axis] - first[axis]) / extent[axis];
    return normalised;
}

// --- Box editing ----------------------------------------------------------------------

void ROIManager::RebuildCornersAndEdges()
{
    // Corner i lands at index i. DragCorner needs that order, because it computes the new index
    // from the same bits.
    m_corners.clear();
    m_edges.clear();
    for (int i = 0; i < 8; ++i)
        m_corners.push_back(Corner(m_roiMin, m_roiMax, i));
    for (const auto& pair : k_edgeCorners)
        m_edges.emplace_back(m_corners[static_cast<size_t>(pair[0])], m_corners[static_cast<size_t>(pair[1])]);
}

// Moves the highlighted corner to the point, which is first clamped to the volume, also for the
// caller. Each hand has its own highlighted corner. In 2-D mode the axis of the imaging plane is
// skipped, so the slice keeps its thickness.
void ROIManager::DragCorner(glm::vec3& point, bool hand)
{
    const Scene scene = SceneOf(OwnProject());
    if (scene.transformation)
        point = ClampToBox(point, scene.transformation->GetBoundingBox());
    int& highlighted = m_highlightedCorner[hand ? 0 : 1];
    // Before the first drawing pass there are no corners to drag.
    if (highlighted >= 0 && static_cast<size_t>(highlighted) < m_corners.size())
    {
        const glm::vec3 corner = m_corners[static_cast<size_t>(highlighted)];
        const int plane = m_segmentation2D ? ImagingPlane() : -1;
        int code = 0;
        const int bits[3] = {4, 2, 1};
        for (int axis = 0; axis < 3; ++axis)
        {
            if (axis == plane)
                continue;
            // The corner's old coordinate tells which bound it moves. The bit is set when the
            // moved bound ends above the other one, so code becomes the index of the corner now
            // held.
            if (corner[axis] == m_roiMin[axis])
            {
                m_roiMin[axis] = point[axis];
                if (point[axis] > m_roiMax[axis])
                    code += bits[axis];
            }
            else
            {
                m_roiMax[axis] = point[axis];
                if (point[axis] > m_roiMin[axis])
                    code += bits[axis];
            }
        }
        // The corner crossed to another side, so the highlight follows it and the bounds are put
        // back in order. With x from 0 to 10, corner 4 pulled to x = -2 leaves min 0 and max -2;
        // code is 0, and the box becomes -2 to 0.
        if (code != highlighted)
        {
            highlighted = code;
            const glm::vec3 a = m_roiMin;
            m_roiMin = glm::min(a, m_roiMax);
            m_roiMax = glm::max(a, m_roiMax);
        }
        ResetCountProofreader();
    }
    m_roiDimensions = glm::abs(m_roiMax - m_roiMin);
}

// Moves the whole box by its highlighted edge, with the edge's midpoint following the point; the
// size does not change. An index outside m_edges is ignored, as before the first rebuild.
void ROIManager::DragEdge(glm::vec3& point, bool hand)
{
    const int k = m_highlightedEdge[hand ? 0 : 1];
    if (k < 0 || static_cast<size_t>(k) >= m_edges.size())
        return;
    const std::pair<glm::vec3, glm::vec3> edge = m_edges[static_cast<size_t>(k)];
    const Scene scene = SceneOf(OwnProject());
    if (scene.transformation)
    {
        const ITransformation::Box box = scene.transformation->GetBoundingBox();
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = std::min(m_roiMin[axis], m_roiMax[axis]);
            const float extent = std::abs(m_roiMax[axis] - m_roiMin[axis]);
            const float u = edge.first[axis];
            const float v = edge.second[axis];
            float below = 0.0f;
            float above = 0.0f;
            // Finds how far the box reaches below and above the edge's midpoint on this axis. An
            // edge on the low side has the full extent above it, one on the high side has it
            // below, and an edge running along the axis has half each way.
            if (u == lo && v == lo)
                above = extent;
            else if (u != lo && v != lo)
                below = -extent;
            else
            {
                below = -std::abs(u - v) / 2.0f;
                above = std::abs(u - v) / 2.0f;
            }
            const float p = box.first[axis];
            const float q = box.second[axis];
            // Stops the point where the box would leave the volume. In a volume up to 10, a box of
            // extent 4 held by its low edge stops at 6, so its far side lies at 10.
            if (point[axis] + above > p && point[axis] + above > q)
                point[axis] = std::max(p, q) - above;
            if (point[axis] + below < p && point[axis] + below < q)
                point[axis] = std::min(p, q) - below;
        }
    }
    glm::vec3 delta = point - (edge.first + edge.second) / 2.0f;
    const int plane = m_segmentation2D ? ImagingPlane() : -1;
    VoxelProject* current = CurrentProject();
    const glm::vec3 voxel = VoxelSizeOf(current);
    if (plane >= 0)
    {
        // On the plane's axis the box moves by whole voxels only, so it stays aligned with the
        // slices.
        delta[plane] = std::round(delta[plane] / voxel[plane]) * voxel[plane];
        SetAreMenusDirty(true, true);
    }
    m_roiMin += delta;
    m_roiMax += delta;
    if (plane >= 0)
    {
        ITransformation* placement = current ? current->GetTransformation() : nullptr;
        const float first = placement ? placement->GetBoundingBox().first[plane] : 0.0f;
        // The inverse of the placement in Perform2DSegmentationSlice, with slices counted from 1:
        // a minimum of -3 in a volume starting at -4 with voxels of 0.5 is slice 3.
        m_segmentation2DSlice = static_cast<int32_t>((m_roiMin[plane] - first) / voxel[plane]) + 1;
    }
    ResetCountProofreader();
}

// Counts whole voxels along the plane's axis, rounding down: an extent of 10 with voxels of 3
// gives 3. Without a plane or a placed project there are none.
unsigned ROIManager::Get2DSegmentationSliceCount() const
{
    const int plane = ImagingPlane();
    VoxelProject* current = CurrentProject();
    ITransformation* placement = current ? current->GetTransformation() : nullptr;
    if (plane < 0 || !placement)
        return 0;
    const ITransformation::Box box = placement->GetBoundingBox();
    const float slices = (box.second[plane] - box.first[plane]) / VoxelSizeOf(current)[plane];
    return slices > 0.0f ? static_cast<unsigned>(slices) : 0u;
}

// Stores the slice number, with 0 raised to 1 and larger numbers held to the slice count. The box
// itself moves only when SetRoiBB next runs Perform2DSegmentationSlice.
void ROIManager::Set2DSegmentationSlice(unsigned slice)
{
    m_segmentation2DSlice = static_cast<int32_t>(slice == 0 ? 1u : std::min(slice, Get2DSegmentationSliceCount()));
    SetAreMenusDirty(true, true);
}

void ROIManager::Perform2DSegmentationSlice()
{
    const int plane = ImagingPlane();
    if (!m_segmentation2D || plane < 0)
        return;
    // The count can have changed since the slice was chosen, so it is limited again. The cast
    // turns a negative number into a very large one, which ends at the last slice.
    const unsigned slice = std::min(Get2DSegmentationSliceCount(), static_cast<unsigned>(m_segmentation2DSlice));
    m_segmentation2DSlice = static_cast<int32_t>(slice);
    // A project thinner than one voxel has no slice: the box stays.
    if (slice == 0)
        return;
    VoxelProject* current = CurrentProject();
    ITransformation* placement = current ? current->GetTransformation() : nullptr;
    if (!placement)
        return;
    const float voxel = VoxelSizeOf(current)[plane];
    // Makes the box exactly one voxel thick at the slice. Slice 3 with voxels of 0.5 in a volume
    // starting at -4 spans -3 to -2.5.
    m_roiMin[plane] = static_cast<float>(slice - 1) * voxel + placement->GetBoundingBox().first[plane];
    m_roiMax[plane] = m_roiMin[plane] + voxel;
    // For a locked region the new bounds are stored at once under the selected id; its roiMeta
    // record is not rewritten here.
    if (m_locked && m_dbBound)
    {
        m_db.PutInExperiment(Item("roiMin", m_selectedRoiID), m_roiMin);
        m_db.PutInExperiment(Item("roiMax", m_selectedRoiID), m_roiMax);
    }
}

// A hidden box counts as valid. A shown one must span at least two voxels on each axis.
bool ROIManager::IsRoiValid() const
{
    if (!m_showRoi)
        return true;
    const glm::vec3 voxels = m_roiDimensions / VoxelSizeOf(CurrentProject());
    return voxels.x >= 2.0f && voxels.y >= 2.0f && voxels.z >= 2.0f;
}

ROIManager::aabbf ROIManager::GetNormalizedRoiForMarchingCubes() const
{
    const Scene scene = SceneOf(OwnProject());
    aabbf result;
    result.max = glm::vec3(1.0f);
    if (!m_showRoi || !scene.transformation)
        return result;
    // The box as fractions of the volume: -1 to 1 inside -2 to 2 gives 0.25 to 0.75.
    const ITransformation::Box box = scene.transformation->GetBoundingBox();
    const glm::vec3 lo = glm::min(m_roiMin, m_roiMax);
    const glm::vec3 hi = glm::max(m_roiMin, m_roiMax);
    const glm::vec3 extent = box.second - box.first;
    result.min = (lo - box.first) / extent;
    result.max = (hi - box.first) / extent;
    return result;
}

// --- Masks ----------------------------------------------------------------------------

std::string ROIManager::GetMaskNameByID(uint16_t id) const
{
    // An id without a name is shown as its number.
    const auto found = m_maskNames.find(id);
    return found == m_maskNames.end() ? std::to_string(id) : found->second;
}

// Changes the name in memory only, and adds an entry when the id has none.
void ROIManager::UpdateExistingMaskName(int id, const std::string& name)
{
    m_maskNames[static_cast<uint16_t>(id)] = name;
}

// An id that is free again may still carry the name of the mask that had it before. The name in
// memory goes back to the number, and the project file's name and tags for the id are removed, so
// the new mask does not inherit them. Without a driver, from is returned as it is.
uint16_t ROIManager::GetNextUnusedMaskID(uint16_t from)
{
    VoxelProject* project = OwnProject();
    const Scene scene = SceneOf(project);
    const uint16_t id = scene.driver ? scene.driver->GetNextUnusedMaskID(from) : from;
    const auto found = m_maskNames.find(id);
    if (found != m_maskNames.end())
    {
        found->second = std::to_string(id);
        if (project)
        {
            ProjectIO::Project file = project->GetProjectFile();
            if (file.GetStatus() == ProjectIO::PS_VALID)
                file.RemoveMaskNameAndTagsByID(id);
        }
    }
    return id;
}

// The table is empty until LoadMaskState has read a map; until then each id gives 0, and
// SetMaskColorByID changes nothing.
uint32_t ROIManager::GetMaskColorByID(uint16_t id) const
{
    return id < m_maskColors.size() ? m_maskColors[id] : 0u;
}

void ROIManager::SetMaskColorByID(uint32_t color, uint16_t id)
{
    if (id < m_maskColors.size())
        m_maskColors[id] = color;
}

// Writes red, green and blue from the lowest byte up and a fixed ff for alpha: 0x80332211 gives
// "112233ff". The buffer holds those eight digits and the terminator.
std::string ROIManager::GetMaskColorHexStringByID(uint16_t id) const
{
    if (id >= m_maskColors.size())
        return std::string();
    const uint32_t c = m_maskColors[id];
    char text[9];
    std::snprintf(text, sizeof(text), "%02x%02x%02xff", c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu);
    return text;
}

// Ignores a pair whose first id is 0, one that changes nothing, and a repeat of the last pair, so
// one stroke reported many times is undone in one step.
void ROIManager::PushUndoIdPair(const glm::uvec2& pair)
{
    if (pair.x == 0 || pair.x == pair.y || (!m_undoIdPairs.empty() && m_undoIdPairs.back() == pair))
        return;
    m_undoIdPairs.push_back(pair);
}

// An empty history gives (0, 0). PushUndoIdPair refuses pairs starting with 0, so callers can tell
// that result from a real pair.
glm::uvec2 ROIManager::PopUndoIdPair()
{
    if (m_undoIdPairs.empty())
        return glm::uvec2(0);
    const glm::uvec2 pair = m_undoIdPairs.back();
    m_undoIdPairs.pop_back();
    return pair;
}

void ROIManager::ResetCurrentMask()
{
    const Scene scene = SceneOf(OwnProject());
    if (scene.renderer)
    {
        scene.renderer->ResetPaintMask(false);
        scene.renderer->SetPaintRequest(false);
    }
    if (scene.driver)
        scene.driver->ResetMaskedVolume();
}

// Zeroes the mask's voxels whose value in the image lies outside the active render's threshold.
// The mask is returned unchanged when the render has no threshold, when the type is neither R8 nor
// R16, or when the image does not cover it.
Raster ROIManager::ThresholdMask(Raster mask, Raster image, ProjectIO::DBAccessor db)
{
    const std::string active = db.GetInExperiment<std::string>("activeRenderer", "");
    std::vector<std::pair<std::string, std::string>> settings;
    db.GetAll(db.GetExperiment() + "::renders::" + active + "::", settings);
    const std::pair<std::string, std::string>* threshold = nullptr;
    for (const auto& setting : settings)
    {
        // Setting keys end in the setting's name after the last colon, so only that part is
        // compared.
        const size_t colon = setting.first.find_last_of(':');
        if ((colon == std::string::npos ? setting.first : setting.first.substr(colon + 1)) == "u_threshold")
        {
            threshold = &setting;
            break;
        }
    }
    if (!threshold)
    {
        Print(PRINT_INFO, "The render %s has no threshold; the mask is kept whole.", active.c_str());
        return mask;
    }
    const std::string& text = threshold->second;
    const size_t blank = text.find(' ');
    const std::string first = text.substr(0, blank);
    const std::string second = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    // The value holds two numbers separated by a blank, as natural logarithms of fractions of the
    // type's full range. A lower bound of -0.6931 is about 0.5, which becomes about 127.5 for R8.
    float lower = std::exp(std::stof(first));
    float upper = std::exp(std::stof(second.substr(0, second.find(' '))));
    const Raster::DataType type = mask.GetDataType();
    if (type == Raster::R8)
    {
        lower *= 255.0f;
        upper *= 255.0f;
    }
    else if (type == Raster::R16)
    {
        lower *= 65535.0f;
        upper *= 65535.0f;
    }
    else
        return mask;
    const glm::ivec3 size = mask.GetSize();
    const glm::ivec3 covered = image.GetSize();
    // The loop reads both rasters at the same position with the same sample width, so type and
    // size have to be checked before it.
    if (!mask.GetData() || !image.GetData() || image.GetDataType() != type || covered.x < size.x ||
        covered.y < size.y || covered.z < size.z)
    {
        Print(PRINT_WARNING, "The image does not cover the mask with the mask's type; the mask is kept whole.");
        return mask;
    }
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            unsigned char* out = mask.GetScanLinePtr(y, z);
            const unsigned char* in = image.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
            {
                float v = 0.0f;
                if (type == Raster::R8)
                    v = static_cast<float>(in[x]);
                else
                {
                    uint16_t sample = 0;
                    // Copied byte by byte because the row is an unsigned char pointer, which need
                    // not be aligned for a 16-bit read.
                    std::memcpy(&sample, in + 2 * x, 2);
                    v = static_cast<float>(sample);
                }
                // Both bounds are inclusive: a value equal to either is kept.
                if (v < lower || v > upper)
                    std::memset(out + (type == Raster::R8 ? x : 2 * x), 0, type == Raster::R8 ? 1 : 2);
            }
        }
    return mask;
}

// --- Mask records ---------------------------------------------------------------------

bool ROIManager::ResetNeedRunCountShader()
{
    // Reading clears the request, so each one set by SelectRoiByID is answered with true only
    // once.
    const bool need = m_needCountShader;
    m_needCountShader = false;
    return need;
}

// Counts tasks from the moment they are queued, so one still waiting for a worker counts as
// running. Synchronous saves are not included.
bool ROIManager::GetHasRunningTasks() const
{
    std::lock_guard<std::mutex> lock(m_taskLock);
    return m_runningTasks != 0;
}

void ROIManager::WaitForTasks()
{
    m_pool->Wait();
}

// Queues the append of a new block's record. The place goes into the queue before the task is
// added, so the task finds an entry, and the running count rises first so that it cannot fall
// below zero.
void ROIManager::AppendMaskBlock(int frame, int block, uint64_t offset, uint64_t byteSize)
{
    if (!m_driver)
        return;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        m_appendQueue.emplace_back(block, offset);
    }
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        ++m_runningTasks;
    }
    m_pool->AddTask(new TaskManager::Task([this, frame, byteSize](std::function<void()>&) {
        AppendJob(frame, byteSize);
        std::lock_guard<std::mutex> lock(m_taskLock);
        --m_runningTasks;
    }));
}

void ROIManager::AppendJob(int frame, uint64_t byteSize)
{
    // The front of the queue is taken under the file lock, so records reach
    // the file in the order queued and each queued record exactly once,
    // however many workers run appends.
    std::lock_guard<std::mutex> fileLock(m_fileLock);
    std::pair<int32_t, uint64_t> place;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        if (m_appendQueue.empty())
            return;
        place = m_appendQueue.front();
        m_appendQueue.pop_front();
        // Raised under the same lock as the pop. Otherwise RunSave could see an empty queue and no
        // append in flight while this record is still unwritten.
        ++m_appendsInFlight;
    }
    const int block = place.first;
    std::string why;
    const MaskOctree::MaskOctreeFile& file = m_driver->GetMaskFile();
    // A size that differs from the file's layout stops the write before it starts; the driver is
    // told of the failure below in the same way as of a failed write.
    const bool written = file.GetLayout().BodyBytes() == byteSize && file.AppendRecord(frame, block, place.second, why);
    OVASSERT(written, "Failed to append to mask file");
    if (written)
    {
        Print(PRINT_INFO, "Block %d of Frame %d is appended to the .ovk file", block, frame);
        Print(PRINT_INFO, "Appending mask index to end of the file, after block %d of Frame %d.", block, frame);
    }
    // Runs with m_fileLock held, so nothing called from here may wait for a save or an append on
    // this thread.
    m_driver->OnMaskRecordAppended(frame, block, place.second, written);
    // Done only now: a save waits until its record is in the file.
    std::lock_guard<std::mutex> lock(m_saveLock);
    --m_appendsInFlight;
}

// Reads the block's texture back from the GPU and passes it on to be saved. It makes a GL call, so
// it needs the thread with the current context.
void ROIManager::SaveMaskBlock(int block, bool async)
{
    Print(PRINT_INFO, async ? "saving mask block %d, Async" : "saving mask block %d, Sync", block);
    if (!m_driver)
        return;
    const VolumeTexture texture = m_driver->GetMaskOctreeVoxelGrid(block);
    // Rounds each side up to a multiple of 4, with at least 4: 30 becomes 32. With 2 bytes per
    // sample, rows then meet GL's default pack alignment of 4 without padding.
    const glm::ivec3 size = (glm::max(texture.GetSize(), glm::ivec3(1)) + 3) / 4 * 4;
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    if (!raster.GetData())
        return;
    glGetTextureImage(texture.GetTextureId(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(raster.GetDataSize()),
                      raster.GetData());
    SaveMaskBlock(raster, block, async);
}

void ROIManager::SaveMaskBlock(const Raster& raster, int block, bool async)
{
    if (!m_driver)
        return;
    // The offset is looked up on the calling thread, before any task starts, and handed to the
    // save as a value.
    const uint64_t offset = m_driver->GetOctreeBlockOffsetByPath(block);
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        // Counted before the save starts; RunSave lowers it again, and FinishSave reads it to
        // decide whether the driver is still saving.
        ++m_pendingSaves;
    }
    if (!async)
    {
        const bool saved = RunSave(block, offset, raster);
        FinishSave(block, saved);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        ++m_runningTasks;
    }
    Raster copy = raster;
    // The raster is captured by value because the caller's reference may be gone when the task
    // runs. The worker does only the file work; informing the driver is left to the completion.
    m_pool->AddTask(new TaskManager::Task([this, block, offset, copy](std::function<void()>& completion) {
        const bool saved = RunSave(block, offset, copy);
        completion = [this, block, saved] { FinishSave(block, saved); };
        std::lock_guard<std::mutex> lock(m_taskLock);
        --m_runningTasks;
    }));
}

// Overwrites one block's payload in the mask file once all queued appends are done, since the
// block's own record may be among them. It must not be called with m_saveLock or m_fileLock held,
// because it takes both.
bool ROIManager::RunSave(int block, uint64_t offset, const Raster& raster)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_saveLock);
            if (m_appendQueue.empty() && m_appendsInFlight == 0)
                break;
        }
        // Sleeps with the lock released, so that AppendJob can take the queue and lower its count
        // meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    bool saved = false;
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        const MaskOctree::MaskOctreeFile& file = m_driver->GetMaskFile();
        std::string why;
        // The payload must fill the record's body exactly, so a raster of another size is refused
        // without touching the file.
        saved = offset >= 2 && raster.GetDataSize() == file.GetLayout().BodyBytes() &&
                file.WritePayload(offset, raster.GetData(), raster.GetDataSize(), why);
        if (!saved)
            Print(PRINT_ERROR, "Failed saving mask block %d", block);
    }
    std::lock_guard<std::mutex> lock(m_saveLock);
    // Lowered after a failure too, otherwise the driver would be reported as saving for ever.
    --m_pendingSaves;
    return saved;
}

// Reports a finished save to the driver. A failed block returns to the set of blocks to save, and
// the saving flag is cleared only when no other save is pending.
void ROIManager::FinishSave(int block, bool saved)
{
    if (!m_driver)
        return;
    if (saved)
        Print(PRINT_INFO, "Mask raster %d saved.", block);
    else
        m_driver->RequeueMaskBlockToSave(block);
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        pending = m_pendingSaves != 0;
    }
    m_driver->SetIsSavingMaskBlock(pending);
}
