#pragma once

#include <map>
#include <memory>
#include <string>

#include "materialmanager/imaterialfactory.h"
#include "qxframework/qxexport.h"

namespace QX
{
class MaterialTemplate;
}

// The engine's material factory: every imported material becomes one of five
// kinds, whose templates come from "Materials.xml" in the resources:
//   glass display  "GlassDisplay"        transparency a value above 0.8
//   unlit texture  "UnlitTexture"        diffuse and ambient textures (the ambient one on unit 0)
//   lightmapped    "LitTextureLightmap"  diffuse and emission textures (units 0 and 1)
//   lit texture    "LitTexture"          a diffuse texture (unit 0)
//   lit colour     "LitColor"            anything else
// Colours and values of the description are not copied: the template's
// defaults stand, and callers set more through the material. Context thread
// only.
class ORV_API MaterialFactory final : public QX::IMaterialFactory
{
public:
    MaterialFactory() = default;
    ~MaterialFactory() = default;
    MaterialFactory(const MaterialFactory&) = delete;
    MaterialFactory& operator=(const MaterialFactory&) = delete;

    // Reads "Materials.xml" (every "material" element of the root
    // "materials", a later name replacing an earlier one) and builds each
    // template's program. A missing file is reported and leaves no template.
    void LoadMaterialList();

    // An empty pointer when the chosen kind has no template. The symbol is
    // not used.
    std::shared_ptr<QX::Material> CreateMaterial(const QX::MaterialDescription& description,
                                                 std::string materialSymbol) override;

    // The template of that name, or null.
    std::shared_ptr<QX::MaterialTemplate> GetTemplate(const std::string& name) const;
    // The PVR file a channel's texture text names: its last three characters
    // replaced by "pvr" ("wood.tga" gives "wood.pvr"), "pvr" appended to a
    // shorter text.
    static std::string TextureFileName(const std::string& exported);

private:
    std::map<std::string, std::shared_ptr<QX::MaterialTemplate>> m_templates;
};
