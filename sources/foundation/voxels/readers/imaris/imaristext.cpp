#include "foundation/voxels/readers/imaris/imaristext.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ImarisText
{
bool ParseInt(const std::string& text, int32_t& value)
{
    // strtol stops at a NUL; the text may hold one.
    const std::string terminated(text.c_str());
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(terminated.c_str(), &end, 10);
    if (end == terminated.c_str() || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

float ParseNumber(const std::string& text)
{
    const std::string terminated(text.c_str());
    char* end = nullptr;
    const float parsed = std::strtof(terminated.c_str(), &end);
    if (end == terminated.c_str() || !std::isfinite(parsed))
        return 0.0f;
    return parsed;
}

std::string ParseUnit(const std::string& text)
{
    const std::string terminated(text.c_str());
    size_t begin = 0;
    while (begin < terminated.size() && std::isspace(static_cast<unsigned char>(terminated[begin])))
        ++begin;
    size_t end = begin;
    while (end < terminated.size() && !std::isspace(static_cast<unsigned char>(terminated[end])))
        ++end;
    const std::string word = terminated.substr(begin, end - begin);
    return word == "um" ? std::string("\xB5m") : word;
}
} // namespace ImarisText
