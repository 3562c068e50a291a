#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "qxframework/qxexport.h"

namespace pugi
{
class xml_node;
}

// One typed parameter of Toolchain.xml as read: "int", "float", "string",
// "vec2", "vec3", "vec4", "quat" (w x y z), "mat3" or "mat4" (column after
// column). Numbers are separated by white space and read in the C notation;
// numbers a value lacks read as 0. A numeric getter of another type reads the
// same numbers in its own layout; the string getter answers only a "string".
class ORV_API ToolParameter
{
public:
    // The empty parameter: every number 0, empty text.
    ToolParameter() = default;
    // valueText as the type reads it; the type must be one of the nine.
    ToolParameter(const std::string& name, const std::string& type, const std::string& valueText);

    // One of the nine type texts.
    static bool IsKnownType(const std::string& type);

    const std::string& GetName() const { return m_name; }
    const std::string& GetType() const { return m_type; }
    int32_t GetInt() const { return m_int; }
    float GetFloat() const { return m_numbers[0]; }
    const std::string& GetString() const { return m_string; }
    glm::vec2 GetVec2() const;
    glm::vec3 GetVec3() const;
    glm::vec4 GetVec4() const;
    glm::quat GetQuat() const;
    glm::mat3 GetMat3() const;
    glm::mat4 GetMat4() const;

private:
    std::string m_name;
    std::string m_type;
    int32_t m_int = 0;
    std::string m_string;
    // In the order the value text gives them.
    float m_numbers[16] = {};
};

// The "parameter" children (name, value, type) of one element, by name; a
// later parameter of a name replaces an earlier one, and one of an unknown
// type is left out.
class ORV_API ToolParameterReader
{
public:
    explicit ToolParameterReader(const pugi::xml_node& element);

    // The parameter, or the shared empty one when none of that name was read.
    const ToolParameter& Get(const std::string& name) const;
    bool Has(const std::string& name) const;
    const std::map<std::string, std::shared_ptr<ToolParameter>>& GetParameters() const { return m_parameters; }

private:
    std::map<std::string, std::shared_ptr<ToolParameter>> m_parameters;
};
