#pragma once

#include <memory>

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
};
