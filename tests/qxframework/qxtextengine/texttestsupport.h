#pragma once

// Shared pieces of the text engine's tests: the engine started on the
// system's DejaVu fonts in the process's shared context, with the text
// program of data.qx; read-backs of the atlas; glyph records written for
// the python checks.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/glfixture.h"
#include "qxframework/qxtextengine/glyphinfo.h"
#include "qxframework/qxtextengine/textengine.h"

namespace TextTest
{
// The system's DejaVu folder, with a trailing '/'.
extern const std::string kFonts;

// The four faces of a family (paths as given).
TextEngine::TypefaceDescription Family(const std::string& regular, const std::string& bold,
                                       const std::string& italic, const std::string& boldItalic);
// DejaVu Sans, Serif and Sans Mono from the system folder.
std::vector<TextEngine::TypefaceDescription> DejaVu();

// Starts (or restarts) the engine on the typefaces with the text program,
// 72 x 72 dpi and the context's size as the screen size.
void StartEngine(const std::vector<TextEngine::TypefaceDescription>& typefaces = DejaVu());

// The atlas as RGBA bytes (red outline or fill copy, green fill).
OrvTest::Pixels<uint8_t> ReadAtlas();

// One line per record: code point, advance, left, top, width, height,
// atlas x, atlas y, ascender, descender, line height, red, green, blue,
// alpha.
std::string DumpGlyphs(const std::vector<QX::GlyphInfo>& glyphs);
// Writes text to a new file of the scratch folder; its path.
std::string WriteScratch(const std::string& name, const std::string& text);

std::string Utf8(uint32_t codePoint);

// Checks a read-back of white text on black against PIL's layout of the
// same DejaVu Sans glyphs at that pixel size, placed by the engine's rule at
// the position (pixels) with the alignment flags: ink at the same pixels,
// coverage within 2.
void CheckLayout(const OrvTest::Pixels<uint8_t>& shot, const std::vector<std::string>& lines, int size,
                 glm::vec2 position, int flags);

// A test in the shared context with the engine started on DejaVu.
class TextEngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    TextEngine* engine = nullptr;
};
} // namespace TextTest
