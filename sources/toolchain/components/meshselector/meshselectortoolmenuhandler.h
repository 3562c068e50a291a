#pragma once

#include <map>
#include <string>

#include "toolchain/toolmenuhandler.h"

class VoxelProject;

// The mesh selector's menu ("MeshSelectorToolMenu.xml"): one slider per
// mesh tag of the project and one for all surfaces together, and the rule
// by which a mesh's tags set its opacity (lowest or highest). A dragged
// slider changes opacities without storing them and leaves only its own
// entry on view; its release stores the value and asks the other hand's
// menu to refresh. Main thread only.
class ORV_API MeshSelectorToolMenuHandler : public ToolMenuHandler
{
public:
    // The entry of the global surface opacity.
    static const char* const kAllSurfaces;
    // Points between the tag entries.
    static constexpr float kEntryPitch = 165.0f;

    explicit MeshSelectorToolMenuHandler(Tool* tool);
    ~MeshSelectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;

    void RebuildTagList();
    void RefreshTagValues();
    void FocusTagSlider(const std::string& tag, bool dragging);
    void MarkOtherHandMenuDirty();

    // The tag map with the all-surfaces entry at the global opacity.
    static std::map<std::string, float> EntriesOf(const std::map<std::string, float>& tags, float global);
    // A menu argument that must be a decimal integer, whole; throws
    // std::invalid_argument or std::out_of_range otherwise (the review
    // tool's menu uses it too).
    static int DecimalArgument(const std::string& text);
    // "(i/N)" of a tag entry.
    static std::string EntryNumber(int index, int count);

    // The tag list was emptied after the project closed.
    bool m_listCleared = false;

private:
    VoxelProject* Project() const;
    // The hand's bit of the menu-dirty flags.
    bool OwnFlag(uint16_t flags) const;
};
