#include "misc/timestamp.h"

std::string GetCurrentTimestamp()
{
    return FormatTimestamp(std::time(nullptr));
}

std::string FormatTimestamp(std::time_t time)
{
    std::tm utc{};
    char text[64];
    if (gmtime_r(&time, &utc) == nullptr)
        return std::string();
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc);
    return std::string(text, length);
}
