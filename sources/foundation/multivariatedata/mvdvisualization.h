#pragma once

#include "interactiveobject/interactiveobject.h"

class Core;

namespace MVD
{
// Where a plot takes its data from.
enum DataSource
{
    Source0 = 0,
    Source1 = 1,
    Source2 = 2,
    Source3 = 3,
};

// A multivariate-data plot of a volume project. Only what the engine calls
// so far.
class Visualization
{
public:
    explicit Visualization(Core*)
    {
        // pending: foundation/multivariatedata
    }
    void RemoveSceneObjects()
    {
        // pending: foundation/multivariatedata
    }
    // The plot's grabbable scene object; null while there is none.
    InteractiveObjectPtr GetSceneNode() const
    {
        // pending: foundation/multivariatedata
        return nullptr;
    }
};
} // namespace MVD
