#include "foundation/swcmanager/swcfileformat.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"

namespace SWCFormat
{
namespace
{
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;)
    {
        const size_t at = text.find(separator, from);
        pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return pieces;
        from = at + 1;
    }
}
} // namespace

std::vector<TypeItem> ParseTypeItems(const std::string& text)
{
    std::vector<TypeItem> items;
    for (const std::string& piece : Split(text, ';'))
    {
        const std::vector<std::string> parts = Split(piece, ':');
        TypeItem item;
        item.id = parts[0];
        item.hasColon = parts.size() > 1;
        if (item.hasColon)
            item.name = parts[1];
        items.push_back(item);
    }
    return items;
}

std::vector<TypeItem> TypeItems()
{
    return ParseTypeItems(ConfigManager::GetStringVariable("swcTypes"));
}

std::string OneLine(std::string text)
{
    for (char& c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            c = ' ';
    }
    return text;
}

std::string Letters(const std::string& name)
{
    std::string letters;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            letters += c;
    return letters;
}

bool ToInt(const std::string& text, int32_t& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = strtoll_l(begin, &end, 10, CLocale());
    if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ToFloat(const std::string& text, float& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float parsed = strtof_l(begin, &end, CLocale());
    if (end == begin || (errno == ERANGE && std::isinf(parsed)))
        return false;
    value = parsed;
    return true;
}

int64_t ToInt64(const std::string& text)
{
    return strtoll_l(text.c_str(), nullptr, 10, CLocale());
}

std::string Format(const char* format, ...)
{
    const locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[256];
    const int length = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof(small))
        text.assign(small, static_cast<size_t>(length));
    else if (length >= 0)
    {
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    uselocale(previous);
    return text;
}

std::string FloatText(float value)
{
    std::string text;
    for (int precision = 6; precision <= 9; ++precision)
    {
        text = Format("%.*g", precision, static_cast<double>(value));
        if (!std::isfinite(value) || strtof_l(text.c_str(), nullptr, CLocale()) == value)
            break;
    }
    return text;
}

glm::vec3 ExportPosition(const ProjectIO::CoordinateFrame& frame, double x, double y, double z)
{
    return frame.ToCustomFrame(glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)),
                               ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::PhysicalUnits);
}

float ExportRadius(const ProjectIO::CoordinateFrame& frame, float radius)
{
    return frame.ToCustomFrame(radius, ProjectIO::CoordinateFrame::PhysicalUnits);
}

glm::vec3 ImportPosition(const ProjectIO::CoordinateFrame& frame, const glm::vec3& position)
{
    return frame.FromCustomFrame(position, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
}

float ImportRadius(const ProjectIO::CoordinateFrame& frame, float radius)
{
    return frame.FromCustomFrame(radius, ProjectIO::CoordinateFrame::Voxels);
}

bool ReadText(const boost::filesystem::path& path, std::string& text)
{
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return false;
    text = out.str();
    return true;
}
} // namespace SWCFormat
