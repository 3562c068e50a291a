#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace QX
{
// The id of the program made current last, all ones for none. Code that makes
// a program current compares with it first (Shader::Use does) and the frame
// loop resets it at the end of every frame.
ORV_API extern uint32_t s_currentProgram;
} // namespace QX

// One linked OpenGL program: vertex, optional geometry and fragment stages,
// or one compute stage, with the locations of the standard attributes and
// uniforms looked up once after linking. Context thread only. Copies share
// the GL program; nothing deletes it (it lives as long as the context).
class ORV_API Shader
{
public:
    // One active uniform; location -1, type 0 and size 0 when absent.
    struct UniformInfo
    {
        int32_t location = -1;
        uint32_t type = 0;  // the GL type constant (GL_FLOAT_VEC3, GL_SAMPLER_2D, ...)
        int32_t size = 0;   // array length, 1 for a plain uniform
    };

    // The uniform types material parameters handle; each equals its GL constant.
    enum Type : uint32_t
    {
        QX_INT = 0x1404,         // GL_INT
        QX_FLOAT = 0x1406,       // GL_FLOAT
        QX_FLOAT_VEC2 = 0x8B50,  // GL_FLOAT_VEC2
        QX_FLOAT_VEC3 = 0x8B51,  // GL_FLOAT_VEC3
        QX_FLOAT_VEC4 = 0x8B52,  // GL_FLOAT_VEC4
        QX_FLOAT_MAT3 = 0x8B5B,  // GL_FLOAT_MAT3
        QX_FLOAT_MAT4 = 0x8B5C,  // GL_FLOAT_MAT4
        QX_SAMPLER_2D = 0x8B5E,  // GL_SAMPLER_2D
        QX_SAMPLER_3D = 0x8B5F,  // GL_SAMPLER_3D
    };

    // Copies share the GL program; a copy's uniform cursor starts unset
    // (NextUniform returns null until BeginUniforms).
    Shader() = default;

    // Reads the vertex and fragment files whole, and the geometry file when
    // it holds a valid file, and builds from them. A vertex or fragment file
    // that is missing is a failed build that names it. 0 built, 1 failed.
    int LoadFromFiles(const char* defines, const char* label, QX::FileHandle vertexFile,
                      QX::FileHandle fragmentFile, QX::FileHandle geometryFile);
    // 0 built, 1 failed (a stage that did not compile, or the link).
    int Build(const char* defines, const char* label, const char* vertexSource, const char* fragmentSource,
              const char* geometrySource);
    // false built, true failed.
    bool BuildCompute(const char* defines, const char* label, QX::FileHandle computeFile);

    // Inserts the defines after the version line, compiles one stage and
    // prints a numbered listing with the compiler's log when the compiler
    // said something (warnings only when quietWarnings is false). Returns the
    // shader object, 0 when compilation failed with a log.
    unsigned int Compile(unsigned int stage, const char* defines, const char* source, bool quietWarnings);
    // Links a program whose stages are attached and stores its id. 0 linked.
    int Link(unsigned int program);
    void FindAttributes();
    void FindStandardUniforms();

    // The uniform of exactly this name (arrays carry their "[0]"), else the
    // absent record.
    UniformInfo GetUniform(const std::string& name) const;
    unsigned int GetProgram() const { return m_program; }
    const std::string& GetLabel() const { return m_label; }
    // Whether the build succeeded. A failed program is never made current.
    bool IsLinked() const { return m_linked; }
    // Makes the program current unless QX::s_currentProgram says it is;
    // false, doing nothing, for a program whose build failed.
    bool Use() const;

    // Every active uniform in ascending byte order of the names: BeginUniforms,
    // then NextUniform until it returns null (name untouched then).
    void BeginUniforms();
    const UniformInfo* NextUniform(const char** name);

    // Standard attribute locations (-1 when the program lacks one).
    int32_t a_pos = -1;
    int32_t a_normal = -1;
    int32_t a_color = -1;
    int32_t a_tangent = -1;
    int32_t a_binormal = -1;
    int32_t a_alpha = -1;
    int32_t a_uv = -1;
    int32_t a_uv2 = -1;
    int32_t a_weight = -1;

    // Standard uniforms.
    UniformInfo u_W;
    UniformInfo u_WV;
    UniformInfo u_P;
    UniformInfo u_WVP;
    UniformInfo u_VP;
    UniformInfo u_IWVP;
    UniformInfo u_eyePosition;
    UniformInfo u_time;
    UniformInfo u_color;
    UniformInfo u_rimlight;
    UniformInfo u_local2dTransform;
    UniformInfo u_textureTransform;
    UniformInfo u_texture;
    UniformInfo u_texture2;
    UniformInfo u_lightmap;
    UniformInfo u_cubemap;
    UniformInfo u_focus;
    UniformInfo u_uv0;
    UniformInfo u_uvt;
    UniformInfo u_rand;
    UniformInfo u_radius;

private:
    typedef std::map<std::string, size_t> NameTable;
    // A position in this object's name table; never carried over by a copy,
    // whose table is another one.
    struct UniformCursor
    {
        NameTable::const_iterator position;
        bool started = false;
        UniformCursor() = default;
        UniformCursor(const UniformCursor&) {}
        UniformCursor& operator=(const UniformCursor&)
        {
            started = false;
            return *this;
        }
    };

    // Logs the one error line of a failed build.
    void ReportFailure() const;

    uint32_t m_program = 0xFFFFFFFFu;
    std::vector<UniformInfo> m_uniforms;
    NameTable m_uniformNames;
    UniformCursor m_cursor;
    std::string m_label;
    // The files the program was read from, for the error line.
    std::string m_sources;
    bool m_linked = false;
    bool m_stageFailed = false;
};

namespace QX
{
namespace Detail
{
// The text the compiler receives for one stage: the version part of the
// source, the defines of the list, a "#line" line when the list had entries,
// then the rest. entries receives the number of entries read.
std::string PrepareShaderSource(const char* defines, const char* source, int& entries);
} // namespace Detail
} // namespace QX
