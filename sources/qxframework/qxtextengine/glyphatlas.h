#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "qxframework/qxtextengine/fontstyle.h"
#include "qxframework/qxtextengine/freetypefwd.h"
#include "qxframework/qxtextengine/glyphinfo.h"
#include "qxframework/qxtexture/qxtexture.h"

class TextEngine;

namespace QX
{
// Every glyph drawn so far, rasterised once into one shared 1024 x 1024
// two-channel texture: green holds the fill coverage, red the outline
// coverage for styles with an outline (else a copy of the fill). Boxes are
// packed in rows, 3 pixels apart. When the texture is full it starts over
// empty. Context thread only.
class GlyphAtlas
{
public:
    static constexpr int kSize = 1024;
    static constexpr int kSpacing = 3;
    // The largest glyph box, either way (the record's sizes are bytes).
    static constexpr int kMaxBox = 255;

    // Creates the texture and the outline stroker.
    explicit GlyphAtlas(FT_Library library);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The record of a glyph of a font in a style at the current resolution,
    // rasterised on first use. The salt tells resolutions apart (the
    // pipeline passes (dpi x AND 0xFF) x 257). previousGlyphIndex is not used
    // (no kerning). The reference stays valid until the atlas starts over.
    const GlyphInfo& GetGlyph(const std::vector<FontStyle>& styles, TextEngine& engine, uint32_t glyphIndex,
                              uint32_t previousGlyphIndex, int fontId, int styleIndex, uint16_t salt);

    void SetDPI(int x, int y);
    glm::ivec2 GetSize() const { return glm::ivec2(kSize, kSize); }
    std::shared_ptr<Texture> GetTexture() const { return m_texture; }

    // Called just before the atlas starts over, while the old glyphs are
    // still in the texture (queued text can still be drawn).
    void SetRestartHandler(std::function<void()> handler) { m_restartHandler = std::move(handler); }
    // How often the atlas has started over.
    uint32_t GetRestartCount() const { return m_restarts; }
    // A new number, unique among the process's atlases, at every change of
    // the texture's texels (glyphs added, starts over): text drawn before may
    // meet other texels at its quads' edges.
    uint64_t GetRevision() const { return m_revision; }
    size_t GetCachedCount() const { return m_cache.size(); }

private:
    // Places a box, starting over when the texture is full; the position of
    // its top-left corner.
    glm::ivec2 Place(int reservedWidth, int reservedHeight, int boxWidth);
    void Clear();
    void Upload(const GlyphInfo& record, int boxWidth, int boxHeight);

    std::shared_ptr<Texture> m_texture;
    uint16_t m_cursorX = kSpacing;
    uint16_t m_rowTop = kSpacing;
    uint16_t m_rowBottom = kSpacing;
    // Font id, style, salt and glyph, each in full: a 32-bit key that XORs
    // the salt into the glyph index mixes up glyphs of two resolutions.
    std::map<uint64_t, GlyphInfo> m_cache;
    int m_dpiX = 72;
    int m_dpiY = 72;
    FT_Stroker m_stroker = nullptr;
    std::vector<uint8_t> m_scratch;
    std::function<void()> m_restartHandler;
    uint32_t m_restarts = 0;
    uint64_t m_revision = 0;
    bool m_reportedOversize = false;
};
} // namespace QX
