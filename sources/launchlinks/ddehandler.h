#pragma once

// Launch links handed over by the desktop. Only what the engine calls so far.
class DDEHandler
{
public:
    void CheckForPrivateServerLaunch()
    {
        // pending: launchlinks
    }

    void CheckForVaulteryLaunch()
    {
        // pending: launchlinks
    }
};
