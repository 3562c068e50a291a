#include "misc/stringconversions.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "qxframework/qxstatictables.h"

namespace
{
// Decodes UTF-8 strictly: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequences. Returns false with a reason on bad input.
bool DecodeUtf8(const std::string& in, std::wstring& out, const char** reason)
{
    out.clear();
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n)
    {
        uint32_t c = p[i];
        if (c < 0x80)
        {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        size_t extra;
        uint32_t minimum;
        if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            minimum = 0x80;
            c &= 0x1F;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            minimum = 0x800;
            c &= 0x0F;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            minimum = 0x10000;
            c &= 0x07;
        }
        else
        {
            *reason = "invalid UTF-8 lead byte";
            return false;
        }
        if (n - i - 1 < extra)
        {
            *reason = "truncated UTF-8 sequence";
            return false;
        }
        for (size_t k = 1; k <= extra; ++k)
        {
            uint32_t b = p[i + k];
            if ((b & 0xC0) != 0x80)
            {
                *reason = "invalid UTF-8 continuation byte";
                return false;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (c < minimum)
        {
            *reason = "overlong UTF-8 sequence";
            return false;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            *reason = "UTF-8 sequence encodes no character";
            return false;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += extra + 1;
    }
    return true;
}

bool EncodeUtf8(const std::wstring& in, std::string& out, const char** reason)
{
    out.clear();
    out.reserve(in.size());
    for (wchar_t wc : in)
    {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            *reason = "wide character encodes no character";
            return false;
        }
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// Code page 437 bytes whose characters Latin-1 also has, with their Latin-1
// bytes: 0x80-0xFF plus the two symbol positions 0x14 (pilcrow) and 0x15
// (section sign).
constexpr std::pair<unsigned char, unsigned char> kCp437Latin1[] = {
    {0x14, 0xB6}, {0x15, 0xA7}, {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4},
    {0x85, 0xE0}, {0x86, 0xE5}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8}, {0x8B, 0xEF},
    {0x8C, 0xEE}, {0x8D, 0xEC}, {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9}, {0x91, 0xE6}, {0x92, 0xC6},
    {0x93, 0xF4}, {0x94, 0xF6}, {0x95, 0xF2}, {0x96, 0xFB}, {0x97, 0xF9}, {0x98, 0xFF}, {0x99, 0xD6},
    {0x9A, 0xDC}, {0x9B, 0xA2}, {0x9C, 0xA3}, {0x9D, 0xA5}, {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3},
    {0xA3, 0xFA}, {0xA4, 0xF1}, {0xA5, 0xD1}, {0xA6, 0xAA}, {0xA7, 0xBA}, {0xA8, 0xBF}, {0xAA, 0xAC},
    {0xAB, 0xBD}, {0xAC, 0xBC}, {0xAD, 0xA1}, {0xAE, 0xAB}, {0xAF, 0xBB}, {0xE1, 0xDF}, {0xE6, 0xB5},
    {0xF1, 0xB1}, {0xF6, 0xF7}, {0xF8, 0xB0}, {0xFA, 0xB7}, {0xFD, 0xB2}, {0xFF, 0xA0},
};
static_assert(sizeof(kCp437Latin1) / sizeof(kCp437Latin1[0]) == 55, "55 shared characters");

struct ByteMaps
{
    std::array<unsigned char, 256> toLatin1;
    std::array<unsigned char, 256> toCp437;
    ByteMaps()
    {
        for (int i = 0; i < 256; ++i)
            toLatin1[i] = toCp437[i] = static_cast<unsigned char>(i);
        for (const auto& pair : kCp437Latin1)
        {
            toLatin1[pair.first] = pair.second;
            toCp437[pair.second] = pair.first;
        }
    }
};

const ByteMaps& Maps()
{
    static const ByteMaps s_maps;
    return s_maps;
}

std::string MapBytes(const std::string& text, const std::array<unsigned char, 256>& map)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(map[static_cast<unsigned char>(c)]);
    return out;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::wstring StringToWString(const std::string& text)
{
    std::wstring out;
    const char* reason = nullptr;
    if (!DecodeUtf8(text, out, &reason))
        return std::wstring();
    return out;
}

std::string WStringToString(const std::wstring& text)
{
    std::string out;
    const char* reason = nullptr;
    if (!EncodeUtf8(text, out, &reason))
        return std::string();
    return out;
}

std::wstring Utf8ToWString(const std::string& text)
{
    std::wstring out;
    const char* reason = nullptr;
    if (!DecodeUtf8(text, out, &reason))
    {
        std::fprintf(stderr, "%s\n", reason);
        return std::wstring();
    }
    return out;
}

std::string WStringToUtf8(const std::wstring& text)
{
    std::string out;
    const char* reason = nullptr;
    if (!EncodeUtf8(text, out, &reason))
    {
        std::fprintf(stderr, "%s\n", reason);
        return std::string();
    }
    return out;
}

std::string StringToUtf8(const std::string& text)
{
    return WStringToUtf8(StringToWString(text));
}

std::string Utf8ToString(const std::string& text)
{
    return WStringToString(Utf8ToWString(text));
}

std::string Cp437ToLatin1(const std::string& text)
{
    return MapBytes(text, Maps().toLatin1);
}

std::string Latin1ToCp437(const std::string& text)
{
    return MapBytes(text, Maps().toCp437);
}

std::string Base64Encode(const unsigned char* data, unsigned int length)
{
    const char* alphabet = QX::k_base64Alphabet;
    std::string out;
    out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3)
    {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const unsigned int rest = length - i;
    if (rest > 0)
    {
        uint32_t v = uint32_t(data[i]) << 16;
        if (rest == 2)
            v |= uint32_t(data[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string Base64Decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int count = 0;
    for (char c : text)
    {
        int v = Base64Value(c);
        if (v < 0)
            break;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++count == 4)
        {
            out.push_back(static_cast<char>((group >> 16) & 0xFF));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    if (count == 2)
    {
        out.push_back(static_cast<char>((group >> 4) & 0xFF));
    }
    else if (count == 3)
    {
        out.push_back(static_cast<char>((group >> 10) & 0xFF));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}
