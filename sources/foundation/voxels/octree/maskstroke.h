#pragma once

// A brush stroke of mask editing as the session shares it: 84 bytes, four
// floats, a uint32 of flags and the 4 x 4 inverse brush rotation.
//   flags bits 0-15: mask id; 16 edit current; 17 erase; 18 clear the id;
//   19 id pair (the radius word's low 16 bits hold the first id); 20 masks
//   hidden; 21 cut planes apply; 22 painted voxels only; 23 flat stroke.

#include <cstdint>

#include <glm/glm.hpp>

#include "qxframework/qxserialisation/qxserialisation.h"

struct MaskStroke
{
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    uint32_t flags = 0;
    glm::mat4 inverseRotation{1.0f};
};

inline void Serialise(QXSerialisation::Serialiser& s, MaskStroke& r)
{
    s.Field(r.position);
    s.Field(r.radius);
    s.Field(r.flags);
    s.Field(r.inverseRotation);
}
