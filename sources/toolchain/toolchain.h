#pragma once

#include <string>

#include "qxframework/qxvr/vrdevice.h"

class ToolFactory;

namespace QX
{
class Camera;
}

// The hand-held tools and the controllers that carry them. Only what the engine calls so far.
class Toolchain : public VRDeviceListener
{
public:
    void OnButtonPress(const VRControllerPtr&, const VRControllerPtr&, int) override
    {
        // pending: toolchain
    }

    void OnButtonUnpress(const VRControllerPtr&, const VRControllerPtr&, int) override
    {
        // pending: toolchain
    }

    void OnButtonTouch(const VRControllerPtr&, const VRControllerPtr&, int) override
    {
        // pending: toolchain
    }

    void OnButtonUntouch(const VRControllerPtr&, const VRControllerPtr&, int) override
    {
        // pending: toolchain
    }

    void SetControllers(const VRControllerList&, const VRControllerPtr&, const VRControllerPtr&) override
    {
        // pending: toolchain
    }

    // Controller models and button labels.
    void Update(float)
    {
        // pending: toolchain
    }

    // Both hands' instances of every tool start afresh when next used.
    void ResetAllTools()
    {
        // pending: toolchain
    }

    // Puts the wristwatch on the secondary hand.
    void UpdateWristwatchPose()
    {
        // pending: toolchain
    }

    // The controller of hand 0 or 1; null while that hand has none.
    VRControllerPtr GetController(int) const
    {
        // pending: toolchain
        return nullptr;
    }

    // The secondary hand; null while there is none.
    VRControllerPtr GetSecondaryController() const
    {
        // pending: toolchain
        return nullptr;
    }

    // The local controllers and their tools.
    void DrawControllers(const QX::Camera&)
    {
        // pending: toolchain
    }

    // Other users' hands and controllers.
    void Draw(const QX::Camera&)
    {
        // pending: toolchain
    }

    // The hand's current slot, 0 to 2.
    int GetPrimarySlotIndex() const
    {
        // pending: toolchain
        return 0;
    }
    int GetSecondarySlotIndex() const
    {
        // pending: toolchain
        return 0;
    }
    // The factory that holds both hands' tools; null while there is none.
    ToolFactory* GetToolFactory() const
    {
        // pending: toolchain
        return nullptr;
    }
    std::string GetPrimaryToolName() const
    {
        // pending: toolchain
        return std::string();
    }
    std::string GetSecondaryToolName() const
    {
        // pending: toolchain
        return std::string();
    }
};
