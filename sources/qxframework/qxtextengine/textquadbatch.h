#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "qxframework/qxtextengine/glyphinfo.h"

namespace QX
{
// One vertex of a glyph quad: position in clip units (before the shader's
// (-1, +1) shift), atlas coordinates, and the colour 0 to 255.
struct TextVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};

// Laid-out glyphs turned into quads in client memory, drawn in one call per
// flush with a fixed index list. Context thread only.
class TextQuadBatch
{
public:
    static constexpr int kMaxVertices = 8192;
    static constexpr int kMaxIndices = 12288; // 2,048 quads

    TextQuadBatch();

    void SetAtlasSize(int width, int height);
    void SetScreenSize(int width, int height);
    glm::ivec2 GetScreenSize() const { return m_screenSize; }
    // Called when the next quad would not fit: it must draw the queue and
    // Clear it. Without one the queue is emptied undrawn.
    void SetFlushHandler(std::function<void()> handler) { m_flushHandler = std::move(handler); }

    // Queues the glyphs with the pen starting at the pixel position
    // (truncated), lines broken at code point 10, tabs stopping at multiples
    // of the tab glyph's advance. Alignment flags: 0x10 the lines end at the
    // position, else 0x20 they are centred on it; 0x01 moves the text up by
    // (S - D) / 2, else 0x04 by (S - D / 2) / 2 pixels, S being the height of
    // all lines but the last and D the largest ascender minus descender.
    void AddGlyphs(const std::vector<GlyphInfo>& glyphs, const glm::vec2& pixelPosition, int flags);

    const TextVertex* GetVertices() const { return m_vertices.data(); }
    const uint16_t* GetIndices() const { return m_indices.data(); }
    int GetVertexCount() const { return m_vertexCount; }
    int GetIndexCount() const { return m_indexCount; }
    void Clear();

private:
    // A glyph's box in pixels and the line it belongs to.
    struct Placed
    {
        const GlyphInfo* glyph;
        int x0, y0;
        int line;
    };

    std::vector<TextVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    uint16_t m_vertexCount = 0;
    int m_indexCount = 0;
    glm::vec2 m_pixelToClip{0.0f};
    glm::ivec2 m_screenSize{0};
    glm::vec2 m_inverseAtlasSize{0.0f};
    glm::ivec2 m_atlasSize{0};
    std::function<void()> m_flushHandler;
    std::vector<Placed> m_placed;
    std::vector<int> m_lineWidths;
};
} // namespace QX
