#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class Shader;

namespace QX
{
class MaterialTemplate;
class Texture;

// One instance of a template: its own value words, its own textures (texture
// i on unit i) and the template that gives them meaning. Always owned by a
// std::shared_ptr. Context thread only, except that the last owner may let
// go anywhere (no GL call happens then).
class ORV_API Material
{
public:
    Material(const std::string& name, const std::shared_ptr<MaterialTemplate>& materialTemplate);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Makes the program current (unless it is already), uploads every
    // parameter and binds the textures. False, doing nothing, when the
    // template's program did not build: nothing may draw then.
    bool Apply();
    void UnbindTextures();

    Shader* GetShader() const;
    int GetParameterIndex(const std::string& name) const;
    std::vector<std::shared_ptr<Texture>>& GetTextures() { return m_textures; }
    // Replaces the first texture, or adds it when there is none.
    void SetFirstTexture(const std::shared_ptr<Texture>& texture)
    {
        if (m_textures.empty())
            m_textures.push_back(texture);
        else
            m_textures[0] = texture;
    }
    const std::string& GetName() const { return m_name; }
    const std::shared_ptr<MaterialTemplate>& GetTemplate() const { return m_template; }
    // The value of a vec3 parameter of that name; a name without a parameter
    // does nothing. A global parameter's value goes to the global store.
    void SetVec3(const std::string& name, const glm::vec3& value);

    // Written through the setters of the template's parameters.
    std::vector<uint32_t> values;

private:
    std::string m_name;
    std::vector<std::shared_ptr<Texture>> m_textures;
    std::shared_ptr<MaterialTemplate> m_template;
};
} // namespace QX
