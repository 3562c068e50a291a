#include "texttestsupport.h"

#include <cstdio>
#include <memory>

#include <epoxy/gl.h>
#include <utf8.h>

#include "common/testsupport.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/glyphatlas.h"

namespace TextTest
{
const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";

TextEngine::TypefaceDescription Family(const std::string& regular, const std::string& bold,
                                       const std::string& italic, const std::string& boldItalic)
{
    TextEngine::TypefaceDescription description;
    description.paths = {regular, bold, italic, boldItalic};
    return description;
}

std::vector<TextEngine::TypefaceDescription> DejaVu()
{
    return {Family(kFonts + "DejaVuSans.ttf", kFonts + "DejaVuSans-Bold.ttf", kFonts + "DejaVuSans-Oblique.ttf",
                   kFonts + "DejaVuSans-BoldOblique.ttf"),
            Family(kFonts + "DejaVuSerif.ttf", kFonts + "DejaVuSerif-Bold.ttf", kFonts + "DejaVuSerif-Italic.ttf",
                   kFonts + "DejaVuSerif-BoldItalic.ttf"),
            Family(kFonts + "DejaVuSansMono.ttf", kFonts + "DejaVuSansMono-Bold.ttf",
                   kFonts + "DejaVuSansMono-Oblique.ttf", kFonts + "DejaVuSansMono-BoldOblique.ttf")};
}

void StartEngine(const std::vector<TextEngine::TypefaceDescription>& typefaces)
{
    static bool mounted = false;
    if (!mounted)
    {
        mounted = true;
        const std::string archive = ORV_RESOURCE_FOLDER "/data.qx";
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
            QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
    }
    OrvTest::GLContext& context = OrvTest::SharedGLContext();
    TextEngine* engine = TextEngine::GetInstance();
    engine->SetShader(QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    engine->Init(typefaces);
    engine->SetDPI(72, 72);
    engine->SetScreenSize(context.Width(), context.Height());
}

OrvTest::Pixels<uint8_t> ReadAtlas()
{
    TextEngine::GetInstance()->GetAtlas()->GetTexture()->Bind(0);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    TextEngine::GetInstance()->GetAtlas()->GetTexture()->Unbind();
    return pixels;
}

std::string DumpGlyphs(const std::vector<QX::GlyphInfo>& glyphs)
{
    std::string out;
    for (const QX::GlyphInfo& g : glyphs)
    {
        char line[256];
        std::snprintf(line, sizeof(line), "%d %g %d %d %d %d %d %d %g %g %g %d %d %d %d\n", g.codePoint, g.advance,
                      g.left, g.top, g.width, g.height, g.atlasX, g.atlasY, g.ascender, g.descender, g.lineHeight,
                      g.red, g.green, g.blue, g.alpha);
        out += line;
    }
    return out;
}

std::string WriteScratch(const std::string& name, const std::string& text)
{
    static const std::string folder = OrvTest::MakeScratchDir("text");
    const std::string path = folder + "/" + name;
    OrvTest::WriteFile(path, text);
    return path;
}

std::string Utf8(uint32_t codePoint)
{
    std::string out;
    utf8::append(codePoint, std::back_inserter(out));
    return out;
}

void TextEngineTest::SetUp()
{
    ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
    StartEngine();
    engine = TextEngine::GetInstance();
}

void TextEngineTest::TearDown()
{
    EXPECT_FALSE(CheckGLError(true));
}
} // namespace TextTest
