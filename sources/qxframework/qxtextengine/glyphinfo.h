#pragma once

#include <cstdint>

namespace QX
{
// One rasterised glyph as the atlas keeps it, and one element of laid-out
// text (the pipeline fills in the code point and the colour). Distances are
// in pixels at the resolution the glyph was made for.
struct GlyphInfo
{
    int32_t codePoint = 0; // 10 for a line break
    float advance = 0.0f;
    float verticalAdvance = 0.0f;
    float lineHeight = 0.0f;
    float ascender = 0.0f;
    float descender = 0.0f; // negative below the baseline
    uint16_t atlasX = 0;    // top-left corner of the glyph's box in the atlas
    uint16_t atlasY = 0;
    // Bitmap offset from the pen position, right and up. Glyphs up to 255
    // pixels tall reach further than a byte holds, hence 16 bits.
    int16_t left = 0;
    int16_t top = 0;
    uint8_t width = 0; // size of the box in the atlas
    uint8_t height = 0;
    uint8_t outlineWidth = 0; // outline bitmap size, 0 without an outline
    uint8_t outlineHeight = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};
} // namespace QX
