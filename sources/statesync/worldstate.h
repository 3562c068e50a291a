#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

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
        // Shared placements; an unset project placement is the identity
        // with 1.2 in its bottom-right element, an unset attached or mesh
        // placement all zero.
        glm::mat4 ProjectTransformation;
        glm::mat4 AttachedProjectTransformation;
        glm::mat4 MeshTransformation;
        glm::mat4 AttachedMeshTransformation;
        glm::mat4 HeadTransform[32];
        uint32_t UserColors[32]; // ARGB
        uint8_t HardwareType[32];
        // Open flag, then the slot of the user who holds the narration menu.
        uint8_t NarrationMenuState[2];
        bool IsPassthroughModeEnabled;
        glm::mat4 DroneCameraTransform;
        bool IsRoomOn;
        int32_t SkyboxID;
    };
    // Slots of the 32-slot record.
    enum Slot
    {
        OpenedProject = 0,
        AttachedProject = 1,
        UserNames = 11,
        UserAffiliations = 12,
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
    void SetIsDirty(bool)
    {
        // pending: statesync
    }
};
} // namespace StateSync
