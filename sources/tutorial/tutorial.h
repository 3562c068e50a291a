#pragma once

#include <string>

// The guided first steps. Only what the engine calls so far.
class Tutorial
{
public:
    static Tutorial* GetInstance()
    {
        static Tutorial s_instance;
        return &s_instance;
    }
    void Update(float)
    {
        // pending: tutorial
    }
    bool IsActive() const
    {
        // pending: tutorial
        return false;
    }
    // A variable of the current step ("TriggerButton", "NoObjectMover", ...).
    bool GetStepVariable(const std::string&) const
    {
        // pending: tutorial
        return false;
    }
    // Tells the current step what the user did ("MenuMoveStep", ...).
    void SendEvent(const std::string&)
    {
        // pending: tutorial
    }
};
