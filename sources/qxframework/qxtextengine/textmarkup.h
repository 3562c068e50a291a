#pragma once

// UTF-8 decoding and the text markup, apart from fonts and OpenGL: bold from
// "<b>" to "</b>", italic from "<i>" to "</i>", colour from "<c#RRGGBBAA>" to
// "</c>" (nested freely, each closing tag restoring the state of its opening
// tag) and the line break "<n>".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

namespace QX
{
// Decodes UTF-8 strictly into code points, replacing the vector's contents.
// Throws utf8::not_enough_room for a sequence cut off by the end,
// utf8::invalid_utf8 for a bad lead byte, an incomplete or an overlong
// sequence, and utf8::invalid_code_point for a surrogate or a value above
// U+10FFFF.
void DecodeUtf8(const std::string& bytes, std::vector<uint32_t>& codePoints);

// The text with every ill-formed part replaced by U+FFFD, one per maximal
// part that could begin a valid sequence (as Python's 'replace' does).
// Valid text comes back unchanged.
std::string ReplaceInvalidUtf8(const std::string& bytes);

// Receives what the markup lays out, in text order.
class TextMarkupSink
{
public:
    virtual ~TextMarkupSink() = default;
    // The code points [first, end) drawn with this state.
    virtual void OnText(const std::vector<uint32_t>& codePoints, size_t first, size_t end, bool bold, bool italic,
                        const glm::ivec4& colour) = 0;
    // A "<n>" tag.
    virtual void OnLineBreak() = 0;
};

// Walks code points (ending with a 0 terminator) through the markup.
// Malformed markup is reported and parsing goes on from where it stands; at
// the top level a closing tag without its opening tag, or a tag of an
// unknown letter, ends the text.
class TextMarkupParser
{
public:
    void Parse(const std::vector<uint32_t>& codePoints, bool bold, bool italic, const glm::ivec4& colour,
               TextMarkupSink& sink);

private:
    bool TextStep();
    bool TagStep();
    void Loop();
    uint32_t At() const { return (*m_codePoints)[m_cursor]; }
    void Expect(char wanted);
    void ExpectClosing(const char* tag);
    int ReadHexPair();

    const std::vector<uint32_t>* m_codePoints = nullptr;
    TextMarkupSink* m_sink = nullptr;
    size_t m_cursor = 0;
    bool m_bold = false;
    bool m_italic = false;
    glm::ivec4 m_colour{0};
};
} // namespace QX
