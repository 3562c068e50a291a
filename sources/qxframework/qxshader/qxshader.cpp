/*
 * Builds GL programs from shader sources, with defines inserted, and keeps the locations of their
 * attributes and uniforms. A build runs in a fixed order: PrepareShaderSource makes the text of a
 * stage, Compile and Link hand it to GL, and only after a good link is m_linked set, which Use
 * demands, and are the locations looked up. Uniforms are held in one list with a table from name
 * to index, which serves both GetUniform and the walk with BeginUniforms and NextUniform. Building
 * and binding need a current GL context.
 */
#include "qxframework/qxshader/qxshader.h"

#include <algorithm>
#include <cstdio>

#include <epoxy/gl.h>

#include "logging/logging.h"

namespace QX
{
// The program last bound by Use, shared by all shaders so that a repeated bind costs no GL call.
// The start value is not an id GL would normally hand out, so the first Use does bind. Code that
// calls glUseProgram itself must keep this in step, or Use may skip a bind that is needed.
uint32_t s_currentProgram = 0xFFFFFFFFu;
} // namespace QX

// FindStandardUniforms stores the type GL reports unchanged in UniformInfo, so comparing it with
// these constants works only while the values agree.
static_assert(Shader::QX_INT == GL_INT && Shader::QX_FLOAT == GL_FLOAT && Shader::QX_FLOAT_VEC2 == GL_FLOAT_VEC2 &&
                  Shader::QX_FLOAT_VEC3 == GL_FLOAT_VEC3 && Shader::QX_FLOAT_VEC4 == GL_FLOAT_VEC4 &&
                  Shader::QX_FLOAT_MAT3 == GL_FLOAT_MAT3 && Shader::QX_FLOAT_MAT4 == GL_FLOAT_MAT4 &&
                  Shader::QX_SAMPLER_2D == GL_SAMPLER_2D && Shader::QX_SAMPLER_3D == GL_SAMPLER_3D,
              "uniform type constants are the GL's");

namespace
{
constexpr const char* kQxShaderSourceName = "qxframework/qxshader/qxshader";
constexpr size_t kReservedUniforms = 20;
// GL names of at most this length arrive whole in the default buffer.
constexpr GLint kNameBuffer = 100;

const std::pair<const char*, int32_t Shader::*> kAttributes[] = {
    {"a_pos", &Shader::a_pos},         {"a_normal", &Shader::a_normal}, {"a_color", &Shader::a_color},
    {"a_tangent", &Shader::a_tangent}, {"a_binormal", &Shader::a_binormal}, {"a_alpha", &Shader::a_alpha},
    {"a_uv", &Shader::a_uv},           {"a_uv2", &Shader::a_uv2},       {"a_weight", &Shader::a_weight},
};

const std::pair<const char*, Shader::UniformInfo Shader::*> kUniforms[] = {
    {"u_W", &Shader::u_W},
    {"u_WV", &Shader::u_WV},
    {"u_P", &Shader::u_P},
    {"u_WVP", &Shader::u_WVP},
    {"u_VP", &Shader::u_VP},
    {"u_IWVP", &Shader::u_IWVP},
    {"u_eyePosition", &Shader::u_eyePosition},
    {"u_time", &Shader::u_time},
    {"u_color", &Shader::u_color},
    {"u_rimlight", &Shader::u_rimlight},
    {"u_local2dTransform", &Shader::u_local2dTransform},
    {"u_textureTransform", &Shader::u_textureTransform},
    {"u_texture", &Shader::u_texture},
    {"u_texture2", &Shader::u_texture2},
    {"u_lightmap", &Shader::u_lightmap},
    {"u_cubemap", &Shader::u_cubemap},
    {"u_focus", &Shader::u_focus},
    {"u_uv0", &Shader::u_uv0},
    {"u_uvt", &Shader::u_uvt},
    {"u_rand", &Shader::u_rand},
    {"u_radius", &Shader::u_radius},
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsWordCharacter(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9');
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

struct Define
{
    std::string name;
    std::string value;
};

// "NAME[=VALUE];...". False when an entry does not start with a letter or
// '_'; the entries before it are still delivered. Any character other than
// ';' after an entry ends the list.
bool ParseDefines(const char* text, std::vector<Define>& entries)
{
    if (!text)
        return true;
    const char* p = text;
    while (true)
    {
        while (IsBlank(*p))
            ++p;
        // Reached at once for an empty text and also after a closing ';', so "FOG;" is one entry
        // and well formed.
        if (*p == '\0')
            return true;
        // An empty entry fails here: in "FOG;;HDR" the second ';' is no letter, and only FOG has
        // been delivered.
        if (!IsLetter(*p))
            return false;
        // "LIGHTS=4; FOG" yields LIGHTS with the value 4 and FOG with an empty value, which later
        // becomes a define without one.
        Define entry;
        while (IsLetter(*p))
            entry.name += *p++;
        while (IsBlank(*p))
            ++p;
        if (*p == '=')
        {
            ++p;
            while (IsBlank(*p))
                ++p;
            while (IsWordCharacter(*p))
                entry.value += *p++;
        }
        entries.push_back(entry);
        if (*p != ';')
            return true;
        ++p;
    }
}

// Length of the version part: blank lines and comments, then
// "#version NUMBER [PROFILE]" with its line break; 0 when the source has no
// such line first.
size_t VersionPartLength(const std::string& source)
{
    size_t p = 0;
    const size_t n = source.size();
    while (p < n)
    {
        if (IsBlank(source[p]) || source[p] == '\n')
            ++p;
        else if (source.compare(p, 2, "\r\n") == 0)
            p += 2;
        else if (source.compare(p, 2, "//") == 0)
        {
            const size_t end = source.find('\n', p);
            p = end == std::string::npos ? n : end;
        }
        else if (source.compare(p, 2, "/*") == 0)
        {
            const size_t end = source.find("*/", p + 2);
            // A comment that is never closed swallows the rest, and the test after the loop then
            // returns 0.
            p = end == std::string::npos ? n : end + 2;
        }
        else
            break;
    }
    if (p >= n || source[p] != '#')
        return 0;
    ++p;
    while (p < n && IsBlank(source[p]))
        ++p;
    if (source.compare(p, 7, "version") != 0)
        return 0;
    p += 7;
    const size_t blanks = p;
    while (p < n && IsBlank(source[p]))
        ++p;
    if (p == blanks)
        return 0;
    const size_t digits = p;
    while (p < n && source[p] >= '0' && source[p] <= '9')
        ++p;
    if (p == digits)
        return 0;
    while (p < n && IsBlank(source[p]))
        ++p;
    while (p < n && IsWordCharacter(source[p]))
        ++p;
    if (p < n && source[p] == '\r')
        ++p;
    if (p < n && source[p] == '\n')
        ++p;
    // For "#version 330 core" with a line break this is 8 + 1 + 3 + 1 + 4 + 1 = 18; comments
    // skipped in front of it add to that.
    return p;
}

void PrintListing(const std::string& text, int firstNumber)
{
    int number = firstNumber;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::printf("%3d:\t%s\n", number++, line.c_str());
        start = end + 1;
    }
}
} // namespace

namespace QX
{
namespace Detail
{
// GLSL wants #version ahead of everything but comments and blank space, so the defines go in right
// behind that part, or at the very start when there is none. With the define FOG, a source whose
// first line is "#version 330" becomes that line, "#define FOG", a #line directive and the rest.
std::string PrepareShaderSource(const char* defines, const char* source, int& entries)
{
    std::vector<Define> list;
    const bool wellFormed = ParseDefines(defines, list);
    entries = static_cast<int>(list.size());

    std::string defineText;
    // One bad entry drops the whole list: the defines parsed before it are left out as well.
    if (wellFormed)
        for (const Define& entry : list)
            defineText += "#define " + entry.name + (entry.value.empty() ? "" : " " + entry.value) + "\n";

    const std::string text = source ? source : "";
    const size_t versionLength = VersionPartLength(text);
    std::string prepared = text.substr(0, versionLength);
    // A version line with more after its profile word keeps that on its own
    // line, so what is inserted never joins the version line.
    if (entries > 0 && versionLength > 0 && prepared.back() != '\n')
        prepared += '\n';
    prepared += defineText;
    if (entries > 0)
        prepared += "#line " + std::to_string(entries) + "\n";
    prepared += text.substr(versionLength);
    return prepared;
}
} // namespace Detail
} // namespace QX

int Shader::LoadFromFiles(const char* defines, const char* label, QX::FileHandle vertexFile,
                          QX::FileHandle fragmentFile, QX::FileHandle geometryFile)
{
    m_label = label ? label : "";
    // The geometry stage is optional: a handle that is not valid means the program has none, and
    // is not reported as an error.
    const bool withGeometry = geometryFile.Valid();
    m_sources = vertexFile.GetPath().generic_string() + ", " + fragmentFile.GetPath().generic_string();
    if (withGeometry)
        m_sources += ", " + geometryFile.GetPath().generic_string();
    for (const QX::FileHandle* file : {&vertexFile, &fragmentFile})
    {
        if (!file->Valid())
        {
            Print(PRINT_ERROR, "Program %s not built: cannot open %s", m_label.c_str(),
                  file->GetPath().generic_string().c_str());
            PrintFunc("File:%s\nline:%d\n", kQxShaderSourceName, __LINE__);
            return 1;
        }
    }
    const std::string vertex = vertexFile.ReadAll();
    const std::string fragment = fragmentFile.ReadAll();
    const std::string geometry = withGeometry ? geometryFile.ReadAll() : std::string();
    return Build(defines, label, vertex.c_str(), fragment.c_str(), withGeometry ? geometry.c_str() : nullptr);
}

int Shader::Build(const char* defines, const char* label, const char* vertexSource, const char* fragmentSource,
                  const char* geometrySource)
{
    m_label = label ? label : "";
    m_linked = false;
    m_stageFailed = false;
    // The stages are all compiled before any result is judged, so one build prints the errors of
    // each. Compile only ever raises m_stageFailed, hence the reset above.
    const GLuint vertex = Compile(GL_VERTEX_SHADER, defines, vertexSource, false);
    const GLuint geometry = geometrySource ? Compile(GL_GEOMETRY_SHADER, defines, geometrySource, false) : 0;
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, defines, fragmentSource, false);

    const GLuint program = glCreateProgram();
    // A stage that failed has no object to attach.
    for (GLuint stage : {vertex, geometry, fragment})
        if (stage != 0)
            glAttachShader(program, stage);
    const bool linked = Link(program) == 0;
    // A program missing a stage that failed may still link, but it would draw
    // something else than was written: it counts as failed.
    if (!linked || m_stageFailed)
    {
        ReportFailure();
        return 1;
    }
    m_linked = true;
    FindAttributes();
    FindStandardUniforms();
    return 0;
}

// Returns true on failure, the opposite of Use; Build and LoadFromFiles say the same with 1. A
// compute program has no vertex attributes, so only the uniforms are looked up.
bool Shader::BuildCompute(const char* defines, const char* label, QX::FileHandle computeFile)
{
    m_label = label ? label : "";
    m_sources = computeFile.GetPath().generic_string();
    m_linked = false;
    m_stageFailed = false;
    if (!computeFile.Valid())
    {
        Print(PRINT_ERROR, "Program %s not built: cannot open %s", m_label.c_str(), m_sources.c_str());
        PrintFunc("File:%s\nline:%d\n", kQxShaderSourceName, __LINE__);
        return true;
    }
    const std::string source = computeFile.ReadAll();
    const GLuint compute = Compile(GL_COMPUTE_SHADER, defines, source.c_str(), false);
    const GLuint program = glCreateProgram();
    if (compute != 0)
        glAttachShader(program, compute);
    if (Link(program) != 0 || m_stageFailed)
    {
        ReportFailure();
        return true;
    }
    m_linked = true;
    FindStandardUniforms();
    return false;
}

// A failure is recorded in m_stageFailed, which the builders test besides the link result.
// quietWarnings suppresses the output for a stage that compiled with a log; errors are printed
// regardless.
unsigned int Shader::Compile(unsigned int stage, const char* defines, const char* source, bool quietWarnings)
{
    if (m_uniforms.capacity() < kReservedUniforms)
        m_uniforms.reserve(kReservedUniforms);
    GLuint shader = glCreateShader(stage);
    int entries = 0;
    const std::string text = QX::Detail::PrepareShaderSource(defines, source, entries);
    const GLchar* sources[] = {text.c_str()};
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    GLint logLength = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);

    if (!compiled)
    {
        m_stageFailed = true;
        std::printf("\n  <----------------- ERROR ! ----------------->\n");
    }
    // GL counts the closing null in the log length, so 1 means an empty log.
    if (logLength > 1)
    {
        if (compiled && quietWarnings)
            return shader;
        if (compiled)
            std::printf("\n  <--- Warning ! --->\n");
        // The start is chosen so that lines after the version part show their number in the
        // source. With two defines and a one-line version part, the listing runs -2 for the
        // version, -1 and 0 for the defines and 1 for the #line directive, so the source's second
        // line shows as 2.
        PrintListing(text, entries > 0 ? -entries : 1);
        std::string log(static_cast<size_t>(logLength), '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, &log[0]);
        log.resize(std::min(log.size(), std::char_traits<char>::length(log.c_str())));
        std::printf("Compilation log:\n%s\n", log.c_str());
        std::fflush(stdout);
        if (!compiled)
        {
            glDeleteShader(shader);
            shader = 0;
        }
    }
    if (!compiled)
    {
        std::printf("\n  <------------------------------------------->\n");
        std::fflush(stdout);
    }
    return shader;
}

int Shader::Link(unsigned int program)
{
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        if (logLength > 1)
        {
            std::string log(static_cast<size_t>(logLength), '\0');
            glGetProgramInfoLog(program, logLength, nullptr, &log[0]);
            log.resize(std::char_traits<char>::length(log.c_str()));
            Print(PRINT_WARNING, "Error linking program:\n%s", log.c_str());
            PrintFunc("File:%s\nline:%d\n", kQxShaderSourceName, __LINE__);
        }
    }
    // Stored even when linking failed; m_linked, not this id, tells whether the program can be
    // used.
    m_program = program;
    return linked ? 0 : 1;
}

void Shader::FindAttributes()
{
    // GL answers -1 for a name the linked program does not use, so a member can hold -1 after a
    // good build.
    for (const auto& attribute : kAttributes)
        this->*attribute.second = glGetAttribLocation(m_program, attribute.first);
}

void Shader::FindStandardUniforms()
{
    GLint count = -1;
    glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &count);
    GLint longest = 0;
    glGetProgramiv(m_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::vector<GLchar> name(static_cast<size_t>(std::max(longest, kNameBuffer)));
    m_uniforms.clear();
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type,
                           name.data());
        const std::string uniformName(name.data(), static_cast<size_t>(std::max(length, 0)));
        UniformInfo info;
        // Members of uniform blocks are listed too, with location -1, since they are not set one
        // by one.
        info.location = glGetUniformLocation(m_program, uniformName.c_str());
        info.type = type;
        info.size = size;
        m_uniforms.push_back(info);
        // An index and not a pointer is kept, because push_back moves the entries once the
        // reserved capacity is exceeded.
        m_uniformNames[uniformName] = m_uniforms.size() - 1;
    }
    m_cursor = UniformCursor();
    // Runs last because GetUniform searches the table filled above; a name it does not find leaves
    // a default UniformInfo in the member.
    for (const auto& uniform : kUniforms)
        this->*uniform.second = GetUniform(uniform.first);
}

Shader::UniformInfo Shader::GetUniform(const std::string& name) const
{
    NameTable::const_iterator found = m_uniformNames.find(name);
    if (found == m_uniformNames.end())
        return UniformInfo();
    return m_uniforms[found->second];
}

bool Shader::Use() const
{
    if (!m_linked)
        return false;
    if (QX::s_currentProgram != m_program)
    {
        glUseProgram(m_program);
        QX::s_currentProgram = m_program;
    }
    return true;
}

// There is one cursor per shader, so a second walk begun inside a first restarts it.
void Shader::BeginUniforms()
{
    m_cursor.position = m_uniformNames.begin();
    m_cursor.started = true;
}

// Returns entries one by one in the table's order, and null at the end or when BeginUniforms was
// not called. The result points into m_uniforms, so it must not be kept across a new build, which
// refills that list.
const Shader::UniformInfo* Shader::NextUniform(const char** name)
{
    if (!m_cursor.started || m_cursor.position == m_uniformNames.end())
        return nullptr;
    if (name)
        *name = m_cursor.position->first.c_str();
    const UniformInfo* info = &m_uniforms[m_cursor.position->second];
    ++m_cursor.position;
    return info;
}

void Shader::ReportFailure() const
{
    // The GL logs were already printed by Compile and Link; this adds which program they belong
    // to. Build takes bare texts and sets no m_sources, hence the fallback wording.
    Print(PRINT_ERROR, "Program %s failed to build from %s", m_label.c_str(),
          m_sources.empty() ? "its source texts" : m_sources.c_str());
    PrintFunc("File:%s\nline:%d\n", kQxShaderSourceName, __LINE__);
}
