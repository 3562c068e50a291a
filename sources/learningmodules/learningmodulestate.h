#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

class IExercise;
class Toolchain;

#include <string>

// The learning module being taken. Only what the engine calls so far.
class LearningModuleState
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
    // A controller button for the running exercise; true when it took it.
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

    bool IsRunning() const
    {
        // pending: learningmodules
        return false;
    }

    // The exercise being taken; null when none.
    IExercise* GetCurrentExercise() const
    {
        // pending: learningmodules
        return nullptr;
    }

    std::string GetCurrentLearningModuleName() const
    {
        // pending: learningmodules
        return std::string();
    }
    void GoToNextExercise()
    {
        // pending: learningmodules
    }
    void GoToPreviousExercise(bool)
    {
        // pending: learningmodules
    }
};
