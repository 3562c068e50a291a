/*
 * Draws with a template's program and this material's own values. Apply makes the program current
 * first, then uploads the parameters and binds the textures; lookups by name go through the
 * template, and a material without one has no shader and no parameters.
 */
#include "qxframework/qxmaterials/qxmaterial.h"

#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace QX
{
Material::Material(const std::string& name, const std::shared_ptr<MaterialTemplate>& materialTemplate)
    : m_name(name), m_template(materialTemplate)
{
}

bool Material::Apply()
{
    Shader* shader = GetShader();
    if (!shader || !shader->Use())
        return false;
    // Fetched on every call, since registering a new global can move the store.
    const uint32_t* globals = MaterialManager::GetInstance()->GetGlobalValues();
    for (const Parameter& parameter : m_template->GetParameters())
        parameter.Upload(values.data(), globals);
    // An empty slot is skipped but still counts, so the later textures keep their units.
    for (size_t unit = 0; unit < m_textures.size(); ++unit)
        if (m_textures[unit])
            m_textures[unit]->Bind(static_cast<uint32_t>(unit));
    return true;
}

void Material::UnbindTextures()
{
    for (const std::shared_ptr<Texture>& texture : m_textures)
        if (texture)
            texture->Unbind();
}

Shader* Material::GetShader() const
{
    return m_template ? m_template->GetShader() : nullptr;
}

int Material::GetParameterIndex(const std::string& name) const
{
    return m_template ? m_template->GetParameterIndex(name) : -1;
}

void Material::SetVec3(const std::string& name, const glm::vec3& value)
{
    if (!m_template)
        return;
    if (const Parameter* parameter = m_template->GetParameter(name))
        parameter->SetVec3(values.data(), value);
}
} // namespace QX
