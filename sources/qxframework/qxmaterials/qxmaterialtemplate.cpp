/*
 * Lays out one program's uniforms as runs of 32-bit words and makes materials that start with the
 * default words. The constructor fixes the layout, then ReadParameters fills in defaults and may
 * turn parameters global. Materials should be made after that, since each copies the defaults as
 * they stand.
 */
#include "qxframework/qxmaterials/qxmaterialtemplate.h"

#include <pugixml.hpp>

#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxshader/qxshader.h"

namespace QX
{
namespace
{
// A value beginning with 1, t, T, y or Y.
bool IsTrue(const char* text)
{
    // Null or empty text gives the zero character and so counts as false.
    const char c = text ? text[0] : '\0';
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}
} // namespace

MaterialTemplate::MaterialTemplate(const std::string& name, Shader* shader) : m_name(name), m_shader(shader)
{
    if (!shader)
        return;
    uint32_t words = 0;
    shader->BeginUniforms();
    const char* uniformName = nullptr;
    while (const Shader::UniformInfo* info = shader->NextUniform(&uniformName))
    {
        Parameter parameter;
        parameter.location = info->location;
        parameter.type = info->type;
        parameter.size = info->size;
        // Offsets are running sums of the word counts: types of 3, 16 and 1 words get offsets 0, 3
        // and 19, and the defaults then hold 20 words, all zero.
        parameter.offset = words;
        m_parameters.push_back(parameter);
        // An index stays valid while the vector grows, where a pointer would not.
        m_parameterIndex[uniformName] = static_cast<int>(m_parameters.size() - 1);
        words += ParameterWords(info->type);
    }
    m_defaults.assign(words, 0);
}

std::shared_ptr<Material> MaterialTemplate::CreateMaterial(const std::string& name)
{
    std::shared_ptr<Material> material = std::make_shared<Material>(name, m_self.lock());
    material->values = m_defaults;
    return material;
}

Parameter* MaterialTemplate::GetParameter(const std::string& name)
{
    const int index = GetParameterIndex(name);
    return index < 0 ? nullptr : &m_parameters[static_cast<size_t>(index)];
}

int MaterialTemplate::GetParameterIndex(const std::string& name) const
{
    const auto found = m_parameterIndex.find(name);
    return found == m_parameterIndex.end() ? -1 : found->second;
}

Parameter* MaterialTemplate::GetParameterByIndex(int index)
{
    // The index is not checked, so the -1 of GetParameterIndex must not be passed in.
    return &m_parameters[static_cast<size_t>(index)];
}

void MaterialTemplate::ReadParameters(const pugi::xml_node& element)
{
    for (pugi::xml_node parameterElement : element.children("parameter"))
    {
        const std::string name = parameterElement.attribute("name").value();
        const bool global = IsTrue(parameterElement.attribute("global").value());
        Parameter* parameter = GetParameter(name);
        if (!parameter)
            continue;
        // Must come before the parameter is made global: until then its offset counts words in the
        // defaults, afterwards words in the global store.
        parameter->ReadXml(parameterElement, m_defaults.data());
        if (global)
            MaterialManager::GetInstance()->AddGlobalParameter(name, *parameter);
    }
}
} // namespace QX
