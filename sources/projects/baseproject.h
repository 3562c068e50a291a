#pragma once

class GeometryRenderer;
class RayCaster;
class VoxelProject;
class ROIManager;
class ITransformation;

// A project placed in the scene. Only what the engine calls so far.
class BaseProject
{
public:
    virtual ~BaseProject() = default;

    // This project as a volume project; null for other projects.
    virtual VoxelProject* ToVoxelProject() { return nullptr; }
    // Whether this (attached) project is the one the user works on.
    bool GetIsCurrent() const
    {
        // pending: projects
        return false;
    }
    // The project's placement in the world.
    ITransformation* GetTransformation() const
    {
        // pending: projects
        return nullptr;
    }
    ROIManager* GetROIManager() const
    {
        // pending: projects
        return nullptr;
    }
    RayCaster* GetRayCaster() const
    {
        // pending: projects
        return nullptr;
    }
    // The geometry renderer drawn this frame (the front one of the pair).
    virtual GeometryRenderer* GetGrFront() const
    {
        // pending: projects
        return nullptr;
    }

    void ResetPositionInRoom()
    {
        // pending: projects
    }
    void SetRotateX(bool)
    {
        // pending: projects
    }
    void SetRotateY(bool)
    {
        // pending: projects
    }
    void SetRotateZ(bool)
    {
        // pending: projects
    }
};
