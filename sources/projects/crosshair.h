#pragma once

class Core;

// The crosshair a volume project shows at the pointer. Only what the engine calls so far.
class Crosshair
{
public:
    explicit Crosshair(Core*)
    {
        // pending: projects
    }
    // Draws itself for this frame.
    void Update()
    {
        // pending: projects
    }
};
