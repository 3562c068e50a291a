#pragma once

#include <memory>

#include <glm/vec3.hpp>

#include "foundation/voxels/imageprocessing/filters/ifilter.h"

class VolumeTexture;

// Smooths one channel of a box of a resident block's texture with a box
// kernel, one axis per compute pass ("SeparableConv.cs"), after a threshold
// on the normalised channel. The result comes back as an R8 raster and stays
// in the output texture for the next stage.
class ORV_API SeparableConvFilter : public IFilter
{
public:
    using IFilter::IFilter;

    // Once per counting run: the kernel's extent in full-resolution voxels.
    void SetKernel(const glm::vec3& kernel) { m_kernel = kernel; }
    void SetChannel(int channel) { m_channel = channel; }
    // Per box: its first voxel in the source texture, its size (multiples of
    // 4) and the full-resolution voxels one sampled voxel spans per axis.
    void SetRegion(const glm::ivec3& offset, const glm::ivec3& resultSize, const glm::vec3& scale);
    // Not owned; the caller keeps it alive until Release.
    void SetInput(VolumeTexture* input) { m_input = input; }
    // Receives the result; the caller creates it and keeps it afterwards.
    void SetOutput(std::shared_ptr<VolumeTexture> output) { m_output = std::move(output); }
    // An R8 raster of the box's size; null (logged) without input, output
    // or a working program.
    std::shared_ptr<Raster> Process() override;
    // Forgets the input and the output.
    void Release();

    // The kernel in sampled voxels per axis: odd, at least 1.
    static glm::ivec3 SampledKernel(const glm::vec3& kernel, const glm::vec3& scale);

private:
    glm::vec3 m_kernel{1.0f};
    int m_channel = 0;
    glm::ivec3 m_offset{0};
    glm::ivec3 m_resultSize{0};
    glm::vec3 m_scale{1.0f};
    VolumeTexture* m_input = nullptr;
    std::shared_ptr<VolumeTexture> m_output;
};
