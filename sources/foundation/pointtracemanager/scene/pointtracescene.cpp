// The point traces in the scene: every trace drawn each frame, as a strip
// with a marker at the current frame's position in a time series.

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/scene/roomsize.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"

void PointTraceManager::Update(GeometryRenderer* renderer, BaseProject* project)
{
    const float r = ConfigManager::GetFloatVariable("radiusMultiplier");
    if (!m_showPoints || !renderer)
        return;
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    // Without a volume the frame compares as the largest.
    const int frame = voxels ? voxels->GetCurrentFrameId() : -1;
    const int frames = voxels ? voxels->GetFrameCount() : -1;
    const float radius = RoomSizeInModel(project, r * m_defaultPointRadius);
    for (int id = 0; id < static_cast<int>(m_traces.size()); ++id)
    {
        const Trace& trace = m_traces[id];
        if (trace.pointMap.empty())
            continue;
        const glm::ivec3 color = GetColorByID(id);
        for (const auto& point : trace.pointMap)
            renderer->AddVertex(point.second, radius, glm::ivec4(color, 255));
        if (frames > 1)
        {
            renderer->EndLineStripWithPoints();
            const FramePosition marker = GetPositionAtFrame(id, static_cast<Trace::PointMap::key_type>(frame));
            if (marker.onPoint)
                renderer->AddVertex(marker.position, 3.0f * radius, glm::ivec4(color, 255));
            else
                renderer->AddVertex(marker.position, radius, glm::ivec4(color, 120));
        }
        renderer->EndPoints();
    }
}
