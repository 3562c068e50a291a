// Block operations of Raster: sample conversions, channels, geometry and
// halving to the next coarser octree level.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rastertypes.h"
#include "qxframework/qxassert.h"

using RasterDetail::AlignedRow;
using RasterDetail::Compose;
using RasterDetail::Describe;
using RasterDetail::Layout;
using RasterDetail::Sample;

namespace RasterDetail
{
// Where the halved rows go: a box of size voxels at `at` in a target raster.
struct HalvedRows
{
    Raster& target;
    glm::ivec3 at;
    glm::ivec3 size;
    unsigned char* Row(int y, int z) const
    {
        return target.GetScanLinePtr(at.y + y, at.z + z) + static_cast<size_t>(at.x) * target.GetBytesPerVoxel();
    }
};
} // namespace RasterDetail

using RasterDetail::HalvedRows;

namespace
{
// Unaligned-safe, aliasing-safe sample access; compiles to plain loads.
template <typename T>
inline T Load(const unsigned char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}
template <typename T>
inline void Store(unsigned char* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

// v * scale (exact in double for float samples), truncated toward zero and
// clamped to [0, maximum]; NaN gives 0.
inline uint32_t ScaleClamped(float v, double scale, uint32_t maximum)
{
    const double t = static_cast<double>(v) * scale;
    if (!(t > 0.0))
        return 0;
    if (t >= static_cast<double>(maximum))
        return maximum;
    return static_cast<uint32_t>(t);
}

// Visits every row of a source and the matching row of a result of the same
// extent (both padded).
template <typename Fn>
void ForEachRow(const Raster& source, Raster& result, Fn fn)
{
    const glm::ivec3 size = source.GetSize();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            fn(source.GetScanLinePtr(y, z), result.GetScanLinePtr(y, z));
}

// Applies op to every sample of every row: S in, D out.
template <typename S, typename D, typename Op>
void MapSamples(const Raster& source, Raster& result, Op op)
{
    const uint64_t samples = static_cast<uint64_t>(source.GetSize().x) * Describe(source.GetDataType()).channels;
    ForEachRow(source, result, [&](const unsigned char* in, unsigned char* out) {
        for (uint64_t i = 0; i < samples; ++i)
            Store<D>(out + i * sizeof(D), op(Load<S>(in + i * sizeof(S))));
    });
}

// Whole buffer copy for a conversion that keeps the sample type.
Raster CopyOf(const Raster& source)
{
    Raster result = Raster::ConstructEmpty(source.GetDataType(), source.GetSize());
    if (result.GetDataSize() != 0)
        std::memcpy(result.GetData(), source.GetData(), std::min(result.GetDataSize(), source.GetDataSize()));
    return result;
}

bool BoxInside(const glm::ivec3& pos, const glm::ivec3& size, const glm::ivec3& extent)
{
    return glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))) &&
           glm::all(glm::greaterThanEqual(size, glm::ivec3(0))) &&
           glm::all(glm::lessThanEqual(size + pos, extent));
}

// The row stride Place and PlaceUpSampled use for a raster: unpadded when its
// length per row is not a multiple of 4 (a raster read with packed rows).
uint64_t PlacingStride(const Raster& r)
{
    const glm::ivec3 size = r.GetSize();
    if (size.y == 0 || size.z == 0)
        return r.GetScanLineSizeAligned();
    if ((r.GetDataSize() / static_cast<uint64_t>(size.y) / static_cast<uint64_t>(size.z)) % 4 != 0)
        return r.GetScanLineSize();
    return r.GetScanLineSizeAligned();
}

// Whether the buffer holds every row of the given stride that its size needs.
bool HoldsRows(const Raster& r, uint64_t stride)
{
    const glm::ivec3 size = r.GetSize();
    const uint64_t required = stride * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
    return required == 0 || (r.GetData() != nullptr && r.GetDataSize() >= required);
}

// Nearest source index of result index i when n result voxels cover m
// source voxels, in single precision as the resampling defines it.
inline int NearestSource(int m, int n, int i)
{
    const int s = static_cast<int>(static_cast<float>(m) / static_cast<float>(n) * (static_cast<float>(i) + 0.5f));
    return std::min(std::max(s, 0), m - 1);
}

// Nearest-neighbour resampling of a from-sized block into a size-sized one:
// in(y, z) gives a source row, out(j, i) the row it fills.
template <typename In, typename Out>
void ResampleNearest(const glm::ivec3& from, const glm::ivec3& size, uint64_t voxel, In in, Out out)
{
    std::vector<int> sourceX(size.x);
    for (int k = 0; k < size.x; ++k)
        sourceX[k] = NearestSource(from.x, size.x, k);
    for (int i = 0; i < size.z; ++i)
    {
        const int sz = NearestSource(from.z, size.z, i);
        for (int j = 0; j < size.y; ++j)
        {
            const unsigned char* source = in(NearestSource(from.y, size.y, j), sz);
            unsigned char* target = out(j, i);
            for (int k = 0; k < size.x; ++k)
                std::memcpy(target + k * voxel, source + sourceX[k] * voxel, voxel);
        }
    }
}

// --- DownSample2X ----------------------------------------------------------

// Single to half precision, rounding to nearest even (as IEEE 754 and numpy
// do; ties must not round away from zero).
uint16_t FloatToHalf(float f)
{
    const uint32_t x = Load<uint32_t>(reinterpret_cast<const unsigned char*>(&f));
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t magnitude = x & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) // infinity or NaN (kept quiet)
        return static_cast<uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
    if (magnitude >= 0x477FF000u) // 65520 and above round to infinity
        return static_cast<uint16_t>(sign | 0x7C00u);
    if (magnitude < 0x38800000u) // below 2^-14: a subnormal half, in units of 2^-24
    {
        float a;
        std::memcpy(&a, &magnitude, sizeof(a));
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(a * 16777216.0f)));
    }
    uint32_t half = (((magnitude >> 23) - 112u) << 10) | ((magnitude >> 13) & 0x3FFu);
    const uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return static_cast<uint16_t>(sign | half);
}

struct AverageU8
{
    using T = uint8_t;
    using Acc = uint32_t;
    static Acc Get(const unsigned char* p) { return *p; }
    static void Put(unsigned char* p, Acc sum) { *p = static_cast<uint8_t>((sum + 4) >> 3); }
};
struct AverageU16
{
    using T = uint16_t;
    using Acc = uint32_t;
    static Acc Get(const unsigned char* p) { return Load<uint16_t>(p); }
    static void Put(unsigned char* p, Acc sum) { Store<uint16_t>(p, static_cast<uint16_t>((sum + 4) >> 3)); }
};
struct AverageU32
{
    using T = uint32_t;
    using Acc = uint64_t;
    static Acc Get(const unsigned char* p) { return Load<uint32_t>(p); }
    static void Put(unsigned char* p, Acc sum) { Store<uint32_t>(p, static_cast<uint32_t>((sum + 4) >> 3)); }
};
struct AverageFloat
{
    using T = float;
    using Acc = float;
    static Acc Get(const unsigned char* p) { return Load<float>(p); }
    static void Put(unsigned char* p, Acc sum) { Store<float>(p, sum * 0.125f); }
};
struct AverageHalf
{
    using T = uint16_t;
    using Acc = float;
    static Acc Get(const unsigned char* p) { return glm::unpackHalf1x16(Load<uint16_t>(p)); }
    static void Put(unsigned char* p, Acc sum) { Store<uint16_t>(p, FloatToHalf(sum * 0.125f)); }
};

// The four source rows of result row (y, z): (dy, dz) in child order.
struct ChildRows
{
    const unsigned char* row[4];
};

ChildRows ChildRowsOf(const Raster& source, int y, int z, const glm::ivec3& resultSize, const glm::ivec3& border)
{
    const int dy = y >= resultSize.y - border.y ? 0 : 1;
    const int dz = z >= resultSize.z - border.z ? 0 : 1;
    ChildRows rows;
    rows.row[0] = source.GetScanLinePtr(2 * y, 2 * z);
    rows.row[1] = source.GetScanLinePtr(2 * y + dy, 2 * z);
    rows.row[2] = source.GetScanLinePtr(2 * y, 2 * z + dz);
    rows.row[3] = source.GetScanLinePtr(2 * y + dy, 2 * z + dz);
    return rows;
}

// Averages of the eight children, summed in child order (x, then y, then z).
template <typename Policy, int Channels>
void AverageRow(const ChildRows& rows, unsigned char* out, int resultX, int borderX)
{
    constexpr size_t sample = sizeof(typename Policy::T);
    constexpr size_t voxel = sample * Channels;
    const int full = std::max(0, std::min(resultX, resultX - borderX));
    auto one = [&](int x, int dx) {
        const size_t a = static_cast<size_t>(2 * x) * voxel;
        const size_t b = static_cast<size_t>(2 * x + dx) * voxel;
        for (int c = 0; c < Channels; ++c)
        {
            const size_t o = c * sample;
            typename Policy::Acc sum = Policy::Get(rows.row[0] + a + o);
            sum += Policy::Get(rows.row[0] + b + o);
            sum += Policy::Get(rows.row[1] + a + o);
            sum += Policy::Get(rows.row[1] + b + o);
            sum += Policy::Get(rows.row[2] + a + o);
            sum += Policy::Get(rows.row[2] + b + o);
            sum += Policy::Get(rows.row[3] + a + o);
            sum += Policy::Get(rows.row[3] + b + o);
            Policy::Put(out + static_cast<size_t>(x) * voxel + o, sum);
        }
    };
    for (int x = 0; x < full; ++x)
        one(x, 1);
    for (int x = full; x < resultX; ++x)
        one(x, 0);
}

template <typename Policy, int Channels>
void AverageAll(const Raster& source, const HalvedRows& result, const glm::ivec3& border)
{
    const glm::ivec3 size = result.size;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            AverageRow<Policy, Channels>(ChildRowsOf(source, y, z, size, border), result.Row(y, z), size.x, border.x);
}

template <typename Policy>
void AverageByChannels(const Raster& source, const HalvedRows& result, const glm::ivec3& border, int channels)
{
    switch (channels)
    {
        case 1: AverageAll<Policy, 1>(source, result, border); break;
        case 2: AverageAll<Policy, 2>(source, result, border); break;
        case 3: AverageAll<Policy, 3>(source, result, border); break;
        case 4: AverageAll<Policy, 4>(source, result, border); break;
        default: break;
    }
}

// The label vote over eight child values: the value whose running count
// first exceeds the count of the current answer (so on a tie the value that
// reached the tied count first wins).
template <typename V>
inline int VoteOf(const V (&value)[8])
{
    int answer = 0;
    int answerCount = 1;
    for (int i = 1; i < 8; ++i)
    {
        int count = 1;
        for (int j = 0; j < i; ++j)
            count += value[j] == value[i] ? 1 : 0;
        if (count > answerCount)
        {
            answer = i;
            answerCount = count;
        }
    }
    return answer;
}

// Whole voxels of one integer width are compared as numbers.
template <typename V>
void VoteRows(const ChildRows& rows, unsigned char* out, int resultX, int full)
{
    for (int x = 0; x < resultX; ++x)
    {
        const size_t a = static_cast<size_t>(2 * x) * sizeof(V);
        const size_t b = static_cast<size_t>(2 * x + (x < full ? 1 : 0)) * sizeof(V);
        const V value[8] = {Load<V>(rows.row[0] + a), Load<V>(rows.row[0] + b), Load<V>(rows.row[1] + a),
                            Load<V>(rows.row[1] + b), Load<V>(rows.row[2] + a), Load<V>(rows.row[2] + b),
                            Load<V>(rows.row[3] + a), Load<V>(rows.row[3] + b)};
        // Uniform regions, the common case in label volumes, need no count.
        bool uniform = true;
        for (int i = 1; i < 8; ++i)
            uniform = uniform && value[i] == value[0];
        Store<V>(out + static_cast<size_t>(x) * sizeof(V), value[uniform ? 0 : VoteOf(value)]);
    }
}

// Any other voxel size: the voxels' bytes are compared.
struct VoxelBytes
{
    const unsigned char* p;
    size_t n;
    bool operator==(const VoxelBytes& other) const { return std::memcmp(p, other.p, n) == 0; }
};

void VoteAll(const Raster& source, const HalvedRows& result, const glm::ivec3& border)
{
    const glm::ivec3 size = result.size;
    const size_t voxel = static_cast<size_t>(source.GetBytesPerVoxel());
    const int full = std::max(0, std::min(size.x, size.x - border.x));
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const ChildRows rows = ChildRowsOf(source, y, z, size, border);
            unsigned char* out = result.Row(y, z);
            switch (voxel)
            {
                case 1: VoteRows<uint8_t>(rows, out, size.x, full); continue;
                case 2: VoteRows<uint16_t>(rows, out, size.x, full); continue;
                case 4: VoteRows<uint32_t>(rows, out, size.x, full); continue;
                case 8: VoteRows<uint64_t>(rows, out, size.x, full); continue;
                default: break;
            }
            for (int x = 0; x < size.x; ++x)
            {
                const size_t a = static_cast<size_t>(2 * x) * voxel;
                const size_t b = static_cast<size_t>(2 * x + (x < full ? 1 : 0)) * voxel;
                const VoxelBytes value[8] = {{rows.row[0] + a, voxel}, {rows.row[0] + b, voxel},
                                             {rows.row[1] + a, voxel}, {rows.row[1] + b, voxel},
                                             {rows.row[2] + a, voxel}, {rows.row[2] + b, voxel},
                                             {rows.row[3] + a, voxel}, {rows.row[3] + b, voxel}};
                std::memcpy(out + static_cast<size_t>(x) * voxel, value[VoteOf(value)].p, voxel);
            }
        }
}
// Integer and single-float samples: what the sample-wise operations take
// (asserted with message).
bool SampleWise(const Layout& layout, const char* message)
{
    const bool supported = layout.sample != Sample::Half && layout.sample != Sample::None;
    OVASSERT(supported, "%s", message);
    return supported;
}

// ConvertTo8Bit, ConvertTo16Bit and ConvertToFloat: a copy when the samples
// are target already, else a raster of target samples that fill(source
// sample, result) writes.
template <typename Fill>
Raster ConvertedSamples(const Raster& source, bool paddedRows, Sample target, Fill fill)
{
    const Layout layout = Describe(source.GetDataType());
    if (!SampleWise(layout, "Data type not supported") || !paddedRows)
        return Raster();
    if (layout.sample == target)
        return CopyOf(source);
    Raster result = Raster::ConstructEmpty(Compose(target, layout.channels), source.GetSize());
    fill(layout.sample, result);
    return result;
}
} // namespace

// --- Sample conversions ------------------------------------------------------

Raster Raster::ConvertTo8Bit() const
{
    return ConvertedSamples(*this, HoldsPaddedRows(), Sample::U8, [this](Sample sample, Raster& result) {
        switch (sample)
        {
            case Sample::U16:
                MapSamples<uint16_t, uint8_t>(*this, result, [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
                break;
            case Sample::U32:
                MapSamples<uint32_t, uint8_t>(*this, result, [](uint32_t v) { return static_cast<uint8_t>(v >> 24); });
                break;
            case Sample::Float:
                MapSamples<float, uint8_t>(*this, result,
                                           [](float v) { return static_cast<uint8_t>(ScaleClamped(v, 255.0, 255)); });
                break;
            default: break;
        }
    });
}

Raster Raster::ConvertTo16Bit() const
{
    return ConvertedSamples(*this, HoldsPaddedRows(), Sample::U16, [this](Sample sample, Raster& result) {
        switch (sample)
        {
            case Sample::U8: MapSamples<uint8_t, uint16_t>(*this, result, [](uint8_t v) { return uint16_t(v); }); break;
            case Sample::U32:
                MapSamples<uint32_t, uint16_t>(*this, result,
                                               [](uint32_t v) { return static_cast<uint16_t>(v >> 16); });
                break;
            case Sample::Float:
                MapSamples<float, uint16_t>(
                    *this, result, [](float v) { return static_cast<uint16_t>(ScaleClamped(v, 65535.0, 65535)); });
                break;
            default: break;
        }
    });
}

Raster Raster::ConvertToFloat() const
{
    return ConvertedSamples(*this, HoldsPaddedRows(), Sample::Float, [this](Sample sample, Raster& result) {
        switch (sample)
        {
            case Sample::U8:
            {
                const float scale = 1.0f / 255.0f;
                MapSamples<uint8_t, float>(*this, result, [scale](uint8_t v) { return static_cast<float>(v) * scale; });
                break;
            }
            case Sample::U16:
            {
                const float scale = 1.0f / 65535.0f;
                MapSamples<uint16_t, float>(*this, result,
                                            [scale](uint16_t v) { return static_cast<float>(v) * scale; });
                break;
            }
            case Sample::U32:
                // 2^-32, not 1 / (2^32 - 1): the largest value stays below 1.
                MapSamples<uint32_t, float>(*this, result,
                                            [](uint32_t v) { return static_cast<float>(v) * std::ldexp(1.0f, -32); });
                break;
            default: break;
        }
    });
}

Raster Raster::ConvertToR16Bit(int channel) const
{
    OVASSERT(m_dataType != Raster::R16 && m_dataType != Raster::RHF, "This conversion is redundant.");
    const Layout layout = Describe(m_dataType);
    if (!SampleWise(layout, "Wrong data type for conversion."))
        return Raster();
    OVASSERT(channel >= 0 && channel < layout.channels, "Wrong channel to convert");
    if (channel < 0 || channel >= layout.channels || !HoldsPaddedRows())
        return Raster();

    Raster result = ConstructEmpty(R16, GetSize());
    const int width = GetSize().x;
    const size_t voxel = static_cast<size_t>(GetBytesPerVoxel());
    const size_t offset = static_cast<size_t>(channel) * layout.sampleSize;
    const Sample sample = layout.sample;
    ForEachRow(*this, result, [&](const unsigned char* in, unsigned char* out) {
        for (int x = 0; x < width; ++x)
        {
            const unsigned char* p = in + x * voxel + offset;
            uint16_t value = 0;
            switch (sample)
            {
                case Sample::U8: value = static_cast<uint16_t>(*p << 8); break;
                case Sample::U16: value = Load<uint16_t>(p); break;
                case Sample::U32: value = static_cast<uint16_t>(Load<uint32_t>(p) >> 16); break;
                case Sample::Float: value = static_cast<uint16_t>(ScaleClamped(Load<float>(p), 65535.0, 65535)); break;
                default: break;
            }
            Store<uint16_t>(out + 2 * static_cast<size_t>(x), value);
        }
    });
    return result;
}

Raster Raster::Inverse() const
{
    const Layout layout = Describe(m_dataType);
    if (!SampleWise(layout, "Data type not supported") || !HoldsPaddedRows())
        return Raster();
    Raster result = ConstructEmpty(*this);
    switch (layout.sample)
    {
        case Sample::U8: MapSamples<uint8_t, uint8_t>(*this, result, [](uint8_t v) { return uint8_t(~v); }); break;
        case Sample::U16: MapSamples<uint16_t, uint16_t>(*this, result, [](uint16_t v) { return uint16_t(~v); }); break;
        case Sample::U32: MapSamples<uint32_t, uint32_t>(*this, result, [](uint32_t v) { return ~v; }); break;
        case Sample::Float: MapSamples<float, float>(*this, result, [](float v) { return 1.0f - v; }); break;
        default: break;
    }
    return result;
}

Raster Raster::LinearTransform(float scale, float offset) const
{
    const Layout layout = Describe(m_dataType);
    if (!SampleWise(layout, "Data type not supported") || !HoldsPaddedRows())
        return Raster();
    Raster result = ConstructEmpty(*this);
    // t in single precision, truncated toward zero, then clamped (NaN is 0).
    auto clamped = [scale, offset](float v, float maximum) {
        const float t = v * scale + offset;
        if (!(t > 0.0f))
            return 0.0f;
        return t >= maximum ? maximum : std::trunc(t);
    };
    switch (layout.sample)
    {
        case Sample::U8:
            MapSamples<uint8_t, uint8_t>(*this, result, [&](uint8_t v) {
                return static_cast<uint8_t>(clamped(static_cast<float>(v), 255.0f));
            });
            break;
        case Sample::U16:
            MapSamples<uint16_t, uint16_t>(*this, result, [&](uint16_t v) {
                return static_cast<uint16_t>(clamped(static_cast<float>(v), 65535.0f));
            });
            break;
        case Sample::U32:
            // Through a 64-bit integer: the low 32 bits are kept.
            MapSamples<uint32_t, uint32_t>(*this, result, [scale, offset](uint32_t v) {
                const float t = static_cast<float>(v) * scale + offset;
                if (std::isnan(t))
                    return uint32_t(0);
                const float limit = 9.2e18f;
                const int64_t wide = static_cast<int64_t>(std::max(-limit, std::min(limit, t)));
                return static_cast<uint32_t>(static_cast<uint64_t>(wide));
            });
            break;
        case Sample::Float:
            // What is not finite after the scale is 0, as the readers keep
            // their scaled samples.
            MapSamples<float, float>(*this, result, [scale, offset](float v) {
                const float t = scale * v + offset;
                return std::isfinite(t) ? t : 0.0f;
            });
            break;
        default: break;
    }
    return result;
}

void Raster::FixBigEndian()
{
    const Layout layout = Describe(m_dataType);
    unsigned char* p = m_data.get();
    if (!p)
        return;
    if (layout.sampleSize == 2)
    {
        for (uint64_t i = 0; i + 1 < m_dataSize; i += 2)
            std::swap(p[i], p[i + 1]);
    }
    else if (layout.sampleSize == 4)
    {
        for (uint64_t i = 0; i + 3 < m_dataSize; i += 4)
            Store<uint32_t>(p + i, __builtin_bswap32(Load<uint32_t>(p + i)));
    }
}

void Raster::FixSigned()
{
    const Layout layout = Describe(m_dataType);
    unsigned char* p = m_data.get();
    if (!p)
        return;
    switch (layout.sample)
    {
        case Sample::U8:
            for (uint64_t i = 0; i < m_dataSize; ++i)
                p[i] = static_cast<unsigned char>(p[i] - 128u);
            break;
        case Sample::U16:
            for (uint64_t i = 0; i + 1 < m_dataSize; i += 2)
                Store<uint16_t>(p + i, static_cast<uint16_t>(Load<uint16_t>(p + i) - 0x8000u));
            break;
        case Sample::U32:
            for (uint64_t i = 0; i + 3 < m_dataSize; i += 4)
                Store<uint32_t>(p + i, Load<uint32_t>(p + i) - 0x80000000u);
            break;
        default: break;
    }
}

// --- Channels ------------------------------------------------------------------

Raster Raster::ExtractChannel(int channel) const
{
    const Layout layout = Describe(m_dataType);
    const int channels = layout.channels;
    OVASSERT(channel < (int)channels, "Wrong channel to extract");
    if (channel < 0 || channel >= channels || !HoldsPaddedRows())
        return Raster();
    Raster result = ConstructEmpty(Compose(layout.sample, 1), GetSize());
    const int width = GetSize().x;
    const size_t sample = static_cast<size_t>(layout.sampleSize);
    const size_t voxel = sample * channels;
    ForEachRow(*this, result, [&](const unsigned char* in, unsigned char* out) {
        for (int x = 0; x < width; ++x)
            std::memcpy(out + x * sample, in + x * voxel + channel * sample, sample);
    });
    return result;
}

namespace
{
Raster CombineAll(const Raster* parts[], int count)
{
    const Raster& a = *parts[0];
    const Layout la = Describe(a.GetDataType());
    const Sample ad = la.sample;
    int channels = la.channels;
    bool matching = ad != Sample::None;
    // Each input is checked against the first under its own name, so that a
    // report says which one differs.
    for (int i = 1; i < count; ++i)
    {
        const Raster& p = *parts[i];
        const Sample pd = Describe(p.GetDataType()).sample;
        if (i == 1)
        {
            const Raster& b = p;
            const Sample bd = pd;
            OVASSERT(ad == bd, "Different datatypes!");
            OVASSERT(a.GetSize() == b.GetSize(), "Different size!");
        }
        else if (i == 2)
        {
            const Raster& c = p;
            const Sample cd = pd;
            OVASSERT(ad == cd, "Different datatypes!");
            OVASSERT(a.GetSize() == c.GetSize(), "Different size!");
        }
        else
        {
            const Raster& d = p;
            const Sample dd = pd;
            OVASSERT(ad == dd, "Different datatypes!");
            OVASSERT(a.GetSize() == d.GetSize(), "Different size!");
        }
        matching = matching && pd == ad && p.GetSize() == a.GetSize();
        channels += Describe(p.GetDataType()).channels;
    }
    OVASSERT(channels < 5, "Too many channels. 4 is maximum!");
    if (!matching || channels > 4)
        return Raster();
    for (int i = 0; i < count; ++i)
        if (!HoldsRows(*parts[i], parts[i]->GetScanLineSizeAligned()))
            return Raster();

    Raster result = Raster::ConstructEmpty(Compose(ad, channels), a.GetSize());
    const glm::ivec3 size = a.GetSize();
    const size_t out = static_cast<size_t>(result.GetBytesPerVoxel());
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            unsigned char* row = result.GetScanLinePtr(y, z);
            size_t offset = 0;
            for (int i = 0; i < count; ++i)
            {
                const unsigned char* in = parts[i]->GetScanLinePtr(y, z);
                const size_t voxel = static_cast<size_t>(parts[i]->GetBytesPerVoxel());
                for (int x = 0; x < size.x; ++x)
                    std::memcpy(row + x * out + offset, in + x * voxel, voxel);
                offset += voxel;
            }
        }
    return result;
}
} // namespace

Raster Raster::Combine(Raster a, Raster b)
{
    const Raster* parts[] = {&a, &b};
    return CombineAll(parts, 2);
}

Raster Raster::Combine(Raster a, Raster b, Raster c)
{
    const Raster* parts[] = {&a, &b, &c};
    return CombineAll(parts, 3);
}

Raster Raster::Combine(Raster a, Raster b, Raster c, Raster d)
{
    const Raster* parts[] = {&a, &b, &c, &d};
    return CombineAll(parts, 4);
}

// --- Geometry --------------------------------------------------------------------

void Raster::Clear(const glm::ivec3& pos, const glm::ivec3& size)
{
    OVASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not clear region, out of bounds!");
    OVASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))) &&
                 glm::all(glm::greaterThanEqual(size, glm::ivec3(0))),
             "Can not clear region, negative position or size!");
    if (!BoxInside(pos, size, GetSize()) || !HoldsPaddedRows())
        return;
    const uint64_t voxel = GetBytesPerVoxel();
    for (int z = pos.z; z < pos.z + size.z; ++z)
        for (int y = pos.y; y < pos.y + size.y; ++y)
            std::memset(GetScanLinePtr(y, z) + pos.x * voxel, 0, size.x * voxel);
}

Raster Raster::Crop(const glm::ivec3& pos, const glm::ivec3& size) const
{
    OVASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not crop, out of bounds!");
    OVASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))) &&
                 glm::all(glm::greaterThanEqual(size, glm::ivec3(0))),
             "Can not crop, negative position or size!");
    if (!BoxInside(pos, size, GetSize()) || !HoldsPaddedRows())
        return Raster();
    Raster result = ConstructEmpty(m_dataType, size);
    if (pos == glm::ivec3(0) && size == GetSize())
    {
        if (result.GetDataSize() != 0)
            std::memcpy(result.GetData(), m_data.get(), result.GetDataSize());
    }
    else
    {
        const uint64_t voxel = GetBytesPerVoxel();
        const uint64_t run = size.x * voxel;
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                std::memcpy(result.GetScanLinePtr(y, z), GetScanLinePtr(pos.y + y, pos.z + z) + pos.x * voxel, run);
    }
    AfterFileMappedWrite(m_data.get(), m_dataSize);
    return result;
}

void Raster::Place(Raster r, const glm::ivec3& pos)
{
    OVASSERT(r.m_dataType == m_dataType, "Different datatypes!");
    OVASSERT(glm::all(glm::lessThanEqual(r.GetSize() + pos, GetSize())), "Can not place, out of bounds!");
    if (r.m_dataType != m_dataType || r.m_dataSize == 0 || !m_data)
        return;
    if (pos == glm::ivec3(0) && r.GetSize() == GetSize())
    {
        if (r.m_data != m_data)
            std::memcpy(m_data.get(), r.m_data.get(), std::min(r.m_dataSize, m_dataSize));
        AfterFileMappedWrite(m_data.get(), std::min(r.m_dataSize, m_dataSize));
        return;
    }
    const uint64_t fromStride = PlacingStride(r);
    const uint64_t toStride = PlacingStride(*this);
    if (!BoxInside(pos, r.GetSize(), GetSize()) || !HoldsRows(r, fromStride) || !HoldsRows(*this, toStride))
        return;
    const uint64_t voxel = GetBytesPerVoxel();
    const uint64_t run = r.m_size.x * voxel;
    const glm::ivec3 size = r.GetSize();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const unsigned char* from = r.m_data.get() + fromStride * (static_cast<uint64_t>(z) * size.y + y);
            unsigned char* to = m_data.get() + toStride * (static_cast<uint64_t>(pos.z + z) * m_size.y + pos.y + y) +
                                pos.x * voxel;
            // memmove: a raster may be placed into itself.
            std::memmove(to, from, run);
            AfterFileMappedWrite(to, run);
        }
}

void Raster::PlaceResized(Raster r, const glm::ivec3& pos, const glm::ivec3& size)
{
    OVASSERT(r.m_dataType == m_dataType, "Different datatypes!");
    OVASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not place, out of bounds!");
    if (r.m_dataType != m_dataType || !BoxInside(pos, size, GetSize()) || !HoldsPaddedRows())
        return;
    if (pos == glm::ivec3(0) && r.GetSize() == size && size == GetSize())
    {
        if (r.m_data && r.m_data != m_data)
            std::memcpy(m_data.get(), r.m_data.get(), std::min(r.m_dataSize, m_dataSize));
        AfterFileMappedWrite(m_data.get(), m_dataSize);
        return;
    }
    const glm::ivec3 from = r.GetSize();
    if (glm::any(glm::equal(from, glm::ivec3(0))) || glm::any(glm::equal(size, glm::ivec3(0))) ||
        !r.HoldsPaddedRows())
        return;
    const uint64_t voxel = GetBytesPerVoxel();
    ResampleNearest(
        from, size, voxel, [&](int y, int z) { return r.GetScanLinePtr(y, z); },
        [&](int j, int i) { return GetScanLinePtr(pos.y + j, pos.z + i) + pos.x * voxel; });
    AfterFileMappedWrite(m_data.get(), m_dataSize);
}

void Raster::PlaceUpSampled(Raster r, const glm::ivec3& factor, const glm::ivec3& pos)
{
    if (factor == glm::ivec3(1))
    {
        Place(std::move(r), pos);
        return;
    }
    OVASSERT(r.m_dataType == m_dataType, "Different datatypes!");
    OVASSERT(glm::all(glm::greaterThan(factor, glm::ivec3(0))) && glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))),
             "Up-sampling needs positive factors and a position inside the raster");
    if (r.m_dataType != m_dataType || r.m_dataSize == 0 || !m_data ||
        !glm::all(glm::greaterThan(factor, glm::ivec3(0))) || !glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))))
        return;
    const glm::ivec3 n = glm::min(GetSize() - pos, factor * r.GetSize());
    const uint64_t fromStride = PlacingStride(r);
    const uint64_t toStride = PlacingStride(*this);
    if (glm::any(glm::lessThanEqual(n, glm::ivec3(0))) || !HoldsRows(r, fromStride) || !HoldsRows(*this, toStride))
        return;
    const uint64_t voxel = GetBytesPerVoxel();
    const glm::ivec3 from = r.GetSize();
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
        {
            const unsigned char* in =
                r.m_data.get() + fromStride * (static_cast<uint64_t>(z / factor.z) * from.y + y / factor.y);
            unsigned char* out =
                m_data.get() + toStride * (static_cast<uint64_t>(pos.z + z) * m_size.y + pos.y + y) + pos.x * voxel;
            for (int x = 0; x < n.x; ++x)
                std::memcpy(out + x * voxel, in + (x / factor.x) * voxel, voxel);
            AfterFileMappedWrite(out, n.x * voxel);
        }
}

Raster Raster::Resize(const glm::ivec3& size, bool aligned) const
{
    Raster result = ConstructEmpty(m_dataType, size);
    const glm::ivec3 from = GetSize();
    if (result.GetDataSize() == 0 || glm::any(glm::equal(from, glm::ivec3(0))))
        return result;
    const uint64_t voxel = GetBytesPerVoxel();
    const uint64_t fromStride = aligned ? GetScanLineSizeAligned() : GetScanLineSize();
    if (!HoldsRows(*this, fromStride))
        return Raster();
    ResampleNearest(
        from, size, voxel, [&](int y, int z) { return GetScanLinePtr(y, z, aligned); },
        [&](int j, int i) { return result.GetScanLinePtr(j, i, aligned); });
    return result;
}

Raster Raster::MirrorY() const
{
    if (!HoldsPaddedRows())
        return Raster();
    Raster result = ConstructEmpty(*this);
    const glm::ivec3 size = GetSize();
    const uint64_t stride = GetScanLineSizeAligned();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(result.GetScanLinePtr(size.y - 1 - y, z), GetScanLinePtr(y, z), stride);
    return result;
}

Raster Raster::Transpose(const glm::ivec3& order) const
{
    const bool permutation = glm::all(glm::greaterThanEqual(order, glm::ivec3(0))) &&
                             glm::all(glm::lessThan(order, glm::ivec3(3))) && order.x != order.y &&
                             order.x != order.z && order.y != order.z;
    OVASSERT(permutation, "Transpose needs each of the axes 0, 1 and 2 once");
    if (!permutation || !HoldsPaddedRows())
        return Raster();
    const glm::ivec3 from = GetSize();
    const glm::ivec3 size(from[order.x], from[order.y], from[order.z]);
    Raster result = ConstructEmpty(m_dataType, size);
    if (result.GetDataSize() == 0)
        return result;
    // Result axis a walks source axis order[a].
    const uint64_t voxel = GetBytesPerVoxel();
    const uint64_t sourceStep[3] = {voxel, GetScanLineSizeAligned(), GetScanLineSizeAligned() * from.y};
    const uint64_t stepX = sourceStep[order.x];
    const uint64_t stepY = sourceStep[order.y];
    const uint64_t stepZ = sourceStep[order.z];
    const unsigned char* base = m_data.get();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const unsigned char* in = base + z * stepZ + y * stepY;
            unsigned char* out = result.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
                std::memcpy(out + x * voxel, in + x * stepX, voxel);
        }
    return result;
}

Raster Raster::DownSample2X(const glm::ivec3& border, bool mostFrequent) const
{
    if (!HoldsPaddedRows())
        return Raster();
    Raster result = ConstructEmpty(m_dataType, GetSize() / 2);
    if (result.GetDataSize() == 0)
        return result;
    Halve(HalvedRows{result, glm::ivec3(0), result.GetSize()}, border, mostFrequent);
    return result;
}

bool Raster::DownSample2XInto(Raster& target, const glm::ivec3& position, const glm::ivec3& border,
                              bool mostFrequent) const
{
    const glm::ivec3 size = GetSize() / 2;
    const bool fits = target.m_dataType == m_dataType && glm::all(glm::greaterThanEqual(position, glm::ivec3(0))) &&
                      glm::all(glm::lessThanEqual(position + size, target.GetSize()));
    OVASSERT(fits, "Can not place, out of bounds!");
    if (!fits || !HoldsPaddedRows() || !target.HoldsPaddedRows())
        return false;
    if (glm::all(glm::greaterThan(size, glm::ivec3(0))))
        Halve(HalvedRows{target, position, size}, border, mostFrequent);
    return true;
}

void Raster::Halve(const HalvedRows& result, const glm::ivec3& border, bool mostFrequent) const
{
    if (mostFrequent)
    {
        VoteAll(*this, result, border);
        return;
    }
    const Layout layout = Describe(m_dataType);
    switch (layout.sample)
    {
        case Sample::U8: AverageByChannels<AverageU8>(*this, result, border, layout.channels); break;
        case Sample::U16: AverageByChannels<AverageU16>(*this, result, border, layout.channels); break;
        case Sample::U32: AverageByChannels<AverageU32>(*this, result, border, layout.channels); break;
        case Sample::Float: AverageByChannels<AverageFloat>(*this, result, border, layout.channels); break;
        case Sample::Half: AverageByChannels<AverageHalf>(*this, result, border, layout.channels); break;
        case Sample::None: break;
    }
}

bool Raster::WidenFiniteRange(const glm::ivec3& pos, const glm::ivec3& size, glm::vec2& range) const
{
    const Layout layout = Describe(m_dataType);
    if ((layout.sample != Sample::Float && layout.sample != Sample::Half && layout.sample != Sample::U32) ||
        !Valid())
        return false;
    const glm::ivec3 first = glm::max(pos, glm::ivec3(0));
    const glm::ivec3 last = glm::min(pos + size, glm::ivec3(m_size));
    if (glm::any(glm::greaterThanEqual(first, last)))
        return false;
    float lowest = std::numeric_limits<float>::infinity();
    float highest = -std::numeric_limits<float>::infinity();
    const size_t samples = static_cast<size_t>(last.x - first.x) * static_cast<size_t>(layout.channels);
    const size_t start = static_cast<size_t>(first.x) * static_cast<size_t>(layout.channels);
    for (int z = first.z; z < last.z; ++z)
        for (int y = first.y; y < last.y; ++y)
        {
            const unsigned char* row = GetScanLinePtr(y, z);
            for (size_t i = start; i < start + samples; ++i)
            {
                float value = 0.0f;
                if (layout.sample == Sample::Float)
                    std::memcpy(&value, row + i * 4, 4);
                else if (layout.sample == Sample::U32)
                {
                    uint32_t whole = 0;
                    std::memcpy(&whole, row + i * 4, 4);
                    value = static_cast<float>(whole);
                }
                else
                {
                    uint16_t half = 0;
                    std::memcpy(&half, row + i * 2, 2);
                    value = glm::unpackHalf1x16(half);
                }
                // Not a number fails both; infinities are left out.
                if (value < lowest && value > -std::numeric_limits<float>::infinity())
                    lowest = value;
                if (value > highest && value < std::numeric_limits<float>::infinity())
                    highest = value;
            }
        }
    if (!(lowest <= highest))
        return false;
    range = glm::vec2(std::min(range.x, lowest), std::max(range.y, highest));
    return true;
}
