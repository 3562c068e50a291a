#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qxframework/qxtextengine/freetypefwd.h"

class TextEngine;

namespace QX
{
// One code point resolved to a glyph of a face.
struct GlyphRunEntry
{
    uint32_t codePoint = 0;
    uint16_t glyphIndex = 0;
    uint16_t position = 0; // of the code point inside its run
    FT_Face face = nullptr;
    int fontId = 0;
};

// Resolves code points to glyphs, falling back across typefaces, and groups
// consecutive code points of one font into runs.
class GlyphRunBuilder
{
public:
    explicit GlyphRunBuilder(TextEngine& engine);

    // One entry per code point of [first, end), in text order; valid until
    // the next call.
    const std::vector<GlyphRunEntry>& Build(const std::vector<uint32_t>& codePoints, size_t first, size_t end,
                                            bool bold, bool italic);

private:
    TextEngine& m_engine;
    std::vector<GlyphRunEntry> m_entries;
};
} // namespace QX
