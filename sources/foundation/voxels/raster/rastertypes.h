#pragma once

// What a Raster::DataType means sample by sample; private to the raster code.

#include <cstdint>

#include "foundation/voxels/raster/raster.h"

namespace RasterDetail
{
enum class Sample
{
    U8,
    U16,
    U32,
    Float,
    Half,
    None, // a value outside the enumeration
};

struct Layout
{
    Sample sample = Sample::None;
    int channels = 0;
    int sampleSize = 0; // bytes
};

inline Layout Describe(Raster::DataType type)
{
    const int t = static_cast<int>(type);
    if (t >= 0 && t < 12)
    {
        static const Sample k_integer[3] = {Sample::U8, Sample::U16, Sample::U32};
        static const int k_size[3] = {1, 2, 4};
        return {k_integer[t % 3], t / 3 + 1, k_size[t % 3]};
    }
    if (t >= 12 && t < 16)
        return {Sample::Float, t - 11, 4};
    if (t >= 16 && t < 20)
        return {Sample::Half, t - 15, 2};
    return {};
}

// The raster type of a sample type and 1 to 4 channels.
inline Raster::DataType Compose(Sample sample, int channels)
{
    const int c = channels - 1;
    switch (sample)
    {
        case Sample::U8: return static_cast<Raster::DataType>(c * 3);
        case Sample::U16: return static_cast<Raster::DataType>(c * 3 + 1);
        case Sample::U32: return static_cast<Raster::DataType>(c * 3 + 2);
        case Sample::Float: return static_cast<Raster::DataType>(12 + c);
        case Sample::Half: return static_cast<Raster::DataType>(16 + c);
        case Sample::None: break;
    }
    return static_cast<Raster::DataType>(-1);
}

// Row stride of x voxels of bpv bytes: rounded up to a multiple of 4.
inline uint64_t AlignedRow(uint64_t x, uint64_t bpv)
{
    return (x * bpv + 3) & ~uint64_t(3);
}
} // namespace RasterDetail
