#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// The arguments of the session commands (6, 7, 8, 13, 14) and the slide
// service's reply, read without the engine (for the commands and the fuzz
// target).
namespace IPC
{
// Decimal digits only, not empty, within a 32-bit signed integer.
ORV_API bool ReadDecimal(const std::string& text, int32_t& value);

// Command 7: the shots of field 1 (tab-separated), 1 to 50; false when the
// field is not a decimal number.
ORV_API bool ConfettiShots(const std::string& text, int& shots);

// Command 8: every "\n" becomes "\r\n".
ORV_API std::string MessageText(const std::string& text);

// Command 13, "DIAMETER CHANNEL" split at single spaces; checked in this
// order, the first failing check answers.
enum class FindCellsCheck
{
    Invalid,           // a field empty or not a decimal number
    DiameterOutOfRange, // not 1..200
    ChannelOutOfRange,  // not 1..4 (the diameter is usable)
    Ok,
};
ORV_API FindCellsCheck ReadFindCellsArgs(const std::string& text, int& diameter, int& channel);

// Command 14: field 1 "ADMIN/FILE[/...]"; false for " " or without "/".
ORV_API bool ReadSlideArgs(const std::string& text, std::string& adminID, std::string& fileName);

// The slide service's reply: a JSON object with the strings "data"
// (Base64) and "fileName". The name keeps only its last '/' or '\\'
// component, which must be a safe file name.
struct SlideReply
{
    enum Status
    {
        NoFile,   // no JSON object, no "fileName" or no usable name in it
        NoData,   // a usable name, but no "data" string
        Ok,
    };
    Status status = NoFile;
    std::string fileName;
    std::string bytes;
};
ORV_API SlideReply ReadSlideReply(const std::string& body);
} // namespace IPC
