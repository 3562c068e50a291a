#include "qxframework/qxtextengine/glyphrunbuilder.h"

#include "qxframework/qxtextengine/textengine.h"

namespace QX
{
GlyphRunBuilder::GlyphRunBuilder(TextEngine& engine) : m_engine(engine) {}

const std::vector<GlyphRunEntry>& GlyphRunBuilder::Build(const std::vector<uint32_t>& codePoints, size_t first,
                                                         size_t end, bool bold, bool italic)
{
    m_entries.clear();
    uint16_t position = 0;
    int runFont = -1;
    for (size_t i = first; i < end && i < codePoints.size(); ++i)
    {
        GlyphRunEntry entry;
        entry.codePoint = codePoints[i];
        uint32_t glyph = 0;
        entry.fontId = m_engine.FindGlyph(entry.codePoint, bold, italic, glyph);
        entry.glyphIndex = static_cast<uint16_t>(glyph);
        entry.face = m_engine.GetFace(entry.fontId);
        if (entry.fontId != runFont)
        {
            runFont = entry.fontId;
            position = 0;
        }
        entry.position = position++;
        m_entries.push_back(entry);
    }
    return m_entries;
}
} // namespace QX
