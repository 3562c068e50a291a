#pragma once

#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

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
    // The meshes are clipped by the project's cut planes: plane at slot
    // index, and how many slots are in use.
    void SetCutPlane(const glm::vec4&, int)
    {
        // pending: foundation/meshset
    }
    void SetCutPlaneCount(int)
    {
        // pending: foundation/meshset
    }
    glm::mat4 GetTransform() const
    {
        // pending: foundation/meshset
        return glm::mat4(0.0f);
    }
    // Sends each mesh's own transform to the session.
    void SyncMeshTransforms()
    {
        // pending: foundation/meshset
    }
};
