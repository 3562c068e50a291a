#pragma once

#include <string>

// The learning module being taken. Only what the engine calls so far.
class LearningModuleState
{
public:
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
