#pragma once

// What the readers share when they read a header's text and refuse a file.

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

namespace HeaderText
{
// The whole text as a base-10 32-bit integer: blanks around it and a sign
// accepted, nothing else.
ORV_API bool ParseInt32(const std::string& text, int32_t& value);
// The whole text as a decimal number as strtod reads one ("nan" and "inf"
// included): blanks around it accepted, nothing else.
ORV_API bool ParseReal(const std::string& text, double& value);
} // namespace HeaderText

// Logs the one sentence a reader refuses a file with: "The <format> file
// <path> cannot be read: <why>." (why starts in lower case, without the
// full stop).
ORV_API void ReportUnreadable(const char* format, const std::string& path, const std::string& why);
