#pragma once

#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "interactiveobject/tablet/whiteboardstroke.h"

namespace StateSync
{
// The state the users of a multiplayer session share. Only what the engine
// calls so far.
class WorldState
{
public:
    // The fixed record of room-wide and per-user items. Only the fields read
    // so far; its byte layout comes with the shared state itself.
    struct GlobalRecord
    {
        glm::mat4 HandleTransforms[2][32];
        struct ConfettiValue
        {
            double value;
            bool hand;
        } ConfettiBuffer[32];
        double PartyMode;
    };

    void Reset()
    {
        // pending: statesync
    }
    // Null while there is no record.
    GlobalRecord* GetGlobalRecord()
    {
        // pending: statesync
        return nullptr;
    }
    // Leaves the value unchanged while the slot holds none.
    void GetSlot(int, std::vector<std::string>&) const
    {
        // pending: statesync
    }
    // The shared whiteboard: its strokes in drawing order, and whether it is
    // to be cleared.
    const std::vector<WhiteboardStroke>& GetWhiteboardStrokes() const
    {
        // pending: statesync
        static const std::vector<WhiteboardStroke> none;
        return none;
    }
    bool GetShouldClearWhiteboard() const
    {
        // pending: statesync
        return false;
    }
    // Set when shared items arrive or are applied; cleared at the end of
    // every frame's update.
    // The shared mirror-mode flag.
    bool IsMirrorModeEnabled() const
    {
        // pending: statesync
        return false;
    }
    bool GetIsDirty() const
    {
        // pending: statesync
        return false;
    }
};
} // namespace StateSync
