#pragma once

class PacedTaskManager;
class VoxelProject;

// The automatic counter of a volume project. Only what the engine calls so far.
class AutoCounter
{
public:
    // Counts the project's blobs above threshold (0..1) on the project's own
    // task pool; tiled asks for the tiled convolution.
    AutoCounter(VoxelProject* project, PacedTaskManager* pool, float threshold, bool tiled)
        : m_project(project), m_pool(pool), m_threshold(threshold), m_tiled(tiled)
    {
    }
    void Start()
    {
        // pending: projects/voxelproject
    }
    float GetThreshold() const { return m_threshold; }
    bool GetTiled() const { return m_tiled; }
    // Progress from 0 to 1.
    float GetProgress() const
    {
        // pending: projects/voxelproject
        return 0.0f;
    }

private:
    VoxelProject* m_project = nullptr;
    PacedTaskManager* m_pool = nullptr;
    float m_threshold = 0.0f;
    bool m_tiled = true;
};
