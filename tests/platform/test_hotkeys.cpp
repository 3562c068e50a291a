// System-wide hot keys on an X server (Xvfb), pressed by xdotool, which
// sends real key events through the server. The server is this test's own:
// on the one the other tests share, the keys that are no hot key (Caps Lock,
// Control) would reach whichever engine window has the focus, and a released
// Control opens or closes that engine's menus.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "platform/window/hotkeys.h"

using Platform::HotKeys;

namespace
{
const unsigned k_modifiers = Platform::HOTKEY_CONTROL | Platform::HOTKEY_ALT | Platform::HOTKEY_SHIFT;
const char* const k_combination = "ctrl+alt+shift+k";

void Xdotool(const std::string& arguments)
{
    const OrvTest::ProcessResult result = OrvTest::RunCommand("xdotool " + arguments);
    ASSERT_EQ(result.exitCode, 0) << "xdotool " << arguments;
}


// The hot keys reported within a second.
std::vector<int> Collect(HotKeys& keys)
{
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i)
    {
        keys.Poll([&ids](int id) { ids.push_back(id); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ids;
}
} // namespace

TEST(HotKeys, PressesAnywhereReachTheEngine)
{
    const OrvTest::OwnXServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    const OrvTest::ScopedEnv display("DISPLAY", server.display.c_str());
    HotKeys keys;
    ASSERT_TRUE(keys.IsConnected());
    ASSERT_TRUE(keys.Register(7, k_modifiers, 'K'));

    Xdotool(std::string("key ") + k_combination);
    EXPECT_EQ(Collect(keys), std::vector<int>{7});

    // Held with auto-repeat: one press.
    Xdotool(std::string("keydown ") + k_combination + " sleep 0.7 keyup " + k_combination);
    EXPECT_EQ(Collect(keys), std::vector<int>{7});

    // Caps Lock does not get in the way; the key without all its modifiers
    // is no hot key.
    Xdotool(std::string("key Caps_Lock key ") + k_combination + " key Caps_Lock");
    Xdotool("key ctrl+alt+k");
    EXPECT_EQ(Collect(keys), std::vector<int>{7});
}

TEST(HotKeys, ACombinationHeldElsewhereCannotBeRegistered)
{
    HotKeys holder;
    ASSERT_TRUE(holder.Register(1, k_modifiers, 'J'));
    {
        HotKeys second;
        ASSERT_TRUE(second.IsConnected());
        EXPECT_FALSE(second.Register(2, k_modifiers, 'J'));
        EXPECT_TRUE(second.Register(3, k_modifiers, 'H')) << "a failed grab leaves the connection usable";
    }
    HotKeys third;
    EXPECT_FALSE(third.Register(4, k_modifiers, '!')) << "not a letter or digit";
    EXPECT_FALSE(third.Register(4, k_modifiers, 'J'));
}

TEST(HotKeys, ReleasedWithTheirOwner)
{
    {
        HotKeys first;
        ASSERT_TRUE(first.Register(1, k_modifiers, 'G'));
    }
    HotKeys next;
    ASSERT_TRUE(next.IsConnected());
    EXPECT_TRUE(next.Register(1, k_modifiers, 'G'));
}

TEST(HotKeys, WithoutADisplayNothingRegisters)
{
    HotKeys keys(":4711");
    EXPECT_FALSE(keys.IsConnected());
    EXPECT_FALSE(keys.Register(1, Platform::HOTKEY_ALT, 'P'));
    keys.Poll([](int) { ADD_FAILURE() << "no display, no presses"; });
}
