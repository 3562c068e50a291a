#include "misc/timestamp.h"

#include <ctime>

std::string GetCurrentTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc);
    return std::string(text, length);
}
