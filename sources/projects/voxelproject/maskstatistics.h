#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

// The rows of the mask statistics table: one per mask id, its volume and
// five intensity figures per channel, all as text.
namespace MaskStatistics
{
// "Mask ID", "Volume", then per channel i from 1: "Ch. i Min Intensity",
// " Max Intensity", " Sum Intensity", " Mean Intensity", " Standard Deviation".
ORV_API std::vector<std::string> ColumnNames(int channels);

// One row from a mask's histogram (one entry per intensity bin k, the four
// channels' values). Sums are k * h * voxelVolume; the spread is taken
// around means (the driver's averages of the same mask). A channel without
// voxels above 0 has minimum 255, maximum 0 and standard deviation 0.
ORV_API std::vector<std::string> Row(uint16_t id, float maskedVolume, const std::vector<glm::vec4>& histogram,
                                     int channels, const glm::vec4& means, float voxelVolume);

// The point colour of a mask id: the palette colour of ((id - 1) rem 16) + 1
// with alpha 0, so ids repeat their colour every 16.
ORV_API glm::vec4 MaskColor(int id);

// A plot key read as a decimal mask id (leading blanks and a sign allowed,
// stopping at the first non-digit); 0 for a text without a number or a value
// outside 32 bits.
ORV_API int KeyToMaskId(const std::string& key);
} // namespace MaskStatistics
