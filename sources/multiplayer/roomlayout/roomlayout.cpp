#include "multiplayer/roomlayout/roomlayout.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/geometric.hpp>

namespace RoomLayout
{
namespace
{
const glm::vec3 kUp(0.0f, 0.0f, 1.0f);

glm::mat4 TurnedAndPlaced(float angle, const glm::vec3& at)
{
    glm::mat4 m = glm::rotate(glm::mat4(1.0f), angle, kUp);
    m[3] = glm::vec4(at, 1.0f);
    return m;
}

constexpr float kThird = 1.0f / 3.0f;
constexpr float kTransitionSeconds = 3.0f;
} // namespace

std::vector<glm::mat4> ChairPlacements(int mode, int count)
{
    const int n = std::clamp(count, 0, kMaxChairs);
    const float quarter = glm::half_pi<float>();
    std::vector<glm::mat4> placements;
    switch (mode)
    {
    case kConferenceTable:
        // An odd chair goes to the row at y = -1.
        for (int i = 0; i < (n + 1) / 2; ++i)
            placements.push_back(TurnedAndPlaced(-quarter, glm::vec3(static_cast<float>(i) - 2.0f, -1.0f, 0.0f)));
        for (int i = 0; i < n / 2; ++i)
            placements.push_back(TurnedAndPlaced(quarter, glm::vec3(static_cast<float>(i) - 2.0f, 1.0f, 0.0f)));
        break;
    case kRoundTable:
        for (int i = 0; i < n; ++i)
        {
            const glm::vec4 p =
                glm::rotate(glm::mat4(1.0f), static_cast<float>(i) * glm::pi<float>() / 6.0f, kUp) *
                glm::vec4(0.0f, -1.3f, 0.0f, 1.0f);
            const glm::vec3 d = glm::normalize(-glm::vec3(p));
            glm::mat4 m(glm::vec4(d.y, -d.x, 0.0f, 0.0f), glm::vec4(d, 0.0f), glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), p);
            placements.push_back(m * glm::rotate(glm::mat4(1.0f), -quarter, kUp));
        }
        break;
    case kInterview:
        placements.push_back(TurnedAndPlaced(-quarter, glm::vec3(0.0f, -1.0f, 0.0f)));
        placements.push_back(TurnedAndPlaced(quarter, glm::vec3(0.0f, 1.0f, 0.0f)));
        break;
    default:
        break;
    }
    return placements;
}

glm::vec3 TableCenter()
{
    return glm::vec3(0.0f, -0.9f, 1.3f);
}

int SeatOfSlot(int slot, int localSlot)
{
    return slot > localSlot ? slot - 1 : slot;
}

int ChairOfSeat(int seat)
{
    static const int kChairs[10] = {2, 8, 6, 9, 5, 7, 4, 0, 3, 1};
    return seat >= 0 && seat < 10 ? kChairs[seat] : 2;
}

glm::vec3 SeatPosition(int seat, const std::vector<glm::mat4>& chairs, int chairCount)
{
    // Seats are laid out for the ten chairs of the conference table; a list
    // shorter than the count claims has no seat to give.
    if (chairCount != 10 || chairs.size() < 10)
        return glm::vec3(0.0f);
    const glm::vec3 chair(chairs[static_cast<size_t>(ChairOfSeat(seat))][3]);
    return chair + glm::vec3(0.0f, 0.0f, 1.1f);
}

float SeatYaw(int seat, const glm::vec3& p)
{
    const glm::vec3 c = TableCenter();
    const float dx = c.x - p.x;
    const float dy = c.y - p.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float base = seat > 5 ? 0.0f : glm::pi<float>();
    const float k = seat < 5 ? 1.1780972f : -1.4137167f;
    // A seat right above the centre has no direction to the table.
    return base + (length > 0.0f ? k * dx / length : 0.0f);
}

void SeatHead(glm::mat4& transform, int seat, const glm::vec3& p)
{
    transform = glm::rotate(glm::mat4(1.0f), SeatYaw(seat, p), kUp) * transform;
    transform[3] = glm::vec4(p, 1.0f);
}

void SeatHand(glm::mat4& transform, int seat, const glm::vec3& p)
{
    transform = glm::translate(glm::mat4(1.0f), p) * glm::rotate(glm::mat4(1.0f), SeatYaw(seat, p), kUp) * transform;
}

SharedSkybox DecodeSkybox(int value)
{
    SharedSkybox decoded;
    decoded.keepTVAndFloor = value / 8 != 0;
    decoded.skybox = value % 8;
    return decoded;
}

void Brightness::Reset()
{
    *this = Brightness();
}

void Brightness::Reverse()
{
    m_timer = std::max(kTransitionSeconds - m_timer, 0.0f);
}

bool Brightness::Step(float dt, bool automatic, bool projectOpen, float manualTarget)
{
    m_timer += dt;
    if (!automatic)
    {
        m_phase = kManual;
        m_manual = true;
        if (manualTarget == m_value)
            return false;
        m_value = manualTarget;
        return true;
    }
    if (m_manual)
    {
        m_phase = projectOpen ? kBright : kDim;
        m_manual = false;
    }
    bool set = false;
    // Each transition hands on to the state it ends in within the same
    // frame, so an opening or closing at its very end is not lost.
    switch (m_phase)
    {
    case kBright:
        if (projectOpen)
        {
            m_phase = kDimming;
            Reverse();
        }
        break;
    case kDimming:
        if (m_timer <= kTransitionSeconds)
            m_value = 1.0f - 0.6f * m_timer * kThird;
        else
        {
            m_phase = kDim;
            m_value = 0.4f;
        }
        set = true;
        if (!projectOpen)
        {
            m_phase = kBrightening;
            Reverse();
        }
        break;
    case kDim:
        if (!projectOpen)
        {
            m_phase = kBrightening;
            Reverse();
        }
        break;
    case kBrightening:
        if (m_timer <= kTransitionSeconds)
            m_value = 0.4f + 0.6f * m_timer * kThird;
        else
        {
            m_phase = kBright;
            m_value = 1.0f;
        }
        set = true;
        if (projectOpen)
        {
            m_phase = kDimming;
            Reverse();
        }
        break;
    default:
        m_phase = projectOpen ? kBright : kDim;
        break;
    }
    return set;
}
} // namespace RoomLayout
