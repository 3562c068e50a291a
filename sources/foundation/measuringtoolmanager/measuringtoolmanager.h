#pragma once

#include "interactiveobject/interactiveobject.h"

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

// A project's measurements and its scale bar. Only what the engine calls so
// far.
class MeasuringToolManager
{
public:
    void InjectCore(Core*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void Update(GeometryRenderer*, BaseProject*, LabelTextureFactory*)
    {
        // pending: foundation/measuringtoolmanager
    }
    // The scale bar's grabbable object; null while there is none.
    InteractiveObjectPtr GetScaleBar() const
    {
        // pending: foundation/measuringtoolmanager
        return nullptr;
    }
    // Puts the scale bar back in front of the user.
    void ResetScaleBar()
    {
        // pending: foundation/measuringtoolmanager
    }
};
