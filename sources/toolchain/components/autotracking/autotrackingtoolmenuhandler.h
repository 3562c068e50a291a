#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

class Core;

// The automatic tracking tool's menu: the input channel, the tracker's
// test-time-augmentation weight, the start of the tracker and the deletion
// of every tracking series.
class ORV_API AutoTrackingToolMenuHandler : public ToolMenuHandler
{
public:
    // The wait between the warning and the run in a headset, in seconds.
    static constexpr double kCountdownSeconds = 5.0;

    explicit AutoTrackingToolMenuHandler(Tool* tool);
    ~AutoTrackingToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    void RefreshControls();

    int32_t GetSelectedChannel() const { return m_selectedChannel; }
    // The countdown before a run in a headset is going.
    static bool IsTrackerScheduled();
    // Runs the tracker has started, for the tests of the countdown.
    static int GetRunCount();

    // "1.00" for 1.7: the weight clamped to 0 .. 1, two decimals.
    static std::string LambdaText(float value);

private:
    void StartTracker();

    int32_t m_selectedChannel = 0;
};
