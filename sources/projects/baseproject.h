#pragma once

// A project placed in the scene. Only what the engine calls so far.
class BaseProject
{
public:
    virtual ~BaseProject() = default;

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
