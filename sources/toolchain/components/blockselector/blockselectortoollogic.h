#pragma once

#include "toolchain/toolcomponent.h"

// The block selector tool's input: a cursor at the controller tip, and the
// block under it outlined, added to the project's block selection by a touch
// of button 1 and removed by a press, which the tool keeps to itself while
// the project has a block selection to edit.
class ORV_API BlockSelectorToolLogic : public ToolComponent
{
public:
    explicit BlockSelectorToolLogic(Tool* tool);
    ~BlockSelectorToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;

    // Draw the cursor as a sphere of one cell's size instead of a point.
    void SetShowCellSize(bool show) { m_showCellSize = show; }
    bool GetShowCellSize() const { return m_showCellSize; }

    // The block selector's mode from a controller's button word (bit 0
    // touched, bit 1 pressed): pressed 1, touched 2, both 3.
    static int SelectionMode(int buttonWord);

private:
    bool m_showCellSize = false;
};
