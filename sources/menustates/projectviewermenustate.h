#pragma once

#include <cstdint>
#include <functional>

#include "menustates/istate.h"

// The bottom state while a project is open: entering it makes a new volume
// project Core's bound project, leaving it closes the projects. While it is
// on the stack it owns the desktop keys that step through frames (comma and
// full stop) and turn the volume about its own axes (keypad 4/6, 2/8, 1/7).
// It loads no GUI document.
class ORV_API ProjectViewerMenuState : public IState
{
public:
    explicit ProjectViewerMenuState(MenuStateMachine* machine);
    // Its key bindings go with it.
    ~ProjectViewerMenuState() override;

    void OnEnter() override;
    void OnExit() override;
    // Turns the bound project by one radian per second of each held key.
    void OnTick(float dt) override;
    bool WantsNonUIRender() const override { return true; }
    MenuID GetType() const override { return PROJECT_VIEWER; }

    // Bit 1: the key turning the negative way is held; bit 2: the positive
    // one. Index 0 x, 1 y, 2 z.
    uint32_t GetRotationFlags(int axis) const { return m_rotation[axis]; }

private:
    void BindKey(int32_t key, int32_t actionMask, std::function<void()> function);
    void BindRotationKeys(int32_t negativeKey, int32_t positiveKey, uint32_t& word);
    void RemoveOwnBindings();

    uint32_t m_rotation[3] = {0, 0, 0};
};
