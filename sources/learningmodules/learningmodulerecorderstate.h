#pragma once

// The learning module being recorded. Only what the engine calls so far.
class LearningModuleRecorderState
{
public:
    void Update(float)
    {
        // pending: learningmodules
    }
};
