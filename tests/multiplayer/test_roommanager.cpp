// The room's progress bar as the host sees it through its callbacks.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "bindings/csharpcallback.h"
#include "multiplayer/roommanager.h"

namespace
{
struct Recorder : public CSharpCallback
{
    Recorder(std::vector<std::string>& log, const char* what) : m_log(log), m_what(what) {}
    void PerformVoidCallback() override { m_log.push_back(m_what); }
    void PerformVoidCallbackStringArg(std::string text) override { m_log.push_back(m_what + " " + text); }
    void PerformVoidCallbackFloatArg(float value) override { m_log.push_back(m_what + " " + std::to_string(value)); }
    void PerformVoidCallbackIntArg(int value) override { m_log.push_back(m_what + " " + std::to_string(value)); }

    std::vector<std::string>& m_log;
    std::string m_what;
};

TEST(RoomProgressBar, OpensMovesAndClosesOnlyThroughTheHostsCallbacks)
{
    std::vector<std::string> log;
    Recorder open(log, "open");
    Recorder update(log, "update");
    Recorder close(log, "close");
    Recorder cancel(log, "cancel");
    RoomManager room;

    // Without callbacks nothing happens; a bar that never opened is not open.
    room.OpenProgressBar("Exporting");
    room.UpdateProgressBar(0.5f);
    room.SetProgressBarCancelAction(2);
    EXPECT_FALSE(room.HasProgressBar());
    EXPECT_TRUE(log.empty());

    room.SetProgressBarCallback(&open);
    room.SetUpdateProgressBarCallback(&update);
    room.OpenProgressBar("Auto Counting");
    EXPECT_TRUE(room.HasProgressBar());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Completion shows as the close: 1 and more, and what is not a number,
    // are not passed on; negative values are.
    for (float f : {0.25f, nan, inf, -inf, 1.0f, 1.5f, 0.999f, -1.0f})
        room.UpdateProgressBar(f);
    // No close callback: the bar stays open.
    room.CloseProgressBar();
    EXPECT_TRUE(room.HasProgressBar());
    room.SetCloseProgressBarCallback(&close);
    room.CloseProgressBar();
    EXPECT_FALSE(room.HasProgressBar());
    room.SetSetOnProgressCancelCallback(&cancel);
    room.SetProgressBarCancelAction(3);
    const std::vector<std::string> expected = {"open Auto Counting", "update 25.000000", "update 99.900002",
                                               "update -100.000000", "close", "cancel 3"};
    EXPECT_EQ(log, expected);
}
} // namespace
