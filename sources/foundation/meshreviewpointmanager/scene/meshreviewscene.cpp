// The mesh review markers against the project: the label under review and
// the review mode of its mesh set, the label records of its mesh manager,
// and the markers drawn into its geometry renderer.
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <json/value.h>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/scene/roomsize.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
// The mesh set of a volume project; null for other projects.
std::shared_ptr<MeshSet> ReviewSet(BaseProject* project)
{
    VoxelProject* voxel = BaseProject::ToVoxelProject(project);
    return voxel ? voxel->GetMeshSetPtr() : nullptr;
}

MeshReviewPointManager::Record CurrentReview(BaseProject* project)
{
    const std::shared_ptr<MeshSet> set = ReviewSet(project);
    return set ? set->GetCurrentReviewMesh() : nullptr;
}
} // namespace

bool MeshReviewPointManager::LoadFromDB(BaseProject* project)
{
    const Json::Value document = StoredDocument();
    if (!document.isObject() || !document.isMember("meshReview"))
        return false;
    return ReadJSON(document, project);
}

bool MeshReviewPointManager::ReadJSON(Json::Value document, BaseProject* project)
{
    MeshManager* manager = project ? project->GetMeshManager() : nullptr;
    return ReadJSON(document, manager ? manager->GetLabelRecords() : LabelRecords());
}

void MeshReviewPointManager::Update(GeometryRenderer* renderer, BaseProject* project)
{
    const std::shared_ptr<MeshSet> set = ReviewSet(project);
    if (!set || !set->GetReviewMode())
        return;
    if (const Record current = set->GetCurrentReviewMesh())
    {
        // Every label that has been under review is listed in the document.
        const std::vector<Marker> markers = ListOf(current);
        if (!markers.empty() && renderer)
        {
            // A room size, as every drawn annotation point has: the
            // project's renderer scales it with the placement.
            const float size =
                RoomSizeInModel(project, ConfigManager::GetFloatVariable("radiusMultiplier") * m_markerRadius);
            const glm::mat4 model = set->GetMeshSetMatrix();
            for (const Marker& marker : markers)
            {
                if (!IsColorVisible(marker.color))
                    continue;
                renderer->AddVertex(glm::vec3(model * glm::vec4(marker.position, 1.0f)), size,
                                    glm::ivec4(GetColorByID(marker.color), 255));
            }
            renderer->EndPoints();
        }
    }
    StoreChanges();
}

MeshReviewPointManager::Marker MeshReviewPointManager::FindNearestMarker(const glm::vec3& point,
                                                                          BaseProject* project)
{
    Marker nearest;
    nearest.id = -1;
    nearest.color = 9;
    const Record current = CurrentReview(project);
    if (!current)
        return nearest;
    float best = 1e12f;
    for (const Marker& marker : ListOf(current))
    {
        const float distance = glm::distance(marker.position, point);
        if (distance < best)
        {
            best = distance;
            nearest.position = marker.position;
            nearest.color = marker.color;
            nearest.id = marker.id;
        }
    }
    return nearest;
}

void MeshReviewPointManager::EraseMarker(const Marker& marker, BaseProject* project)
{
    // The no-marker result (colour 9) and negative colours erase nothing.
    if (static_cast<unsigned>(marker.color) > 8u)
        return;
    const Record current = CurrentReview(project);
    if (current && RemoveFromList(current, marker.id))
        m_changed = true;
}

void MeshReviewPointManager::Undo(const Record& mesh, BaseProject* project)
{
    const auto found = m_markers.find(mesh);
    if (found == m_markers.end() || found->second.empty())
        return;
    m_changed = true;
    const auto group = m_undoGroups.find(found->second.back().id);
    if (group == m_undoGroups.end())
        return;
    // The key stays, with an empty group.
    const std::vector<Marker> stroke = std::move(group->second);
    group->second.clear();
    for (const Marker& marker : stroke)
    {
        EraseMarker(marker, project);
        RemoveMarker(marker, mesh);
    }
}
