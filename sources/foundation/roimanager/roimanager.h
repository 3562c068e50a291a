#pragma once

#include <cstdint>
#include <utility>

class BaseProject;
class Core;
class GeometryRenderer;

// Regions of interest and masks of a project. Only what the engine calls so
// far.
class ROIManager
{
public:
    ROIManager(Core*, bool /*attached*/)
    {
        // pending: foundation/roimanager
    }
    void Update(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/roimanager
    }
    // The two channels compared by the colocalisation.
    std::pair<int, int> GetColocChannels() const
    {
        // pending: foundation/roimanager
        return std::pair<int, int>(0, 0);
    }
    void SetColocChannels(int /*slot*/, int /*channel*/)
    {
        // pending: foundation/roimanager
    }
    // The display colour of a mask id (r + 256 g + 65536 b + 16777216 a).
    uint32_t GetMaskColorByID(uint16_t) const
    {
        // pending: foundation/roimanager
        return 0;
    }
    // Writes the node's mask block into the mask file, on the task pool when
    // asynchronous.
    void SaveMaskBlock(int /*nodeId*/, bool /*asynchronous*/)
    {
        // pending: foundation/roimanager
    }
};
