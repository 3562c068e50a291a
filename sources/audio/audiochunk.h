#pragma once

#include <cstdint>
#include <vector>

// One decoded piece of sound waiting to be played: interleaved signed 16-bit
// samples and the time stamps of the frame it came from, in the time base of
// whoever queued it.
struct AudioChunk
{
    std::vector<uint8_t> bytes;
    // Bytes per sample x channels x samples.
    int32_t byteCount = 0;
    int64_t presentationTimestamp = 0;
    int64_t bestEffortTimestamp = 0;
};
