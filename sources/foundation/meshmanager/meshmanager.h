#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/project.h"

class Core;

class MeshSet;
class Shader;

// A project's surface meshes. Only what the engine calls so far.
class MeshManager
{
public:
    void InjectCore(Core*)
    {
        // pending: foundation/meshmanager
    }
    void Update()
    {
        // pending: foundation/meshmanager
    }
    // Marching-cubes work still queued or running.
    bool GetHasRunningTasks() const
    {
        // pending: foundation/meshmanager
        return false;
    }
    // The channel meshes are made from.
    int GetMeshChannel() const
    {
        // pending: foundation/meshmanager
        return 0;
    }
    // Queues marching cubes over the given mask ids or intensity values of
    // the frame, through the mask program.
    void CreateMeshes(const std::shared_ptr<MeshSet>&, const ProjectIO::Project&, Shader*,
                      const std::vector<uint16_t>& /*values*/, int32_t /*frame*/, int /*flags*/)
    {
        // pending: foundation/meshmanager
    }
    void SetIntensityMeshPending(bool)
    {
        // pending: foundation/meshmanager
    }
    // Asks the mesh menus (and their hidden parts) to be rebuilt.
    void SetAreMenusDirty(bool, bool)
    {
        // pending: foundation/meshmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&, const std::string& /*pathToMeshes*/, bool /*signedProject*/)
    {
        // pending: foundation/meshmanager
    }
    void LoadIntoMeshSet(const std::shared_ptr<MeshSet>&)
    {
        // pending: foundation/meshmanager
    }
    // Places the meshes of a project without a volume.
    void ApplyMeshOnlyAdjustment(const glm::mat4&)
    {
        // pending: foundation/meshmanager
    }
    void LoadMeshMeta(const std::shared_ptr<MeshSet>&, const std::string& /*experiment*/)
    {
        // pending: foundation/meshmanager
    }
    // Surface opacity by tag, and of all surfaces.
    std::map<std::string, float> GetTagOpacities() const
    {
        // pending: foundation/meshmanager
        return {};
    }
    float GetSurfaceGlobalOpacity() const
    {
        // pending: foundation/meshmanager
        return 0.0f;
    }
};
