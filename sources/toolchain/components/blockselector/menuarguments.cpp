/*
 * Reads whole decimal numbers and builds channel labels for the menus.
 */
#include "toolchain/components/blockselector/menuarguments.h"

#include <algorithm>
#include <stdexcept>

#include "logging/logging.h"

bool ParseDecimalArgument(const std::string& text, const char* what, int& value)
{
    try
    {
        size_t used = 0;
        const int parsed = std::stoi(text, &used, 10);
        // std::stoi stops at the first non-digit: "12px" gives 12 with 2 of 4 characters used, and
        // is refused.
        if (used == text.size())
        {
            value = parsed;
            return true;
        }
    }
    catch (const std::exception&)
    {
    }
    Print(PRINT_WARNING, "Ignored the %s argument \"%s\": not a decimal number.", what, text.c_str());
    return false;
}

std::vector<std::string> InputChannelNames(int channelCount)
{
    static const char* const kNames[] = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
    // 0 gives one name, 7 gives four.
    const int count = std::max(1, std::min(4, channelCount));
    return std::vector<std::string>(kNames, kNames + count);
}
