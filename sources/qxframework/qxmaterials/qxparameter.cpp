/*
 * Maps a uniform's GL type to a size in 32-bit words and uses that size to move values between
 * typed arguments, value arrays and GL. The typed setters and ReadXml all end in Store, which
 * picks the array through Destination and copies raw words to the parameter's offset. Upload goes
 * the other way, reading the same words and choosing the glUniform call by type. Offsets must fit
 * the array they are used with, because nothing here knows an array's length.
 */
#include "qxframework/qxmaterials/qxparameter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <pugixml.hpp>

#include "qxframework/qxassert.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxparameterreader.h"
#include "qxframework/qxshader/qxshader.h"

namespace QX
{
namespace
{
constexpr const char* kMismatch = "Material parameter of type 0x%X set with a value of another type";
} // namespace

// The result bounds what Store copies and tells Upload whether there is anything to send, so a
// type that yields 0 is neither written nor uploaded. A sampler takes one word because its value
// is the integer number of a texture unit.
uint32_t ParameterWords(uint32_t glType)
{
    switch (glType)
    {
        case GL_INT:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE:
        case GL_FLOAT: return 1;
        case GL_FLOAT_VEC2:
        case GL_INT_VEC2: return 2;
        case GL_FLOAT_VEC3:
        case GL_INT_VEC3: return 3;
        case GL_FLOAT_VEC4:
        case GL_INT_VEC4: return 4;
        case GL_FLOAT_MAT3: return 9;
        case GL_FLOAT_MAT4: return 16;
        default: return 0;
    }
}

uint32_t* Parameter::Destination(uint32_t* values) const
{
    return IsGlobal() ? MaterialManager::GetInstance()->GetGlobalValues() : values;
}

// Copies bits without converting them, so an int stored in a float parameter would be read as a
// float bit pattern. The smaller word count wins: a mat4 (16 words) aimed at a vec3 parameter
// writes 3 words and leaves its neighbours alone. A null destination is ignored.
void Parameter::Store(uint32_t* values, const void* source, uint32_t words) const
{
    uint32_t* destination = Destination(values);
    if (!destination)
        return;
    // For offset 0x80000005 the global bit is stripped and the copy starts at word 5 of the global
    // store.
    std::memcpy(destination + GetWordOffset(), source, sizeof(uint32_t) * std::min(words, GetWordCount()));
}

void Parameter::SetInt(uint32_t* values, int32_t value) const
{
    OVASSERT(GetType() == Shader::QX_INT || GetType() == Shader::QX_SAMPLER_2D || GetType() == Shader::QX_SAMPLER_3D,
             kMismatch, GetType());
    Store(values, &value, 1);
}

void Parameter::SetMat4(uint32_t* values, const glm::mat4& value) const
{
    OVASSERT(GetType() == Shader::QX_FLOAT_MAT4, kMismatch, GetType());
    Store(values, glm::value_ptr(value), 16);
}

void Parameter::SetMat3(uint32_t* values, const glm::mat3& value) const
{
    OVASSERT(GetType() == Shader::QX_FLOAT_MAT3, kMismatch, GetType());
    Store(values, glm::value_ptr(value), 9);
}

void Parameter::SetVec4(uint32_t* values, const glm::vec4& value) const
{
    OVASSERT(GetType() == Shader::QX_FLOAT_VEC4, kMismatch, GetType());
    Store(values, glm::value_ptr(value), 4);
}

void Parameter::SetVec3(uint32_t* values, const glm::vec3& value) const
{
    OVASSERT(GetType() == Shader::QX_FLOAT_VEC3, kMismatch, GetType());
    Store(values, glm::value_ptr(value), 3);
}

void Parameter::SetVec2(uint32_t* values, const glm::vec2& value) const
{
    OVASSERT(GetType() == Shader::QX_FLOAT_VEC2, kMismatch, GetType());
    Store(values, glm::value_ptr(value), 2);
}

void Parameter::SetFloat(uint32_t* values, float value) const
{
    OVASSERT(GetType() == Shader::QX_FLOAT, kMismatch, GetType());
    Store(values, &value, 1);
}

void Parameter::Upload(const uint32_t* materialValues, const uint32_t* globalValues) const
{
    const uint32_t* source = IsGlobal() ? globalValues : materialValues;
    if (!source || GetWordCount() == 0)
        return;
    const uint32_t* words = source + GetWordOffset();
    const GLint* ints = reinterpret_cast<const GLint*>(words);
    const GLfloat* floats = reinterpret_cast<const GLfloat*>(words);
    // GL ignores a location of -1, so a uniform that the program lacks needs no test here.
    switch (type)
    {
        case GL_INT:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE: glUniform1iv(location, 1, ints); break;
        case GL_FLOAT: glUniform1fv(location, 1, floats); break;
        case GL_FLOAT_VEC2: glUniform2fv(location, 1, floats); break;
        case GL_FLOAT_VEC3: glUniform3fv(location, 1, floats); break;
        case GL_FLOAT_VEC4: glUniform4fv(location, 1, floats); break;
        case GL_FLOAT_MAT3: glUniformMatrix3fv(location, 1, GL_FALSE, floats); break;
        // GL_FALSE means no transposing, which fits the column order in which glm and the setters
        // lay out a matrix.
        case GL_FLOAT_MAT4: glUniformMatrix4fv(location, 1, GL_FALSE, floats); break;
        default: break;
    }
}

void Parameter::ReadXml(const pugi::xml_node& element, uint32_t* values) const
{
    // The element's type chooses how the text is parsed, while the parameter's own type limits
    // what is stored: "vec4" with "1 2 3 4" for a vec2 parameter stores 1 and 2.
    const std::string type = element.attribute("type").value();
    const ParameterReader reader(element.attribute("value").value());
    // Each value is read whole, then stored no further than the parameter's words.
    const auto read = [&](auto value) {
        reader.FromString(value);
        // The word count follows from the parsed type: 12 bytes of a vec3 make 3 words.
        Store(values, &value, static_cast<uint32_t>(sizeof(value) / sizeof(uint32_t)));
    };
    if (type == "int" || type == "sampler2D" || type == "sampler3D" || type == "samplerCube")
        read(int32_t(0));
    else if (type == "float")
        read(0.0f);
    else if (type == "vec2")
        read(glm::vec2(0.0f));
    else if (type == "vec3")
        read(glm::vec3(0.0f));
    else if (type == "vec4")
        read(glm::vec4(0.0f));
    else if (type == "mat3")
        read(glm::mat3(0.0f));
    else if (type == "mat4")
        read(glm::mat4(0.0f));
}
} // namespace QX
