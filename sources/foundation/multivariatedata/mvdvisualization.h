#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/gtc/type_precision.hpp>
#include <glm/vec4.hpp>

#include "foundation/multivariatedata/mvddataset.h"
#include "interactiveobject/interactiveobject.h"
#include "projectfileio/metadata/dbaccessor.h"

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

// A point of a plot: the key of its row and its colour (0 to 255 each).
struct VisualizationPoint
{
    std::string key;
    glm::vec4 color{0.0f};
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
    void SetDataSet(const DataSet&)
    {
        // pending: foundation/multivariatedata
    }
    // Binds the plot to the store (its axes under "mvdAxisIndex").
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/multivariatedata
    }
    void Rebuild()
    {
        // pending: foundation/multivariatedata
    }
    void Update()
    {
        // pending: foundation/multivariatedata
    }
    // The columns on the plot's four axes.
    glm::ivec4 GetAxisIndex() const
    {
        // pending: foundation/multivariatedata
        return glm::ivec4(0, 1, 2, 3);
    }
    // Where the plot stands in the room.
    void SetTransform(const glm::mat4&)
    {
        // pending: foundation/multivariatedata
    }
    glm::mat4 GetTransform() const
    {
        // pending: foundation/multivariatedata
        return glm::mat4(1.0f);
    }
    // What the plot reports for a point, and how it asks for the points'
    // colours when it colours by a column (false: it keeps its own).
    void SetCallbacks(std::function<void(const VisualizationPoint&)> /*selected*/,
                      std::function<void(const VisualizationPoint&)> /*hovered*/,
                      std::function<bool(const std::string&, std::vector<VisualizationPoint>&)> /*colors*/)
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
