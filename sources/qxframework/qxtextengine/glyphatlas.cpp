/*
 * Turns font glyphs into boxes of a shared texture and remembers where each one went. A request
 * that misses the cache loads the glyph with FreeType, renders fill and outline, reserves a place,
 * composes both channels in a scratch image and uploads it. Place can empty both cache and texture
 * when there is no room left, so a new record enters the cache only after its place is known. The
 * font face, the scratch image and the packing cursor are shared by all requests, which therefore
 * must not overlap.
 */
#include "qxframework/qxtextengine/glyphatlas.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "logging/logging.h"
#include "qxframework/qxtextengine/textengine.h"

namespace QX
{
namespace
{
constexpr const char* kGlyphAtlasSourceName = "qxtextengine/glyphatlas";
// 256 x 256 pixels of two channels.
constexpr size_t kScratchBytes = 131072;

// A coverage bitmap's row, whichever way its rows flow.
const uint8_t* Row(const FT_Bitmap& bitmap, unsigned int y)
{
    // With a negative pitch the bottom row comes first in memory: of 10 rows, row 0 is read from
    // position 9.
    if (bitmap.pitch >= 0)
        return bitmap.buffer + static_cast<size_t>(y) * bitmap.pitch;
    return bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - y) * static_cast<size_t>(-bitmap.pitch);
}

// Copies a coverage bitmap into one channel of a two-channel box, at an
// offset, clipped to the box.
void CopyChannel(const FT_Bitmap& bitmap, uint8_t* box, int boxWidth, int boxHeight, int offsetX, int offsetY,
                 int channel)
{
    // Expects one byte per pixel, which FT_RENDER_MODE_NORMAL delivers.
    for (unsigned int y = 0; y < bitmap.rows; ++y)
    {
        const int row = offsetY + static_cast<int>(y);
        if (row < 0 || row >= boxHeight)
            continue;
        const uint8_t* source = Row(bitmap, y);
        for (unsigned int x = 0; x < bitmap.width; ++x)
        {
            // In a box 10 wide, row 2, column 3, channel 1 is byte (2 * 10 + 3) * 2 + 1 = 47.
            const int column = offsetX + static_cast<int>(x);
            if (column >= 0 && column < boxWidth)
                box[(static_cast<size_t>(row) * boxWidth + column) * 2 + channel] = source[x];
        }
    }
}

// Frees a FreeType glyph on every way out.
struct GlyphHolder
{
    FT_Glyph glyph = nullptr;
    ~GlyphHolder()
    {
        if (glyph)
            FT_Done_Glyph(glyph);
    }
};

uint64_t NextAtlasRevision()
{
    // One counter for all atlases; the first number given is 1, so 0 never names a drawn state.
    static std::atomic<uint64_t> revisions{0};
    return ++revisions;
}
} // namespace

GlyphAtlas::GlyphAtlas(FT_Library library) : m_scratch(kScratchBytes)
{
    // Without a library there is no stroker, and styles with an outline are drawn as plain fill.
    if (library)
        FT_Stroker_New(library, &m_stroker);
    // Not a Texture::CreateDrawTarget: two channels of nearest texels that
    // uploads fill, never a frame buffer.
    m_texture = Texture::Create();
    m_texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, kSize, kSize, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    m_texture->Unbind();
    // The storage above was allocated without data, so its texels are undefined until this call.
    Clear();
}

GlyphAtlas::~GlyphAtlas()
{
    // The stroker belongs to the library given to the constructor, which must still be alive here.
    if (m_stroker)
        FT_Stroker_Done(m_stroker);
}

void GlyphAtlas::SetDPI(int x, int y)
{
    // Cached glyphs are kept, so the caller has to pass GetGlyph another salt along with a new
    // resolution, or it gets glyphs of the old one.
    m_dpiX = x;
    m_dpiY = y;
}

void GlyphAtlas::Clear()
{
    m_revision = NextAtlasRevision();
    static const uint8_t zero[2] = {0, 0};
    // Clearing on the GPU needs OpenGL 4.4 or the extension; otherwise 1024 * 1024 * 2 bytes of
    // zeros are uploaded.
    if (epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture"))
    {
        glClearTexImage(m_texture->name, 0, GL_RG, GL_UNSIGNED_BYTE, zero);
        return;
    }
    const std::vector<uint8_t> zeros(static_cast<size_t>(kSize) * kSize * 2, 0);
    m_texture->Bind(0);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, GL_RG, GL_UNSIGNED_BYTE, zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    m_texture->Unbind();
}

const GlyphInfo& GlyphAtlas::GetGlyph(const std::vector<FontStyle>& styles, TextEngine& engine, uint32_t glyphIndex,
                                      uint32_t previousGlyphIndex, int fontId, int styleIndex, uint16_t salt)
{
    (void)previousGlyphIndex;
    // Four fields of 16 bits: font 1, style 2, salt 0x6060 (96 dpi) and glyph 5 give
    // 0x0001000260600005. Styles count by index only, so a changed style does not reach glyphs
    // already cached.
    const uint64_t key = (static_cast<uint64_t>(fontId & 0xFFFF) << 48) |
                         (static_cast<uint64_t>(styleIndex & 0xFFFF) << 32) | (static_cast<uint64_t>(salt) << 16) |
                         (glyphIndex & 0xFFFF);
    auto found = m_cache.find(key);
    if (found != m_cache.end())
        return found->second;

    // Every failure below caches the record as far as it is filled, so the glyph is not tried
    // again until the atlas starts over.
    GlyphInfo record;
    FT_Face face = engine.GetFace(fontId);
    if (!face || styleIndex < 0 || static_cast<size_t>(styleIndex) >= styles.size())
        return m_cache[key] = record;
    const FontStyle& style = styles[styleIndex];

    // The size is in 1/64 points, and width 0 means the same as the height. 12 points are passed
    // as 768 and give 16 pixels at 96 dpi. The face is shared between styles, so the size is set
    // before each load.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(style.height) * 64, static_cast<FT_UInt>(m_dpiX),
                     static_cast<FT_UInt>(m_dpiY));
    // Embedded bitmaps are skipped because the stroker needs a vector outline.
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_BITMAP))
        return m_cache[key] = record;
    const FT_GlyphSlot slot = face->glyph;
    // FreeType gives these in 1/64 pixels. They are stored before rendering, so a glyph that fails
    // later still advances the pen.
    record.advance = slot->advance.x / 64.0f;
    record.verticalAdvance = slot->advance.y / 64.0f;
    record.lineHeight = face->size->metrics.height / 64.0f;
    record.ascender = face->size->metrics.ascender / 64.0f;
    record.descender = face->size->metrics.descender / 64.0f;

    GlyphHolder fill;
    if (FT_Get_Glyph(slot, &fill.glyph))
    {
        fill.glyph = nullptr;
        return m_cache[key] = record;
    }
    GlyphHolder outline;
    if (style.stroke > 0 && m_stroker)
    {
        // The radius is in 1/64 pixels: stroke 2 becomes 128, which widens the glyph by 2 pixels
        // on each side.
        FT_Stroker_Set(m_stroker, static_cast<FT_Fixed>(style.stroke) * 64, FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Glyph border = fill.glyph;
        // Takes the outer border and leaves the source glyph alive, since the fill is still to be
        // rendered from it. If stroking fails, the glyph goes on without an outline.
        if (!FT_Glyph_StrokeBorder(&border, m_stroker, false, false) && border != fill.glyph)
        {
            outline.glyph = border;
            if (FT_Glyph_To_Bitmap(&outline.glyph, FT_RENDER_MODE_NORMAL, nullptr, true))
                return m_cache[key] = record;
        }
    }
    // On success the call frees the vector glyph and puts the bitmap glyph in its place; on
    // failure the holder still owns the old one.
    if (FT_Glyph_To_Bitmap(&fill.glyph, FT_RENDER_MODE_NORMAL, nullptr, true))
        return m_cache[key] = record;

    const FT_Bitmap& fillBitmap = reinterpret_cast<FT_BitmapGlyph>(fill.glyph)->bitmap;
    const FT_BitmapGlyph fillGlyph = reinterpret_cast<FT_BitmapGlyph>(fill.glyph);
    const FT_Bitmap* outlineBitmap =
        outline.glyph ? &reinterpret_cast<FT_BitmapGlyph>(outline.glyph)->bitmap : nullptr;
    const int width = static_cast<int>(fillBitmap.width);
    const int height = static_cast<int>(fillBitmap.rows);
    const int shadow = std::max(0, style.shadow);

    int boxWidth, boxHeight, reservedWidth, reservedHeight;
    if (outlineBitmap)
    {
        boxWidth = reservedWidth = static_cast<int>(outlineBitmap->width);
        boxHeight = reservedHeight = static_cast<int>(outlineBitmap->rows);
    }
    else if (shadow > 0)
    {
        // The fill sits at the top left and the margin stays empty for the shadow: a 20 x 24 fill
        // with shadow 4 gets a 22 x 28 box and reserves 24 x 28.
        boxWidth = width + shadow / 2;
        boxHeight = height + shadow;
        reservedWidth = width + shadow;
        reservedHeight = height + shadow;
    }
    else
    {
        boxWidth = reservedWidth = width;
        boxHeight = reservedHeight = height;
    }
    // 255 is the most a byte holds, and 255 * 255 * 2 = 130050 bytes still fit the scratch image.
    if (std::max({width, height, boxWidth, boxHeight}) > kMaxBox)
    {
        // Neither the record nor the scratch image holds it: the glyph keeps
        // its advance and shows nothing.
        if (!m_reportedOversize)
        {
            m_reportedOversize = true;
            Print(PRINT_WARNING, "Glyph %u of style \"%s\" is %d x %d pixels, more than %d: it is drawn empty",
                  glyphIndex, style.name.c_str(), boxWidth, boxHeight, kMaxBox);
            PrintFunc("File:%s\nline:%d\n", kGlyphAtlasSourceName, __LINE__);
        }
        return m_cache[key] = record;
    }
    // Both offsets are those of the fill, also when the box is the larger outline.
    record.left = static_cast<int16_t>(fillGlyph->left);
    record.top = static_cast<int16_t>(fillGlyph->top);
    record.width = static_cast<uint8_t>(width);
    record.height = static_cast<uint8_t>(height);
    if (outlineBitmap)
    {
        record.outlineWidth = static_cast<uint8_t>(outlineBitmap->width);
        record.outlineHeight = static_cast<uint8_t>(outlineBitmap->rows);
    }

    // Must come before the record is cached: a restart in Place clears the cache and would drop
    // it.
    const glm::ivec2 position = Place(reservedWidth, reservedHeight, boxWidth);
    record.atlasX = static_cast<uint16_t>(position.x);
    record.atlasY = static_cast<uint16_t>(position.y);

    uint8_t* box = m_scratch.data();
    // The scratch image still holds the previous glyph, and the copies below write only the pixels
    // their bitmaps cover.
    std::fill(box, box + static_cast<size_t>(boxWidth) * boxHeight * 2, 0);
    if (outlineBitmap)
    {
        CopyChannel(*outlineBitmap, box, boxWidth, boxHeight, 0, 0, 0);
        // Centres the fill in the outline, with halves rounded up: 25 against 20 gives 2.5, so 3.
        const int offsetX = static_cast<int>(std::lround((boxWidth - width) * 0.5));
        const int offsetY = static_cast<int>(std::lround((boxHeight - height) * 0.5));
        CopyChannel(fillBitmap, box, boxWidth, boxHeight, offsetX, offsetY, 1);
    }
    else
    {
        CopyChannel(fillBitmap, box, boxWidth, boxHeight, 0, 0, 0);
        CopyChannel(fillBitmap, box, boxWidth, boxHeight, 0, 0, 1);
    }
    // From here the size is that of the whole box, with outline or shadow margin, no longer that
    // of the fill.
    record.width = static_cast<uint8_t>(boxWidth);
    record.height = static_cast<uint8_t>(boxHeight);
    Upload(record, boxWidth, boxHeight);
    return m_cache[key] = record;
}

glm::ivec2 GlyphAtlas::Place(int reservedWidth, int reservedHeight, int boxWidth)
{
    // With the cursor at 1000 a box of 30 would end at 1030, past 1024, so a new row starts 3
    // pixels below the lowest box so far.
    if (m_cursorX + reservedWidth > kSize)
    {
        m_cursorX = kSpacing;
        m_rowTop = static_cast<uint16_t>(m_rowBottom + kSpacing);
    }
    m_rowBottom = static_cast<uint16_t>(std::max<int>(m_rowBottom, m_rowTop + reservedHeight));
    if (m_rowBottom > kSize)
    {
        // Full: start over. Whoever holds atlas places (queued quads, laid-out
        // text) hears of it first.
        if (m_restartHandler)
            m_restartHandler();
        // Ends the life of every reference GetGlyph has returned.
        m_cache.clear();
        Clear();
        ++m_restarts;
        m_cursorX = kSpacing;
        m_rowTop = kSpacing;
        m_rowBottom = static_cast<uint16_t>(kSpacing + reservedHeight);
    }
    const glm::ivec2 position(m_cursorX, m_rowTop);
    // The fit test uses the reserved width, but the cursor moves on by the box width and the
    // spacing.
    m_cursorX = static_cast<uint16_t>(m_cursorX + boxWidth + kSpacing);
    return position;
}

void GlyphAtlas::Upload(const GlyphInfo& record, int boxWidth, int boxHeight)
{
    // A glyph without pixels, such as a space, changes no texels and so keeps the revision.
    if (boxWidth == 0 || boxHeight == 0)
        return;
    m_revision = NextAtlasRevision();
    m_texture->Bind(0);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding: a box 5 wide has 10 bytes per row, but with alignment 4
    // OpenGL would step 12 and skew the glyph. The old value is put back for other uploads.
    if (alignment != 1)
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, record.atlasX, record.atlasY, boxWidth, boxHeight, GL_RG, GL_UNSIGNED_BYTE,
                    m_scratch.data());
    m_texture->Unbind();
    if (alignment != 1)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
} // namespace QX
