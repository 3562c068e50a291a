#pragma once

#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class GeometryRenderer;
namespace QX
{
class Camera;
}

// The surface meshes of a volume project. Only what the engine calls so far.
class MeshSet
{
public:
    // The names of the set's meshes.
    std::vector<std::string> GetMeshNames() const
    {
        // pending: foundation/meshset
        return {};
    }
    bool HasMeshes() const
    {
        // pending: foundation/meshset
        return false;
    }
    void Draw(QX::Camera*)
    {
        // pending: foundation/meshset
    }
    bool GetTransformsChanged() const
    {
        // pending: foundation/meshset
        return false;
    }
    void SetTransformsChanged(bool)
    {
        // pending: foundation/meshset
    }
    glm::mat4 GetTransform() const
    {
        // pending: foundation/meshset
        return glm::mat4(1.0f);
    }
    void SetTransform(const glm::mat4&)
    {
        // pending: foundation/meshset
    }
    void SetCutPlane(const glm::vec4&, int)
    {
        // pending: foundation/meshset
    }
    void SetCutPlaneCount(int)
    {
        // pending: foundation/meshset
    }
    std::pair<glm::vec3, glm::vec3> GetBoundingBox() const
    {
        // pending: foundation/meshset
        return {glm::vec3(0.0f), glm::vec3(0.0f)};
    }
    // Draws the meshes into the renderer around the pivot.
    void Update(GeometryRenderer*, const glm::vec3& /*pivot*/, float)
    {
        // pending: foundation/meshset
    }
    // Sends each mesh's own transform to the session.
    void SyncMeshTransforms()
    {
        // pending: foundation/meshset
    }
};
