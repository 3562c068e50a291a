#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class GeometryRenderer;

// A straight aiming ray that travels from the hand at speed 6 until it
// meets the floor (z = 0), drawn as running dashes.
class ORV_API TeleportArc
{
public:
    static constexpr float k_speed = 6.0f;
    static constexpr float k_dashTime = 0.03f;
    static constexpr int k_maxDashes = 50;
    static constexpr int k_stepsPerAdvance = 5;

    void Start(const glm::vec3& origin, const glm::vec3& direction);
    // Draws the dashes and finds the landing point; (-1000, -1000, -1000)
    // when the ray does not meet the floor within its dashes.
    void Draw(GeometryRenderer* renderer, float seconds);

    // The process-wide phase of the running dashes.
    static float GetPhase();
    static void SetPhase(float phase);

    glm::vec3 landingPoint = glm::vec3(-1000.0f);
    glm::vec3 origin = glm::vec3(0.0f);
    glm::vec3 direction = glm::vec3(0.0f);
    int32_t color[3] = {0, 0, 0};

private:
    // Moves the point along the ray for the time, in equal steps, noting
    // where it crosses the floor.
    void Advance(glm::vec3& point, float time);
};

// Teleports the user to where the hand's ray meets the floor: aiming draws
// the ray and a target, a release after more than 100 ms moves the head
// above the target 100 ms later.
class ORV_API TeleportComponent : public ToolComponent
{
public:
    static constexpr int32_t k_releaseMilliseconds = 100;

    explicit TeleportComponent(Tool* tool);
    ~TeleportComponent() override;

    // No parameters: clears aiming, committed and the hold time.
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // Nothing in demo mode or while navigation is locked.
    void StartAiming();
    // A release: cancels when held 100 ms or less, else commits the move.
    void StopAiming();
    // Aiming and not yet committed.
    bool IsAiming() const { return m_aiming && !m_committed; }
    void Cancel();

    const glm::vec3& GetTarget() const { return m_target; }
    bool IsTargetValid() const { return m_targetValid; }
    const TeleportArc& GetRay() const { return m_ray; }

    glm::vec3 m_target = glm::vec3(0.0f);
    glm::mat4 m_chairMatrix = glm::mat4(1.0f);
    TeleportArc m_ray;
    bool m_aiming = false;
    bool m_targetValid = false;
    bool m_committed = false;
    bool m_snappedToChair = false;
    int32_t m_holdTime = 0;
    glm::vec3 m_lastHapticPoint = glm::vec3(-100.0f);

private:
    void DrawTarget(GeometryRenderer* renderer, const glm::ivec3& colour) const;
    void DrawWalkingArea(GeometryRenderer* renderer, const glm::ivec3& accent) const;
};
