#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

class Toolchain;

// The learning module being recorded. Only what the engine calls so far.
class LearningModuleRecorderState
{
public:
    // The user's tools, which exercises choose for the hands.
    void SetToolchain(const std::shared_ptr<Toolchain>&)
    {
        // pending: learningmodules
    }
    void Update(float)
    {
        // pending: learningmodules
    }
    // A learning module is being recorded.
    bool IsRunning() const
    {
        // pending: learningmodules
        return false;
    }
    // A controller button for the exercise being recorded; true when it took it.
    bool OnPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
    {
        // pending: learningmodules
        return false;
    }
    bool OnUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
    {
        // pending: learningmodules
        return false;
    }
};
