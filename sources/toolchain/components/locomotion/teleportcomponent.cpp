/*
 * Casts a straight ray from the hand to the floor plane z = 0 and, after a release, moves the user
 * so that the head ends over the point hit. StartAiming, StopAiming and Cancel set the flags and
 * the hold time; the move itself is made in Update. Update first carries out a committed move with
 * the target from an earlier call, then, if still aiming, casts the ray again, snaps it to a
 * chair, checks it against the walking area and draws it. The landing point is found while the
 * dashes are laid out, so TeleportArc::Draw has to run before the target is read.
 */
#include "toolchain/components/locomotion/teleportcomponent.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/roommanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/locomotion/locomotionsupport.h"
#include "toolchain/tool.h"
#include "tutorial/tutorial.h"
#include "vrselector/vrselector.h"

namespace
{
// Shared by all rays, so two rays drawn in the same frame both push the phase on.
float s_arcPhase = 0.0f;
// One dash and one gap of k_dashTime: 0.03 + 0.03.
constexpr float kArcPeriod = 0.06f;
const glm::vec3 kNoLanding(-1000.0f);
constexpr float kChairSnap = 0.4f;
constexpr float kHapticSpacing = 0.3f;
constexpr float kAimPulse = 0.5f;
constexpr float kChairPulse = 1.0f;
constexpr float kHeadAboveChair = 1.2f;
const glm::ivec3 kInvalidColour(100, 10, 10);
constexpr float kDashWidth = 0.005f;
constexpr float kMarkerHalf = 0.2f;
constexpr float kMarkerHeight = 0.05f;
constexpr float kMarkerSize = 0.05f;
constexpr int kMarkerAlpha = 200;
constexpr float kAreaLift = 0.01f;
constexpr float kAreaLineSize = 0.005f;
constexpr float kGridStart = 0.2f;
constexpr float kGridStep = 0.4f;
constexpr float kGridHalf = 0.015f;
constexpr float kGridSize = 0.003f;

// Scales 0..1 channels to 0..255 and drops the fraction, so 0.5 gives 127.
glm::ivec3 ColourVariable(const char* name)
{
    const glm::vec4 colour = GUILoader::GetInstance()->GetColorVariable(name);
    return glm::ivec3(static_cast<int>(colour.r * 255.0f), static_cast<int>(colour.g * 255.0f),
                      static_cast<int>(colour.b * 255.0f));
}

void TellTutorial(const char* event)
{
    Tutorial* tutorial = Tutorial::GetInstance();
    if (tutorial->IsActive())
        tutorial->OnEvent(event);
}
} // namespace

// --- the ray -----------------------------------------------------------------------

float TeleportArc::GetPhase()
{
    return s_arcPhase;
}

void TeleportArc::SetPhase(float phase)
{
    s_arcPhase = phase;
}

// Leaves landingPoint as it was; the next Draw sets it.
void TeleportArc::Start(const glm::vec3& from, const glm::vec3& towards)
{
    origin = from;
    direction = towards;
}

void TeleportArc::Advance(glm::vec3& point, float time)
{
    // With a direction of length 1 and a time of 0.03, each of the 5 steps is 6 * 0.03 / 5 = 0.036
    // long and the whole advance 0.18.
    const glm::vec3 step = k_speed * direction * (time / static_cast<float>(k_stepsPerAdvance));
    for (int i = 0; i < k_stepsPerAdvance; ++i)
    {
        const glm::vec3 next = point + step;
        // Interpolates to the exact crossing: from z = 0.02 to z = -0.01 the factor is 0.02 /
        // 0.03, two thirds of the step. The condition keeps the divisor above zero.
        if (point.z > 0.0f && next.z <= 0.0f)
            landingPoint = point + (next - point) * (point.z / (point.z - next.z));
        point = next;
    }
}

// Works without a renderer too: the dashes are skipped but the landing point is still found.
void TeleportArc::Draw(GeometryRenderer* renderer, float seconds)
{
    // A ray that meets no floor this time has no landing point, whatever an
    // earlier one found.
    landingPoint = kNoLanding;
    // The phase runs at a tenth of real time, so one period of 0.06 lasts about 0.6 seconds.
    s_arcPhase += seconds * 0.1f;
    if (s_arcPhase > kArcPeriod)
        s_arcPhase = 0.0f;
    const glm::ivec3 colour(color[0], color[1], color[2]);
    const auto dash = [&](const glm::vec3& a, const glm::vec3& b) {
        if (!renderer)
            return;
        renderer->AddOpaqueVertex(a, kDashWidth, colour);
        renderer->AddOpaqueVertex(b, kDashWidth, colour);
        renderer->EndLineStrip();
    };
    glm::vec3 point = origin;
    bool floorReached = false;
    // The phase shifts the pattern away from the hand. At 0.05 the ray opens with the last 0.02 of
    // a dash and then a full gap; at 0.01 it opens with a gap of 0.01. The wrap from 0.06 to 0 is
    // seamless, as both begin with a whole dash.
    if (s_arcPhase > k_dashTime)
    {
        const glm::vec3 a = point;
        Advance(point, s_arcPhase - k_dashTime);
        if (point.z < 0.0f)
            floorReached = true;
        else
        {
            dash(a, point);
            Advance(point, k_dashTime);
        }
    }
    else
        Advance(point, s_arcPhase);
    // Bounds a ray that stays above the floor: 50 dashes with their gaps reach 50 * 0.06 * 6 = 18
    // units for a direction of length 1. A dash that would end below the floor is not drawn.
    for (int i = 0; i < k_maxDashes && !floorReached; ++i)
    {
        const glm::vec3 a = point;
        Advance(point, k_dashTime);
        if (point.z < 0.0f)
            break;
        const glm::vec3 b = point;
        Advance(point, k_dashTime);
        dash(a, b);
    }
    if (!(origin.z > 0.0f && direction.z <= 0.0f))
        landingPoint = kNoLanding;
}

// --- the component -----------------------------------------------------------------

TeleportComponent::TeleportComponent(Tool* tool) : ToolComponent(tool)
{
}

TeleportComponent::~TeleportComponent() = default;

void TeleportComponent::ReadParameters(const pugi::xml_node&)
{
    Cancel();
}

void TeleportComponent::Cancel()
{
    m_aiming = false;
    m_committed = false;
    m_holdTime = 0;
}

// Ignored in demo mode and under a navigation lock, without a tutorial event.
void TeleportComponent::StartAiming()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (Locomotion::DemoMode() || Locomotion::NavigationLocked(core))
        return;
    // Cleared before the check for a running aim: a press within the 100 ms after a release takes
    // back the pending move and aiming goes on.
    m_committed = false;
    if (m_aiming)
        return;
    m_aiming = true;
    // Far from the room, so the first target counts as moved and gives a pulse.
    m_lastHapticPoint = glm::vec3(-100.0f);
    m_holdTime = 0;
    TellTutorial("TeleportPress");
}

void TeleportComponent::StopAiming()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (Locomotion::DemoMode() || Locomotion::NavigationLocked(core))
    {
        m_aiming = false;
        m_snappedToChair = false;
        return;
    }
    // The counter serves twice: up to here it measured the press, from here it measures the delay
    // before the move. A press of 100 ms cancels, one of 101 ms commits.
    const int32_t held = m_holdTime;
    m_holdTime = 0;
    if (held <= k_releaseMilliseconds)
    {
        m_aiming = false;
        m_committed = false;
    }
    else
        m_committed = true;
    TellTutorial("TeleportUnpress");
}

void TeleportComponent::Update(float seconds)
{
    // Whole milliseconds: a frame of 0.0139 seconds counts as 13.
    m_holdTime += static_cast<int32_t>(seconds * 1000.0f);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    QX::VRWorldTransform* world = Locomotion::GetWorld(core);
    RoomManager* room = core ? core->GetRoom() : nullptr;

    // Runs before the ray is cast again, so it uses the target of the last aiming frame. m_aiming
    // stays set during the delay, so the target goes on following the hand until the move.
    if (m_committed && m_holdTime > k_releaseMilliseconds)
    {
        if (m_aiming && m_targetValid && world)
        {
            if (m_snappedToChair && room)
            {
                room->SetSelectedChairTransform(m_chairMatrix);
                VoxelProject* project = core->GetCurrentProject();
                if (project && project->IsOpen() && Locomotion::NavigationLocked(core))
                {
                    room->MoveTransformToFrontOfChair(project->GetTransformation());
                    if (VoxelProject* attached = core->GetAttachedProject())
                        room->MoveTransformToFrontOfChair(attached->GetTransformation());
                }
                if (controller)
                    controller->Vibrate(kChairPulse, 0);
            }
            // The head stands apart from the world position, so the position moves by the offset
            // from head to target: position 1, head 1.3 and target 4 give 3.7, which brings the
            // head to 4. For a chair the height changes too: a seat at 0.5 and a head at 1.9 give
            // a lift of -0.2, leaving the head 1.2 above the seat.
            const glm::vec3 head = world->GetHeadInWorld();
            const glm::vec3 position = world->GetPosition();
            float lift = 0.0f;
            if (m_snappedToChair)
                lift = m_target.z - head.z + kHeadAboveChair;
            else if (core->GetVRSelector() && core->GetVRSelector()->GetCurrentState() == VRSelector::VR_STATE_OCULUS)
                lift = m_target.z;
            // The head ends above the target.
            world->AnimatePositionTo(glm::vec3(position.x + m_target.x - head.x, position.y + m_target.y - head.y,
                                               position.z + lift));
        }
        // The aim ends here even when the target was invalid and no move was made.
        m_aiming = false;
        m_targetValid = false;
        m_committed = false;
    }

    if (!m_aiming)
        return;
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    const Locomotion::WorldPointer pointer = Locomotion::GetWorldPointer(core, controller);
    m_ray.Start(pointer.origin, pointer.direction);
    m_ray.Draw(renderer, seconds);
    m_target = m_ray.landingPoint;

    m_snappedToChair = false;
    if (room && room->GetTableMode())
    {
        const std::vector<glm::mat4> chairs = room->GetChairTransforms();
        // The first chair in the list within 0.4 wins, not the nearest, and the distance includes
        // height. The target then takes the seat's position, which the lift above relies on.
        for (size_t i = 0; i < chairs.size(); ++i)
        {
            const glm::vec3 seat(chairs[i][3]);
            if (glm::distance(seat, m_target) < kChairSnap)
            {
                m_target = seat;
                m_chairMatrix = chairs[i];
                m_snappedToChair = true;
                room->SetHighlightedChair(true, chairs[i]);
                break;
            }
        }
    }

    const glm::ivec3 accent = ColourVariable("Accent");
    const glm::ivec3 green =
        ConfigManager::GetBoolVariable("useColorBlindMode") ? accent : ColourVariable("GreenTeleport");

    // Pulses once the target has moved more than 0.3 since the last pulse; a target held on a
    // chair stays put and is silent.
    if (glm::distance(m_target, m_lastHapticPoint) > kHapticSpacing)
    {
        m_lastHapticPoint = m_target;
        if (controller)
            controller->Vibrate(kAimPulse, 0);
    }

    glm::ivec3 colour = m_snappedToChair ? green : accent;
    m_targetValid = true;
    if (room)
    {
        const glm::vec3 low = room->GetMinWalkingArea();
        const glm::vec3 high = room->GetMaxWalkingArea();
        // The borders count as inside. A snapped chair is checked as well, and it loses its green
        // when it lies outside.
        if (m_target.x < low.x || m_target.x > high.x || m_target.y < low.y || m_target.y > high.y)
        {
            colour = kInvalidColour;
            m_targetValid = false;
        }
    }

    // Pointing upwards, the ray fades to a dark green.
    const float angle = Locomotion::AngleFromUp(pointer.direction);
    if (angle < 90.0f)
    {
        // k is 0 at 90 degrees, 0.5 at 55 and 1 from 20 downwards, where min caps it. At 55
        // degrees (200, 100, 40) becomes (100, 75, 20).
        const float k = std::min(1.0f, 1.0f - (angle - 20.0f) / 70.0f);
        colour = glm::ivec3(static_cast<int>(static_cast<float>(colour.r) * (1.0f - k)),
                            static_cast<int>(static_cast<float>(colour.g) + (50.0f - static_cast<float>(colour.g)) * k),
                            static_cast<int>(static_cast<float>(colour.b) * (1.0f - k)));
    }
    // The ray was already drawn above, so it shows this colour on the next frame, while the target
    // marker uses it at once.
    m_ray.color[0] = colour.r;
    m_ray.color[1] = colour.g;
    m_ray.color[2] = colour.b;

    if (!renderer)
        return;
    DrawTarget(renderer, colour);
    if (room)
        DrawWalkingArea(renderer, accent);
}

void TeleportComponent::DrawTarget(GeometryRenderer* renderer, const glm::ivec3& colour) const
{
    const glm::ivec4 c(colour, kMarkerAlpha);
    const float h = kMarkerHalf;
    const glm::vec3 lift(0.0f, 0.0f, kMarkerHeight);
    renderer->AddVertex(m_target + glm::vec3(h, h, 0.0f) + lift, kMarkerSize, c);
    renderer->AddVertex(m_target + glm::vec3(-h, -h, 0.0f) + lift, kMarkerSize, c);
    renderer->EndCylinderStrip();
    renderer->AddVertex(m_target + glm::vec3(h, -h, 0.0f) + lift, kMarkerSize, c);
    renderer->AddVertex(m_target + glm::vec3(-h, h, 0.0f) + lift, kMarkerSize, c);
    renderer->EndCylinderStrip();
}

// Reads the core and room unchecked; Update calls it only with a room.
void TeleportComponent::DrawWalkingArea(GeometryRenderer* renderer, const glm::ivec3& accent) const
{
    const RoomManager* room = m_tool->GetCore()->GetRoom();
    const glm::vec3 low = room->GetMinWalkingArea();
    const glm::vec3 high = room->GetMaxWalkingArea();
    const glm::ivec4 c(accent, 255);
    const float z = low.z + kAreaLift;
    // The first corner is repeated to close the outline.
    for (const glm::vec2& corner : {glm::vec2(low.x, low.y), glm::vec2(high.x, low.y), glm::vec2(high.x, high.y),
                                    glm::vec2(low.x, high.y), glm::vec2(low.x, low.y)})
        renderer->AddVertex(glm::vec3(corner, z), kAreaLineSize, c);
    renderer->EndLineStrip();
    // Small crosses start 0.2 inside the low corner: an area 2 by 2 gets 5 per side, 25 in total.
    for (float x = low.x + kGridStart; x < high.x; x += kGridStep)
        for (float y = low.y + kGridStart; y < high.y; y += kGridStep)
        {
            renderer->AddVertex(glm::vec3(x - kGridHalf, y, kAreaLift), kGridSize, c);
            renderer->AddVertex(glm::vec3(x + kGridHalf, y, kAreaLift), kGridSize, c);
            renderer->EndLineStrip();
            renderer->AddVertex(glm::vec3(x, y - kGridHalf, kAreaLift), kGridSize, c);
            renderer->AddVertex(glm::vec3(x, y + kGridHalf, kAreaLift), kGridSize, c);
            renderer->EndLineStrip();
        }
}
