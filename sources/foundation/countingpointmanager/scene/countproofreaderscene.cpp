// The proofreading session in the scene: live figures in the room, the
// current region's outline and the volume clipped to it.

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/countingpointmanager/scene/roomsize.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/roommanager.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
void Segment(GeometryRenderer* renderer, float size, const glm::vec3& a, const glm::vec3& b,
             const glm::ivec4& color)
{
    renderer->AddVertex(a, size, color);
    renderer->AddVertex(b, size, color);
    renderer->EndLineStrip();
}
} // namespace

void CountProofreader::Update(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project)
{
    m_regionTimes[m_currentRegion] += seconds;
    if (room)
        for (const std::string& line : LiveResultLines())
            room->PushTextline(line);

    const bool known = m_currentRegion >= 0 && m_currentRegion < static_cast<int>(m_regionCorners.size());
    const glm::vec3 corner = known ? m_regionCorners[static_cast<size_t>(m_currentRegion)] : m_boxMin;
    if (renderer && known)
    {
        const glm::vec3 c = corner;
        const glm::vec3 x(m_regionSize.x, 0.0f, 0.0f), y(0.0f, m_regionSize.y, 0.0f), z(0.0f, 0.0f, m_regionSize.z);
        const glm::ivec4 green(0, 255, 0, 255), red(255, 0, 0, 255);
        const float size = RoomSizeInModel(project, 0.0001f);
        Segment(renderer, size, c, c + x, green);
        Segment(renderer, size, c, c + y, green);
        Segment(renderer, size, c + x, c + x + y, green);
        Segment(renderer, size, c + y, c + x + y, green);
        Segment(renderer, size, c, c + z, green);
        Segment(renderer, size, c + x, c + x + z, green);
        Segment(renderer, size, c + y, c + y + z, red);
        Segment(renderer, size, c + x + y, c + x + y + z, red);
        Segment(renderer, size, c + z, c + x + z, red);
        Segment(renderer, size, c + z, c + y + z, red);
        Segment(renderer, size, c + x + z, c + x + y + z, red);
        Segment(renderer, size, c + y + z, c + x + y + z, red);
    }

    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    CountingPointManager* points = project ? project->GetCountingPointManager() : nullptr;
    if (!voxels || !points || points->GetState() != 1)
        return;
    const auto region = GetCurrentRegionBox();
    const glm::vec3 lo = region.first, hi = region.second;
    voxels->GetOctree()->SetRoi(lo, hi);
    if (RenderSchemes* schemes = voxels->GetRenderSchemes())
        if (RenderSchemes::Render* render = schemes->GetCurrentRender())
            render->EnableOption("ROI", true, false);
    if (auto dvr = voxels->GetDVR().lock())
    {
        ITransformation::Box bounds{glm::vec3(-0.5f), glm::vec3(0.5f)};
        if (voxels->GetTransformation())
            bounds = voxels->GetTransformation()->GetBoundingBox();
        const glm::vec3 extent = bounds.second - bounds.first;
        dvr->SetRoiBox((lo - bounds.first) / extent, (hi - bounds.first) / extent, false);
    }
}

void CountProofreader::PrintLastResults(RoomManager* room) const
{
    if (!room)
        return;
    for (const std::string& line : LastResultLines())
        room->PushTextline(line);
}
