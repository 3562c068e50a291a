#pragma once

// Slices fetched from a remote DVID server. Only what the engine calls so
// far.
class DVIDGrabber
{
public:
    // The per-frame update.
    void Update()
    {
        // pending: projects
    }
};
