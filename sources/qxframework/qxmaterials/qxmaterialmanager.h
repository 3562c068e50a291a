#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"
#include "qxframework/qxmaterials/qxparameter.h"

class Shader;

namespace pugi
{
class xml_node;
}

namespace QX
{
class MaterialTemplate;

// The process-wide maker of material templates and keeper of the global
// parameters: uniforms such as the sun's direction that have one value for
// every program declaring them. Made on first use, kept to the end of the
// process; context thread only.
class ORV_API MaterialManager
{
public:
    static MaterialManager* GetInstance();

    // A template of the program with its self-reference set; nothing of it
    // is kept here.
    std::shared_ptr<MaterialTemplate> CreateTemplate(const std::string& name, Shader* shader);
    // From a "material" element: attribute "name", child "shader" with the
    // fragment ("fs") and vertex ("vs") files, "parameter" children.
    std::shared_ptr<MaterialTemplate> CreateTemplateFromXml(const pugi::xml_node& element);

    // Makes a template's parameter global. The first template to register a
    // name gets a run of words of its own in the global store; the
    // parameters of later templates share those words and keep the uniform
    // locations of their own programs. A parameter whose type differs from
    // the registered one is reported and stays local.
    void AddGlobalParameter(const std::string& name, Parameter& parameter);
    // The registered parameter of that name, or null. Its setters write the
    // global store.
    Parameter* GetGlobalParameter(const std::string& name);
    // The first word of the global store (valid until the next registration).
    uint32_t* GetGlobalValues() { return m_globalValues.data(); }

private:
    MaterialManager() = default;
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    std::vector<Parameter> m_globalParameters;
    std::map<std::string, size_t> m_globalIndex;
    std::vector<uint32_t> m_globalValues = std::vector<uint32_t>(1, 0);
};
} // namespace QX
