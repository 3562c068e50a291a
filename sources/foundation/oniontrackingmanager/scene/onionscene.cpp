// The onion series in the scene: reception through the world state, the
// placing of the grab handles and the drawing.

#include <cstdio>
#include <iterator>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/scene/roomsize.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"

namespace
{
class CoreLinks : public OnionTrackingManager::Links
{
public:
    explicit CoreLinks(Core* core) : m_core(core) {}
    MultiplayerClient* Client() override { return m_core->GetMultiplayerClient(); }

private:
    Core* m_core;
};

using Points = std::map<int, glm::vec3>;

// The point of the greatest frame before F, or none.
Points::const_iterator Previous(const Points& points, int frame)
{
    const auto at = points.lower_bound(frame);
    return at == points.begin() ? points.end() : std::prev(at);
}

// The point at F, else the last before it, else the first.
const glm::vec3& Current(const Points& points, int frame)
{
    const auto at = points.upper_bound(frame);
    return at == points.begin() ? at->second : std::prev(at)->second;
}

void Place(InteractiveObject& handle, const glm::vec3& position)
{
    handle.SetTransform(position, glm::mat4(1.0f));
}
} // namespace

void OnionTrackingManager::InjectCore(Core* core)
{
    m_core = core;
    SetLinks(core ? std::make_unique<CoreLinks>(core) : nullptr);
}

void OnionTrackingManager::Update(BaseProject* project, GeometryRenderer* renderer, LabelTextureFactory* labels)
{
    const float r = ConfigManager::GetFloatVariable("radiusMultiplier");
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    if (!voxels)
        return;
    if (!m_showPoints)
    {
        for (auto& entry : m_series)
            if (entry.second.m_grabHandle)
                entry.second.m_grabHandle->m_enabled = false;
        return;
    }
    const int frame = voxels->GetCurrentFrameId();
    if (m_core)
    {
        StateSync::WorldState* world = m_core->GetWorldState();
        if (world && world->GetIsDirty())
            ReceiveSharedSeries(world->GetMultiTrackingSeriesBytes(), world->GetMultiTrackingHash(), frame);
    }

    m_scene->RemoveOrphans();
    glm::vec3 labelOffset(0.0f);
    if (ITransformation* placement = project->GetTransformation())
        labelOffset = 0.015f * glm::vec3(glm::inverse(placement->GetCorrectedTransform())[2]);
    const auto size = [&](float room) { return RoomSizeInModel(project, room); };

    for (auto& entry : m_series)
    {
        OnionPointSeries& series = entry.second;
        const Points& points = series.m_framePositions;
        if (points.empty() || !series.m_grabHandle)
            continue;
        InteractiveObject& handle = *series.m_grabHandle;
        const glm::vec3& current = Current(points, frame);
        if (series.m_isGrabHandleDirty)
        {
            // The first point at or after F; without one, where C is.
            const auto next = points.lower_bound(frame);
            Place(handle, next != points.end() ? next->second : current);
            series.m_isGrabHandleDirty = false;
        }
        handle.m_enabled = true;
        if (frame != m_lastDrawnFrame)
            Place(handle, current);
        if (!renderer)
            continue;

        const glm::ivec3 c = series.m_color;
        const auto previous = Previous(points, frame);
        if (previous != points.end())
        {
            renderer->AddVertex(previous->second, size(r * 0.0006f), glm::ivec4(c, 0));
            renderer->AddVertex(current, size(r * 0.0006f), glm::ivec4(c, 40));
            renderer->EndLineStrip();
        }
        if (m_highlighted && m_highlighted == series.m_grabHandle)
            renderer->AddVertex(current, size(r * GetOnionPointRadius() * 1.15f), glm::ivec4(255, 60, 0, 255));
        const bool here = points.count(frame) != 0;
        renderer->AddVertex(current, size(r * GetOnionPointRadius()), here ? glm::ivec4(c, 255) : glm::ivec4(c / 5, 255));
        renderer->EndPoints();

        if (labels && ConfigManager::GetBoolVariable("showOnionSeriesNumbers"))
        {
            std::shared_ptr<QX::Texture>& texture = m_labelTextures[entry.first];
            if (!texture)
            {
                char text[16];
                std::snprintf(text, sizeof text, "%d", entry.first);
                texture = labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
                                                  TextEngine::GetInstance()->GetFontStyleIndex("Large"),
                                                  glm::ivec2(50, 35), true);
            }
            renderer->AddVertex(current + labelOffset, size(0.00025f), glm::ivec4(255));
            renderer->SetQuadTexture(texture, glm::ivec2(50, 35), glm::ivec2(25, 17));
            renderer->EndBillboards();
        }
    }
    if (renderer)
        renderer->EndPoints();
    m_lastDrawnFrame = frame;

    if (renderer && ConfigManager::GetBoolVariable("showOnionTrails"))
    {
        for (const auto& entry : m_series)
        {
            const Points& points = entry.second.m_framePositions;
            auto at = Previous(points, frame);
            if (at == points.end())
                continue;
            for (;; --at)
            {
                renderer->AddVertex(at->second, size(0.00025f), glm::ivec4(entry.second.m_color, 100));
                if (at == points.begin())
                    break;
            }
            renderer->EndLineStrip();
        }
    }
}
