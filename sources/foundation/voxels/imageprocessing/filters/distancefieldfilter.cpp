/*
 * Turns an 8-bit box into a distance field with compute passes, leaving the result in the same
 * texture and raster it was given. A first pass marks seeds from the texture, the flooding passes
 * spread them between two temporary textures, and a last pass overwrites the box's texture from
 * the nearest seeds. The raster is filled only at the end, by reading that texture back, so both
 * must be set and agree in size before processing starts.
 */
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"

#include <cstring>
#include <utility>

#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "logging/logging.h"

using VolumeUniforms::Set;

namespace
{
// A seed texture of the box's size, its voxels cleared.
VolumeTexture SeedTexture(const glm::ivec3& size)
{
    Raster seeds = Raster::ConstructEmpty(Raster::RGBA8, size);
    if (seeds.GetData())
        std::memset(seeds.GetData(), 0, seeds.GetDataSize());
    VolumeTexture texture;
    texture.Init();
    texture.Upload(seeds);
    return texture;
}
} // namespace

void DistanceFieldFilter::Release()
{
    m_texture.reset();
    m_raster.reset();
}

// For 8 x 8 x 4 the strides are 4 x 4 x 2, 2 x 2 x 1 and 1 x 1 x 1. An axis that reaches 1 stays
// there while the others go on, since (1 + 1) / 2 is 1. A box of a single voxel gets no stride.
std::vector<glm::ivec3> DistanceFieldFilter::Strides(const glm::ivec3& size)
{
    std::vector<glm::ivec3> strides;
    glm::ivec3 s = size;
    while (s.x + s.y + s.z > 3)
    {
        s = (s + 1) / 2;
        strides.push_back(s);
    }
    return strides;
}

// Every refusal returns before the first dispatch, which is what leaves texture and raster
// untouched when the result is null.
std::shared_ptr<Raster> DistanceFieldFilter::Process()
{
    if (!m_texture || !m_raster || !m_raster->GetData())
    {
        Print(PRINT_ERROR, "The distance field has no box to work on; it does not run.");
        return nullptr;
    }
    const glm::ivec3 size = m_raster->GetSize();
    // Rows are padded to 4 bytes, as the read-back lays them out: a box of 10 x 6 x 2 needs 12 * 6
    // * 2 = 144 bytes, not 120.
    const uint64_t needed = static_cast<uint64_t>((size.x + 3) / 4 * 4) * size.y * size.z;
    if (m_raster->GetBytesPerVoxel() != 1 || m_raster->GetDataSize() < needed || m_texture->GetSize() != size)
    {
        Print(PRINT_ERROR, "The distance field needs a one-byte box of %d x %d x %d in its raster and texture.",
              size.x, size.y, size.z);
        return nullptr;
    }
    // A seed keeps its voxel's place in three bytes.
    if (glm::any(glm::greaterThan(size, glm::ivec3(256))))
    {
        Print(PRINT_ERROR, "The distance field takes boxes of at most 256 voxels a side, not %d x %d x %d.", size.x,
              size.y, size.z);
        return nullptr;
    }
    Shader* process = ComputePass::Program("ProcessDF.cs");
    Shader* flood = ComputePass::Program("DistanceField.cs");
    if (!process || !flood)
        return nullptr;
    const ComputePass::RowAlignment rows;

    // Seeds: the background voxels, each naming itself.
    VolumeTexture source = SeedTexture(size);
    glBindImageTexture(1, m_texture->GetTextureId(), 0, GL_TRUE, 0, GL_READ_ONLY, GL_R8);
    glBindImageTexture(2, source.GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
    process->Use();
    Set(process, "u_resultSize", size);
    Set(process, "u_threshold", threshold);
    Set(process, "u_preProcess", 1);
    ComputePass::Dispatch(size);

    // Each voxel takes the nearest of the seeds its neighbours at the
    // stride know, the stride halving to 1.
    VolumeTexture destination = SeedTexture(size);
    flood->Use();
    Set(flood, "u_resultSize", size);
    Set(flood, "u_voxelSize", voxelSize);
    Set(flood, "u_voxels", 6);
    for (const glm::ivec3& stride : Strides(size))
    {
        source.Bind(6);
        glBindImageTexture(1, destination.GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        Set(flood, "u_neighborStride", stride);
        ComputePass::Dispatch(size);
        // A pass must not read the texture it writes, hence the pair. After the swap source holds
        // the newest seeds, so the last pass can read source whatever the number of strides, even
        // none.
        std::swap(source, destination);
    }
    source.Unbind();

    // The nearest seed's distance into the field's bytes.
    glBindImageTexture(1, m_texture->GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
    glBindImageTexture(2, source.GetTextureId(), 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA8);
    process->Use();
    Set(process, "u_resultSize", size);
    // Zero selects the program's other phase, where image 2 is read and image 1, the box's
    // texture, is written.
    Set(process, "u_preProcess", 0);
    Set(process, "u_voxelSize", voxelSize);
    ComputePass::Dispatch(size);
    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
    glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA8);

    glGetTextureImage(m_texture->GetTextureId(), 0, GL_RED, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(m_raster->GetDataSize()), m_raster->GetData());
    return m_raster;
}
