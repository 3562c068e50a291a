// Shader programs on a real context (llvmpipe under Xvfb): the text the
// compiler receives, the listing and its line numbers, failed builds, the
// uniform and attribute tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxshader/qxshader.h"

using OrvTest::LogCapture;
using OrvTest::StdoutCapture;

namespace
{
// These tests read what the compiler says of each text. The driver's shader
// cache skips a text it compiled before, even in an earlier run: its log
// stays empty and a stage that would fail is only found when the program
// links. Set before the test main starts, which then leaves the cache off.
[[maybe_unused]] const bool kShaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Asks GL for the text that the shader object holds, which is the source after the defines were
// put in.
std::string ShaderSourceOf(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    // The length that GL reports includes the terminating zero. The resize below drops it, so the
    // result compares equal to an ordinary string.
    std::string text(static_cast<size_t>(length), '\0');
    glGetShaderSource(shader, length, nullptr, &text[0]);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Wraps a source text in a handle, with the name in the place of a path.
QX::FileHandle TextFile(const std::string& name, const std::string& text)
{
    return QX::FileHandle(new QX::MemoryFile(text.data(), text.size()), name);
}

const char* const kVertex = "#version 450 compatibility\n"
                            "in vec2 a_pos;\n"
                            "in vec2 a_uv;\n"
                            "out vec2 v_uv;\n"
                            "uniform mat4 u_WVP;\n"
                            "void main() { v_uv = a_uv; gl_Position = u_WVP * vec4(a_pos, 0.0, 1.0); }\n";
// The expression in main uses each of the uniforms, because GL lists just the active ones and a
// driver may drop the rest. Alpha and zeta are there for the sorting test, and the longest name
// has 103 characters.
const char* const kFragment = "#version 450 compatibility\n"
                              "in vec2 v_uv;\n"
                              "uniform vec4 u_color;\n"
                              "uniform sampler2D u_texture;\n"
                              "uniform vec3 u_lights[3];\n"
                              "uniform float zeta;\n"
                              "uniform float Alpha;\n"
                              "uniform float u_time;\n"
                              "uniform float u_aNameOfMoreThanAHundredCharacters_aNameOfMoreThanAHundredCharacters_"
                              "aNameOfMoreThanAHundredCharacters;\n"
                              "out vec4 fragColor;\n"
                              "void main() { fragColor = u_color * texture(u_texture, v_uv) + vec4(u_lights[2], "
                              "zeta + Alpha + u_lights[0].x + u_time + u_aNameOfMoreThanAHundredCharacters_"
                              "aNameOfMoreThanAHundredCharacters_aNameOfMoreThanAHundredCharacters); }\n";

using ShaderTest = OrvTest::GLTest;
} // namespace

// What the compiler receives for each kind of define list and version part.
TEST_F(ShaderTest, DefinesFollowTheVersionLine)
{
    const std::string body = "void main() { gl_Position = vec4(0.0); }\n";
    const std::string version = "#version 450 compatibility\n";
    // The define list is a plain pointer, so that a null list and an empty one can be two separate
    // cases.
    struct Case
    {
        const char* defines;
        std::string source;
        std::string expected;
    };
    // The number after #line is the count of entries read before the list ended: A;B=2 gives 2 and
    // A alone gives 1. When no entry was read, as for 1A, nothing is inserted and the compiler
    // gets the source unchanged.
    const Case cases[] = {
        {"A;B=2", version + body, version + "#define A\n#define B 2\n#line 2\n" + body},
        {"", version + body, version + body},
        {nullptr, version + body, version + body},
        // A digit ends a name: one entry X and the list ends there.
        {"X1=3", version + body, version + "#define X\n#line 1\n" + body},
        {"1A", version + body, version + body},
        // Entries before a malformed one are counted but none is defined.
        {"A;1B", version + body, version + "#line 1\n" + body},
        {" \tA ;\tB =\t2", version + body, version + "#define A\n#define B 2\n#line 2\n" + body},
        // Blank after a value ends the list.
        {"A=1 ;B", version + body, version + "#define A 1\n#line 1\n" + body},
        {"A;", version + body, version + "#define A\n#line 1\n" + body},
        {"A", body, "#define A\n#line 1\n" + body},
        {"A", "// first\n\n/* block\n */ #version 450 core\n" + body,
         "// first\n\n/* block\n */ #version 450 core\n#define A\n#line 1\n" + body},
        {"A", "#version 450 core\r\n" + body, "#version 450 core\r\n#define A\n#line 1\n" + body},
        // What follows the profile word stays off the version line.
        {"A", "#version 450 core // trailing\n" + body,
         "#version 450 core\n#define A\n#line 1\n // trailing\n" + body},
        {"A", "#version 450 \n" + body, "#version 450 \n#define A\n#line 1\n" + body},
        {"", "#version 450 core // trailing\n" + body, "#version 450 core // trailing\n" + body},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("defines '") + (c.defines ? c.defines : "(null)") + "' source:\n" + c.source);
        Shader shader;
        StdoutCapture output;
        // With true as the last argument, warnings are not printed, as the next test shows.
        // Whatever is still captured fails the last check of the loop.
        const GLuint object = shader.Compile(GL_VERTEX_SHADER, c.defines, c.source.c_str(), true);
        const std::string printed = output.Finish();
        // The GL queries below need a real shader object, so a failed compile ends the test here
        // and shows what was printed.
        ASSERT_NE(object, 0u) << printed;
        GLint compiled = GL_FALSE;
        // The rewritten text also has to compile. It would not if a define came before the
        // #version line, which GLSL lets follow nothing but comments and white space.
        glGetShaderiv(object, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE);
        EXPECT_EQ(ShaderSourceOf(object), c.expected);
        EXPECT_EQ(printed, "");
    }
}

// The listing numbers the inserted lines so that the source's own lines keep
// their numbers, which the compiler's log uses too.
TEST_F(ShaderTest, WarningsPrintANumberedListing)
{
    // The variable local is used without a value. That compiles, but makes the driver put a
    // warning in its log.
    const std::string source = "#version 450 compatibility\n"
                               "float unset;\n"
                               "void main() { float local; gl_Position = vec4(local); }\n";
    Shader shader;
    {
        StdoutCapture output;
        // Another text than below: the driver does not compile one text twice.
        const GLuint quiet = shader.Compile(GL_VERTEX_SHADER, "C", source.c_str(), true);
        // The flag silences the listing, and the compile still gives an object.
        EXPECT_EQ(output.Finish(), "");
        EXPECT_NE(quiet, 0u);
    }
    StdoutCapture output;
    const GLuint warned = shader.Compile(GL_VERTEX_SHADER, "A;B=2", source.c_str(), false);
    const std::string text = output.Finish();
    EXPECT_NE(warned, 0u);
    // Two defines and the #line directive are inserted, so the numbering starts at 1 - 3 = -2. The
    // directive itself gets 1, and the source's second line is shown as 2.
    const std::string listing = "\n  <--- Warning ! --->\n"
                                " -2:\t#version 450 compatibility\n"
                                " -1:\t#define A\n"
                                "  0:\t#define B 2\n"
                                "  1:\t#line 2\n"
                                "  2:\tfloat unset;\n"
                                "  3:\tvoid main() { float local; gl_Position = vec4(local); }\n"
                                "Compilation log:\n";
    // Compares just the beginning, because the driver's own words follow and their wording is not
    // fixed.
    EXPECT_EQ(text.substr(0, listing.size()), listing) << text;
    // The compiler names line 3 of the source as the source has it.
    EXPECT_TRUE(Contains(text, "0:3(")) << text;
    EXPECT_FALSE(Contains(text, "ERROR")) << text;

    // Without defines the numbers start at 1.
    StdoutCapture plain;
    shader.Compile(GL_VERTEX_SHADER, "", source.c_str(), false);
    const std::string plainText = plain.Finish();
    EXPECT_TRUE(Contains(plainText, "  1:\t#version 450 compatibility\n  2:\tfloat unset;")) << plainText;
}

// Follows a failed stage to the places where it shows: the listing on stdout, one error in the
// log, and for the caller a result of 1 and a shader that is not linked.
TEST_F(ShaderTest, CompileErrorFailsTheBuildLoudly)
{
    // The semicolon after vec4(1.0) is left out, so the compile stops at the third line, which the
    // listing must show under that number.
    const char* broken = "#version 450 compatibility\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n";
    Shader shader;
    LogCapture log;
    StdoutCapture output;
    const int result = shader.Build("", "broken", kVertex, broken, nullptr);
    const std::string text = output.Finish();
    EXPECT_EQ(result, 1);
    // Position 0 means that nothing comes before the banner, so the vertex stage, which is valid,
    // printed nothing of its own.
    EXPECT_EQ(text.find("\n  <----------------- ERROR ! ----------------->\n"), 0u) << text;
    EXPECT_TRUE(Contains(text, "  3:\tvoid main() { fragColor = vec4(1.0) }\nCompilation log:\n")) << text;
    const std::string closing = "\n  <------------------------------------------->\n";
    // With a shorter text the unsigned subtraction below would wrap around and substr would throw.
    ASSERT_GT(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
    EXPECT_FALSE(Contains(text, "Warning"));
    EXPECT_FALSE(shader.IsLinked());
    // One error line with its location.
    const std::vector<std::string> pieces = log.Pieces();
    // The pieces are the severity, the message, one that is not checked here, and the source
    // location. The indexes below rely on this count, so a wrong one ends the test.
    ASSERT_EQ(pieces.size(), 4u) << log.Text();
    EXPECT_EQ(pieces[0], "E: ");
    EXPECT_EQ(pieces[1], "Program broken failed to build from its source texts");
    EXPECT_EQ(pieces[3].find("File:qxframework/qxshader/qxshader\nline:"), 0u) << pieces[3];

    // Never made current: the program in use stays.
    Shader good;
    // Makes a working program current, so that there is something the failed one could wrongly
    // replace.
    ASSERT_EQ(good.Build("", "good", kVertex, kFragment, nullptr), 0);
    ASSERT_TRUE(good.Use());
    // For a program that did not link, Use returns false and must change neither GL's current
    // program nor the value in QX::s_currentProgram.
    EXPECT_FALSE(shader.Use());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), good.GetProgram());
    EXPECT_EQ(QX::s_currentProgram, good.GetProgram());
}

TEST_F(ShaderTest, LinkErrorIsLoggedWithTheDriversLog)
{
    // The stages compile but disagree on the type of v.
    const char* vertex = "#version 450 compatibility\nout vec3 v;\nvoid main() { v = vec3(1.0); gl_Position = "
                         "vec4(0.0); }\n";
    const char* fragment = "#version 450 compatibility\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";
    Shader shader;
    LogCapture log;
    StdoutCapture output;
    const int result = shader.Build("", "mismatch", vertex, fragment, nullptr);
    // Both stages compile, so no listing is printed; a link failure is reported through the log
    // instead.
    EXPECT_EQ(output.Finish(), "");
    EXPECT_EQ(result, 1);
    const std::vector<std::string> pieces = log.Pieces();
    ASSERT_GE(pieces.size(), 4u) << log.Text();
    // Two entries are expected in this order: a warning that carries the driver's link log, then
    // the build error with the program's name.
    EXPECT_EQ(pieces[0], "W: ");
    EXPECT_EQ(pieces[1].find("Error linking program:\n"), 0u) << pieces[1];
    // The driver's wording is left open. The check asks that more than a single character, such as
    // a line break, follows the heading.
    EXPECT_GT(pieces[1].size(), std::strlen("Error linking program:\n") + 1);
    EXPECT_TRUE(Contains(log.Text(), "File:qxframework/qxshader/qxshader\nline:"));
    EXPECT_TRUE(Contains(log.Text(), "E: Program mismatch failed to build from its source texts\n"));
    EXPECT_FALSE(shader.IsLinked());
    // The GL program already exists when the link fails, so the handle is not the 0xFFFFFFFF that
    // is left when a source file cannot be opened. IsLinked, and not the handle, tells whether the
    // program can be used.
    EXPECT_NE(shader.GetProgram(), 0xFFFFFFFFu);
    // After a failed link the slots hold -1, which is also what GL returns for a name it does not
    // know.
    EXPECT_EQ(shader.a_pos, -1);
    EXPECT_EQ(shader.u_color.location, -1);
    EXPECT_FALSE(shader.Use());
}

// Iteration is by name in byte order (python's sorted() of what GL reports);
// arrays go by their "[0]" name; standard slots mirror GL's records.
TEST_F(ShaderTest, UniformTableAndStandardSlots)
{
    Shader shader;
    ASSERT_EQ(shader.Build(nullptr, "uniforms", kVertex, kFragment, nullptr), 0);
    ASSERT_TRUE(shader.IsLinked());
    const GLuint program = shader.GetProgram();
    EXPECT_EQ(shader.GetLabel(), "uniforms");

    // Collects the active uniforms from GL directly, so the table in Shader is compared with a
    // list it had no part in.
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::vector<std::string> reported;
    for (GLint i = 0; i < count; ++i)
    {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        reported.emplace_back(name, static_cast<size_t>(length));
    }
    std::vector<std::string> arguments = reported;
    // Python orders these ASCII names by character code, whatever the locale. Capitals come before
    // small letters, so Alpha is first, u_WVP comes before u_color, and zeta is last.
    const OrvTest::ProcessResult sorted = OrvTest::RunPython(
        "import sys\nprint('\\n'.join(sorted(sys.argv[1:])))\n", arguments);
    ASSERT_EQ(sorted.exitCode, 0);

    std::string iterated;
    // The cursor is kept in the shader: BeginUniforms sets it to the start, NextUniform hands out
    // one entry with its name, and null marks the end.
    shader.BeginUniforms();
    const char* name = nullptr;
    while (const Shader::UniformInfo* info = shader.NextUniform(&name))
    {
        iterated += std::string(name) + "\n";
        EXPECT_EQ(info->location, glGetUniformLocation(program, name)) << name;
    }
    // Python's print ends its output with a line break, just as the loop puts one after each name,
    // so the two texts can be compared whole.
    EXPECT_EQ(iterated, sorted.output);
    // Past the end the name pointer is not written, so a caller has to test the returned pointer
    // before using the name.
    const char* untouched = "untouched";
    name = untouched;
    EXPECT_EQ(shader.NextUniform(&name), nullptr);
    EXPECT_EQ(name, untouched);

    // A copy has its own cursor, unset until BeginUniforms.
    Shader copy = shader;
    EXPECT_EQ(copy.NextUniform(&name), nullptr);
    copy.BeginUniforms();
    ASSERT_NE(copy.NextUniform(&name), nullptr);
    EXPECT_EQ(std::string(name), "Alpha");
    // Copying builds no second program; both objects refer to the same one in GL.
    EXPECT_EQ(copy.GetProgram(), program);

    const Shader::UniformInfo lights = shader.GetUniform("u_lights[0]");
    EXPECT_EQ(lights.location, glGetUniformLocation(program, "u_lights[0]"));
    EXPECT_EQ(lights.type, static_cast<uint32_t>(GL_FLOAT_VEC3));
    // The size counts array elements and not floats. GL may cut an array behind the highest index
    // in use, and the fragment shader's u_lights[2] keeps it at 3.
    EXPECT_EQ(lights.size, 3);
    // A name longer than a hundred characters arrives whole.
    const std::string longName = "u_aNameOfMoreThanAHundredCharacters_aNameOfMoreThanAHundredCharacters_"
                                 "aNameOfMoreThanAHundredCharacters";
    EXPECT_EQ(shader.GetUniform(longName).location, glGetUniformLocation(program, longName.c_str()));
    EXPECT_NE(shader.GetUniform(longName).location, -1);
    // Lookups are exact. The array without "[0]" is not found, although glGetUniformLocation would
    // accept it, and neither is a name in another case. A miss gives a record with location -1 and
    // zeros, not an error.
    for (const char* absent : {"u_lights", "u_Color", "missing"})
    {
        const Shader::UniformInfo info = shader.GetUniform(absent);
        EXPECT_EQ(info.location, -1) << absent;
        EXPECT_EQ(info.type, 0u) << absent;
        EXPECT_EQ(info.size, 0) << absent;
    }

    EXPECT_EQ(shader.u_WVP.location, glGetUniformLocation(program, "u_WVP"));
    // These slots are compared with the class's own constants, which therefore have to equal the
    // type numbers that GL reports.
    EXPECT_EQ(shader.u_WVP.type, static_cast<uint32_t>(Shader::QX_FLOAT_MAT4));
    EXPECT_EQ(shader.u_WVP.size, 1);
    EXPECT_EQ(shader.u_color.type, static_cast<uint32_t>(Shader::QX_FLOAT_VEC4));
    EXPECT_EQ(shader.u_texture.type, static_cast<uint32_t>(Shader::QX_SAMPLER_2D));
    EXPECT_EQ(shader.u_time.type, static_cast<uint32_t>(Shader::QX_FLOAT));
    EXPECT_NE(shader.u_time.location, -1);
    // Standard slots that this program does not declare read as absent.
    EXPECT_EQ(shader.u_W.location, -1);
    EXPECT_EQ(shader.u_radius.size, 0);

    EXPECT_EQ(shader.a_pos, glGetAttribLocation(program, "a_pos"));
    EXPECT_EQ(shader.a_uv, glGetAttribLocation(program, "a_uv"));
    EXPECT_NE(shader.a_pos, -1);
    EXPECT_NE(shader.a_uv, -1);
    for (int32_t slot : {shader.a_normal, shader.a_color, shader.a_tangent, shader.a_binormal, shader.a_alpha,
                         shader.a_uv2, shader.a_weight})
        EXPECT_EQ(slot, -1);

    // Use switches only when another program is current.
    ASSERT_TRUE(shader.Use());
    EXPECT_EQ(QX::s_currentProgram, program);
    // Changes the program behind Shader's back: GL now has none, while s_currentProgram still
    // names this one. Use takes it for current and makes no GL call, so the current program stays
    // 0. Code that calls glUseProgram directly has to keep s_currentProgram in step.
    glUseProgram(0);
    EXPECT_TRUE(shader.Use());
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(ShaderTest, FilesAndComputePrograms)
{
    LogCapture log;
    Shader fromFiles;
    // An empty handle is accepted for the last file, unlike for the first two, which the loop
    // below tests.
    EXPECT_EQ(fromFiles.LoadFromFiles("", "files", TextFile("v.vs", kVertex), TextFile("f.fs", kFragment),
                                      QX::FileHandle()),
              0);
    EXPECT_TRUE(fromFiles.IsLinked());

    // A missing vertex or fragment file fails the build and names the file.
    for (int missing = 0; missing < 2; ++missing)
    {
        // The pieces are indexed from 0 below, so entries from earlier builds have to go first.
        log.Clear();
        Shader shader;
        // There is no file behind this handle, but it keeps its path, which the error message
        // needs.
        QX::FileHandle absent(nullptr, missing == 0 ? "shaders/absent.vs" : "shaders/absent.fs");
        const int result = missing == 0 ? shader.LoadFromFiles("", "m", absent, TextFile("f.fs", kFragment),
                                                               QX::FileHandle())
                                        : shader.LoadFromFiles("", "m", TextFile("v.vs", kVertex), absent,
                                                               QX::FileHandle());
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(shader.IsLinked());
        // The build gives up before a GL program is made, which sets this failure apart from a
        // failed link.
        EXPECT_EQ(shader.GetProgram(), 0xFFFFFFFFu);
        EXPECT_EQ(log.Pieces().at(0), "E: ");
        EXPECT_EQ(log.Pieces().at(1), "Program m not built: cannot open " + absent.GetPath().string());
    }

    // The shader uses u_time in its result, so the uniform stays active and its slot can be
    // checked.
    const char* compute = "#version 450\nlayout(local_size_x = 1) in;\n"
                          "layout(std430, binding = 0) buffer Out { float values[]; };\n"
                          "uniform float u_time;\n"
                          "void main() { values[gl_GlobalInvocationID.x] = u_time; }\n";
    Shader computeShader;
    // The result is true on failure, so false is the good outcome here, in line with the 0 and 1
    // that Build returns.
    EXPECT_FALSE(computeShader.BuildCompute("", "CS:fill", TextFile("fill.cs", compute)));
    EXPECT_TRUE(computeShader.IsLinked());
    EXPECT_NE(computeShader.u_time.location, -1);
    // A compute stage has no vertex attributes, so this slot stays at -1 although the program
    // linked.
    EXPECT_EQ(computeShader.a_pos, -1);

    log.Clear();
    Shader missingCompute;
    EXPECT_TRUE(missingCompute.BuildCompute("", "CS:none", QX::FileHandle(nullptr, "shaders/none.cs")));
    EXPECT_EQ(log.Pieces().at(1), "Program CS:none not built: cannot open shaders/none.cs");
    EXPECT_FALSE(missingCompute.Use());
}
