// Capability checks against a real context (Mesa's llvmpipe under Xvfb);
// glxinfo, an independent program, says what the driver advertises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgl/glvideomemory.h"

using OrvTest::LogCapture;

namespace
{
using Context = OrvTest::GLContext;

// The extensions of glxinfo's compatibility-profile context.
std::set<std::string> AdvertisedExtensions()
{
    const std::string output = OrvTest::RunCommand("glxinfo").output;
    // The core profile's list has a longer heading, "OpenGL core profile extensions:", which this
    // doesn't match. The newlines tie the match to a whole line.
    const std::string heading = "\nOpenGL extensions:\n";
    const size_t start = output.find(heading);
    std::set<std::string> names;
    if (start == std::string::npos)
        return names;
    const size_t end = output.find("\n\n", start + heading.size());
    // If no blank line follows the list, end is npos and the count stays at least as large as what
    // is left, so substr takes the rest of the output.
    std::istringstream in(output.substr(start + heading.size(), end - start - heading.size()));
    std::string word;
    while (in >> word)
    {
        // Splitting at white space leaves the separator on the word: "GL_ARB_sync," is stored as
        // "GL_ARB_sync".
        if (!word.empty() && word.back() == ',')
            word.pop_back();
        names.insert(word);
    }
    return names;
}
} // namespace

TEST(GLCapabilities, ExtensionsAreTheOnesTheDriverAdvertises)
{
    const std::set<std::string> advertised = AdvertisedExtensions();
    // AdvertisedExtensions returns an empty set when glxinfo fails, and the loop below would then
    // pass without checking anything.
    ASSERT_GT(advertised.size(), 100u);
    Context context;
    ASSERT_TRUE(context.Valid());
    // The capture has to start before the first CheckExtension, because that call writes the list
    // which the end of this test reads.
    LogCapture log;
    for (const std::string& name : advertised)
    {
        EXPECT_TRUE(CheckExtension(name.c_str())) << name;
        // Names are matched with their case. Each one starts with GL_, so its lower-case form is a
        // different string that must not be found. The cast to unsigned char is needed because
        // tolower is undefined for negative values.
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_FALSE(CheckExtension(lower.c_str())) << lower;
    }
    EXPECT_FALSE(CheckExtension("GL_ORV_not_an_extension"));
    EXPECT_FALSE(CheckExtension(nullptr));
    // The expected values come from the advertised names, not from constants, so these three
    // checks hold whether or not the driver has the extensions.
    EXPECT_EQ(HasGeometryShaders(), advertised.count("GL_ARB_geometry_shader4") > 0);
    EXPECT_EQ(HasShader4(), advertised.count("GL_EXT_gpu_shader4") > 0);
    EXPECT_EQ(HasSPIRV(), advertised.count("GL_ARB_gl_spirv") > 0 && advertised.count("GL_ARB_spirv_extensions") > 0);

    // The list is logged once, on the first call, one line per extension.
    const std::string text = log.Text();
    EXPECT_EQ(text.find("I: Available OpenGL extensions:\n"), 0u);
    // The first and the last match are the same one, so the many calls above added no second list.
    EXPECT_EQ(text.find("Available OpenGL extensions"), text.rfind("Available OpenGL extensions"));
    size_t lines = 0;
    for (size_t at = text.find("I: \t- "); at != std::string::npos; at = text.find("I: \t- ", at + 1))
        ++lines;
    // The set holds each name once, so a name logged twice or left out changes the count.
    EXPECT_EQ(lines, advertised.size());
}

// Mesa leaves out the extensions MESA_EXTENSION_OVERRIDE names with '-'. The
// extension list is read once per process, so each case runs this test again
// in a child with its own environment, which only reports what it sees.
TEST(GLCapabilities, SpirvNeedsBothExtensions)
{
    // The child stops in this branch after printing. Without it, each child would go on to start
    // children of its own.
    if (std::getenv("ORV_QXGL_CHILD"))
    {
        Context context;
        ASSERT_TRUE(context.Valid());
        std::printf("HasSPIRV=%d GL_ARB_gl_spirv=%d GL_ARB_spirv_extensions=%d\n", HasSPIRV() ? 1 : 0,
                    CheckExtension("GL_ARB_gl_spirv") ? 1 : 0, CheckExtension("GL_ARB_spirv_extensions") ? 1 : 0);
        return;
    }
    // Each run removes one of the pair, so a HasSPIRV that looked at just one of them would answer
    // 1 in one of the two runs.
    for (const char* missing : {"GL_ARB_spirv_extensions", "GL_ARB_gl_spirv"})
    {
        SCOPED_TRACE(missing);
        OrvTest::ProcessResult result = OrvTest::RunCommand(
            std::string("ORV_QXGL_CHILD=1 MESA_EXTENSION_OVERRIDE=-") + missing + " " +
            OrvTest::ShellQuote(ORV_TEST_EXECUTABLE) + " --gtest_filter=GLCapabilities.SpirvNeedsBothExtensions");
        // A failed assertion in the child, such as having no valid context, shows up here as a
        // nonzero exit code.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("HasSPIRV=0"), std::string::npos) << result.output;
        // Confirms that the child really saw the named extension as absent, which ties the 0 above
        // to the override.
        EXPECT_NE(result.output.find(std::string(missing) + "=0"), std::string::npos) << result.output;
    }
}

TEST(GLCapabilities, ErrorsAreDrainedAndNamed)
{
    Context context;
    ASSERT_TRUE(context.Valid());
    LogCapture log;
    // The result says whether an error was pending; the argument decides whether it is logged. A
    // new context starts with none.
    EXPECT_FALSE(CheckGLError(true));
    // 0xFFFF is no GL capability, so this raises GL_INVALID_ENUM. The silent check then takes the
    // error, and the one after it finds nothing left.
    glEnable(0xFFFF);
    EXPECT_TRUE(CheckGLError(false));
    EXPECT_FALSE(CheckGLError(true));
    EXPECT_EQ(log.Text(), "");

    glEnable(0xFFFF);
    EXPECT_TRUE(CheckGLError(true));
    // The width of -1 raises GL_INVALID_VALUE. The log must hold both names in the order in which
    // the errors were raised.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, -1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_TRUE(CheckGLError(true));
    EXPECT_EQ(log.Text(), "GL: GL_INVALID_ENUM\nGL: GL_INVALID_VALUE\n");

    // Codes are passed straight to the naming function, since errors such as a lost context can't
    // easily be provoked. 0x0508, one past the last named code, and 0x1234 check the fallback
    // text.
    const std::pair<unsigned, const char*> names[] = {
        {0x0500, "GL_INVALID_ENUM"},        {0x0501, "GL_INVALID_VALUE"},  {0x0502, "GL_INVALID_OPERATION"},
        {0x0503, "GL_STACK_OVERFLOW"},      {0x0504, "GL_STACK_UNDERFLOW"}, {0x0505, "GL_OUT_OF_MEMORY"},
        {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"}, {0x0507, "GL_CONTEXT_LOST"}, {0x0508, "Unknown error"},
        {0x1234, "Unknown error"}};
    for (const auto& name : names)
        EXPECT_STREQ(QX::Detail::GLErrorName(name.first), name.second) << name.first;
}

// Without either memory query (llvmpipe has none) the configured budget
// stands in, never 0.
TEST(GLCapabilities, VideoMemoryFallsBackToTheConfiguredBudget)
{
    QX::FileHandle archive(new QX::DiskFile(std::string(ORV_RESOURCE_FOLDER) + "/data.qx", QX::IFile::FILE_READ),
                           std::string(ORV_RESOURCE_FOLDER) + "/data.qx");
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(archive, ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
    Context context;
    ASSERT_TRUE(context.Valid());
    // On a driver with either extension the test stops here instead of comparing a measured size
    // with the budget.
    ASSERT_FALSE(CheckExtension("GL_NVX_gpu_memory_info"));
    ASSERT_FALSE(CheckExtension("GL_ATI_meminfo"));
    // A first value of -1 leaves the setting as loaded, so that case must run before the others
    // overwrite it. 2048 is taken as it is, while 0 yields 1048576 KB (1 GiB) again.
    for (const std::pair<int, int>& budget : {std::make_pair(-1, 1048576), std::make_pair(2048, 2048),
                                             std::make_pair(0, 1048576)})
    {
        if (budget.first >= 0)
            ConfigManager::SetIntVariable("videoMemoryBudgetKB", budget.first);
        const QX::VideoMemoryInfo memory = QX::QueryVideoMemory();
        EXPECT_EQ(memory.source, QX::VideoMemoryInfo::ConfiguredBudget);
        EXPECT_EQ(memory.currentAvailableKB, budget.second);
        EXPECT_EQ(memory.totalAvailableKB, budget.second);
        EXPECT_EQ(memory.dedicatedKB, budget.second);
    }
}

TEST(ConsoleColor, AttributesBecomeTerminalColours)
{
    // The low four bits are the foreground and the next four the background. Attributes count blue
    // as 1 and red as 4, escapes the other way round: 0x0C is 8 (bright) + 4 (red), giving 90 + 1
    // = 91, and background 0 gives 40. In 0xC009, bit 0x4000 adds the 7 and bit 0x8000 the 4.
    const std::pair<unsigned, const char*> cases[] = {
        {0x07, "\x1b[0;37;40m"},        // grey on black
        {0x0C, "\x1b[0;91;40m"},        // bright red
        {0x1F, "\x1b[0;97;44m"},        // bright white on blue
        {0x2E, "\x1b[0;93;42m"},        // bright yellow on green
        {0xC009, "\x1b[0;94;40;7;4m"},  // bright blue, reverse video, underscore
    };
    for (const auto& c : cases)
        EXPECT_EQ(QX::Detail::ConsoleColorEscape(c.first), c.second) << c.first;

    // Standard output that is not a terminal is left alone.
    OrvTest::StdoutCapture output;
    // The capture must already be in place: on a terminal this colour would send an escape
    // sequence.
    SetConsoleColor(0x0C, 0);
    EXPECT_EQ(output.Finish(), "");
}
