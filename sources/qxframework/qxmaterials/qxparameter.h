#pragma once

#include <cstdint>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

namespace pugi
{
class xml_node;
}

namespace QX
{
// 32-bit words one value of a uniform of this GL type takes in a value array:
// 1 for int, float and the 2-D, 3-D and cube samplers, 2 to 4 for float and
// int vectors, 9 and 16 for mat3 and mat4, 0 for every other type.
ORV_API uint32_t ParameterWords(uint32_t glType);

// One uniform of a material template's program: where it is in the program
// and where its value is in a value array (words of floats or 32-bit
// integers). A global parameter's value lives in the material manager's
// global store instead; every write through a global parameter goes there,
// whatever array the caller hands in. A plain record, copied by value.
struct ORV_API Parameter
{
    static constexpr uint32_t kGlobalBit = 0x80000000u;

    int32_t location = -1; // in the program of the template that made it
    uint32_t type = 0;     // GL type of the uniform
    int32_t size = 0;      // array length the GL reported (kept only)
    uint32_t offset = 0;   // first word; kGlobalBit for the global store

    uint32_t GetType() const { return type; }
    bool IsGlobal() const { return (offset & kGlobalBit) != 0; }
    uint32_t GetWordOffset() const { return offset & ~kGlobalBit; }
    uint32_t GetWordCount() const { return ParameterWords(type); }

    // Write the value at the parameter's words. A value of another type than
    // the parameter's is reported as a failed assertion; then only as many
    // words as the parameter holds are written.
    void SetInt(uint32_t* values, int32_t value) const;
    void SetFloat(uint32_t* values, float value) const;
    void SetVec2(uint32_t* values, const glm::vec2& value) const;
    void SetVec3(uint32_t* values, const glm::vec3& value) const;
    void SetVec4(uint32_t* values, const glm::vec4& value) const;
    void SetMat3(uint32_t* values, const glm::mat3& value) const;
    void SetMat4(uint32_t* values, const glm::mat4& value) const;

    // Sends the value to the uniform of the current program (from the global
    // store for a global parameter). Types without an upload send nothing.
    void Upload(const uint32_t* materialValues, const uint32_t* globalValues) const;

    // A default value from a "parameter" element of the materials file:
    // attribute "type" ("int", "sampler2D", "sampler3D", "samplerCube",
    // "float", "vec2" to "vec4", "mat3", "mat4"; anything else writes
    // nothing) and "value" (numbers separated by white space, matrices in
    // column order). At most the parameter's own words are written.
    void ReadXml(const pugi::xml_node& element, uint32_t* values) const;

private:
    // The words to write: the global store for a global parameter.
    uint32_t* Destination(uint32_t* values) const;
    void Store(uint32_t* values, const void* source, uint32_t words) const;
};
} // namespace QX
