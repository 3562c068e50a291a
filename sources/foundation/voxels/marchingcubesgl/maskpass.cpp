// The mask pass of mesh creation: the "Mask" program over one grown block.
// It needs the OpenGL context, so it lives apart from the GL-free marching
// cubes.

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"

void MarchingCubes::PrepareMaskRaster(Raster& raster, Shader* program, const VolumeTexture& mask,
                                      const VoxelRange& range, const NormalizedBox& roi, const NormalizedBox& block,
                                      int32_t channel, int32_t bytesPerChannel, bool splitByID, bool cullOnly,
                                      bool maskFromOctree)
{
    using VolumeUniforms::Set;
    // A failed build or a raster short of its size would leave the block
    // half classified: nothing runs and the raster stays as it was.
    if (!program || !program->IsLinked())
    {
        Print(PRINT_ERROR, "The mask pass has no working \"Mask\" program; the block is left as it was.");
        return;
    }
    if (!raster.Valid() || raster.GetData() == nullptr || bytesPerChannel <= 0 ||
        raster.GetBytesPerVoxel() < static_cast<uint64_t>(bytesPerChannel))
    {
        Print(PRINT_ERROR, "The mask pass has no complete block to work on; the block is left as it was.");
        return;
    }
    const glm::ivec3 size = raster.GetSize();
    const int32_t bytesPerVoxel = static_cast<int32_t>(raster.GetBytesPerVoxel());
    const glm::vec3 roiMin(roi[0], roi[1], roi[2]);
    const glm::vec3 roiMax(roi[3], roi[4], roi[5]);
    const glm::mat4 roiTransform = glm::scale(glm::translate(glm::mat4(1.0f), roiMin), roiMax - roiMin);

    GLint packAlignment = 4;
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    // The raster's rows are padded to 4 bytes, as GL's default rows are.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    GLuint output = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &output);
    if (splitByID)
    {
        // Every voxel is written by the pass, so nothing goes up first.
        glTextureStorage3D(output, 1, GL_R16, size.x, size.y, size.z);
        glBindImageTexture(2, output, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16UI);
    }
    else
    {
        glTextureStorage3D(output, 1, GL_R8, size.x * bytesPerVoxel, size.y, size.z);
        glTextureSubImage3D(output, 0, 0, 0, 0, size.x * bytesPerVoxel, size.y, size.z, GL_RED, GL_UNSIGNED_BYTE,
                            raster.GetData());
        glBindImageTexture(1, output, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8UI);
    }
    VolumeTexture voxels;
    voxels.Init();
    voxels.Upload(raster);
    voxels.Bind(7);
    VolumeTexture maskTexture = mask;
    maskTexture.Bind(6);

    program->Use();
    Set(program, "u_roiITransform", glm::inverse(roiTransform));
    Set(program, "u_rasterSize", size);
    Set(program, "u_channelCount", bytesPerVoxel / bytesPerChannel);
    Set(program, "u_bbMin", glm::vec3(block[0], block[1], block[2]));
    Set(program, "u_bbMax", glm::vec3(block[3], block[4], block[5]));
    Set(program, "u_rangeMin", glm::ivec3(range[0], range[1], range[2]));
    Set(program, "u_rangeMax", glm::ivec3(range[3], range[4], range[5]));
    Set(program, "u_colormap", 5);
    Set(program, "u_mask", 6);
    Set(program, "u_voxels", 7);
    Set(program, "u_positiveMask", ConfigManager::GetBoolVariable("positiveMask") ? 1.0f : 0.0f);
    Set(program, "u_channel", channel);
    Set(program, "u_bpChn", bytesPerChannel);
    Set(program, "u_splitByID", splitByID ? 1 : 0);
    Set(program, "u_cullOnly", cullOnly ? 1 : 0);
    Set(program, "u_maskType", maskFromOctree ? 1.0f : 0.0f);
    glDispatchCompute(static_cast<GLuint>((size.x + 3) / 4), static_cast<GLuint>((size.y + 3) / 4),
                      static_cast<GLuint>((size.z + 3) / 4));
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    maskTexture.Unbind();
    voxels.Unbind();

    if (splitByID)
    {
        if (bytesPerVoxel == 2)
            raster.SetDataType(Raster::R16);
        else
            raster = Raster::ConstructEmpty(Raster::R16, size);
        glGetTextureImage(output, 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(raster.GetDataSize()),
                          raster.GetData());
    }
    else
    {
        glGetTextureImage(output, 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raster.GetDataSize()),
                          raster.GetData());
    }
    glBindImageTexture(splitByID ? 2 : 1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, splitByID ? GL_R16UI : GL_R8UI);
    glDeleteTextures(1, &output);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}
