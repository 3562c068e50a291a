/*
 * Makes material templates and hands out the shared words of global parameters. Both makers set
 * the template's self-reference before returning it; the XML one first reads the parameters, which
 * calls back into AddGlobalParameter for those marked global. Registration rewrites a parameter's
 * offset, and Material::Apply passes the store along with the material's own values at upload.
 */
#include "qxframework/qxmaterials/qxmaterialmanager.h"

#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace QX
{
namespace
{
constexpr const char* kMaterialManagerSourceName = "qxframework/qxmaterials/qxmaterialmanager";
} // namespace

MaterialManager* MaterialManager::GetInstance()
{
    static MaterialManager s_instance;
    return &s_instance;
}

std::shared_ptr<MaterialTemplate> MaterialManager::CreateTemplate(const std::string& name, Shader* shader)
{
    std::shared_ptr<MaterialTemplate> created = std::make_shared<MaterialTemplate>(name, shader);
    // CreateMaterial locks this reference to give a material its template; left unset, the
    // material would have none and its Apply would return false. It is weak, so the template does
    // not keep itself alive.
    created->SetSelf(created);
    return created;
}

std::shared_ptr<MaterialTemplate> MaterialManager::CreateTemplateFromXml(const pugi::xml_node& element)
{
    const std::string name = element.attribute("name").value();
    // With pugixml a missing child or attribute reads as an empty string, so the shader manager is
    // then asked with empty names.
    const pugi::xml_node shaderElement = element.child("shader");
    const std::string fragmentFile = shaderElement.attribute("fs").value();
    const std::string vertexFile = shaderElement.attribute("vs").value();
    Shader* program = ShaderManager::GetInstance()->GetShader(fragmentFile, vertexFile, std::string());
    std::shared_ptr<MaterialTemplate> created = std::make_shared<MaterialTemplate>(name, program);
    created->ReadParameters(element);
    created->SetSelf(created);
    return created;
}

void MaterialManager::AddGlobalParameter(const std::string& name, Parameter& parameter)
{
    const auto found = m_globalIndex.find(name);
    if (found != m_globalIndex.end())
    {
        const Parameter& registered = m_globalParameters[found->second];
        if (registered.type != parameter.type)
        {
            // Sharing words between types of different sizes would upload
            // words of other globals, or read past the store.
            Print(PRINT_WARNING, "Global material parameter %s is of type 0x%X here and 0x%X where registered; kept local",
                  name.c_str(), parameter.type, registered.type);
            PrintFunc("File:%s\nline:%d\n", kMaterialManagerSourceName, __LINE__);
            return;
        }
        parameter.offset = registered.offset;
        return;
    }
    // The new run starts at the present end of the store, which begins with one word: a first
    // global of three words gets offset 1 and grows the store to 4, so the next one starts at 4.
    // The bit marks the offset as one into the global store.
    parameter.offset = static_cast<uint32_t>(m_globalValues.size()) | Parameter::kGlobalBit;
    m_globalValues.resize(m_globalValues.size() + parameter.GetWordCount(), 0);
    // Copied only after the offset is set, because later templates take their offset from this
    // copy.
    m_globalParameters.push_back(parameter);
    m_globalIndex[name] = m_globalParameters.size() - 1;
}

Parameter* MaterialManager::GetGlobalParameter(const std::string& name)
{
    const auto found = m_globalIndex.find(name);
    return found == m_globalIndex.end() ? nullptr : &m_globalParameters[found->second];
}
} // namespace QX
