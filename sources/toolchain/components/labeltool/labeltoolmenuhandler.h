#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

class Core;

// The label tool's menu: the project's available labels as a list, the
// current one marked, each selectable and deletable; the show-labels check
// box, a button that clears every placed label and one that dictates a new
// label. Each hand's menu rebuilds its list when its menu-dirty flag of the
// label manager is set, and clears only that flag. Main thread only.
class ORV_API LabelToolMenuHandler : public ToolMenuHandler
{
public:
    // Items stand this many points apart; texts are cut to this width.
    static constexpr float kItemSpacing = 90.0f;
    static constexpr int kMaxTextWidth = 850;
    static constexpr const char* kHelpText = "Add labels from the 2D interface via<n>Project > Labels.<n> <n>These "
                                             "labels can be placed in the data<n>using this tool.";

    explicit LabelToolMenuHandler(Tool* tool);
    ~LabelToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;

    void RefreshMenu();
    void BuildLabelList();

    // A list argument as a decimal index: leading blanks, a sign, digits,
    // anything after them ignored. False for anything else or an index out
    // of the int range.
    static bool ParseIndex(const std::string& argument, int& index);
    // The label text as one line, cut to the width with "..." when it is
    // wider; measure gives a text's width in pixels.
    static std::string ListedText(const std::string& text, const std::function<int(const std::string&)>& measure);

private:
    // The confirmed deletion of the listed label the event names, in the
    // project open at that moment.
    static void DeleteListedLabel(const QX::BasicEvents::GUIAction& event, Core* core);
    bool IsPrimaryHand() const;

    std::unique_ptr<GUIElement> m_itemTemplate;
};
