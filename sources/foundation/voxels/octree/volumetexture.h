#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

// One 3-D OpenGL texture holding one block of voxels. "Empty" is a shared
// 4 x 4 x 4 block of zeros rather than a released texture, so the GL name
// survives Clear and a texture is refilled without making GL objects. A
// value type: copies share the GL texture. Context thread only.
class ORV_API VolumeTexture
{
public:
    // Free for the owner; the octree driver keeps the frame of the block here.
    uint32_t tag = 0;

    // How the float, half-float or 32-bit integer samples of a project's
    // block go up: (value - low) x scale, within 0..1 (not a number: 0), as
    // the programs take 8- and 16-bit samples; voxels from imageEnd on (the
    // padding of the tree's last blocks, 0 as stored) stay 0, whatever low
    // is.
    struct FloatSamples
    {
        float low = 0.0f;
        float scale = 1.0f;
        glm::ivec3 imageEnd{std::numeric_limits<int>::max()};
    };

    // A new GL texture holding the empty block.
    void Init();
    // The raster's voxels in the GL format of its type; with floats given,
    // float, half-float and 32-bit integer samples are taken to 0..1 by them,
    // and without, 32-bit integer samples become floats, value / (2^32 - 1).
    // Filtering follows
    // "interpolateVoxels" at the time of the upload. With countValues a large
    // block of one 16-bit channel also has its values counted (see
    // GetValueCounts).
    void Upload(Raster raster, bool countValues = false, const FloatSamples* floats = nullptr);
    // Each voxel's bytes as separate single-byte texels along x.
    void UploadBytes(Raster raster);
    // Back to the empty block; the GL name stays.
    void Clear();
    // A block was uploaded since the last Init or Clear (whatever its size).
    bool IsLoaded() const { return m_loaded; }
    glm::ivec3 GetSize() const { return m_size; }
    // The largest value of the first channel of the block last uploaded
    // (and of the empty block), as the programs sample it (0 to 1 for
    // integer voxels); +infinity when not known (half floats, byte uploads).
    float GetMaximum() const;
    // How many voxels of the block last uploaded hold each 16-bit value
    // (65,536 counts), when it was uploaded with countValues and is a block
    // of one 16-bit channel of at least kCountValuesFrom bytes; null
    // otherwise. The histogram's exact values need no pass over the block.
    const std::vector<uint32_t>* GetValueCounts() const;
    static constexpr uint64_t kCountValuesFrom = uint64_t(8) << 20;
    // Voxels along each edge of a brick of the brick grid.
    static constexpr int kBrickSize = 8;
    // Whether the block last uploaded has a brick grid: per brick of
    // kBrickSize^3 voxels the largest first-channel value over the brick and
    // the voxel on each side of it, so that no trilinear sample taken inside
    // the brick exceeds it. Known where GetMaximum is finite.
    bool HasBricks() const;
    // Bricks along each axis (the last ones hold what is left of the block).
    glm::ivec3 GetBrickCount() const;
    // The smallest maximum of any brick (sampler units): where even that
    // shows, no brick can be stepped over.
    float GetBrickFloor() const;
    // The grid as a single-channel 3-D texture of the block's sample type
    // (nearest filtering), read with texelFetch; only when HasBricks.
    void BindBricks(int textureUnit);
    void UnbindBricks();
    uint32_t GetTextureId() const;
    void Bind(int textureUnit);
    void Unbind();

    // Bytes of voxels that all volume textures of the process hold on the card.
    static uint64_t GetBytesHeld();

private:
    struct Storage;
    void EnsureStorage();
    // Uploads without touching the loaded flag. A raster too short for its
    // size is refused (the empty block goes up instead): false.
    bool UploadRaster(const Raster& raster, bool countValues = false, const FloatSamples* floats = nullptr);
    void SetHeldBytes(uint64_t bytes);

    std::shared_ptr<Storage> m_storage;
    glm::ivec3 m_size{0};
    bool m_loaded = false;
};
