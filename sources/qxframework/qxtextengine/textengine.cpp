#include "qxframework/qxtextengine/textengine.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <regex>

#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <utf8.h>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtextengine/glyphatlas.h"
#include "qxframework/qxtextengine/glyphrunbuilder.h"
#include "qxframework/qxtextengine/textmarkup.h"
#include "qxframework/qxtextengine/textpipeline.h"
#include "qxframework/qxtextengine/textquadbatch.h"

namespace
{
constexpr const char* kTextEngineSourceName = "qxtextengine/textengine";
constexpr float kPointsToInches = 0.013888889f;

// FreeType reads font files through the virtual file system's streams, so
// files inside the resource archive open like files on disk.
unsigned long StreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    void* handle = stream->descriptor.pointer;
    if (offset > static_cast<unsigned long>(INT32_MAX) ||
        QX::FileStreamSeek(handle, static_cast<int32_t>(offset), 0) != 0)
        return count == 0 ? 1 : 0;
    if (count == 0)
        return 0;
    return static_cast<unsigned long>(QX::FileStreamRead(buffer, 1, count, handle));
}

void StreamClose(FT_Stream stream)
{
    QX::FileStreamClose(stream->descriptor.pointer);
    delete stream;
}

// A face at 16 pixels, or null when the file does not open as a font.
FT_Face OpenFace(FT_Library library, const std::string& path, int faceIndex)
{
    void* handle = QX::FileStreamOpen(path.c_str(), "rb");
    if (!handle)
        return nullptr;
    FT_Stream stream = new FT_StreamRec();
    std::memset(stream, 0, sizeof(*stream));
    QX::FileStreamSeek(handle, 0, 2);
    stream->size = static_cast<unsigned long>(QX::FileStreamTell(handle));
    QX::FileStreamSeek(handle, 0, 0);
    stream->descriptor.pointer = handle;
    stream->read = StreamRead;
    stream->close = StreamClose;
    FT_Open_Args args;
    std::memset(&args, 0, sizeof(args));
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    FT_Face face = nullptr;
    // On failure FreeType has closed the stream already.
    if (FT_Open_Face(library, &args, faceIndex, &face))
        return nullptr;
    FT_Set_Pixel_Sizes(face, 0, 16);
    return face;
}

// Width (largest line advance), height of all lines but the last (T) and
// the largest ascender minus descender (D) of laid-out text.
void Measure(const std::vector<QX::GlyphInfo>& glyphs, float& width, float& lines, float& depth)
{
    float x = 0.0f, lineMax = 0.0f;
    width = lines = depth = 0.0f;
    for (const QX::GlyphInfo& glyph : glyphs)
    {
        depth = std::max(depth, glyph.ascender - glyph.descender);
        lineMax = std::max(lineMax, glyph.lineHeight);
        if (glyph.codePoint == 10)
        {
            x = 0.0f;
            lines += lineMax;
            lineMax = 0.0f;
        }
        else
        {
            x += glyph.advance;
            width = std::max(width, x);
        }
    }
}

// Measured widths are odd: the truncated advance plus 4, plus 1 when even.
int OddWidth(float advance)
{
    const int whole = static_cast<int>(advance);
    return whole + 4 + (whole % 2 == 0 ? 1 : 0);
}

// Where the character that starts at `from` ends (text that is valid UTF-8).
size_t NextCharacterEnd(const std::string& text, size_t from)
{
    size_t end = from + 1;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

TextEngine* TextEngine::GetInstance()
{
    static TextEngine instance;
    return &instance;
}

TextEngine::TextEngine()
{
    // Faces read through the file system's stream table until the end: made
    // now, it outlives this singleton, which may still hold faces at exit.
    QX::FileStreamClose(nullptr);
    // The program and the atlas belong to the context they were made in and
    // end with it; a later context starts the engine again with Init.
    QX::AddGLContextEndHook([this](uint64_t context) {
        if (m_programContext == context)
            SetShader(nullptr);
        if (m_atlas && m_atlasContext == context)
            Shutdown();
    });
}

TextEngine::~TextEngine()
{
    Shutdown();
}

void TextEngine::Init(const std::vector<TypefaceDescription>& typefaces)
{
    // LoadFontStyles runs again when a project opens: start from nothing.
    Shutdown();
    if (FT_Init_FreeType(&m_library))
    {
        m_library = nullptr;
        Print(PRINT_ERROR, "FreeType did not start: no text can be drawn");
        PrintFunc("File:%s\nline:%d\n", kTextEngineSourceName, __LINE__);
    }
    for (const TypefaceDescription& description : typefaces)
    {
        Typeface typeface;
        typeface.description = description;
        m_typefaces.push_back(typeface);
    }
    m_currentTypeface = 0;
    m_builder.reset(new QX::GlyphRunBuilder(*this));
    m_styles.reset(new std::vector<QX::FontStyle>());
    m_atlas.reset(new QX::GlyphAtlas(m_library));
    m_atlasContext = QX::CurrentGLContextId();
    m_pipeline.reset(new QX::TextPipeline(*m_builder, *m_atlas, *this, *m_styles));
    m_batch.reset(new QX::TextQuadBatch());
    m_batch->SetAtlasSize(QX::GlyphAtlas::kSize, QX::GlyphAtlas::kSize);
    m_batch->SetScreenSize(m_screenWidth, m_screenHeight);
    m_batch->SetFlushHandler([this]() { Flush(); });
    // Queued quads and laid-out strings point at atlas places: draw the
    // first while they are still there, forget the second.
    m_atlas->SetRestartHandler([this]() {
        Flush();
        m_pipeline->ClearCache();
    });
    m_atlas->SetDPI(m_dpiX, m_dpiY);
    m_reportedInvalidText = false;
}

void TextEngine::Shutdown()
{
    m_batch.reset();
    m_pipeline.reset();
    m_atlas.reset();
    m_styles.reset();
    m_builder.reset();
    // Ending FreeType frees every face.
    if (m_library)
        FT_Done_FreeType(m_library);
    m_library = nullptr;
    m_typefaces.clear();
    m_currentTypeface = 0;
}

int TextEngine::AddFontStyle(const std::string& name, int height, int stroke, int shadow)
{
    if (!m_styles)
    {
        Print(PRINT_ERROR, "Font style %s added before the text engine started", name.c_str());
        PrintFunc("File:%s\nline:%d\n", kTextEngineSourceName, __LINE__);
        return -1;
    }
    QX::FontStyle style;
    style.name = name;
    style.index = static_cast<int>(m_styles->size());
    style.height = height;
    style.stroke = stroke;
    style.shadow = shadow;
    m_styles->push_back(style);
    return style.index;
}

int TextEngine::GetFontStyleIndex(const std::string& name) const
{
    if (m_styles)
        for (const QX::FontStyle& style : *m_styles)
            if (style.name == name)
                return style.index;
    return 0;
}

const std::vector<QX::FontStyle>& TextEngine::GetFontStyles() const
{
    static const std::vector<QX::FontStyle> none;
    return m_styles ? *m_styles : none;
}

FT_Face TextEngine::Face(size_t typeface, int slot) const
{
    Typeface& entry = m_typefaces[typeface];
    const size_t s = static_cast<size_t>(slot);
    if (!entry.tried[s])
    {
        entry.tried[s] = true;
        const std::string& path = entry.description.paths[s];
        if (m_library && !path.empty())
            entry.faces[s] = OpenFace(m_library, path, entry.description.faceIndex);
    }
    return entry.faces[s];
}

FT_Face TextEngine::GetFace(int fontId) const
{
    if (fontId < 0 || static_cast<size_t>(fontId / 4) >= m_typefaces.size())
        return nullptr;
    const size_t typeface = static_cast<size_t>(fontId / 4);
    if (FT_Face face = Face(typeface, fontId % 4))
        return face;
    for (int slot = 0; slot < 4; ++slot)
        if (FT_Face face = Face(typeface, slot))
            return face;
    return nullptr;
}

int TextEngine::FindGlyph(uint32_t codePoint, bool bold, bool italic, uint32_t& glyphIndex) const
{
    if (m_typefaces.empty())
        return 0;
    const int slot = (bold ? 1 : 0) + (italic ? 2 : 0);
    int typeface = m_currentTypeface;
    const FT_Face tried = GetFace(typeface * 4 + slot);
    FT_UInt glyph = tried ? FT_Get_Char_Index(tried, codePoint) : 0;
    if (glyph == 0)
    {
        typeface = -1;
        for (size_t t = 0; t < m_typefaces.size() && typeface < 0; ++t)
        {
            const FT_Face face = GetFace(static_cast<int>(t) * 4 + slot);
            if (!face || face == tried)
                continue;
            glyph = FT_Get_Char_Index(face, codePoint);
            if (glyph != 0)
                typeface = static_cast<int>(t);
        }
        if (typeface < 0)
            return 0;
    }
    glyphIndex = glyph;
    const size_t found = static_cast<size_t>(typeface);
    int foundSlot = 0;
    if (Face(found, slot))
        foundSlot = slot;
    else
        for (int s = 0; s < 4; ++s)
            if (Face(found, s))
            {
                foundSlot = s;
                break;
            }
    return typeface * 4 + foundSlot;
}

void TextEngine::SetShader(Shader* program)
{
    m_program = program;
    m_programContext = program ? QX::CurrentGLContextId() : 0;
    m_reportedNoProgram = false;
}

void TextEngine::SetDPI(int x, int y)
{
    m_dpiX = x;
    m_dpiY = y;
    if (m_atlas)
        m_atlas->SetDPI(x, y);
}

glm::ivec2 TextEngine::GetDPI() const
{
    return glm::ivec2(m_dpiX, m_dpiY);
}

void TextEngine::SetScreenSize(int width, int height)
{
    m_screenWidth = width;
    m_screenHeight = height;
    if (m_batch)
        m_batch->SetScreenSize(width, height);
}

int TextEngine::ValidStyle(int styleIndex) const
{
    if (!m_styles || styleIndex < 0 || static_cast<size_t>(styleIndex) >= m_styles->size())
        return 0;
    return styleIndex;
}

void TextEngine::ReportInvalidText(const char* reason)
{
    if (m_reportedInvalidText)
        return;
    m_reportedInvalidText = true;
    Print(PRINT_WARNING, "Text that is not valid UTF-8 (%s) is shown with U+FFFD in place of its bad sequences", reason);
    PrintFunc("File:%s\nline:%d\n", kTextEngineSourceName, __LINE__);
}

const std::vector<QX::GlyphInfo>* TextEngine::Layout(const std::string& text, const glm::ivec4& colour,
                                                     int styleIndex, bool convert)
{
    if (!m_pipeline)
        return nullptr;
    try
    {
        return &m_pipeline->Process(text, colour, styleIndex, m_dpiX, m_dpiY, convert, false, false);
    }
    catch (const utf8::exception& error)
    {
        ReportInvalidText(error.what());
    }
    return &m_pipeline->Process(QX::ReplaceInvalidUtf8(text), colour, styleIndex, m_dpiX, m_dpiY, false, false,
                                false);
}

void TextEngine::DrawText(const std::string& text, const glm::ivec4& colour, int styleIndex,
                          const glm::vec2& position, int flags, bool convert)
{
    const std::vector<QX::GlyphInfo>* glyphs = Layout(text, colour, ValidStyle(styleIndex), convert);
    if (!glyphs)
        return;
    const glm::vec2 pixels(position.x * kPointsToInches * m_dpiX, position.y * kPointsToInches * m_dpiY);
    m_batch->AddGlyphs(*glyphs, pixels, flags);
}

void TextEngine::Flush()
{
    if (!m_batch || m_batch->GetIndexCount() == 0)
        return;
    if (!m_program || !m_program->Use())
    {
        // Nothing draws without its program: the queue is dropped.
        if (!m_reportedNoProgram)
        {
            m_reportedNoProgram = true;
            Print(PRINT_ERROR, "Text is queued but the text program is %s", m_program ? "not built" : "not set");
            PrintFunc("File:%s\nline:%d\n", kTextEngineSourceName, __LINE__);
        }
        m_batch->Clear();
        return;
    }
    std::shared_ptr<QX::Texture> atlas = m_atlas->GetTexture();
    atlas->Bind(0);
    if (m_program->u_texture.location >= 0)
        glUniform1i(m_program->u_texture.location, 0);
    // Client-side arrays: no vertex array object of anyone else's may keep
    // our element binding.
    GLint vertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const QX::TextVertex* vertices = m_batch->GetVertices();
    const GLsizei stride = sizeof(QX::TextVertex);
    const GLint attributes[3] = {m_program->a_pos, m_program->a_uv, m_program->a_color};
    if (attributes[0] >= 0)
        glVertexAttribPointer(attributes[0], 2, GL_FLOAT, GL_FALSE, stride, &vertices->x);
    if (attributes[1] >= 0)
        glVertexAttribPointer(attributes[1], 2, GL_FLOAT, GL_FALSE, stride, &vertices->u);
    if (attributes[2] >= 0)
        glVertexAttribPointer(attributes[2], 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, &vertices->red);
    for (GLint attribute : attributes)
        if (attribute >= 0)
            glEnableVertexAttribArray(attribute);
    const int indexCount = m_batch->GetIndexCount();
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, m_batch->GetIndices());
    for (GLint attribute : attributes)
        if (attribute >= 0)
            glDisableVertexAttribArray(attribute);
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    QX::FrameRateCounter::GetInstance()->AddDrawCall();
    QX::FrameRateCounter::GetInstance()->AddTriangles(indexCount / 3);
    m_batch->Clear();
    atlas->Unbind();
}

glm::ivec2 TextEngine::GetTextSize(const std::string& text, const glm::ivec4& colour, int styleIndex,
                                   float* maxHeight)
{
    float width = 0.0f, lines = 0.0f, depth = 0.0f;
    if (const std::vector<QX::GlyphInfo>* glyphs = Layout(text, colour, ValidStyle(styleIndex), true))
        Measure(*glyphs, width, lines, depth);
    if (maxHeight)
        *maxHeight = depth;
    return glm::ivec2(OddWidth(width), static_cast<int>(lines + depth));
}

TextEngine::LineMetrics TextEngine::GetLineMetrics(const std::string& text, const glm::ivec4& colour,
                                                   int styleIndex, bool convert)
{
    LineMetrics metrics;
    const std::vector<QX::GlyphInfo>* glyphs = Layout(text, colour, ValidStyle(styleIndex), convert);
    if (!glyphs)
        return metrics;
    float lineMax = 0.0f;
    for (const QX::GlyphInfo& glyph : *glyphs)
    {
        metrics.ascender = std::max(metrics.ascender, glyph.ascender);
        metrics.depth = std::max(metrics.depth, glyph.ascender - glyph.descender);
        lineMax = std::max(lineMax, glyph.lineHeight);
        if (glyph.codePoint == 10)
        {
            metrics.linesAbove += lineMax;
            lineMax = 0.0f;
        }
    }
    return metrics;
}

int TextEngine::MeasureWidth(const std::string& text, int styleIndex)
{
    float width = 0.0f, lines = 0.0f, depth = 0.0f;
    if (const std::vector<QX::GlyphInfo>* glyphs = Layout(text, glm::ivec4(0), styleIndex, true))
        Measure(*glyphs, width, lines, depth);
    return OddWidth(width);
}

std::string TextEngine::GetWordWrappedString(const std::string& input, int maxWidth, int styleIndex)
{
    static const std::regex tags("<[^->]*>*", std::regex::ECMAScript);
    const int style = ValidStyle(styleIndex);
    std::string text = input;
    if (utf8::find_invalid(text.begin(), text.end()) != text.end())
    {
        ReportInvalidText("Invalid UTF-8");
        text = QX::ReplaceInvalidUtf8(text);
    }

    // Runs of separators give empty words, each of which adds a space. A
    // "\r" (or "\r\n") breaks the line: it becomes a word of its own, "\r",
    // which no other word can be, and is never drawn.
    const std::string lineBreak = "\r";
    std::vector<std::string> words(1);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\r')
        {
            words.push_back(lineBreak);
            words.emplace_back();
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        else if (c == ' ' || c == '\n')
            words.emplace_back();
        else
            words.back() += c;
    }

    std::vector<std::string> lines;
    std::string line;
    for (size_t w = 0; w < words.size();)
    {
        std::string& word = words[w];
        if (word == lineBreak)
        {
            while (!line.empty() && IsCSpace(line.back()))
                line.pop_back();
            lines.push_back(line);
            line.clear();
            // The word before the break took no separator of its own.
            if (w + 1 < words.size() && words[w + 1].empty())
                ++w;
            ++w;
            continue;
        }
        const std::string candidate = line + word;
        if (maxWidth < MeasureWidth(std::regex_replace(candidate, tags, ""), style))
        {
            if (!line.empty())
            {
                while (!line.empty() && IsCSpace(line.back()))
                    line.pop_back();
                lines.push_back(line);
                line.clear();
                continue;
            }
            // The word alone is too wide: cut it where a piece and a hyphen
            // fit, at a character, and go on with the rest. The piece grows
            // from the front: shrinking it from the whole word measured the
            // word once per character, hours for a few thousand letters.
            auto fits = [&](size_t bytes) {
                return maxWidth >=
                       GetTextSize(std::regex_replace(candidate.substr(0, bytes), tags, "") + "-", glm::ivec4(0), style)
                           .x;
            };
            size_t pieceBytes = 0;
            for (size_t next = NextCharacterEnd(candidate, 0); next <= candidate.size() && fits(next);
                 next = NextCharacterEnd(candidate, next))
            {
                pieceBytes = next;
                if (next == candidate.size())
                    break;
            }
            if (pieceBytes == 0)
            {
                Print(PRINT_ERROR, "TextEngine::GetWordWrappedString failed: maxWidth must accomodate at "
                                   "least 2 characters.");
                PrintFunc("File:%s\nline:%d\n", kTextEngineSourceName, __LINE__);
                return std::string();
            }
            const std::string piece = candidate.substr(0, pieceBytes);
            lines.push_back(piece + "-");
            word = word.substr(piece.size());
            continue;
        }
        line = candidate + " ";
        ++w;
    }
    if (!line.empty())
        lines.push_back(line);

    std::string result;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            result += "<n>";
        result += lines[i];
    }
    return result;
}
