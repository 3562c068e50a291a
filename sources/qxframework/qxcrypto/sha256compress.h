#pragma once

#include <cstddef>
#include <cstdint>

// The SHA-256 block function in two forms: portable C++ and the x86 SHA
// extensions. SHA256 picks the second when the processor has them.
namespace QX
{
namespace Sha256Detail
{
using CompressFunction = void (*)(uint32_t state[8], const unsigned char* blocks, size_t blockCount);

void CompressPortable(uint32_t state[8], const unsigned char* blocks, size_t blockCount);
// Null when the processor lacks the SHA extensions.
CompressFunction HardwareCompression();
// The block function SHA256 uses; tests switch it to check both forms.
CompressFunction& ActiveCompression();
} // namespace Sha256Detail
} // namespace QX
