#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

class VoxelProject;
namespace QX
{
class Texture;
}

// The multivariate data tool's input: direction 0 of its radial menu shows
// or hides the scatter plot of the project's current data source, bound
// anew at each touchpad press from the plot's visibility at that moment.
// The press is never consumed, so the radial menu opens on it as usual.
class ORV_API MultivariateDataToolLogic : public ToolComponent
{
public:
    explicit MultivariateDataToolLogic(Tool* tool);
    ~MultivariateDataToolLogic() override;

    // The touchpad (button 3) binds direction 0; always false.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    // Loads "show.pvr" and "hide.pvr" and starts direction 0 as "Hide
    // Scatter Plot" with an empty action.
    void ReadParameters(const pugi::xml_node& element) override;
    // Only finishes the set-up of direction 0 once the radial menu exists.
    void Update(float seconds) override;
    // No bound volume project, or no variable in any of its four sources.
    bool IsDisabled() override;

    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;

private:
    void SetUpRadialMenu();

    bool m_radialReady = false;
};
