#pragma once

#include <cstdint>
#include <utility>

#include <glm/vec3.hpp>

#include "projectfileio/metadata/dbaccessor.h"

class GeometryRenderer;
class ObjectScene;

class Core;

// Boxes tracked over a time series. Only what the engine calls so far.
class AutoTracker
{
public:
    AutoTracker(Core*, bool /*attached*/)
    {
        // pending: foundation/autotracker
    }
    // Reads "voxelSize" and "autoTracking::boxes".
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/autotracker
    }

    void Update(GeometryRenderer*)
    {
        // pending: foundation/autotracker
    }

    // Tracks the boxes through the frames on the input channel.
    void Run(int /*channel*/)
    {
        // pending: foundation/autotracker
    }

    // What a hand hovers: (box id, corner or edge-handle index), box id -1
    // for nothing. The flag is true for the primary hand.
    std::pair<int, int> GetHoveredCorner(bool /*primary*/) const
    {
        // pending: foundation/autotracker
        return {-1, -1};
    }
    std::pair<int, int> GetHoveredBox(bool /*primary*/) const
    {
        // pending: foundation/autotracker
        return {-1, -1};
    }
    void SetHoveredCorner(const std::pair<int, int>&, bool /*primary*/)
    {
        // pending: foundation/autotracker
    }
    void SetHoveredBox(const std::pair<int, int>&, bool /*primary*/)
    {
        // pending: foundation/autotracker
    }
    void SetGripHeld(bool, bool /*primary*/)
    {
        // pending: foundation/autotracker
    }

    // Boxes in project coordinates; AddBox stores the new box at once.
    void AddBox(const glm::vec3& /*low*/, const glm::vec3& /*high*/)
    {
        // pending: foundation/autotracker
    }
    void DeleteBox(int /*id*/)
    {
        // pending: foundation/autotracker
    }
    void MoveCorner(const glm::vec3&, bool /*primary*/)
    {
        // pending: foundation/autotracker
    }
    void MoveBox(const glm::vec3&, bool /*primary*/)
    {
        // pending: foundation/autotracker
    }
    // The box written to the store at the next update (-1: none).
    void SetBoxToSave(int /*id*/)
    {
        // pending: foundation/autotracker
    }
    // The boxes' corner and edge handles.
    ObjectScene* GetObjectScene()
    {
        // pending: foundation/autotracker
        return nullptr;
    }

    // One flag per hand's menu (primary first): refresh the controls.
    std::pair<bool, bool> GetMenuRefreshFlags() const
    {
        // pending: foundation/autotracker
        return {false, false};
    }
    void SetMenuRefreshFlags(bool, bool)
    {
        // pending: foundation/autotracker
    }
    // Draw the boxes in the next update (the tool is in use).
    void SetDrawRequest(bool)
    {
        // pending: foundation/autotracker
    }
};
