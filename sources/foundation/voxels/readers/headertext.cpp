#include "foundation/voxels/readers/headertext.h"

#include <cerrno>
#include <cstdlib>

#include "logging/logging.h"

namespace
{
bool OnlyBlanksFrom(const char* at)
{
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')
        ++at;
    return *at == '\0';
}
} // namespace

namespace HeaderText
{
bool ParseInt32(const std::string& text, int32_t& value)
{
    // strtoll stops at a NUL: a text holding one is not a number.
    if (text.find('\0') != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX || !OnlyBlanksFrom(end))
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseReal(const std::string& text, double& value)
{
    if (text.find('\0') != std::string::npos)
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !OnlyBlanksFrom(end))
        return false;
    value = parsed;
    return true;
}
} // namespace HeaderText

void ReportUnreadable(const char* format, const std::string& path, const std::string& why)
{
    Print(PRINT_ERROR, "The %s file %s cannot be read: %s.", format, path.c_str(), why.c_str());
}
