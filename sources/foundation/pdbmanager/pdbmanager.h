#pragma once

class BaseProject;
class Core;
class GeometryRenderer;

// A project's molecules. Only what the engine calls so far.
class PDBManager
{
public:
    explicit PDBManager(Core*)
    {
        // pending: foundation/pdbmanager
    }
    // Rebuilds the molecule geometry into a renderer (on the task pool).
    void Update(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/pdbmanager
    }
    void UpdateSynchronous(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/pdbmanager
    }
};
