#pragma once

#include <map>
#include <string>

class Core;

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
    // Asks the mesh menus (and their hidden parts) to be rebuilt.
    void SetAreMenusDirty(bool, bool)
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
