#pragma once

#include <string>
#include <vector>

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
};
