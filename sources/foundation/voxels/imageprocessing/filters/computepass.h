#pragma once

// What the filters' compute passes share. Internal to the filters.

#include <epoxy/gl.h>
#include <glm/vec3.hpp>

#include "qxframework/qxshader/qxshader.h"

namespace ComputePass
{
// The program under that name, or null (logged) when it did not build.
Shader* Program(const char* file);
// Work groups of 4 x 4 x 4 over size (each axis rounded up), then the
// barrier that makes the images' writes visible to the next reads.
void Dispatch(const glm::ivec3& size);
// Rows of 4 bytes for reads and writes of textures, as a raster holds them,
// while it lives; the previous setting comes back after.
class RowAlignment
{
public:
    RowAlignment();
    ~RowAlignment();
    RowAlignment(const RowAlignment&) = delete;
    RowAlignment& operator=(const RowAlignment&) = delete;

private:
    GLint m_pack = 4;
    GLint m_unpack = 4;
};
} // namespace ComputePass
