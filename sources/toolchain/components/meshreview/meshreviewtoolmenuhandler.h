#pragma once

#include "toolchain/toolmenuhandler.h"

// The mesh review tool's menu ("MeshReviewToolMenu.xml"): begins a review,
// chooses the marker colour or the eraser, turns the laser on and off and
// whether the labels under review share one colour. Main thread only.
class ORV_API MeshReviewToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeshReviewToolMenuHandler(Tool* tool);
    ~MeshReviewToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    // Leaves the menus down to the volume's own menu, then, unless meshes
    // are still loading, writes the review's changes not written yet, loads
    // the stored review, turns review mode on and shows the review list.
    void BeginReview();
};
