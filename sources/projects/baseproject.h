#pragma once

class ROIManager;

// A project placed in the scene. Only what the engine calls so far.
class BaseProject
{
public:
    virtual ~BaseProject() = default;

    ROIManager* GetROIManager() const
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
