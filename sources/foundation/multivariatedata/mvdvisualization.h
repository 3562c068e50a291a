#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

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

// A table of named columns, one row per item.
struct DataSet
{
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<float>> rows;
};

// The data set stored under key, empty when there is none.
inline DataSet LoadDataSetFromDB(const ProjectIO::DBAccessor&, const std::string& /*key*/)
{
    // pending: foundation/multivariatedata
    return DataSet();
}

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
    int GetAxisIndex() const
    {
        // pending: foundation/multivariatedata
        return 0;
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
    // What the plot reports for a point (its row), and how it asks for the
    // points' colours.
    void SetCallbacks(std::function<void(size_t)> /*selected*/, std::function<void(size_t)> /*hovered*/,
                      std::function<std::vector<glm::vec4>()> /*colors*/)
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
