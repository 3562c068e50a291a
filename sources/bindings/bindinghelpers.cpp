#include "bindings/bindinghelpers.h"

#include <cstdio>
#include <cstdlib>
#include <locale>

namespace
{
const unsigned kLz4MaxInput = 0x7E000000u;

struct Match
{
    bool digitsOnly;
    int wantedStar;
    int starsSeen = 0;
    const char** first;
    const char** last;
    const std::ctype<char>* digits;

    bool Run(const char* text, const char* pattern)
    {
        for (;;)
        {
            if (*pattern == '\0')
                return *text == '\0';
            if (*pattern == '*')
            {
                const int star = starsSeen++;
                ++pattern;
                for (;;)
                {
                    if (star == wantedStar)
                    {
                        *last = text;
                        if (!*first)
                            *first = text;
                    }
                    if (Run(text, pattern))
                        return true;
                    if (*text == '\0' || (digitsOnly && !digits->is(std::ctype_base::digit, *text)))
                        return false;
                    ++text;
                }
            }
            if (*pattern == '?' && !digitsOnly)
            {
                if (*text == '\0')
                    return false;
            }
            else if (*text != *pattern)
                return false;
            ++text;
            ++pattern;
        }
    }
};

const std::ctype<char>& UserDigits()
{
    static const std::locale locale = [] {
        try
        {
            return std::locale("");
        }
        catch (const std::exception&)
        {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<char>>(locale);
}

bool Wild(bool digitsOnly, const char* text, const char* pattern, int starIndex, const char*& first,
          const char*& last)
{
    if (!text || !pattern)
        return false;
    Match match{digitsOnly, starIndex, 0, &first, &last, digitsOnly ? &UserDigits() : nullptr};
    return match.Run(text, pattern);
}
} // namespace

bool WildCmp(const char* text, const char* pattern)
{
    const char* first = nullptr;
    const char* last = nullptr;
    return Wild(false, text, pattern, -1, first, last);
}

bool WildCmp(const char* text, const char* pattern, int starIndex, const char*& first, const char*& last)
{
    return Wild(false, text, pattern, starIndex, first, last);
}

bool WildDigit(const char* text, const char* pattern)
{
    const char* first = nullptr;
    const char* last = nullptr;
    return Wild(true, text, pattern, -1, first, last);
}

bool WildDigit(const char* text, const char* pattern, int starIndex, const char*& first, const char*& last)
{
    return Wild(true, text, pattern, starIndex, first, last);
}

unsigned str2ip(std::string& text)
{
    unsigned address = 0;
    for (int pass = 0; pass < 4; ++pass)
    {
        const size_t dot = text.find('.');
        const std::string number = text.substr(0, dot);
        // atoi's reading without its overflow: strtoll saturates instead.
        const long long value = std::strtoll(number.c_str(), nullptr, 10);
        address = (address << 8) | static_cast<unsigned>(value & 0xFF);
        if (dot != std::string::npos)
            text.erase(0, dot + 1);
    }
    return address;
}

std::string ip2str(unsigned address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

int CountSetBits(int value)
{
    return __builtin_popcount(static_cast<unsigned>(value));
}

unsigned LZ4CompressBound(unsigned n)
{
    // Above LZ4's largest input the sum would wrap to a small, wrong bound.
    return n > kLz4MaxInput ? 0u : n + n / 255u + 16u;
}
