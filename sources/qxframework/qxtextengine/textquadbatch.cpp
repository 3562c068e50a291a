#include "qxframework/qxtextengine/textquadbatch.h"

#include <algorithm>
#include <cmath>

namespace QX
{
TextQuadBatch::TextQuadBatch() : m_vertices(kMaxVertices), m_indices(kMaxIndices)
{
    for (int quad = 0; quad < kMaxIndices / 6; ++quad)
    {
        const uint16_t first = static_cast<uint16_t>(quad * 4);
        uint16_t* index = &m_indices[static_cast<size_t>(quad) * 6];
        index[0] = first;
        index[1] = static_cast<uint16_t>(first + 1);
        index[2] = static_cast<uint16_t>(first + 2);
        index[3] = static_cast<uint16_t>(first + 1);
        index[4] = static_cast<uint16_t>(first + 3);
        index[5] = static_cast<uint16_t>(first + 2);
    }
}

void TextQuadBatch::SetAtlasSize(int width, int height)
{
    m_atlasSize = glm::ivec2(width, height);
    m_inverseAtlasSize = glm::vec2(width > 0 ? 1.0f / width : 0.0f, height > 0 ? 1.0f / height : 0.0f);
}

void TextQuadBatch::SetScreenSize(int width, int height)
{
    m_screenSize = glm::ivec2(width, height);
    m_pixelToClip = glm::vec2(width > 0 ? 2.0f / width : 0.0f, height > 0 ? -2.0f / height : 0.0f);
}

void TextQuadBatch::Clear()
{
    m_vertexCount = 0;
    m_indexCount = 0;
}

void TextQuadBatch::AddGlyphs(const std::vector<GlyphInfo>& glyphs, const glm::vec2& pixelPosition, int flags)
{
    // First the layout (line widths, S and D), so that the alignment is
    // known before any quad is written: a full batch may be drawn midway.
    const int startX = static_cast<int>(pixelPosition.x);
    const int startY = static_cast<int>(pixelPosition.y);
    int penX = startX;
    int penY = startY;
    float lineMax = 0.0f; // M
    float linesAbove = 0.0f; // S
    float depth = 0.0f; // D
    m_placed.clear();
    m_lineWidths.assign(1, 0);
    for (const GlyphInfo& glyph : glyphs)
    {
        depth = std::max(depth, glyph.ascender - glyph.descender);
        lineMax = std::max(lineMax, glyph.lineHeight);
        if (glyph.codePoint == 10)
        {
            penX = startX;
            penY += static_cast<int>(lineMax);
            linesAbove += lineMax;
            lineMax = 0.0f;
            m_lineWidths.back() -= startX;
            m_lineWidths.push_back(0);
        }
        else if (glyph.codePoint == 9)
        {
            const float advance = glyph.advance;
            if (advance > 0.0f)
            {
                const float q = penX / advance;
                penX = static_cast<int>((q < 0.0f ? std::trunc(q) : std::ceil(q)) * advance);
            }
        }
        else
        {
            const int line = static_cast<int>(m_lineWidths.size()) - 1;
            m_placed.push_back(Placed{&glyph, penX + glyph.left, penY - glyph.top, line});
            penX += static_cast<int>(glyph.advance);
            m_lineWidths.back() = std::max(m_lineWidths.back(), penX);
        }
    }
    m_lineWidths.back() -= startX;

    float shiftY = 0.0f;
    if (flags & 0x01)
        shiftY = (linesAbove - depth) / m_screenSize.y;
    else if (flags & 0x04)
        shiftY = (linesAbove - depth / 2.0f) / m_screenSize.y;
    if (m_screenSize.y <= 0)
        shiftY = 0.0f;

    for (const Placed& placed : m_placed)
    {
        if (m_vertexCount + 4 > kMaxVertices || m_indexCount + 6 > kMaxIndices)
        {
            if (m_flushHandler)
                m_flushHandler();
            Clear();
        }
        const GlyphInfo& glyph = *placed.glyph;
        float shiftX = 0.0f;
        if (flags & 0x10)
            shiftX = m_lineWidths[placed.line] * m_pixelToClip.x;
        else if (flags & 0x20)
            shiftX = m_lineWidths[placed.line] * m_pixelToClip.x * 0.5f;
        const int x1 = placed.x0 + glyph.width;
        const int y1 = placed.y0 + glyph.height;
        const float u0 = glyph.atlasX * m_inverseAtlasSize.x;
        const float v0 = glyph.atlasY * m_inverseAtlasSize.y;
        const float u1 = (glyph.atlasX + glyph.width) * m_inverseAtlasSize.x;
        const float v1 = (glyph.atlasY + glyph.height) * m_inverseAtlasSize.y;
        const int corners[4][2] = {{placed.x0, placed.y0}, {x1, placed.y0}, {placed.x0, y1}, {x1, y1}};
        const float uvs[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        for (int c = 0; c < 4; ++c)
        {
            TextVertex& vertex = m_vertices[m_vertexCount + c];
            vertex.x = corners[c][0] * m_pixelToClip.x - shiftX;
            vertex.y = corners[c][1] * m_pixelToClip.y + shiftY;
            vertex.u = uvs[c][0];
            vertex.v = uvs[c][1];
            vertex.red = glyph.red;
            vertex.green = glyph.green;
            vertex.blue = glyph.blue;
            vertex.alpha = glyph.alpha;
        }
        m_vertexCount = static_cast<uint16_t>(m_vertexCount + 4);
        m_indexCount += 6;
    }
}
} // namespace QX
