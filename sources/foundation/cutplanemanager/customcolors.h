#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// The user's custom colour palette, kept in the host application's
// configuration file: "add" entries with the key "CustomColor" in its
// appSettings, each value a colour 0x00BBGGRR in decimal. The file is
// "bin/Orvane.exe.config" in the installation folder, else
// "build/Debug/OrvaneUIShell.exe.config" there.

// The stored colours in file order; sixteen times 0xFFFFFF when none is
// stored or the file cannot be read or parsed. A value that is not a decimal
// int32 is skipped with a warning.
ORV_API std::vector<int32_t> GetCustomColorsFromConfig();
// Replaces the "CustomColor" entries of appSettings with the given colours
// (appended after the host's own entries, which stay as they are). A file
// that cannot be read or parsed is never written.
ORV_API void SaveCustomColorsToConfig(std::vector<int32_t> colors);

namespace CustomColors
{
// The file the functions use: the first of the two names that can be opened
// for reading; empty when neither can.
ORV_API std::string FindConfigFile();
// The colours of a configuration text; false when it does not parse as XML.
// Warnings name the source.
ORV_API bool ParseColors(const std::string& text, const std::string& source, std::vector<int32_t>& colors);
// The configuration text with its colours replaced; false (text unchanged)
// when it does not parse or has no "configuration" root.
ORV_API bool ReplaceColors(const std::string& text, const std::vector<int32_t>& colors, std::string& out);
} // namespace CustomColors
