#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "qxframework/qxtextengine/fontstyle.h"
#include "qxframework/qxtextengine/glyphinfo.h"
#include "qxframework/qxtextengine/textmarkup.h"

class TextEngine;

namespace QX
{
class GlyphAtlas;
class GlyphRunBuilder;

// Turns a string with markup into glyph records: decodes UTF-8, follows the
// markup, resolves every code point to a glyph of a face with the current
// colour, and caches the result per string, style, colour and resolution.
// Context thread only.
class TextPipeline : private TextMarkupSink
{
public:
    // Least recently used strings beyond this many, or beyond this many
    // bytes of text and glyphs, are dropped; a text larger than the budget
    // alone is not kept at all. Without the byte budget, wrapping one long
    // text kept thousands of its ever longer beginnings: gigabytes.
    static constexpr size_t kCacheCapacity = 4096;
    static constexpr size_t kCacheBytes = 8u << 20;

    TextPipeline(GlyphRunBuilder& builder, GlyphAtlas& atlas, TextEngine& engine,
                 const std::vector<FontStyle>& styles);

    // The glyph list of the text, valid until the next call. convert: the
    // text is in the system's multibyte encoding. Throws the utf8 exceptions
    // of DecodeUtf8 for text that is not valid UTF-8; the cache is then left
    // as it was.
    const std::vector<GlyphInfo>& Process(const std::string& text, const glm::ivec4& colour, int styleIndex,
                                          int dpiX, int dpiY, bool convert, bool bold, bool italic);

    void ClearCache();
    size_t GetCacheSize() const { return m_lru.size(); }
    size_t GetCacheBytes() const { return m_cachedBytes; }

private:
    struct Entry
    {
        uint32_t key = 0;
        std::string text;
        glm::ivec4 colour{0};
        int styleIndex = 0;
        bool bold = false;
        bool italic = false;
        uint16_t salt = 0;
        std::vector<GlyphInfo> glyphs;
    };
    typedef std::list<Entry> EntryList;

    void Layout();
    void OnText(const std::vector<uint32_t>& codePoints, size_t first, size_t end, bool bold, bool italic,
                const glm::ivec4& colour) override;
    void OnLineBreak() override;

    GlyphRunBuilder& m_builder;
    GlyphAtlas& m_atlas;
    TextEngine& m_engine;
    const std::vector<FontStyle>& m_styles;
    TextMarkupParser m_parser;
    std::vector<uint32_t> m_codePoints; // the text's, then a terminating 0
    std::vector<GlyphInfo> m_output;
    // The 32-bit key is a hash and may collide: a hit counts only when
    // everything that went into it matches.
    EntryList m_lru; // most recently used first
    std::unordered_multimap<uint32_t, EntryList::iterator> m_cache;
    size_t m_cachedBytes = 0;
    bool m_bold = false;
    bool m_italic = false;
    int m_styleIndex = 0;
    glm::ivec4 m_colour{0};
    uint16_t m_salt = 0;
};
} // namespace QX
