#include "qxframework/qxtextengine/textpipeline.h"

#include <xxhash.h>

#include "misc/stringconversions.h"
#include "qxframework/qxtextengine/glyphatlas.h"
#include "qxframework/qxtextengine/glyphrunbuilder.h"

namespace QX
{
namespace
{
// What one kept text costs, its bookkeeping included.
size_t EntryBytes(size_t textBytes, size_t glyphs)
{
    return textBytes + glyphs * sizeof(GlyphInfo) + 128;
}
} // namespace

TextPipeline::TextPipeline(GlyphRunBuilder& builder, GlyphAtlas& atlas, TextEngine& engine,
                           const std::vector<FontStyle>& styles)
    : m_builder(builder), m_atlas(atlas), m_engine(engine), m_styles(styles)
{
}

const std::vector<GlyphInfo>& TextPipeline::Process(const std::string& text, const glm::ivec4& colour,
                                                    int styleIndex, int dpiX, int dpiY, bool convert, bool bold,
                                                    bool italic)
{
    const int32_t channels[4] = {colour.r, colour.g, colour.b, colour.a};
    const uint32_t h1 = XXH32(channels, sizeof(channels), 0);
    const uint16_t salt = static_cast<uint16_t>((dpiX & 0xFF) * 257);
    const uint32_t h2 = XXH32(text.data(), text.size(),
                              static_cast<uint32_t>(styleIndex * 4 + (bold ? 2 : 0) + (italic ? 1 : 0)));
    const uint32_t key = h2 ^ salt ^ h1;

    auto range = m_cache.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
    {
        const Entry& entry = *it->second;
        if (entry.text == text && entry.colour == colour && entry.styleIndex == styleIndex && entry.bold == bold &&
            entry.italic == italic && entry.salt == salt)
        {
            m_lru.splice(m_lru.begin(), m_lru, it->second);
            return it->second->glyphs;
        }
    }

    m_output.clear();
    m_bold = bold;
    m_italic = italic;
    m_styleIndex = styleIndex;
    m_colour = colour;
    m_salt = salt;
    if (convert)
    {
        // Multibyte text is UTF-8 here already; text the conversion refuses
        // is decoded as it stands, so its fault is reported, not dropped.
        const std::string utf8 = StringToUtf8(text);
        DecodeUtf8(utf8.empty() ? text : utf8, m_codePoints);
    }
    else
        DecodeUtf8(text, m_codePoints);
    m_codePoints.push_back(0);

    m_atlas.SetDPI(dpiX, dpiY);
    const uint32_t restarts = m_atlas.GetRestartCount();
    Layout();
    if (m_atlas.GetRestartCount() != restarts)
    {
        // Glyphs placed before the atlas started over are gone from it.
        m_output.clear();
        Layout();
    }

    const size_t bytes = EntryBytes(text.size(), m_output.size());
    if (bytes > kCacheBytes)
        return m_output;
    Entry entry;
    entry.key = key;
    entry.text = text;
    entry.colour = colour;
    entry.styleIndex = styleIndex;
    entry.bold = bold;
    entry.italic = italic;
    entry.salt = salt;
    entry.glyphs = m_output;
    m_lru.push_front(std::move(entry));
    m_cache.emplace(key, m_lru.begin());
    m_cachedBytes += bytes;
    while (m_lru.size() > kCacheCapacity || m_cachedBytes > kCacheBytes)
    {
        const EntryList::iterator oldest = std::prev(m_lru.end());
        m_cachedBytes -= EntryBytes(oldest->text.size(), oldest->glyphs.size());
        auto slots = m_cache.equal_range(oldest->key);
        for (auto it = slots.first; it != slots.second; ++it)
            if (it->second == oldest)
            {
                m_cache.erase(it);
                break;
            }
        m_lru.erase(oldest);
    }
    return m_output;
}

void TextPipeline::ClearCache()
{
    m_cache.clear();
    m_lru.clear();
    m_cachedBytes = 0;
}

void TextPipeline::Layout()
{
    m_parser.Parse(m_codePoints, m_bold, m_italic, m_colour, *this);
}

void TextPipeline::OnText(const std::vector<uint32_t>& codePoints, size_t first, size_t end, bool bold, bool italic,
                          const glm::ivec4& colour)
{
    const std::vector<GlyphRunEntry>& entries = m_builder.Build(codePoints, first, end, bold, italic);
    uint32_t previous = 0;
    for (const GlyphRunEntry& entry : entries)
    {
        GlyphInfo glyph = m_atlas.GetGlyph(m_styles, m_engine, entry.glyphIndex, previous, entry.fontId,
                                           m_styleIndex, m_salt);
        previous = entry.glyphIndex;
        glyph.codePoint = static_cast<int32_t>(entry.codePoint);
        glyph.red = static_cast<uint8_t>(colour.r & 0xFF);
        glyph.green = static_cast<uint8_t>(colour.g & 0xFF);
        glyph.blue = static_cast<uint8_t>(colour.b & 0xFF);
        glyph.alpha = static_cast<uint8_t>(colour.a & 0xFF);
        m_output.push_back(glyph);
    }
}

void TextPipeline::OnLineBreak()
{
    GlyphInfo lineBreak;
    lineBreak.codePoint = 10;
    m_output.push_back(lineBreak);
}
} // namespace QX
