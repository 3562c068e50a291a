#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

class VoxelProject;
namespace MVD
{
class Visualization;
}

// The multivariate data tool's menu: the data source of the scatter plot
// and, for each variable of that source, a radio button that puts it on the
// x, y, z or colour axis (item 0: none). A change made here flags the other
// hand's list; a published change (a new source, a variable put on an axis)
// also sends the plot's placement and axes to the session and rebuilds it.
// Each hand clears only its own flag when its list has caught up.
class ORV_API MultivariateDataToolMenuHandler : public ToolMenuHandler
{
public:
    static constexpr float kItemPitch = 175.0f;

    explicit MultivariateDataToolMenuHandler(Tool* tool);
    ~MultivariateDataToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    // "var_" + a variable's name (argument: the radio item 0 to 4),
    // "next_source" and "previous_source"; anything else is ignored.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // Refreshes the list when this hand's flag is set.
    void Update(float seconds) override;

    // Builds the list of the current source's variables anew.
    void FillVariableList();
    // Moves the radio buttons of the built list to the plot's axes.
    void RefreshAxisSelection();

    // The source the list was last built for, and whether the next refresh
    // must build it anew.
    int m_listSource = 0;
    bool m_forceRebuild = false;

    // The label of a source: "None", "Annotation", "Mask Statistics", "Mask
    // Annotation" (or "Masks Annotations" as the menu is built); "" for
    // any other value.
    static std::string SourceLabel(int source, bool building);

private:
    bool IsPrimaryHand() const;
    VoxelProject* BoundProject() const;
    void ChangeSource(VoxelProject* project, bool next);
    void ChangeAxis(VoxelProject* project, const std::string& variable, const QX::BasicEvents::GUIAction& event);
    void Publish(const std::shared_ptr<MVD::Visualization>& plot);
    void ClearList();
    void SetSourceLabel(const std::string& text);
};
