#pragma once

#include <memory>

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

    bool IsRunning() const
    {
        // pending: learningmodules
        return false;
    }

    std::string GetCurrentLearningModuleName() const
    {
        // pending: learningmodules
        return std::string();
    }
};
