#include "toolchain/toolfactory/toolparameterreader.h"

#include <pugixml.hpp>

#include "qxframework/qxparameterreader.h"

namespace
{
const char* const kTypes[] = {"int", "float", "string", "vec2", "vec3", "vec4", "quat", "mat3", "mat4"};

void Store(float* numbers, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        numbers[i] = values[i];
}
} // namespace

ToolParameter::ToolParameter(const std::string& name, const std::string& type, const std::string& valueText)
    : m_name(name), m_type(type)
{
    const QX::ParameterReader reader(valueText);
    if (type == "int")
    {
        reader.FromString(m_int);
        m_numbers[0] = static_cast<float>(m_int);
    }
    else if (type == "float")
    {
        reader.FromString(m_numbers[0]);
    }
    else if (type == "string")
    {
        m_string = valueText;
    }
    else if (type == "vec2" || type == "vec3" || type == "vec4" || type == "quat")
    {
        glm::vec4 v(0.0f);
        if (type == "vec2")
        {
            glm::vec2 read;
            reader.FromString(read);
            v = glm::vec4(read, 0.0f, 0.0f);
        }
        else if (type == "vec3")
        {
            glm::vec3 read;
            reader.FromString(read);
            v = glm::vec4(read, 0.0f);
        }
        else
        {
            // A quaternion keeps its text's order: w x y z.
            reader.FromString(v);
        }
        Store(m_numbers, &v[0], 4);
    }
    else if (type == "mat3")
    {
        glm::mat3 m;
        reader.FromString(m);
        Store(m_numbers, &m[0][0], 9);
    }
    else if (type == "mat4")
    {
        glm::mat4 m;
        reader.FromString(m);
        Store(m_numbers, &m[0][0], 16);
    }
}

bool ToolParameter::IsKnownType(const std::string& type)
{
    for (const char* known : kTypes)
        if (type == known)
            return true;
    return false;
}

glm::vec2 ToolParameter::GetVec2() const
{
    return glm::vec2(m_numbers[0], m_numbers[1]);
}

glm::vec3 ToolParameter::GetVec3() const
{
    return glm::vec3(m_numbers[0], m_numbers[1], m_numbers[2]);
}

glm::vec4 ToolParameter::GetVec4() const
{
    return glm::vec4(m_numbers[0], m_numbers[1], m_numbers[2], m_numbers[3]);
}

glm::quat ToolParameter::GetQuat() const
{
    return glm::quat(m_numbers[0], m_numbers[1], m_numbers[2], m_numbers[3]);
}

glm::mat3 ToolParameter::GetMat3() const
{
    glm::mat3 m;
    for (int k = 0; k < 9; ++k)
        m[k / 3][k % 3] = m_numbers[k];
    return m;
}

glm::mat4 ToolParameter::GetMat4() const
{
    glm::mat4 m;
    for (int k = 0; k < 16; ++k)
        m[k / 4][k % 4] = m_numbers[k];
    return m;
}

ToolParameterReader::ToolParameterReader(const pugi::xml_node& element)
{
    for (pugi::xml_node parameter : element.children("parameter"))
    {
        const std::string name = parameter.attribute("name").value();
        const std::string type = parameter.attribute("type").value();
        if (!ToolParameter::IsKnownType(type))
            continue;
        m_parameters[name] = std::make_shared<ToolParameter>(name, type, parameter.attribute("value").value());
    }
}

const ToolParameter& ToolParameterReader::Get(const std::string& name) const
{
    static const ToolParameter s_empty;
    auto found = m_parameters.find(name);
    return found != m_parameters.end() ? *found->second : s_empty;
}

bool ToolParameterReader::Has(const std::string& name) const
{
    return m_parameters.count(name) != 0;
}
