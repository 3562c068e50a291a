#pragma once

// The yes/no prompt of the VR interface. Only what the engine calls so far.
class ConfirmationPrompt
{
public:
    void Update(float)
    {
        // pending: virtualdisplay
    }
};
