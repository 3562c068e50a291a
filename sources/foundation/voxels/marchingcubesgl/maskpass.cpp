// The mask pass of mesh creation: the "Mask" program over one grown block.
// It needs the OpenGL context, so it lives apart from the GL-free marching
// cubes.

#include <algorithm>
#include <array>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"
#include "qxframework/qxshader/qxshader.h"

void MarchingCubes::PrepareMaskRaster(Raster& raster, Shader* program, const VolumeTexture& mask,
                                      const VoxelRange& range, const NormalizedBox& roi, const NormalizedBox& block,
                                      int32_t channel, int32_t bytesPerChannel, bool splitByID, bool cullOnly,
                                      bool maskFromOctree)
{
    Raster labels;
    const int32_t planes = raster.Valid() ? raster.GetSize().z : 0;
    if (PrepareMaskPlanes(raster, labels, program, mask, range, roi, block, channel, bytesPerChannel, splitByID,
                          cullOnly, maskFromOctree, 0, planes) &&
        splitByID)
        raster = labels;
}

bool MarchingCubes::PrepareMaskPlanes(Raster& raster, Raster& labels, Shader* program, const VolumeTexture& mask,
                                      const VoxelRange& range, const NormalizedBox& roi,
                                      const NormalizedBox& block, int32_t channel, int32_t bytesPerChannel,
                                      bool splitByID, bool cullOnly, bool maskFromOctree, int32_t zBegin,
                                      int32_t zEnd)
{
    using VolumeUniforms::Set;
    // A failed build or a raster short of its size would leave the block
    // half classified: nothing runs and the raster stays as it was.
    if (!program || !program->IsLinked())
    {
        Print(PRINT_ERROR, "The mask pass has no working \"Mask\" program; the block is left as it was.");
        return false;
    }
    if (!raster.Valid() || raster.GetData() == nullptr || bytesPerChannel <= 0 ||
        raster.GetBytesPerVoxel() < static_cast<uint64_t>(bytesPerChannel))
    {
        Print(PRINT_ERROR, "The mask pass has no complete block to work on; the block is left as it was.");
        return false;
    }
    const glm::ivec3 size = raster.GetSize();
    zBegin = std::clamp(zBegin, 0, size.z);
    zEnd = std::clamp(zEnd, zBegin, size.z);
    if (zBegin == zEnd)
        return true;
    const bool whole = zBegin == 0 && zEnd == size.z;
    const glm::ivec3 slabSize(size.x, size.y, zEnd - zBegin);
    const Raster slab = whole ? raster : raster.Crop(glm::ivec3(0, 0, zBegin), slabSize);
    if (!slab.Valid() || slab.GetData() == nullptr)
    {
        Print(PRINT_ERROR, "The mask pass has no complete block to work on; the block is left as it was.");
        return false;
    }
    if (splitByID && (!labels.Valid() || labels.GetDataType() != Raster::R16 || labels.GetSize() != size))
        labels = Raster::ConstructEmpty(Raster::R16, size);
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
        glTextureStorage3D(output, 1, GL_R16, slabSize.x, slabSize.y, slabSize.z);
        glBindImageTexture(2, output, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16UI);
    }
    else
    {
        glTextureStorage3D(output, 1, GL_R8, slabSize.x * bytesPerVoxel, slabSize.y, slabSize.z);
        glTextureSubImage3D(output, 0, 0, 0, 0, slabSize.x * bytesPerVoxel, slabSize.y, slabSize.z, GL_RED,
                            GL_UNSIGNED_BYTE, slab.GetData());
        glBindImageTexture(1, output, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8UI);
    }
    VolumeTexture voxels;
    voxels.Init();
    voxels.Upload(slab);
    voxels.Bind(7);
    VolumeTexture maskTexture = mask;
    maskTexture.Bind(6);

    program->Use();
    Set(program, "u_roiITransform", glm::inverse(roiTransform));
    Set(program, "u_rasterSize", size);
    Set(program, "u_zOffset", zBegin);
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
    glDispatchCompute(static_cast<GLuint>((slabSize.x + 3) / 4), static_cast<GLuint>((slabSize.y + 3) / 4),
                      static_cast<GLuint>((slabSize.z + 3) / 4));
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    // The other users of the program (the paint cull) know no slabs.
    Set(program, "u_zOffset", 0);
    maskTexture.Unbind();
    voxels.Unbind();

    if (splitByID)
    {
        Raster out = whole ? labels : Raster::ConstructEmpty(Raster::R16, slabSize);
        glGetTextureImage(output, 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(out.GetDataSize()),
                          out.GetData());
        if (!whole)
            labels.Place(out, glm::ivec3(0, 0, zBegin));
    }
    else
    {
        Raster out = whole ? raster : Raster::ConstructEmpty(raster.GetDataType(), slabSize);
        glGetTextureImage(output, 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.GetDataSize()),
                          out.GetData());
        if (!whole)
            raster.Place(out, glm::ivec3(0, 0, zBegin));
    }
    glBindImageTexture(splitByID ? 2 : 1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, splitByID ? GL_R16UI : GL_R8UI);
    glDeleteTextures(1, &output);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    return true;
}

void MarchingCubes::WarmMaskPass(Shader* program, Raster::DataType voxels)
{
    if (!program || !program->IsLinked())
        return;
    struct ImageBinding
    {
        GLint name = 0, level = 0, layered = 0, layer = 0, access = GL_READ_ONLY, format = GL_R8;
    };
    std::array<ImageBinding, 2> images;
    for (GLuint unit = 1; unit <= 2; ++unit)
    {
        ImageBinding& b = images[unit - 1];
        glGetIntegeri_v(GL_IMAGE_BINDING_NAME, unit, &b.name);
        glGetIntegeri_v(GL_IMAGE_BINDING_LEVEL, unit, &b.level);
        glGetIntegeri_v(GL_IMAGE_BINDING_LAYERED, unit, &b.layered);
        glGetIntegeri_v(GL_IMAGE_BINDING_LAYER, unit, &b.layer);
        glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, unit, &b.access);
        glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, unit, &b.format);
    }
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    std::array<GLint, 2> textures{};
    for (int unit = 6; unit <= 7; ++unit)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_3D, &textures[static_cast<size_t>(unit - 6)]);
    }
    GLint savedProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
    const GLint cullPaint = program->GetUniform("u_cullPaint").location;
    GLint cullPaintValue = 0;
    if (cullPaint >= 0)
        glGetUniformiv(program->GetProgram(), cullPaint, &cullPaintValue);

    program->Use();
    if (cullPaint >= 0)
        glUniform1i(cullPaint, 0);
    // A grown block's sides are odd, as 5 is; its slabs' depths are
    // powers of two or not.
    const glm::ivec3 size(5);
    VolumeTexture mask;
    mask.Init();
    mask.Upload(Raster::ConstructEmpty(Raster::R16, size));
    const VoxelRange open{-1, -1, -1, -1, -1, -1};
    const NormalizedBox unit{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    // Labels come from 16-bit voxels (half floats stay), the inside bytes
    // from the project's own; the bytes a channel holds only set uniforms.
    for (bool split : {true, false})
        for (int32_t planes : {4, size.z})
        {
            const Raster::DataType type = !split ? voxels : voxels == Raster::RHF ? Raster::RHF : Raster::R16;
            Raster block = Raster::ConstructEmpty(type, size);
            Raster labels;
            if (block.Valid() && block.GetData())
                PrepareMaskPlanes(block, labels, program, mask, open, unit, unit, 0, split ? 2 : 1, split, false,
                                  true, 0, planes);
        }
    mask.Clear();

    if (cullPaint >= 0)
        glUniform1i(cullPaint, cullPaintValue);
    for (GLuint unit = 1; unit <= 2; ++unit)
    {
        const ImageBinding& b = images[unit - 1];
        glBindImageTexture(unit, static_cast<GLuint>(b.name), b.level, static_cast<GLboolean>(b.layered), b.layer,
                           static_cast<GLenum>(b.access), static_cast<GLenum>(b.format));
    }
    for (int unit = 6; unit <= 7; ++unit)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(textures[static_cast<size_t>(unit - 6)]));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(static_cast<GLuint>(savedProgram));
    QX::s_currentProgram = static_cast<GLuint>(savedProgram);
}
