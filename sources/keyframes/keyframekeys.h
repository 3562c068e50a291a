#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "keyframes/keyframeblend.h"
#include "qxframework/qxexport.h"
#include "statesync/worldstate.h"

// The value of one camera key. Keys made from a camera matrix leave
// secondary neutral.
struct CameraKey
{
    KeyTransform primary;
    KeyTransform secondary;
    int32_t hold = 0;
};

// The value of one world-state key: a deep copy of the shared state.
struct WorldStateKey
{
    WorldStateKey() = default;
    WorldStateKey(const WorldStateKey& other) : state(other.state.Clone()), hold(other.hold) {}
    WorldStateKey& operator=(const WorldStateKey& other)
    {
        if (this != &other)
        {
            state = other.state.Clone();
            hold = other.hold;
        }
        return *this;
    }
    WorldStateKey(WorldStateKey&&) noexcept = default;
    WorldStateKey& operator=(WorldStateKey&&) noexcept = default;

    StateSync::WorldState state;
    int32_t hold = 0;
};

// The stored forms of the tracks: an i32 count, then per key in ascending
// start its start, its value and its hold. Reading throws std::runtime_error
// on a short or refused read; a repeated start keeps the later entry.
namespace KeyFrameStore
{
constexpr const char* k_cameraItem = "cameraValueTrack";
constexpr const char* k_legacyCameraItem = "cameraTrack";
constexpr const char* k_worldStateItem = "worldStateTrack";

// "<experiment>::<item>", cut to what a store key may hold.
ORV_API std::string RawKey(const std::string& experiment, const char* item);

std::string WriteCameraKeys(const std::map<int32_t, CameraKey>& keys);
std::map<int32_t, CameraKey> ReadCameraKeys(const std::string& bytes);
std::string WriteWorldStateKeys(const std::map<int32_t, WorldStateKey>& keys);
ORV_API std::map<int32_t, WorldStateKey> ReadWorldStateKeys(const std::string& bytes);
} // namespace KeyFrameStore

// The world states of the keys around a segment blended at u: p1 at u = 0,
// towards p2 at u = 1; p0 and p3 are the keys before and after.
StateSync::WorldState BlendWorldStates(const StateSync::WorldState& p0, const StateSync::WorldState& p1,
                                       const StateSync::WorldState& p2, const StateSync::WorldState& p3, float u);
