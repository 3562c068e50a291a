#pragma once

#include <string>

// Pieces of the start-up that need no window, kept apart so they can be
// checked on their own.
namespace Engine
{
struct ScreenDensity
{
    int dpiX = 0; // dots per inch, from the monitor
    int dpiY = 0;
    int appDpiX = 0; // what the application receives (x 72 / 95)
    int appDpiY = 0;
    int windowWidth = 0;  // a 12.5 by 8.33-inch window, both from dpiX, made
    int windowHeight = 0; // smaller in its shape to fit 90 % of the screen
};

// From the monitor's video mode (pixels) and physical size (millimetres). A
// side the monitor does not report (0 mm or less) counts as 96 dots per inch.
ScreenDensity ComputeScreenDensity(int widthPixels, int heightPixels, int widthMM, int heightMM);

// The lines "BUILD: <text>" and "GIT_DESCRIBE: <text>" of "buildInfo.txt";
// each line is logged. A text not given leaves its argument unchanged.
void ParseBuildInfo(const std::string& contents, std::string& buildNumber, std::string& gitDescribe);

// 0 for "local", else the text's leading decimal integer (0 when none,
// clamped to the int range).
int BuildNumberFromText(const std::string& text);

// The user's locale with UTF-8 text (narrow strings are UTF-8 throughout),
// made the process's global locale and the path conversion's. Falls back to
// "C.UTF-8" when the user's locale is not installed; false when neither can
// be made.
bool SetProcessLocale();

// The login name of the user running the process; empty when unknown.
std::string GetLoginName();
} // namespace Engine
