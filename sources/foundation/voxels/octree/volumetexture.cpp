#include "foundation/voxels/octree/volumetexture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/packing.hpp>

#include "configsettings/configmanager.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
std::atomic<uint64_t> s_bytesHeld{0};

// Blocks from this size are scanned on a thread of their own while they go
// up; a thread costs more than the scan of a small one.
constexpr uint64_t kScanBesideFrom = uint64_t(8) << 20;

// Zeros, made on first use and shared by every empty texture.
const Raster& EmptyBlock()
{
    static const Raster s_empty = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4));
    return s_empty;
}

struct GLFormat
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
    // Bytes of one voxel as GL reads it.
    int bytesPerVoxel;
};

GLFormat FormatOf(Raster::DataType type)
{
    // 32-bit integer samples go up as normalised floats: GL keeps no storage
    // for an integer internal format fed from a non-integer pixel format.
    switch (type)
    {
    case Raster::R16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, {GL_RED, GL_RED, GL_RED, GL_ZERO}, 2};
    case Raster::R32: return {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_RED, GL_RED, GL_ZERO}, 4};
    case Raster::RG8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}, 2};
    case Raster::RG16: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}, 4};
    case Raster::RG32: return {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}, 8};
    case Raster::RGB8: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}, 3};
    case Raster::RGB16: return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}, 6};
    case Raster::RGB32: return {GL_RGB32F, GL_RGB, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}, 12};
    case Raster::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 4};
    case Raster::RGBA16: return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 8};
    case Raster::RGBA32: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 16};
    case Raster::RF: return {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_RED, GL_RED, GL_ZERO}, 4};
    case Raster::RGF: return {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}, 8};
    case Raster::RGBF: return {GL_RGB32F, GL_RGB, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}, 12};
    case Raster::RGBAF: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 16};
    case Raster::RHF: return {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_RED, GL_RED, GL_ZERO}, 2};
    case Raster::RGHF: return {GL_RG16F, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}, 4};
    case Raster::RGBHF: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}, 6};
    case Raster::RGBAHF: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 8};
    default: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ZERO}, 1};
    }
}

bool IsInteger32(Raster::DataType type)
{
    return type == Raster::R32 || type == Raster::RG32 || type == Raster::RGB32 || type == Raster::RGBA32;
}

// work(k, z0, z1) for each of parts slabs of depth z slices, the first on
// this thread and the others on threads of their own (on this one where
// none can be started); back once all are done.
template <typename Work>
void ForEachSlab(int depth, int parts, const Work& work)
{
    std::vector<std::future<void>> others;
    for (int k = 1; k < parts; ++k)
    {
        const int z0 = depth * k / parts;
        const int z1 = depth * (k + 1) / parts;
        try
        {
            others.push_back(std::async(std::launch::async, [&work, k, z0, z1] { work(k, z0, z1); }));
        }
        catch (const std::system_error&)
        {
            work(k, z0, z1);
        }
    }
    work(0, 0, depth / parts);
    for (std::future<void>& other : others)
        other.get();
}

bool IsHalf(Raster::DataType type)
{
    return type == Raster::RHF || type == Raster::RGHF || type == Raster::RGBHF || type == Raster::RGBAHF;
}

bool IsFloat(Raster::DataType type)
{
    return type == Raster::RF || type == Raster::RGF || type == Raster::RGBF || type == Raster::RGBAF || IsHalf(type);
}

// The float, half-float or 32-bit integer samples of the raster taken to
// 0..1 as 32-bit floats (rows unpadded), slabs of z on a few threads for a
// large block.
std::vector<float> MapSamples(const Raster& raster, int components, const VolumeTexture::FloatSamples& floats)
{
    const glm::ivec3 size = raster.GetSize();
    const bool half = IsHalf(raster.GetDataType());
    const bool whole = IsInteger32(raster.GetDataType());
    const size_t row = static_cast<size_t>(size.x) * static_cast<size_t>(components);
    std::vector<float> mapped(row * static_cast<size_t>(size.y) * static_cast<size_t>(size.z), 0.0f);
    const glm::ivec3 end = glm::clamp(floats.imageEnd, glm::ivec3(0), size);
    const size_t kept = static_cast<size_t>(end.x) * static_cast<size_t>(components);
    const auto mapSlab = [&](int z0, int z1) {
        for (int z = z0; z < std::min(z1, end.z); ++z)
            for (int y = 0; y < end.y; ++y)
            {
                const unsigned char* source = raster.GetScanLinePtr(y, z);
                float* target = mapped.data() + (static_cast<size_t>(z) * static_cast<size_t>(size.y) + y) * row;
                for (size_t i = 0; i < kept; ++i)
                {
                    float value = 0.0f;
                    if (half)
                    {
                        uint16_t bits = 0;
                        std::memcpy(&bits, source + 2 * i, 2);
                        value = glm::unpackHalf1x16(bits);
                    }
                    else if (whole)
                    {
                        uint32_t bits = 0;
                        std::memcpy(&bits, source + 4 * i, 4);
                        value = static_cast<float>(bits);
                    }
                    else
                        std::memcpy(&value, source + 4 * i, 4);
                    const float t = (value - floats.low) * floats.scale;
                    target[i] = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
                }
            }
    };
    const int parts = mapped.size() * sizeof(float) >= kScanBesideFrom ? std::clamp(size.z / 16, 1, 4) : 1;
    ForEachSlab(size.z, parts, [&](int, int z0, int z1) { mapSlab(z0, z1); });
    return mapped;
}

// Bytes GL reads for a box of this size with rows padded to 4 bytes.
uint64_t UnpackBytes(const glm::ivec3& size, uint64_t bytesPerVoxel)
{
    const uint64_t row = (static_cast<uint64_t>(size.x) * bytesPerVoxel + 3) / 4 * 4;
    return row * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

uint64_t VoxelCount(const glm::ivec3& size)
{
    return static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

void SetSamplingAndUnbind(QX::Texture& texture, GLint filter)
{
    texture.Bind3D(0);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    texture.Unbind3D();
}

// The first component's brick grid (see VolumeTexture::HasBricks) in the
// sample type, ready for glTexImage3D with rows unpadded.
struct BrickGrid
{
    glm::ivec3 count{0};
    // The smallest brick maximum, in sampler units.
    float floor = 0.0f;
    GLenum internalFormat = GL_R8;
    GLenum type = GL_UNSIGNED_BYTE;
    std::vector<unsigned char> bytes;
};

// The bricks (first to last) whose core or apron holds index i along an
// axis of n bricks.
inline void BrickSpan(int i, int n, int& first, int& last)
{
    const int b = i / VolumeTexture::kBrickSize;
    const int within = i % VolumeTexture::kBrickSize;
    first = within == 0 && b > 0 ? b - 1 : b;
    last = within == VolumeTexture::kBrickSize - 1 && b + 1 < n ? b + 1 : b;
}

// The largest first component of the voxels GL reads (rows padded to 4
// bytes), in the units a sampler returns, and the brick grid, in one pass
// over the voxels: each row's bricks along x (with the voxel on either side)
// go to the bricks whose rows and slices hold the row in their core or apron.
template <typename T, int components>
float ScanFirst(const void* pixels, const glm::ivec3& size, uint64_t rowBytes, float unit, BrickGrid& grid)
{
    const int edge = VolumeTexture::kBrickSize;
    const glm::ivec3 count = (size + (edge - 1)) / edge;
    // Each brick holds a voxel: the grid is exact, negative floats included.
    std::vector<T> bricks(static_cast<size_t>(count.x) * count.y * count.z, std::numeric_limits<T>::lowest());
    std::vector<T> rowBricks(static_cast<size_t>(count.x));
    const unsigned char* row = static_cast<const unsigned char*>(pixels);
    for (int z = 0; z < size.z; ++z)
    {
        int zFirst = 0, zLast = 0;
        BrickSpan(z, count.z, zFirst, zLast);
        for (int y = 0; y < size.y; ++y, row += rowBytes)
        {
            const T* voxels = reinterpret_cast<const T*>(row);
            for (int b = 0; b < count.x; ++b)
            {
                const int from = b * edge;
                const int to = std::min(from + edge, size.x);
                T largest = voxels[static_cast<size_t>(from) * components];
                for (int x = from + 1; x < to; ++x)
                    largest = std::max(largest, voxels[static_cast<size_t>(x) * components]);
                if (from > 0)
                    largest = std::max(largest, voxels[static_cast<size_t>(from - 1) * components]);
                if (to < size.x)
                    largest = std::max(largest, voxels[static_cast<size_t>(to) * components]);
                rowBricks[static_cast<size_t>(b)] = largest;
            }
            int yFirst = 0, yLast = 0;
            BrickSpan(y, count.y, yFirst, yLast);
            for (int bz = zFirst; bz <= zLast; ++bz)
                for (int by = yFirst; by <= yLast; ++by)
                {
                    T* cell = &bricks[(static_cast<size_t>(bz) * count.y + by) * count.x];
                    for (int b = 0; b < count.x; ++b)
                        cell[b] = std::max(cell[b], rowBricks[static_cast<size_t>(b)]);
                }
        }
    }
    // Every voxel lies in the core of one brick; below 0 counts as 0, as it
    // always has.
    T largest = 0;
    T smallest = bricks.empty() ? T(0) : bricks.front();
    for (T value : bricks)
    {
        largest = std::max(largest, value);
        smallest = std::min(smallest, value);
    }
    grid.floor = static_cast<float>(smallest) * unit;
    grid.count = count;
    grid.bytes.resize(bricks.size() * sizeof(T));
    if (!bricks.empty())
        std::memcpy(grid.bytes.data(), bricks.data(), grid.bytes.size());
    return static_cast<float>(largest) * unit;
}

// The voxel's component count as a constant, so that the scan of the
// single-channel rows vectorises.
template <typename T>
float ScanComponents(const void* pixels, const glm::ivec3& size, int components, uint64_t rowBytes, float unit,
                     BrickGrid& grid)
{
    switch (components)
    {
    case 1: return ScanFirst<T, 1>(pixels, size, rowBytes, unit, grid);
    case 2: return ScanFirst<T, 2>(pixels, size, rowBytes, unit, grid);
    case 3: return ScanFirst<T, 3>(pixels, size, rowBytes, unit, grid);
    default: return ScanFirst<T, 4>(pixels, size, rowBytes, unit, grid);
    }
}

// +infinity and no grid for the types whose samples are not scanned.
float ScanSamples(const void* pixels, const glm::ivec3& size, const GLFormat& gl, BrickGrid& grid)
{
    const int components = gl.format == GL_RED ? 1 : gl.format == GL_RG ? 2 : gl.format == GL_RGB ? 3 : 4;
    const uint64_t rowBytes = UnpackBytes(glm::ivec3(size.x, 1, 1), static_cast<uint64_t>(gl.bytesPerVoxel));
    grid = BrickGrid();
    if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
        return 0.0f;
    switch (gl.type)
    {
    case GL_UNSIGNED_BYTE:
        grid.internalFormat = GL_R8;
        grid.type = GL_UNSIGNED_BYTE;
        return ScanComponents<uint8_t>(pixels, size, components, rowBytes, 1.0f / 255.0f, grid);
    case GL_UNSIGNED_SHORT:
        grid.internalFormat = GL_R16;
        grid.type = GL_UNSIGNED_SHORT;
        return ScanComponents<uint16_t>(pixels, size, components, rowBytes, 1.0f / 65535.0f, grid);
    case GL_FLOAT:
        grid.internalFormat = GL_R32F;
        grid.type = GL_FLOAT;
        return ScanComponents<float>(pixels, size, components, rowBytes, 1.0f, grid);
    default: return std::numeric_limits<float>::infinity();
    }
}

// How many voxels hold each 16-bit value, the slabs of z counted on a few
// threads at once (the block is hundreds of megabytes).
std::vector<uint32_t> CountValues(const void* pixels, const glm::ivec3& size, uint64_t rowBytes)
{
    constexpr size_t kValues = 65536;
    const auto countSlab = [&](int z0, int z1) {
        std::vector<uint32_t> counts(kValues, 0u);
        for (int z = z0; z < z1; ++z)
            for (int y = 0; y < size.y; ++y)
            {
                const uint16_t* row = reinterpret_cast<const uint16_t*>(
                    static_cast<const unsigned char*>(pixels) +
                    (static_cast<uint64_t>(z) * static_cast<uint64_t>(size.y) + static_cast<uint64_t>(y)) * rowBytes);
                for (int x = 0; x < size.x; ++x)
                    ++counts[row[x]];
            }
        return counts;
    };
    const int parts = std::clamp(size.z / 16, 1, 4);
    std::vector<std::vector<uint32_t>> slabs(static_cast<size_t>(parts));
    ForEachSlab(size.z, parts, [&](int k, int z0, int z1) { slabs[static_cast<size_t>(k)] = countSlab(z0, z1); });
    std::vector<uint32_t> counts(kValues, 0u);
    for (const std::vector<uint32_t>& part : slabs)
        for (size_t v = 0; v < kValues; ++v)
            counts[v] += part[v];
    return counts;
}

// The grid into its texture (made on first use).
void UploadGrid(const BrickGrid& grid, QX::TexturePtr& brickTexture)
{
    if (!brickTexture)
        brickTexture = QX::Texture::Create();
    QX::Texture& texture = *brickTexture;
    texture.Bind3D(0);
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ZERO};
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(grid.internalFormat), grid.count.x, grid.count.y, grid.count.z,
                 0, GL_RED, grid.type, grid.bytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A single level: without a filter that takes no mipmaps the texture is
    // incomplete and texelFetch reads zeros.
    SetSamplingAndUnbind(texture, GL_NEAREST);
}
} // namespace

// The GL texture and the bytes it holds, shared by the copies of one
// VolumeTexture; the process-wide count drops when the last copy goes.
struct VolumeTexture::Storage
{
    QX::TexturePtr texture = QX::Texture::Create();
    uint64_t bytes = 0;
    float maximum = std::numeric_limits<float>::infinity();
    // Made with the first grid; holds the grid only while brickCount is not
    // zero.
    QX::TexturePtr brickTexture;
    glm::ivec3 brickCount{0};
    float brickFloor = 0.0f;
    // Empty unless counted with the block's upload.
    std::vector<uint32_t> valueCounts;
    ~Storage() { s_bytesHeld -= bytes; }
};

uint64_t VolumeTexture::GetBytesHeld()
{
    return s_bytesHeld.load();
}

void VolumeTexture::Init()
{
    m_storage = std::make_shared<Storage>();
    m_loaded = false;
    UploadRaster(EmptyBlock());
}

void VolumeTexture::EnsureStorage()
{
    if (!m_storage)
        m_storage = std::make_shared<Storage>();
}

void VolumeTexture::SetHeldBytes(uint64_t bytes)
{
    s_bytesHeld += bytes;
    s_bytesHeld -= m_storage->bytes;
    m_storage->bytes = bytes;
}

void VolumeTexture::Upload(Raster raster, bool countValues, const FloatSamples* floats)
{
    EnsureStorage();
    m_loaded = UploadRaster(raster, countValues, floats);
}

bool VolumeTexture::UploadRaster(const Raster& raster, bool countValues, const FloatSamples* floats)
{
    m_storage->valueCounts.clear();
    const Raster::DataType type = raster.GetDataType();
    GLFormat gl = FormatOf(type);
    const glm::ivec3 size = raster.GetSize();
    const bool convert = IsInteger32(type);
    // A raster that holds fewer bytes than its size needs would be read past
    // its end.
    const uint64_t needed = UnpackBytes(size, gl.bytesPerVoxel);
    if (raster.GetData() == nullptr || raster.GetDataSize() < needed || glm::any(glm::lessThan(size, glm::ivec3(0))))
    {
        OVASSERT(false, "Raster holds fewer voxels than its size");
        UploadRaster(EmptyBlock());
        return false;
    }
    // What the card holds of a voxel: a half-float texture stays one when its
    // samples go up mapped, as floats.
    const int heldBytesPerVoxel = gl.bytesPerVoxel;
    std::vector<float> normalised;
    const void* pixels = raster.GetData();
    if (floats != nullptr && (IsFloat(type) || convert))
    {
        const int components = gl.format == GL_RED ? 1 : gl.format == GL_RG ? 2 : gl.format == GL_RGB ? 3 : 4;
        normalised = MapSamples(raster, components, *floats);
        pixels = normalised.data();
        gl.type = GL_FLOAT;
        gl.bytesPerVoxel = 4 * components;
    }
    else if (convert)
    {
        // Rows of 32-bit samples are never padded.
        const uint64_t samples = needed / 4;
        const uint32_t* source = reinterpret_cast<const uint32_t*>(raster.GetData());
        normalised.resize(samples);
        for (uint64_t i = 0; i < samples; ++i)
            normalised[i] = static_cast<float>(static_cast<double>(source[i]) / 4294967295.0);
        pixels = normalised.data();
    }

    m_size = size;
    // A large block is scanned beside the upload, which mostly waits on the
    // driver's fresh pages: on its own a scan of the whole block after it.
    BrickGrid grid;
    std::future<float> scan;
    if (needed >= kScanBesideFrom)
    {
        try
        {
            scan = std::async(std::launch::async, [&] { return ScanSamples(pixels, size, gl, grid); });
        }
        catch (const std::system_error&)
        {
        }
    }
    std::future<std::vector<uint32_t>> counting;
    const bool count = countValues && gl.type == GL_UNSIGNED_SHORT && gl.format == GL_RED &&
                       needed >= kCountValuesFrom;
    const uint64_t rowBytes = UnpackBytes(glm::ivec3(size.x, 1, 1), static_cast<uint64_t>(gl.bytesPerVoxel));
    if (count)
    {
        try
        {
            counting = std::async(std::launch::async, [&] { return CountValues(pixels, size, rowBytes); });
        }
        catch (const std::system_error&)
        {
        }
    }
    QX::Texture& texture = *m_storage->texture;
    texture.Bind3D(0);
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage3D(GL_TEXTURE_3D, 0, gl.internalFormat, size.x, size.y, size.z, 0, gl.format, gl.type, pixels);
    if (alignment != 1)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    SetHeldBytes(VoxelCount(size) * static_cast<uint64_t>(heldBytesPerVoxel));
    m_storage->maximum = scan.valid() ? scan.get() : ScanSamples(pixels, size, gl, grid);
    if (count)
        m_storage->valueCounts = counting.valid() ? counting.get() : CountValues(pixels, size, rowBytes);
    m_storage->brickCount = grid.count;
    m_storage->brickFloor = grid.floor;
    if (HasBricks())
        UploadGrid(grid, m_storage->brickTexture);
    SetSamplingAndUnbind(texture, ConfigManager::GetBoolVariable("interpolateVoxels") ? GL_LINEAR : GL_NEAREST);
    texture.Unbind3D();
    return true;
}

void VolumeTexture::UploadBytes(Raster raster)
{
    EnsureStorage();
    const glm::ivec3 size(raster.GetSize().x * static_cast<int>(raster.GetBytesPerVoxel()), raster.GetSize().y,
                          raster.GetSize().z);
    if (raster.GetData() == nullptr || raster.GetDataSize() < UnpackBytes(size, 1) ||
        glm::any(glm::lessThan(size, glm::ivec3(0))))
    {
        OVASSERT(false, "Raster holds fewer voxels than its size");
        Clear();
        return;
    }
    m_size = size;
    QX::Texture& texture = *m_storage->texture;
    texture.Bind3D(0);
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ZERO};
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // Raster rows are padded to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, size.x, size.y, size.z, 0, GL_RED, GL_UNSIGNED_BYTE, raster.GetData());
    SetHeldBytes(VoxelCount(size));
    m_storage->valueCounts.clear();
    m_storage->maximum = std::numeric_limits<float>::infinity();
    SetSamplingAndUnbind(texture, GL_NEAREST);
    m_storage->brickCount = glm::ivec3(0);
    m_loaded = true;
}

bool VolumeTexture::HasBricks() const
{
    // A grid has at least one brick along each axis; a block without one
    // has none.
    return m_storage && m_storage->brickCount.x > 0;
}

float VolumeTexture::GetBrickFloor() const
{
    return HasBricks() ? m_storage->brickFloor : 0.0f;
}

glm::ivec3 VolumeTexture::GetBrickCount() const
{
    return m_storage ? m_storage->brickCount : glm::ivec3(0);
}

void VolumeTexture::BindBricks(int textureUnit)
{
    if (HasBricks())
        m_storage->brickTexture->Bind3D(static_cast<uint32_t>(textureUnit));
}

void VolumeTexture::UnbindBricks()
{
    if (HasBricks())
        m_storage->brickTexture->Unbind3D();
}

const std::vector<uint32_t>* VolumeTexture::GetValueCounts() const
{
    return m_storage && !m_storage->valueCounts.empty() ? &m_storage->valueCounts : nullptr;
}

float VolumeTexture::GetMaximum() const
{
    return m_storage ? m_storage->maximum : std::numeric_limits<float>::infinity();
}

void VolumeTexture::Clear()
{
    EnsureStorage();
    UploadRaster(EmptyBlock());
    m_loaded = false;
}

uint32_t VolumeTexture::GetTextureId() const
{
    return m_storage ? m_storage->texture->name : 0;
}

void VolumeTexture::Bind(int textureUnit)
{
    EnsureStorage();
    m_storage->texture->Bind3D(static_cast<uint32_t>(textureUnit));
}

void VolumeTexture::Unbind()
{
    if (m_storage)
        m_storage->texture->Unbind3D();
}
