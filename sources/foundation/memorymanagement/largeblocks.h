#pragma once

// Memory for the large buffers that voxel blocks and their compressed
// records live in. Blocks of many megabytes are mapped with transparent huge
// pages where the system allows it: first use then costs one fault per 2 MiB
// rather than one per 4 KiB page, which is most of what filling a fresh
// block costs on a virtual machine.

#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"

namespace LargeBlocks
{
// Below this size the ordinary heap serves.
constexpr uint64_t k_threshold = uint64_t(4) << 20;

// length zero-filled bytes (null when memory is exhausted); freed with the
// last copy of the pointer.
ORV_API std::shared_ptr<unsigned char> AllocateZeroed(uint64_t length);
} // namespace LargeBlocks
