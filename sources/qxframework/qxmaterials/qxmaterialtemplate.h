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
class Material;

// What all materials of one program share: a parameter per active uniform,
// in ascending byte order of the uniform names, each with its words in the
// value arrays, and the default values new materials start with. Always
// owned by a std::shared_ptr (MaterialManager makes them); materials keep
// their template alive. The program belongs to the shader manager.
class ORV_API MaterialTemplate
{
public:
    // Walks the program's uniforms; a program whose build failed (or none)
    // gives a template without parameters.
    MaterialTemplate(const std::string& name, Shader* shader);
    MaterialTemplate(const MaterialTemplate&) = delete;
    MaterialTemplate& operator=(const MaterialTemplate&) = delete;

    // A material of this template with its own copy of the defaults. Needs
    // the self-reference that MaterialManager sets.
    std::shared_ptr<Material> CreateMaterial(const std::string& name);

    Parameter* GetParameter(const std::string& name);
    // -1 when the program has no such uniform.
    int GetParameterIndex(const std::string& name) const;
    // index from 0 to the parameter count - 1.
    Parameter* GetParameterByIndex(int index);

    // The "parameter" children of a "material" element, in document order:
    // each default value is read into the defaults, then, with attribute
    // "global" true, the parameter is made global. Elements naming a uniform
    // the program lacks are skipped.
    void ReadParameters(const pugi::xml_node& element);

    const std::string& GetName() const { return m_name; }
    Shader* GetShader() const { return m_shader; }
    const std::vector<Parameter>& GetParameters() const { return m_parameters; }
    std::vector<uint32_t>& GetDefaults() { return m_defaults; }
    void SetSelf(const std::weak_ptr<MaterialTemplate>& self) { m_self = self; }

private:
    std::string m_name;
    std::weak_ptr<MaterialTemplate> m_self;
    std::vector<Parameter> m_parameters;
    std::vector<uint32_t> m_defaults;
    std::map<std::string, int> m_parameterIndex;
    Shader* m_shader = nullptr;
};
} // namespace QX
