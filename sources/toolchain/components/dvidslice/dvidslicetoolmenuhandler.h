#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

// The DVID slice tool's menu: this hand's slice size ("sliceSizeR" or
// "sliceSizeL", voxels) and cut-plane distance ("sliceDistR" or
// "sliceDistL", hundredths of a world unit), each a slider with its value
// shown as " N ". A change is stored at once and used at the next placing.
class ORV_API DVIDSliceToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DVIDSliceToolMenuHandler(Tool* tool);
    ~DVIDSliceToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    // "slice_size" and "slice_dist" with the slider's value truncated
    // towards zero; a value that is no finite number in the int range is
    // ignored with a log line.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    // " N ".
    static std::string ValueText(int value);

private:
    std::string HandKey(const char* stem) const;
};
