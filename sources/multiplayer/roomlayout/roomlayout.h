#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// The meeting room's arithmetic, apart from its models and drawing: where
// chairs stand around each table, which chair a user sits on in mirror mode,
// how a tracked pose is seated, and how the room's light follows an open
// project. Z is the room's up axis.
namespace RoomLayout
{
// Table modes.
enum TableMode : int
{
    kNoTable = 0,
    kConferenceTable = 1,
    kRoundTable = 2,
    kInterview = 3,
};

// The chair model is prepared for this many instances.
constexpr int kMaxChairs = 12;

// The chairs' placements for a table mode and chair count, in the room's
// order (the count is clamped to 0…kMaxChairs; interview ignores it). Mode
// 0 and unknown modes place nothing: the caller keeps what it had.
ORV_API std::vector<glm::mat4> ChairPlacements(int mode, int count);

// The centre of the meeting table in room coordinates.
ORV_API glm::vec3 TableCenter();
// A user slot as a seat: the local user's own slot is skipped.
ORV_API int SeatOfSlot(int slot, int localSlot);
// The room's chair a seat uses (seats outside 0…9 use chair 2).
ORV_API int ChairOfSeat(int seat);
// The seated eye position: above the seat's chair when the room holds ten
// chairs, else the origin (also when the list is shorter than the count says).
ORV_API glm::vec3 SeatPosition(int seat, const std::vector<glm::mat4>& chairs, int chairCount);
// The turn about z that faces a seat at p to the table.
ORV_API float SeatYaw(int seat, const glm::vec3& p);
// A head pose seated in place: turned by the seat's yaw, moved to the seat.
ORV_API void SeatHead(glm::mat4& transform, int seat, const glm::vec3& p);
// A hand pose seated in place: turned by the seat's yaw, then moved by p.
ORV_API void SeatHand(glm::mat4& transform, int seat, const glm::vec3& p);

// What a shared "SkyboxID" carries: the skybox and the keep-TV-and-floor
// flag in its bit 3, read with truncating division so -1 and -2 survive.
struct SharedSkybox
{
    int skybox = 0;
    bool keepTVAndFloor = false;
};
ORV_API SharedSkybox DecodeSkybox(int value);

// The room's automatic light: bright, dimming over 3 s while a project is
// open, dim, brightening over 3 s when it closes, or manual.
class ORV_API Brightness
{
public:
    enum Phase : int
    {
        kBright = 0,
        kDimming = 1,
        kDim = 2,
        kBrightening = 3,
        kManual = 4,
    };
    // One frame: dt seconds passed. Returns true when the room's colour is
    // to be set to Value().
    bool Step(float dt, bool automatic, bool projectOpen, float manualTarget);
    float Value() const { return m_value; }
    int GetPhase() const { return m_phase; }
    float GetTimer() const { return m_timer; }
    // The starting values of a room that has just been made.
    void Reset();

private:
    // A reversal half-way starts from the light already reached.
    void Reverse();

    float m_timer = 0.0f;
    float m_value = 1.0f;
    int m_phase = kBright;
    bool m_manual = false;
};
} // namespace RoomLayout
