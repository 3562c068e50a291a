/*
 * Turns imported material descriptions into engine materials by way of named templates.
 * LoadMaterialList must run first, since it fills the table that CreateMaterial looks in through
 * GetTemplate; until then CreateMaterial returns null. CreateMaterial picks one kind from the
 * channels, makes a material from that kind's template and appends the textures the kind needs,
 * each resolved by ChannelTexture.
 */
#include "materialmanager/materialfactory.h"

#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
constexpr const char* kMaterialFactorySourceName = "materialmanager/materialfactory";
constexpr const char* kMaterialFile = "Materials.xml";

// Pairs the key looked up in the template table with the name given to the material made from it.
// CreateMaterial tells kinds apart by the address of these constants, so a copy of one would not
// match.
struct Kind
{
    const char* templateName;
    const char* materialName;
};
const Kind kGlassDisplay = {"GlassDisplay", "MaterialFactoryGlassDisplay"};
const Kind kUnlitTexture = {"UnlitTexture", "MaterialFactoryUnlitTexture"};
const Kind kLitTextureLightmap = {"LitTextureLightmap", "MaterialFactoryLitTextureLightmap"};
const Kind kLitTexture = {"LitTexture", "MaterialFactoryLitTexture"};
const Kind kLitColor = {"LitColor", "MaterialFactoryLitColor"};

constexpr int32_t kValue = 1;
constexpr int32_t kTexture = 2;

// The texture of a channel, loaded with sRGB on. A name that could lead
// outside the texture folder is refused like a missing file: reported, and an
// empty texture holds its unit.
std::shared_ptr<QX::Texture> ChannelTexture(const QX::MaterialChannel& channel)
{
    // The path check runs on the converted name, so what is checked is exactly what gets loaded.
    const std::string name = MaterialFactory::TextureFileName(channel.texture);
    const std::string refusal = QX::SafePath::CheckRelativePath(name);
    if (!refusal.empty())
    {
        Print(PRINT_ERROR, "Texture '%s' refused: %s", name.c_str(), refusal.c_str());
        PrintFunc("File:%s\nline:%d\n", kMaterialFactorySourceName, __LINE__);
        return QX::Texture::Create();
    }
    return QX::TextureManager::GetInstance()->GetTexture(name, true);
}
} // namespace

void MaterialFactory::LoadMaterialList()
{
    Print(PRINT_INFO, "Reading material list: %s", kMaterialFile);
    QX::FileHandle file = QX::FileSystem::OpenFile(kMaterialFile, QX::IFile::FILE_READ, QX::Location::Resources);
    if (!file.Valid())
    {
        Print(PRINT_ERROR, "Missing file: %s", kMaterialFile);
        PrintFunc("File:%s\nline:%d\n", kMaterialFactorySourceName, __LINE__);
        return;
    }
    const std::string text = file.ReadAll();
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    // A document without a "materials" root gives an empty pugixml node, so the loop runs zero
    // times and the table stays as it was.
    for (pugi::xml_node element : document.child("materials").children("material"))
    {
        const std::string name = element.attribute("name").value();
        m_templates[name] = QX::MaterialManager::GetInstance()->CreateTemplateFromXml(element);
    }
}

std::shared_ptr<QX::Material> MaterialFactory::CreateMaterial(const QX::MaterialDescription& description,
                                                              std::string /*materialSymbol*/)
{
    // The order of the tests decides when several fit. A transparency value of 0.9 with a diffuse
    // texture gives glass and no texture; diffuse, ambient and emission textures together give the
    // unlit kind. A value of exactly 0.8f is not above the limit and falls through to the texture
    // tests.
    const Kind* kind = &kLitColor;
    if (description.transparency.kind == kValue && description.transparency.value > 0.8f)
        kind = &kGlassDisplay;
    else if (description.diffuse.kind == kTexture && description.ambient.kind == kTexture)
        kind = &kUnlitTexture;
    else if (description.diffuse.kind == kTexture && description.emission.kind == kTexture)
        kind = &kLitTextureLightmap;
    else if (description.diffuse.kind == kTexture)
        kind = &kLitTexture;

    const std::shared_ptr<QX::MaterialTemplate> found = GetTemplate(kind->templateName);
    if (!found)
        return nullptr;
    std::shared_ptr<QX::Material> material = found->CreateMaterial(kind->materialName);
    // A reference, so the appends below change the material itself. Their order matters: for the
    // lightmapped kind diffuse goes in before emission.
    std::vector<std::shared_ptr<QX::Texture>>& textures = material->GetTextures();
    if (kind == &kUnlitTexture)
        textures.push_back(ChannelTexture(description.ambient));
    else if (kind == &kLitTextureLightmap)
    {
        textures.push_back(ChannelTexture(description.diffuse));
        textures.push_back(ChannelTexture(description.emission));
    }
    else if (kind == &kLitTexture)
        textures.push_back(ChannelTexture(description.diffuse));
    return material;
}

std::shared_ptr<QX::MaterialTemplate> MaterialFactory::GetTemplate(const std::string& name) const
{
    // A lookup with find leaves the table unchanged for an unknown name. A null template stored
    // under a name looks the same to the caller as a missing one.
    const auto found = m_templates.find(name);
    return found == m_templates.end() ? nullptr : found->second;
}

std::string MaterialFactory::TextureFileName(const std::string& exported)
{
    // The check keeps the unsigned subtraction below from wrapping. Exactly three characters are
    // replaced whole: "tga" gives "pvr", while "ab" gives "abpvr".
    if (exported.size() < 3)
        return exported + "pvr";
    return exported.substr(0, exported.size() - 3) + "pvr";
}
