#include "qxframework/qxfilesystem/zipformat.h"

#include <zlib.h>

#include <climits>

namespace QX
{
namespace Zip
{
namespace
{
// Code page 437, bytes 0x80 to 0xFF.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// The pilcrow and section signs sit at 0x14 and 0x15 of code page 437.
constexpr unsigned char kPilcrowByte = 0x14;
constexpr unsigned char kSectionByte = 0x15;
constexpr uint32_t kPilcrow = 0x00B6;
constexpr uint32_t kSection = 0x00A7;

uint32_t Cp437ToCodePoint(unsigned char byte)
{
    if (byte == kPilcrowByte)
        return kPilcrow;
    if (byte == kSectionByte)
        return kSection;
    return byte < 0x80 ? byte : kCp437High[byte - 0x80];
}

// -1 when code page 437 has no byte for the code point.
int CodePointToCp437(uint32_t cp)
{
    if (cp == kPilcrow)
        return kPilcrowByte;
    if (cp == kSection)
        return kSectionByte;
    if (cp < 0x80)
        return cp == kPilcrowByte || cp == kSectionByte ? -1 : static_cast<int>(cp);
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == cp)
            return 0x80 + i;
    return -1;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; false for a malformed one.
bool DecodeUtf8(const std::string& text, size_t& i, uint32_t& cp)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t minimum;
    if (lead < 0x80)
    {
        cp = lead;
        ++i;
        return true;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        return false;
    }
    if (i + extra >= text.size())
        return false;
    for (size_t k = 1; k <= extra; ++k)
    {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += extra + 1;
    return true;
}
} // namespace

std::string NameToArchive(const std::string& native, uint16_t& flags)
{
    std::string out;
    out.reserve(native.size());
    size_t i = 0;
    while (i < native.size())
    {
        uint32_t cp;
        int byte;
        if (!DecodeUtf8(native, i, cp) || (byte = CodePointToCp437(cp)) < 0)
        {
            // Not expressible in code page 437: stored as UTF-8 and said so.
            flags |= kFlagUtf8Name;
            return native;
        }
        out += static_cast<char>(byte);
    }
    return out;
}

std::string NameFromArchive(const std::string& stored, uint16_t flags)
{
    if (flags & kFlagUtf8Name)
        return stored;
    std::string out;
    out.reserve(stored.size());
    for (unsigned char c : stored)
        AppendUtf8(out, Cp437ToCodePoint(c));
    return out;
}

uint32_t Crc32(uint32_t crc, const void* data, size_t length)
{
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (length > 0)
    {
        const uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
        bytes += piece;
        length -= piece;
    }
    return crc;
}
} // namespace Zip
} // namespace QX
