#pragma once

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
};
