#pragma once

// Cloud storage transfers. Only what the engine calls so far.
class S3Handler
{
public:
    // Finishes transfers on the main thread.
    void Update()
    {
        // pending: cloud
    }
};
