#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "geometryrenderer/confettiburst.h"
#include "qxframework/qxexport.h"

class Core;
namespace QX
{
struct TransformNode;
}

// The confetti effect: the live bursts, a ring of them on request, a stream
// from a hand-held source while one is set, and the confetti of the other
// users of a session (or of a replayed narration) from the shared state. Each
// frame's Update advances and draws every burst into Core's scene renderer.
// Main thread only.
class ORV_API ConfettiManager
{
public:
    explicit ConfettiManager(Core* core);

    // Two bursts straight up on each of the 24 border cells of a 7 x 7 grid
    // around the room's centre (x from -2 to 2, y from -2 to 2.02, z = 0).
    void ShootConfetti();
    // The frame's work: a burst from the source, the shared confetti when the
    // shared state changed or a narration plays, then every burst advanced
    // by dt seconds; finished bursts go.
    void Update(float dt);
    // While set, one burst per frame along the source's forward direction
    // (its -Z axis).
    void SetSource(const std::shared_ptr<QX::TransformNode>& source);
    std::shared_ptr<QX::TransformNode> GetSource() const;
    // The live bursts.
    size_t GetBurstCount() const { return m_bursts.size(); }
    // Bursts launched since the manager was made, gone or not.
    size_t GetLaunchCount() const { return m_launched; }

private:
    // Adds a burst drawn at once.
    void Launch(const glm::vec3& origin, const glm::vec3& direction);
    void ApplySharedConfetti();

    std::vector<ConfettiBurst> m_bursts;
    size_t m_launched = 0;
    Core* m_core;
    // The last value seen per user slot and the last trigger time; none
    // seen at the start, so the first look applies what it finds.
    double m_lastValues[32];
    double m_lastTrigger;
    // Not kept alive here: a spray ends with the node its owner drops.
    std::weak_ptr<QX::TransformNode> m_source;
    // Per hand, per user slot: shooting.
    bool m_shooting[2][32];
};
