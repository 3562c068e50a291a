#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projecttypes/projecttypes.h"

// What the stack readers (one picture per z plane) share.
namespace PlaneReader
{
// Offset (0, 0, z) and size (width, height, 1).
bool IsWholePlane(const glm::ivec3& offset, const glm::ivec3& size, int width, int height);
// IsWholePlane for ReadBlock, which reads nothing else: another block is a
// caller's fault, asserted with the reader's own message.
bool IsWholePlaneAsked(const glm::ivec3& offset, const glm::ivec3& size, uint32_t width, uint32_t height,
                       const char* message);
// The stack's size: width x height x the file count; 0 while no file was
// decoded.
glm::ivec3 StackSize(uint32_t width, uint32_t height, size_t fileCount);
// An empty plane of the stack's voxel format, or an invalid raster when it
// is too large to allocate (the raster reports that).
Raster EmptyPlane(ProjectIO::DataType dataType, ProjectIO::Channels channels, uint32_t width, uint32_t height);
// False, logged as an error of the format ("JPEG"), when there are no files.
bool HasFiles(const char* format, const std::vector<std::string>& files);
// False, logged, when the file's decoding gave an error.
bool Decoded(const char* format, const std::string& path, const std::string& error);
// The file of plane z: z modulo the count; -1 for a negative z or no files.
int FileOfPlane(int z, size_t fileCount);
// Reports a picture whose size differs from the stack's; it is cropped to
// the raster or padded with zeros.
void WarnOfOtherSize(const char* format, const std::string& path, unsigned width, unsigned height,
                     const Raster& raster);
} // namespace PlaneReader
