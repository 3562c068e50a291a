#pragma once

// Setting a uniform of the program in use by name; a uniform the program
// does not declare is skipped. Internal to the octree component.

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxshader/qxshader.h"

namespace VolumeUniforms
{
inline GLint Location(const Shader* program, const char* name)
{
    return program ? program->GetUniform(name).location : -1;
}

inline void Set(const Shader* program, const char* name, int value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform1i(location, value);
}

inline void Set(const Shader* program, const char* name, const glm::ivec2& value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform2i(location, value.x, value.y);
}

inline void Set(const Shader* program, const char* name, unsigned value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform1ui(location, value);
}

inline void Set(const Shader* program, const char* name, const glm::ivec3& value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform3i(location, value.x, value.y, value.z);
}

inline void Set(const Shader* program, const char* name, float value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform1f(location, value);
}

inline void Set(const Shader* program, const char* name, const glm::vec2& value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform2fv(location, 1, glm::value_ptr(value));
}

inline void Set(const Shader* program, const char* name, const glm::vec3& value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform3fv(location, 1, glm::value_ptr(value));
}

inline void Set(const Shader* program, const char* name, const glm::vec4& value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniform4fv(location, 1, glm::value_ptr(value));
}

inline void Set(const Shader* program, const char* name, const glm::mat4& value)
{
    const GLint location = Location(program, name);
    if (location >= 0)
        glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}
} // namespace VolumeUniforms
