/*
 * Smooths a region of a larger texture in three passes over one program, the first reading the
 * source texture and the other two only the region. The data goes from the input to the output
 * texture, on to a temporary one and back to the output, and is then copied into the returned
 * raster. Region, input and output must be set before processing; the kernel and channel have
 * defaults.
 */
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"

#include <cmath>
#include <cstring>

#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "logging/logging.h"

using VolumeUniforms::Set;

void SeparableConvFilter::SetRegion(const glm::ivec3& offset, const glm::ivec3& resultSize, const glm::vec3& scale)
{
    m_offset = offset;
    m_resultSize = resultSize;
    m_scale = scale;
}

void SeparableConvFilter::Release()
{
    m_input = nullptr;
    m_output.reset();
}

// The kernel is divided by the sampling step and made odd so that it has a centre voxel. Kernel 5
// at scale 2 gives a span of 2 and a result of 3; kernel 4 at scale 1 gives 5. A kernel smaller
// than the step counts as one step and gives 1.
glm::ivec3 SeparableConvFilter::SampledKernel(const glm::vec3& kernel, const glm::vec3& scale)
{
    glm::ivec3 sampled(1);
    for (int a = 0; a < 3; ++a)
    {
        // A scale of zero or less counts as 1, which keeps the division below defined.
        const float s = scale[a] > 0.0f ? scale[a] : 1.0f;
        const int span = static_cast<int>(std::floor(std::max(kernel[a], s) / s));
        sampled[a] = 2 * (span / 2) + 1;
    }
    return sampled;
}

std::shared_ptr<Raster> SeparableConvFilter::Process()
{
    if (!m_input || !m_output || glm::any(glm::lessThanEqual(m_resultSize, glm::ivec3(0))))
    {
        Print(PRINT_ERROR, "Smoothing has no source, no output or an empty box; it does not run.");
        return nullptr;
    }
    Shader* program = ComputePass::Program("SeparableConv.cs");
    if (!program)
        return nullptr;
    const ComputePass::RowAlignment rows;
    const glm::ivec3 inputSize = m_input->GetSize();
    auto result = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R8, m_resultSize));
    if (!result->GetData())
    {
        Print(PRINT_ERROR, "Smoothing found no memory for a box of %d x %d x %d.", m_resultSize.x, m_resultSize.y,
              m_resultSize.z);
        return nullptr;
    }
    std::memset(result->GetData(), 0, result->GetDataSize());

    // The upload gives the output texture the region's size before the first pass writes to it.
    m_output->Upload(*result);
    glBindImageTexture(1, m_output->GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
    m_input->Bind(6);
    program->Use();
    Set(program, "u_kernelSize", SampledKernel(m_kernel, m_scale));
    Set(program, "u_resultSize", m_resultSize);
    Set(program, "u_inputSize", inputSize);
    Set(program, "u_min", m_offset);
    Set(program, "u_channel", m_channel);
    Set(program, "u_pass", 0);
    Set(program, "u_threshold", threshold);
    Set(program, "u_voxels", 6);
    ComputePass::Dispatch(m_resultSize);
    m_input->Unbind();

    // Passes 1 and 2 work on the box alone, between output and a temporary.
    VolumeTexture temporary;
    temporary.Init();
    temporary.Upload(*result);
    glBindImageTexture(1, temporary.GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
    m_output->Bind(6);
    Set(program, "u_inputSize", m_resultSize);
    Set(program, "u_min", glm::ivec3(0));
    // The intermediate textures are R8, so the chosen channel of the source is now channel 0. The
    // threshold goes to zero as well, since it is meant for source intensities and not for values
    // already smoothed.
    Set(program, "u_channel", 0);
    Set(program, "u_pass", 1);
    Set(program, "u_threshold", 0.0f);
    ComputePass::Dispatch(m_resultSize);
    m_output->Unbind();

    // The third pass writes to the output again, so the result ends there and the temporary can
    // go.
    glBindImageTexture(1, m_output->GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
    temporary.Bind(6);
    Set(program, "u_pass", 2);
    ComputePass::Dispatch(m_resultSize);
    temporary.Unbind();
    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);

    glGetTextureImage(m_output->GetTextureId(), 0, GL_RED, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(result->GetDataSize()), result->GetData());
    return result;
}
