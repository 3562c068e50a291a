#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxtextengine/fontstyle.h"
#include "qxframework/qxtextengine/freetypefwd.h"
#include "qxframework/qxtextengine/glyphinfo.h"

class Shader;

namespace QX
{
class GlyphAtlas;
class GlyphRunBuilder;
class TextPipeline;
class TextQuadBatch;
} // namespace QX

// The process-wide text service: typefaces and named styles, glyphs
// rasterised into one atlas texture, text with markup laid out, queued at
// positions in points and drawn in one call per flush, measured and wrapped.
// Context thread only; no lock.
//
// Markup: "<b>" ... "</b>" bold, "<i>" ... "</i>" italic, "<c#RRGGBBAA>" ...
// "</c>" colour (hexadecimal), "<n>" line break; tags nest.
class ORV_API TextEngine
{
public:
    // Style slots of a typeface.
    enum Slot
    {
        SLOT_REGULAR = 0,
        SLOT_BOLD = 1,
        SLOT_ITALIC = 2,
        SLOT_BOLD_ITALIC = 3,
    };
    // Alignment flags of DrawText.
    enum Align
    {
        ALIGN_TOP = 0x01,
        ALIGN_BOTTOM = 0x02,
        ALIGN_VCENTER = 0x04,
        ALIGN_LEFT = 0x08,
        ALIGN_RIGHT = 0x10,
        ALIGN_HCENTER = 0x20,
    };

    // Four font files (a path may be empty) and the face index inside them.
    struct TypefaceDescription
    {
        std::array<std::string, 4> paths; // by Slot
        int faceIndex = 0;
    };

    static TextEngine* GetInstance();

    // Takes the typefaces (each font file is opened through the virtual file
    // system, so fonts inside the resource archive open like files, when a
    // glyph or a face is first asked of it) and makes the atlas, pipeline and
    // quad batch. A second call first lets go of everything the first made,
    // styles included. Typeface 0 is the primary one, the others fallbacks.
    void Init(const std::vector<TypefaceDescription>& typefaces);
    // Lets go of the batch, the pipeline, the atlas, the styles and the
    // typefaces. Nothing but Init works afterwards.
    void Shutdown();

    // Appends a style; its index.
    int AddFontStyle(const std::string& name, int height, int stroke, int shadow);
    // The first style of exactly that name; 0 when there is none.
    int GetFontStyleIndex(const std::string& name) const;
    const std::vector<QX::FontStyle>& GetFontStyles() const;

    // The font id (typeface x 4 + slot) of the face that has a glyph for the
    // code point, the glyph stored in glyphIndex; 0 and glyph 0 when none
    // has it.
    int FindGlyph(uint32_t codePoint, bool bold, bool italic, uint32_t& glyphIndex) const;
    // The face of a font id: its slot's, else the typeface's first present
    // one; null when there is none.
    FT_Face GetFace(int fontId) const;
    size_t GetTypefaceCount() const { return m_typefaces.size(); }

    // The text program ("textShader.fs", "textShader.vs").
    void SetShader(Shader* program);
    // Glyph size and the scale from points to pixels; 72 x 72 makes a point
    // a pixel.
    void SetDPI(int x, int y);
    glm::ivec2 GetDPI() const;
    // The size in pixels of the target drawn into.
    void SetScreenSize(int width, int height);

    // Queues text at a position in points. colour: 0 to 255 per channel;
    // flags: Align; convert: the text is in the system's multibyte encoding.
    // Text that is not valid UTF-8 shows U+FFFD for each bad sequence.
    void DrawText(const std::string& text, const glm::ivec4& colour, int styleIndex, const glm::vec2& position,
                  int flags, bool convert);
    // Draws the queue with the text program and empties it.
    void Flush();
    // (width, height) in pixels; maxHeight receives the largest ascender
    // minus descender. The width is always odd.
    glm::ivec2 GetTextSize(const std::string& text, const glm::ivec4& colour, int styleIndex,
                           float* maxHeight = nullptr);
    // How DrawText stacks the text's lines, in pixels: the heights of the
    // lines above the last added up, the largest ascender, and the largest
    // ascender minus descender (the depth its vertical alignment uses).
    struct LineMetrics
    {
        float linesAbove = 0.0f;
        float ascender = 0.0f;
        float depth = 0.0f;
    };
    LineMetrics GetLineMetrics(const std::string& text, const glm::ivec4& colour, int styleIndex, bool convert);
    // The text broken into lines no wider than maxWidth pixels, joined by
    // "<n>"; a word too wide for a line is cut (at a character) and
    // hyphenated. Empty when not even one character and a hyphen fit.
    std::string GetWordWrappedString(const std::string& text, int maxWidth, int styleIndex);

    // The parts, while initialised (null otherwise).
    QX::GlyphAtlas* GetAtlas() const { return m_atlas.get(); }
    QX::TextPipeline* GetPipeline() const { return m_pipeline.get(); }
    QX::TextQuadBatch* GetBatch() const { return m_batch.get(); }

private:
    // Its faces are opened on first use; a file that does not open as a
    // font is tried once.
    struct Typeface
    {
        TypefaceDescription description;
        std::array<FT_Face, 4> faces{{nullptr, nullptr, nullptr, nullptr}};
        std::array<bool, 4> tried{{false, false, false, false}};
    };

    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // The pipeline's glyphs for the text; text that is not valid UTF-8 is
    // laid out with U+FFFD in place of its bad sequences (reported once).
    const std::vector<QX::GlyphInfo>* Layout(const std::string& text, const glm::ivec4& colour, int styleIndex,
                                             bool convert);
    // The face of the slot, opened now when it was not tried; null when the
    // slot has no file or its file is no font.
    FT_Face Face(size_t typeface, int slot) const;
    // An index that names a style (0 for one that does not).
    int ValidStyle(int styleIndex) const;
    // The width GetTextSize gives, of text without tags.
    int MeasureWidth(const std::string& text, int styleIndex);
    void ReportInvalidText(const char* reason);

    mutable std::vector<Typeface> m_typefaces;
    int m_currentTypeface = 0;
    FT_Library m_library = nullptr;
    std::unique_ptr<QX::GlyphRunBuilder> m_builder;
    std::unique_ptr<std::vector<QX::FontStyle>> m_styles;
    std::unique_ptr<QX::GlyphAtlas> m_atlas;
    std::unique_ptr<QX::TextPipeline> m_pipeline;
    std::unique_ptr<QX::TextQuadBatch> m_batch;
    int m_dpiX = 72;
    int m_dpiY = 72;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    Shader* m_program = nullptr;
    // The contexts (CurrentGLContextId) of the program and of the atlas.
    uint64_t m_programContext = 0;
    uint64_t m_atlasContext = 0;
    bool m_reportedInvalidText = false;
    bool m_reportedNoProgram = false;
};

// While it lives the engine measures and draws at 72 x 72 DPI (a point is a
// pixel), as labels drawn into textures are; the DPI before comes back after.
class PointsAsPixels
{
public:
    explicit PointsAsPixels(TextEngine* engine) : m_engine(engine), m_saved(engine->GetDPI())
    {
        m_engine->SetDPI(72, 72);
    }
    ~PointsAsPixels() { m_engine->SetDPI(m_saved.x, m_saved.y); }
    PointsAsPixels(const PointsAsPixels&) = delete;
    PointsAsPixels& operator=(const PointsAsPixels&) = delete;

private:
    TextEngine* m_engine;
    glm::ivec2 m_saved;
};
