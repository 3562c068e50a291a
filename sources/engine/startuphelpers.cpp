#include "engine/startuphelpers.h"

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/util.hpp>

#include "logging/logging.h"

namespace Engine
{
namespace
{
constexpr float kUnknownDensity = 96.0f;

int Density(int pixels, int millimetres)
{
    if (millimetres <= 0)
        return static_cast<int>(kUnknownDensity);
    return static_cast<int>(std::lround(25.4f / static_cast<float>(millimetres) * static_cast<float>(pixels)));
}

// "<key> <token>": the first white-space-delimited token after the key.
bool MatchKey(const std::string& line, const char* format, std::string& value)
{
    char token[1024];
    if (std::sscanf(line.c_str(), format, token) != 1)
        return false;
    value = token;
    return true;
}
} // namespace

ScreenDensity ComputeScreenDensity(int widthPixels, int heightPixels, int widthMM, int heightMM)
{
    ScreenDensity density;
    density.dpiX = Density(widthPixels, widthMM);
    density.dpiY = Density(heightPixels, heightMM);
    density.appDpiX = density.dpiX * 72 / 95;
    density.appDpiY = density.dpiY * 72 / 95;
    density.windowWidth = static_cast<int>(static_cast<float>(density.dpiX) * 12.5f);
    density.windowHeight = static_cast<int>(static_cast<float>(density.dpiX) * 8.333333f);
    // A window larger than the screen shows only its corner: it is made to
    // fit, with room for its frame and the desktop's panels, in its shape.
    if (widthPixels > 0 && heightPixels > 0 && density.windowWidth > 0 && density.windowHeight > 0)
    {
        const float fit =
            std::min({1.0f, 0.9f * static_cast<float>(widthPixels) / static_cast<float>(density.windowWidth),
                      0.9f * static_cast<float>(heightPixels) / static_cast<float>(density.windowHeight)});
        density.windowWidth = static_cast<int>(std::lround(static_cast<float>(density.windowWidth) * fit));
        density.windowHeight = static_cast<int>(std::lround(static_cast<float>(density.windowHeight) * fit));
    }
    return density;
}

void ParseBuildInfo(const std::string& contents, std::string& buildNumber, std::string& gitDescribe)
{
    size_t start = 0;
    while (start < contents.size())
    {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        const std::string line = contents.substr(start, end - start);
        start = end + 1;
        Print(PRINT_INFO, "%s", line.c_str());
        if (!MatchKey(line, "BUILD: %1023s", buildNumber))
            MatchKey(line, "GIT_DESCRIBE: %1023s", gitDescribe);
    }
}

int BuildNumberFromText(const std::string& text)
{
    if (text == "local")
        return 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool SetProcessLocale()
{
    const std::string system = boost::locale::util::get_system_locale();
    // "language_TERRITORY.encoding@modifier": keep all but the encoding.
    const size_t dot = system.find('.');
    const size_t at = system.find('@');
    const std::string language = system.substr(0, std::min(dot, at));
    const std::string modifier = at == std::string::npos ? std::string() : system.substr(at);
    std::vector<std::string> names;
    if (!language.empty() && language != "C" && language != "POSIX")
        names.push_back(language + ".UTF-8" + modifier);
    names.push_back("C.UTF-8");
    for (const std::string& name : names)
    {
        try
        {
            boost::locale::generator generator;
            const std::locale locale = generator.generate(name);
            std::locale::global(locale);
            boost::filesystem::path::imbue(locale);
            return true;
        }
        catch (const std::exception& error)
        {
            Print(PRINT_WARNING, "Locale %s is not available: %s", name.c_str(), error.what());
        }
    }
    return false;
}

std::string GetLoginName()
{
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::string();
}
} // namespace Engine
