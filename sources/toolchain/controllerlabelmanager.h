#pragma once

#include <memory>

#include "qxframework/qxexport.h"
#include "toolchain/toolcomponent.h"

class Tool;

// The hints drawn on and beside the controllers: what the buttons of each
// hand's active tool do. Only what the tool chain calls so far.
class ORV_API ControllerLabelManager
{
public:
    // The label template, its frame buffer and the button tables.
    void Load()
    {
        // pending: toolchain
    }
    // Per frame, for a hand with a controller, after its active tool.
    void Update(const VRHandControllerPtr&, const std::shared_ptr<Tool>&)
    {
        // pending: toolchain
    }
};
