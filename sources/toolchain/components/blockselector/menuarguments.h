#pragma once

#include <string>
#include <vector>

// Shared by the tool menus that start automatic work on the volume.

// The decimal integer of a GUI action's argument; false, with a log line
// naming what it was for, for anything else (the menu then ignores it).
bool ParseDecimalArgument(const std::string& text, const char* what, int& value);

// "Ch. 1" ... for a project's channel count (1 to 4; 1 without a project).
std::vector<std::string> InputChannelNames(int channelCount);
