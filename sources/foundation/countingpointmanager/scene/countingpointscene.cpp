// The counting points in the scene: reception, drawing, proofreading control
// and the GPU mask pass.

#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/countingpointmanager/scene/roomsize.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/project/project.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "statesync/worldstate.h"

namespace
{
// Gives the manager its client and proofreader through the core, looked up anew on each call so
// that a change of project is followed. The core is not owned and must outlive this object.
class CoreLinks : public CountingPointManager::Links
{
public:
    explicit CoreLinks(Core* core) : m_core(core) {}
    MultiplayerClient* Client() override { return m_core->GetMultiplayerClient(); }
    // The flag picks between the core's current project and its GetProject; without a project the
    // result is null, which callers have to check.
    CountProofreader* Proofreader(bool current) override
    {
        BaseProject* project = current ? m_core->GetCurrentProject() : m_core->GetProject();
        return project ? project->GetCountProofreader() : nullptr;
    }

private:
    Core* m_core;
};

// Sorts two opposite corners per axis: (3,0,5) and (1,2,4) become (1,0,4) and (3,2,5). Inside
// depends on this order.
std::pair<glm::vec3, glm::vec3> Normalised(const glm::vec3& a, const glm::vec3& b)
{
    return {glm::min(a, b), glm::max(a, b)};
}

// Points on a face are inside. The box must be ordered, since swapped corners on any axis would
// reject every point.
bool Inside(const glm::vec3& p, const std::pair<glm::vec3, glm::vec3>& box)
{
    return glm::all(glm::greaterThanEqual(p, box.first)) && glm::all(glm::lessThanEqual(p, box.second));
}

// A point stays when it lies on or in front of every plane. For the plane (1,0,0,-2), x = 3 gives
// 1 and stays, while x = 1 gives -1 and is dropped. An empty list keeps everything.
bool Kept(const glm::vec3& p, const std::vector<glm::vec4>& planes)
{
    for (const glm::vec4& plane : planes)
        if (plane.x * p.x + plane.y * p.y + (plane.z * p.z + plane.w) < 0.0f)
            return false;
    return true;
}

std::pair<glm::vec3, glm::vec3> ProjectBox(BaseProject* project)
{
    // Without a transformation there is no bounding box to ask for, so a unit cube around the
    // origin is used.
    if (!project || !project->GetTransformation())
        return {glm::vec3(-0.5f), glm::vec3(0.5f)};
    const auto box = project->GetTransformation()->GetBoundingBox();
    return Normalised(box.first, box.second);
}
} // namespace

void CountingPointManager::InjectCore(Core* core)
{
    m_core = core;
    SetLinks(core ? std::make_unique<CoreLinks>(core) : nullptr);
}

void CountingPointManager::Update(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project)
{
    // Counts up to 30 seconds and then rests. StopProofreading sets it back to 0, which brings up
    // the last results for that long; m_showLastProofOutput keeps them up beyond it.
    if (m_resultTimer < 30.0f)
        m_resultTimer += seconds;
    if (m_state != 1 && (m_resultTimer < 30.0f || m_showLastProofOutput) && project && room &&
        project->GetCountProofreader())
        project->GetCountProofreader()->PrintLastResults(room);
    // Placed after the results, so those appear even while the points are hidden. Shared state is
    // not taken over in the meantime.
    if (!m_showCount)
        return;
    if (m_core)
    {
        StateSync::WorldState* world = m_core->GetWorldState();
        // Applied before Draw so that changed points show in the same frame.
        if (world && world->GetIsDirty())
            ApplySharedState(world->GetCountingPointBytes(), world->GetCountingPointColorMapBytes(),
                             world->GetCountingPointUniqueID());
    }
    Draw(seconds, renderer, room, project);
}

void CountingPointManager::Draw(float, GeometryRenderer* renderer, RoomManager*, BaseProject* project)
{
    if (!renderer)
        return;
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    std::vector<glm::vec4> planes;
    if (voxels && voxels->GetOctree()->GetCutPlaneCount() > 0)
    {
        planes = voxels->GetOctree()->GetCutPlaneList();
        // The list may hold more planes than the active count; the smaller of the two is taken, so
        // resize never adds zero planes.
        planes.resize(std::min<size_t>(planes.size(), static_cast<size_t>(voxels->GetOctree()->GetCutPlaneCount())));
    }
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    // The region of interest hides points only while it is shown itself and points outside it are
    // not wanted.
    const bool cullRoi = roi && roi->GetShowRoi() && !m_showOutsideROI;
    const auto roiBox = roi ? Normalised(roi->GetMin(), roi->GetMax()) : std::pair<glm::vec3, glm::vec3>();
    const bool cullPlanes = !m_showOutsideCutplanes && !planes.empty();
    const bool proofing = m_state == 1;
    std::pair<glm::vec3, glm::vec3> regionBox;
    if (proofing && project && project->GetCountProofreader())
    {
        const auto box = project->GetCountProofreader()->GetCurrentRegionBox();
        regionBox = Normalised(box.first, box.second);
    }
    const bool showAll = proofing && ConfigManager::GetBoolVariable("showAllProofPoints");
    const float size = RoomSizeInModel(project, ConfigManager::GetFloatVariable("radiusMultiplier") * GetDefaultPointRadius());

    if (!m_points.empty())
    {
        for (const ColorPoint& point : m_points)
        {
            // Always false when not proofreading. During proofreading, points outside the current
            // region are left out, or drawn faintly with alpha 25 when showAllProofPoints is set.
            const bool outside = proofing && !Inside(point.position, regionBox);
            if (cullRoi && !Inside(point.position, roiBox))
                continue;
            if (cullPlanes && !Kept(point.position, planes))
                continue;
            if (!IsColorVisible(point.color))
                continue;
            if (!proofing || !outside || showAll)
                renderer->AddVertex(point.position, size, glm::ivec4(GetColorByID(point.color), outside ? 25 : 255));
        }
        renderer->EndPoints();
    }

    std::vector<glm::vec3> temp;
    bool drawTemp = false;
    bool drawLast = false;
    std::vector<glm::vec3> last;
    {
        // Both lists are copied under the lock and drawn after it is released, so drawing does not
        // hold up whoever else needs the mutex.
        std::lock_guard<std::mutex> lock(m_tempMutex);
        drawTemp = m_drawTempPoints && !m_tempPoints.empty();
        if (drawTemp)
            temp = m_tempPoints;
        drawLast = m_drawLastTempPoints;
        if (drawLast)
            last = m_lastTempPoints;
    }
    if (drawTemp)
    {
        for (const glm::vec3& p : temp)
        {
            if (cullPlanes && !Kept(p, planes))
                continue;
            const bool outside = proofing && !Inside(p, regionBox);
            if (cullRoi && !Inside(p, roiBox))
                continue;
            // While proofreading, temporary points take the auto count colour and the same dimming
            // as counted ones; otherwise they are magenta. Colour visibility is not asked in
            // either case.
            if (proofing)
            {
                if (!outside || showAll)
                    renderer->AddVertex(p, size, glm::ivec4(GetColorByID(m_autoCountColor), outside ? 25 : 255));
            }
            else
            {
                renderer->AddVertex(p, size, glm::ivec4(255, 0, 255, 255));
            }
        }
        renderer->EndPoints();
    }
    if (drawLast)
    {
        // These are drawn in cyan without any culling by planes, region of interest or
        // proofreading region.
        for (const glm::vec3& p : last)
            renderer->AddVertex(p, size, glm::ivec4(0, 255, 255, 255));
        renderer->EndPoints();
    }
}

void CountingPointManager::SetupProofreading()
{
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
    if (!proofreader)
        return;
    // Reset comes first because SetupRegions adds to tables that it does not clear itself.
    proofreader->Reset();
    ROIManager* roi = project->GetROIManager();
    // A drawn region of interest limits the proofreading; otherwise the whole project box is used.
    // Both come out ordered, as SetBox and Inside need.
    const auto box = roi && roi->GetIsRoiDrawn() ? Normalised(roi->GetMin(), roi->GetMax()) : ProjectBox(project);
    proofreader->SetBox(box.first, box.second);
    std::vector<glm::vec3> positions;
    // Hidden colours and points outside the box are left out, so the original count covers just
    // what the user is asked to proofread.
    for (const ColorPoint& point : m_points)
        if (IsColorVisible(point.color) && Inside(point.position, box))
            positions.push_back(point.position);
    proofreader->SetupRegions(positions);
}

void CountingPointManager::StartProofreading()
{
    CountProofreader* proofreader = Proofreader(false);
    if (!proofreader)
        return;
    // State 1 is what makes Draw limit the points to the current region and Update hold back the
    // last results. The regions must already be set up by SetupProofreading.
    m_state = 1;
    proofreader->Start();
    SetDrawTempPoints(true);
}

void CountingPointManager::ResumeProofreading()
{
    CountProofreader* proofreader = Proofreader(false);
    // A refused session returns before the state changes, so normal drawing goes on.
    if (!proofreader || !proofreader->Resume())
        return;
    m_state = 1;
    SetDrawTempPoints(true);
}

void CountingPointManager::StopProofreading()
{
    ClearTempPoints(true);
    m_state = 0;
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
    if (proofreader)
    {
        // Finish builds the session from the working state, so it has to run before
        // GetLastSession.
        proofreader->Finish();
        const CountProofreader::ProofSession session = proofreader->GetLastSession();
        const std::string key = m_db->ScopedKey("proofSession");
        // Without permission to write or without a key, the session is kept in memory only and can
        // still be resumed and shown from there.
        if (MayWriteStore() && !key.empty())
            ProjectIO::DBPutProofSession(*m_db, key, session);
    }
    MarkMenus();
    if (project)
    {
        ROIManager* roi = project->GetROIManager();
        if (roi && roi->GetIsRoiDrawn())
        {
            roi->SetShowRoi(true);
        }
        else
        {
            // With no drawn region of interest to return to, the octree goes back to the full
            // project box and the volume renderer to its full 0 to 1 range, undoing any narrowing
            // to a region.
            const auto box = ProjectBox(project);
            project->GetOctree()->SetRoi(box.first, box.second);
            if (RenderSchemes* schemes = project->GetRenderSchemes())
                if (RenderSchemes::Render* render = schemes->GetCurrentRender())
                    render->EnableOption("ROI", false, false);
            if (auto dvr = project->GetDVR().lock())
                dvr->SetRoiBox(glm::vec3(0.0f), glm::vec3(1.0f), true);
        }
    }
    // Opens the 30 second window in which Update prints the results.
    m_resultTimer = 0.0f;
}

void CountingPointManager::CreateMaskRasterWithPoints(VoxelProject* project)
{
    if (!project)
        return;
    ROIManager* roi = project->GetROIManager();
    // The locked pointer keeps the renderer alive until the mask is written.
    std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
    if (!roi || !dvr)
    {
        Print(PRINT_WARNING, "Counting points to mask: the project has no region of interest or volume renderer");
        return;
    }
    const glm::ivec3 blockSize = project->GetProjectFile().GetBlockSize();
    std::vector<glm::vec3> positions;
    positions.reserve(m_points.size());
    // All points go in, whatever their colour's visibility; the region of interest is applied in
    // WritePointsToMask.
    for (const ColorPoint& point : m_points)
        positions.push_back(point.position);
    WritePointsToMask(positions, roi->GetMin(), roi->GetMax(), blockSize, *dvr);
}

void CountingPointManager::WritePointsToMask(const std::vector<glm::vec3>& positions, const glm::vec3& roiMin,
                                             const glm::vec3& roiMax, const glm::ivec3& blockSize,
                                             DenseVoxelRenderer& renderer)
{
    std::vector<glm::vec3> selected;
    // The bounds are strict, unlike Inside: a point on the upper face would map to voxel index
    // blockSize, one past the last.
    for (const glm::vec3& p : positions)
        if (glm::all(glm::greaterThan(p, roiMin)) && glm::all(glm::lessThan(p, roiMax)))
            selected.push_back(p);

    // The matrix takes voxel indices to model space and its inverse takes points to voxels. With
    // the region from 1 to 3 and 100 voxels on an axis, the scale is 0.02 and a point at 2 lands
    // on voxel 50. A flat region has no usable inverse, but the strict test then selects no points
    // and nothing is dispatched.
    const glm::vec3 scale = (roiMax - roiMin) / glm::vec3(blockSize);
    glm::mat4 m(1.0f);
    m[0][0] = scale.x;
    m[1][1] = scale.y;
    m[2][2] = scale.z;
    m[3] = glm::vec4(roiMin, 1.0f);
    const glm::mat4 inverse = glm::inverse(m);

    const uint32_t n = static_cast<uint32_t>(selected.size());
    glm::uvec3 grid(n, 1, 1);
    // Folds the points into rows of 512 and, past 512 rows, into layers, which keeps the group
    // count per axis small. 1000 points give 512 x 2 x 1; 300000 need 586 rows and give 512 x 512
    // x 2. The grid can hold more than n, so the shader is also told the real number.
    if (n > 512)
    {
        const uint32_t rows = (n + 511) / 512;
        grid = rows <= 512 ? glm::uvec3(512, rows, 1) : glm::uvec3(512, 512, (rows + 511) / 512);
    }

    // Runs before the test for points, so an empty selection still resets the mask.
    renderer.ResetPaintMask(false);
    const GLuint texture = renderer.GetPaintMaskTexture().GetTextureId();
    if (n > 0)
    {
        Shader* program = QX::ShaderManager::GetInstance()->GetComputeShader("Inject.cs");
        if (program && program->IsLinked() && program->Use())
        {
            // GL_TRUE binds all layers of the texture, so the shader can write at any depth.
            glBindImageTexture(2, texture, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16);
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
            // The points are uploaded as packed glm::vec3, normally 12 bytes each. The shader has
            // to read them as plain floats, since a vec3 array in a storage block has a stride of
            // 16.
            glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(selected.size() * sizeof(glm::vec3)),
                         selected.data(), GL_DYNAMIC_READ);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffer);
            const GLuint id = program->GetProgram();
            // A uniform the linked program does not use has location -1, and its upload is
            // skipped.
            const GLint count = glGetUniformLocation(id, "u_pointCount");
            if (count >= 0)
                glUniform1ui(count, n);
            const GLint transform = glGetUniformLocation(id, "u_iTransform");
            if (transform >= 0)
                glUniformMatrix4fv(transform, 1, GL_FALSE, &inverse[0][0]);
            const GLint maskID = glGetUniformLocation(id, "u_maskID");
            if (maskID >= 0)
                glUniform1ui(maskID, renderer.GetCurrentMaskID());
            // Group counts are the grid divided by 4 and rounded up, so a remainder still gets a
            // group: 512 x 2 x 1 becomes 128 x 1 x 1.
            glDispatchCompute((grid.x + 3) / 4, (grid.y + 3) / 4, (grid.z + 3) / 4);
            // Makes the shader's writes visible to later image access and texture updates, so it
            // must follow the dispatch directly.
            glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
            glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
            // The driver keeps the store alive until the dispatch is done.
            glDeleteBuffers(1, &buffer);
            glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16);
            glUseProgram(0);
        }
        else
        {
            Print(PRINT_ERROR, "Counting points to mask: the program \"Inject.cs\" is not available");
        }
    }
    // Requested in every case, also with no points or no program, since the mask was reset above.
    renderer.SetPaintRequest(true);
}
