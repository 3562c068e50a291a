#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
class Material;

// One colour-or-texture parameter of an imported material.
struct ORV_API MaterialChannel
{
    int32_t kind = 0; // 2: a texture, 1: a plain value
    glm::vec4 color = glm::vec4(0.0f);
    float value = 0.0f;
    std::string texture; // file name as exported
};

// An imported material as the modelling tool described it. All zero for a
// name that was never described.
struct ORV_API MaterialDescription
{
    enum ChannelIndex
    {
        EMISSION = 0,
        AMBIENT = 1,
        DIFFUSE = 2,
        SPECULAR = 3,
        SHININESS = 4,
        REFLECTIVE = 5,
        REFLECTIVITY = 6,
        TRANSPARENT = 7,
        TRANSPARENCY = 8,
        REFRACTION_INDEX = 9,
        CHANNEL_COUNT = 10,
    };

    MaterialChannel& GetChannel(int index);
    const MaterialChannel& GetChannel(int index) const;

    int32_t shadingModel = 0; // passed on, used by nothing
    MaterialChannel emission;
    MaterialChannel ambient;
    MaterialChannel diffuse;
    MaterialChannel specular;
    MaterialChannel shininess;
    MaterialChannel reflective;
    MaterialChannel reflectivity;
    MaterialChannel transparent;
    MaterialChannel transparency;
    MaterialChannel refractionIndex;
};

inline MaterialChannel& MaterialDescription::GetChannel(int index)
{
    MaterialChannel* channels[CHANNEL_COUNT] = {&emission,   &ambient,      &diffuse,     &specular,
                                                &shininess,  &reflective,   &reflectivity, &transparent,
                                                &transparency, &refractionIndex};
    return *channels[index];
}

inline const MaterialChannel& MaterialDescription::GetChannel(int index) const
{
    return const_cast<MaterialDescription*>(this)->GetChannel(index);
}

// Maps an imported material description onto a material. The owner deletes
// the concrete factory.
class ORV_API IMaterialFactory
{
public:
    // An empty pointer when no material can be made; the caller then has no
    // material to draw with.
    virtual std::shared_ptr<Material> CreateMaterial(const MaterialDescription& description,
                                                     std::string materialSymbol) = 0;

protected:
    ~IMaterialFactory() = default;
};
} // namespace QX
