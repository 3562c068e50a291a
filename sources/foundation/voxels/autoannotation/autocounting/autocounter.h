#pragma once

#include "qxframework/qxexport.h"

// An automatic count of bright, compact objects, as a project holds it.
class ORV_API AutoCounter
{
public:
    virtual ~AutoCounter() = default;
    // Starts (asynchronous) or performs (synchronous) the count.
    virtual void Run() = 0;
    // 0 to 1; 1 once the points are merged.
    virtual float GetProgress() = 0;
    // This count's points have been handed to the counting point manager.
    virtual bool IsDelivered() const = 0;
};
