#pragma once

class OctreeDriver;
namespace ProjectIO
{
class Project;
}

// Grows a project while an acquisition writes frames into its folder. Only what the engine calls so far.
class LiveProjectBuilder
{
public:
    LiveProjectBuilder(const ProjectIO::Project&, OctreeDriver*)
    {
        // pending: foundation/voxels/conversion
    }
    // Polls the live folder.
    void Update()
    {
        // pending: foundation/voxels/conversion
    }

    int GetDroppedFramesCount() const
    {
        // pending: foundation/voxels/conversion
        return 0;
    }

    // Seconds the newest frame took; -1 before the first.
    double GetLastFrameSeconds() const
    {
        // pending: foundation/voxels/conversion
        return -1.0;
    }
};
