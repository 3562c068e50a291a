#pragma once

// The region items that a session or a narration hands over, decoded
// without touching anything: the mask-stroke and mask-texel lists as the
// world state holds them, the check of a received box and the renderer
// switches of a mask display mode. A list that does not decode whole gives
// nothing.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/octree/maskstroke.h"
#include "qxframework/qxexport.h"

namespace RoiShared
{
// One mask colour: the id and its RGBA8 colour, red in the lowest byte.
struct MaskTexel
{
    uint16_t id = 0;
    uint32_t color = 0;
};

// i32 count, then per stroke four f32, one u32 and sixteen f32 (84 bytes).
// Empty bytes are an empty list. False, with out empty, for a negative
// count, a count the bytes cannot hold or a stroke cut short.
ORV_API bool DecodeMaskStrokes(const std::string& bytes, std::vector<MaskStroke>& out);
// i32 count, then per pair a u16 id and a u32 colour (6 bytes); as above.
ORV_API bool DecodeMaskTexels(const std::string& bytes, std::vector<MaskTexel>& out);
// Both corners finite.
ORV_API bool IsSharedBoxUsable(const glm::vec3& a, const glm::vec3& b);

// What a mask display mode shows: masked voxels, unmasked voxels, mask
// colours. Modes 0 to 3 are fixed; from 4 on, bits 3, 4 and 5 decide.
struct MaskDisplay
{
    bool masked = false;
    bool unmasked = false;
    bool colors = false;
};
ORV_API MaskDisplay MaskDisplayOf(int32_t mode);
} // namespace RoiShared
