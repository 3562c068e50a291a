#pragma once

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxserialisation/qxserialisation.h"

// One drawn whiteboard segment, as the participants share it: whiteboard
// pixels, colour 0 to 255 (red, green, blue, alpha) and the radius.
struct WhiteboardStroke
{
    glm::ivec2 start = glm::ivec2(0);
    glm::ivec2 end = glm::ivec2(0);
    glm::ivec4 colour = glm::ivec4(0);
    float radius = 1.0f;
};

// 36 bytes: 8 int32, then the radius.
inline void Serialise(QXSerialisation::Serialiser& s, WhiteboardStroke& r)
{
    s.Field(r.start);
    s.Field(r.end);
    s.Field(r.colour);
    s.Field(r.radius);
}
