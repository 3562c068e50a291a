#pragma once

#include <string>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"

// What the stack readers (one picture per z plane) share.
namespace PlaneReader
{
// Offset (0, 0, z) and size (width, height, 1).
bool IsWholePlane(const glm::ivec3& offset, const glm::ivec3& size, int width, int height);
// The file of plane z: z modulo the count; -1 for a negative z or no files.
int FileOfPlane(int z, size_t fileCount);
// Reports a picture whose size differs from the stack's; it is cropped to
// the raster or padded with zeros.
void WarnOfOtherSize(const char* format, const std::string& path, unsigned width, unsigned height,
                     const Raster& raster);
} // namespace PlaneReader
