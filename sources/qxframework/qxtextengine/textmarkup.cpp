#include "qxframework/qxtextengine/textmarkup.h"

#include <cstdlib>

#include <utf8.h>

#include "logging/logging.h"

namespace QX
{
namespace
{
constexpr const char* kTextMarkupSourceName = "qxtextengine/textmarkup";

bool InRange(uint8_t byte, uint8_t low, uint8_t high)
{
    return byte >= low && byte <= high;
}

// The allowed range of the second byte after a lead byte (the well-formed
// sequences of Unicode's table 3-7); false for a byte that leads nothing.
bool SequenceOf(uint8_t lead, size_t& length, uint8_t& low, uint8_t& high)
{
    low = 0x80;
    high = 0xBF;
    if (InRange(lead, 0xC2, 0xDF))
        length = 2;
    else if (InRange(lead, 0xE0, 0xEF))
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    }
    else if (InRange(lead, 0xF0, 0xF4))
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    else
        return false;
    return true;
}
} // namespace

void DecodeUtf8(const std::string& bytes, std::vector<uint32_t>& codePoints)
{
    codePoints.clear();
    std::string::const_iterator it = bytes.begin();
    while (it != bytes.end())
        codePoints.push_back(utf8::next(it, bytes.end()));
}

std::string ReplaceInvalidUtf8(const std::string& bytes)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n)
    {
        const uint8_t lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80)
        {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        uint8_t low = 0, high = 0;
        if (!SequenceOf(lead, length, low, high))
        {
            out += kReplacement;
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; the first that does not
        // ends the ill-formed part and is looked at again.
        size_t taken = 1;
        while (taken < length && i + taken < n)
        {
            const uint8_t byte = static_cast<uint8_t>(bytes[i + taken]);
            if (taken == 1 ? !InRange(byte, low, high) : !InRange(byte, 0x80, 0xBF))
                break;
            ++taken;
        }
        if (taken == length)
            out.append(bytes, i, length);
        else
            out += kReplacement;
        i += taken;
    }
    return out;
}

void TextMarkupParser::Parse(const std::vector<uint32_t>& codePoints, bool bold, bool italic,
                             const glm::ivec4& colour, TextMarkupSink& sink)
{
    m_codePoints = &codePoints;
    m_sink = &sink;
    m_cursor = 0;
    m_bold = bold;
    m_italic = italic;
    m_colour = colour;
    if (codePoints.empty() || codePoints.back() != 0)
        return;
    Loop();
}

void TextMarkupParser::Loop()
{
    while (TextStep() || TagStep())
    {
    }
}

bool TextMarkupParser::TextStep()
{
    if (At() == '<' || At() == 0)
        return false;
    const size_t first = m_cursor;
    while (At() != '<' && At() != 0)
        ++m_cursor;
    m_sink->OnText(*m_codePoints, first, m_cursor, m_bold, m_italic, m_colour);
    return true;
}

bool TextMarkupParser::TagStep()
{
    if (At() != '<')
        return false;
    ++m_cursor;
    switch (At())
    {
        case '/':
            // A closing tag ends the enclosing loop.
            --m_cursor;
            return false;
        case 'b':
        case 'i':
        {
            const bool isBold = At() == 'b';
            ++m_cursor;
            Expect('>');
            bool& flag = isBold ? m_bold : m_italic;
            const bool previous = flag;
            flag = true;
            Loop();
            flag = previous;
            ExpectClosing(isBold ? "</b>" : "</i>");
            return true;
        }
        case 'c':
        {
            ++m_cursor;
            Expect('#');
            glm::ivec4 colour;
            for (int i = 0; i < 4; ++i)
                colour[i] = ReadHexPair();
            Expect('>');
            const glm::ivec4 previous = m_colour;
            m_colour = colour;
            Loop();
            m_colour = previous;
            ExpectClosing("</c>");
            return true;
        }
        case 'n':
            ++m_cursor;
            Expect('>');
            m_sink->OnLineBreak();
            return true;
        default:
            return false;
    }
}

void TextMarkupParser::Expect(char wanted)
{
    if (At() == static_cast<uint32_t>(wanted))
    {
        ++m_cursor;
        return;
    }
    Print(PRINT_ERROR, "Expected %c, recieved %c", wanted, static_cast<char>(At()));
    PrintFunc("File:%s\nline:%d\n", kTextMarkupSourceName, __LINE__);
}

void TextMarkupParser::ExpectClosing(const char* tag)
{
    for (const char* c = tag; *c; ++c)
    {
        if (At() != static_cast<uint32_t>(static_cast<unsigned char>(*c)))
        {
            Print(PRINT_ERROR, "Expected %s, recieved %c", c, static_cast<char>(At()));
            PrintFunc("File:%s\nline:%d\n", kTextMarkupSourceName, __LINE__);
            return;
        }
        ++m_cursor;
    }
}

int TextMarkupParser::ReadHexPair()
{
    char digits[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i)
    {
        digits[i] = static_cast<char>(At() & 0xFF);
        if (At() != 0)
            ++m_cursor;
    }
    return static_cast<int>(std::strtol(digits, nullptr, 16) & 0xFF);
}
} // namespace QX
