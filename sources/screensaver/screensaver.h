#pragma once

// The idle animation and exhibit mode. Only what the engine calls so far.
class ScreenSaver
{
public:
    bool GetIsExhibitMode() const
    {
        // pending: screensaver
        return false;
    }

    bool GetIsScreenSaverOn() const
    {
        // pending: screensaver
        return false;
    }

    void Update(float)
    {
        // pending: screensaver
    }
};
