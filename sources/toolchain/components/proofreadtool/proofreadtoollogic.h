#pragma once

#include <cstdint>

#include "toolchain/toolcomponent.h"

class BaseProject;
class Core;
class SWCManager;

// The proofreading tool: the controller tip points at the ready nodes of
// the bound project's contracted skeleton (a violet sphere), a trigger
// click visits the pointed node and saves the proofreading file, moving on
// from a leaf; a touchpad click moves on, a touchpad hold undoes one visit
// every 0.75 s. All progress lives in the skeleton manager. Main thread.
class ORV_API ProofreadToolLogic : public ToolComponent
{
public:
    // World units outside a node's surface within which it is pointed at.
    static constexpr float kHoverDistance = 0.01f;
    // A press held this long is no click.
    static constexpr float kClickSeconds = 1.0f;
    static constexpr float kUndoSeconds = 0.75f;
    static constexpr float kUndoPulse = 2.0f;

    explicit ProofreadToolLogic(Tool* tool);
    ~ProofreadToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    // The violet sphere around the pointed node.
    void DrawHoveredNode();

    int64_t GetHoveredNode() const { return m_hoveredNode; }

private:
    Core* GetCore() const;
    BaseProject* Bound() const;
    SWCManager* Manager() const;
    void TeleportToNextNode(BaseProject* bound);

    int64_t m_hoveredNode = -1;
    bool m_triggerHeld = false;
    float m_triggerTime = 0.0f;
    bool m_touchpadHeld = false;
    float m_touchpadTime = 0.0f;
    bool m_longPressDone = false;
};
