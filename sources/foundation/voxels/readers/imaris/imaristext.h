#pragma once

// The conversions of the text attributes of an Imaris file ("X", "ExtMin0",
// "Unit", "FileTimePoints", ...). They take any bytes.

#include <cstdint>
#include <string>

namespace ImarisText
{
// The longest attribute text the reader accepts.
constexpr size_t kMaxLength = 1023;

// A decimal integer after leading white space, trailing characters ignored;
// false when there is none or it does not fit in 32 bits.
bool ParseInt(const std::string& text, int32_t& value);
// A decimal number after leading white space; 0 when there is none or it is
// not finite.
float ParseNumber(const std::string& text);
// The first white-space delimited word; "um" becomes the micro sign in
// Latin-1 followed by "m".
std::string ParseUnit(const std::string& text);
} // namespace ImarisText
