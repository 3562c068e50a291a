// The statistics step of a volume draw: one compute pass over every drawn
// block (histogram, colocalisation, mask volumes or the cull of the current
// mask), reduced on the CPU in the same frame, so the numbers describe what
// is on screen.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <epoxy/gl.h>
#include <json/json.h>

#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/generalizedhistogramthreshold.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxshader/qxshader.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
// e^-4: the low end of the unit log-scale sliders (range -4 to 0).
constexpr float kLogFloor = 0.018315639f;
constexpr int kNarrationPlaying = 2;

// The raw slider value whose mapped value is t (0..1).
float SliderValue(float t)
{
    return std::log((1.0f - t) * kLogFloor + t);
}

float FloatValue(RenderSchemes::Render* render, const char* name, float fallback)
{
    const RenderSchemes::Render::FloatParameter* parameter = render ? render->FindFloatParameter(name) : nullptr;
    return parameter ? parameter->GetValue() : fallback;
}

glm::vec2 Vec2Value(RenderSchemes::Render* render, const char* name, const glm::vec2& fallback)
{
    const RenderSchemes::Render::Vec2Parameter* parameter = render ? render->GetVec2Parameter(name) : nullptr;
    return parameter ? parameter->GetValue() : fallback;
}

glm::vec3 Vec3Value(RenderSchemes::Render* render, const char* name, const glm::vec3& fallback)
{
    const RenderSchemes::Render::Vec3Parameter* parameter = render ? render->GetVec3Parameter(name) : nullptr;
    return parameter ? parameter->GetValue() : fallback;
}

glm::vec4 Vec4Value(RenderSchemes::Render* render, const char* name, const glm::vec4& fallback)
{
    const RenderSchemes::Render::Vec4Parameter* parameter = render ? render->GetVec4Parameter(name) : nullptr;
    return parameter ? parameter->GetValue() : fallback;
}

// Raw values are written only where the render has the parameter.
void SetVec2Raw(RenderSchemes::Render* render, const char* name, const glm::vec2& value)
{
    if (RenderSchemes::Render::Vec2Parameter* parameter = render ? render->GetVec2Parameter(name) : nullptr)
        parameter->value = value;
}

void SetVec4Raw(RenderSchemes::Render* render, const char* name, const glm::vec4& value)
{
    if (RenderSchemes::Render::Vec4Parameter* parameter = render ? render->GetVec4Parameter(name) : nullptr)
        parameter->value = value;
}

// The scale from a sample (0..1) to its bin: the data's largest value for
// the label list, the 256 bins otherwise.
float BinScale(ProjectIO::Project& project, int bins)
{
    if (bins == OctreeDriver::k_histogramBins)
        return static_cast<float>(bins - 1);
    return project.GetDataType() == ProjectIO::UINT8 ? 255.0f : 65535.0f;
}

// The values the histogram pass counts in a group's shared copy at most
// (kWindowValues of "Histogram.cs").
constexpr int kWindowValues = 9216;

// The 16-bit values of the 256 bins lowBin to highBin (one more at each
// end for rounding), as (first, count), where the histogram pass counts
// them in a group's shared copy; without bin 0 when the whole span does not
// fit (from firstBin), and a count of 0 when neither fits.
glm::uvec2 ValueWindow(int lowBin, int firstBin, int highBin)
{
    constexpr double kValuesPerBin = 65535.0 / (OctreeDriver::k_histogramBins - 1);
    const int last = std::min(65535, static_cast<int>(std::ceil((highBin + 0.5) * kValuesPerBin)) + 1);
    for (int from : {lowBin, firstBin})
    {
        if (from < 0)
            continue;
        const int first = std::max(0, static_cast<int>(std::floor((from - 0.5) * kValuesPerBin)) - 1);
        if (last >= first && last - first + 1 <= kWindowValues)
            return glm::uvec2(static_cast<unsigned>(first), static_cast<unsigned>(last - first + 1));
    }
    return glm::uvec2(0u);
}

// The values (first, count) a 16-bit volume's estimate (the top byte of the
// first block's samples, stored with the project) says its voxels hold,
// when they fit a group's shared copy; a count of 0 when they do not or
// the project holds no estimate. The estimate's bin 0 holds the blocks'
// padding as well: the values from 0 are left out when they would not fit.
glm::uvec2 EstimatedValueWindow(ProjectIO::Project& project)
{
    const std::vector<glm::vec4> estimate = project.GetDBAccessor().Get("estimatedHistogram", std::vector<glm::vec4>());
    if (estimate.size() != 256)
        return glm::uvec2(0u);
    int first = -1;
    int last = -1;
    for (int b = 1; b < 256; ++b)
        if (estimate[static_cast<size_t>(b)].x > 0.0f)
        {
            first = first < 0 ? b : first;
            last = b;
        }
    const bool zeros = estimate[0].x > 0.0f;
    const int end = (std::max(last, 0) + 1) * 256;
    if (zeros && end <= kWindowValues)
        return glm::uvec2(0u, static_cast<unsigned>(end));
    if (first > 0 && end - first * 256 <= kWindowValues)
        return glm::uvec2(static_cast<unsigned>(first * 256), static_cast<unsigned>(end - first * 256));
    return glm::uvec2(0u);
}

// The histogram of 256 bins and the zeros of each block that the neutral
// pass counts, from the exact values' counts of the same blocks: each value
// falls into the bin that pass gives it.
std::vector<uint32_t> BinnedCounts(const std::vector<uint32_t>& exact, size_t blocks)
{
    const size_t values = OctreeDriver::k_labelBins;
    const size_t bins = OctreeDriver::k_histogramBins;
    // Constants: the lambda reads them without a capture.
    static const std::vector<uint8_t> s_binOf = [] {
        std::vector<uint8_t> binOf(values);
        for (size_t v = 0; v < values; ++v)
        {
            const float sample = static_cast<float>(v) / 65535.0f;
            binOf[v] = static_cast<uint8_t>(
                std::min(static_cast<size_t>(sample * static_cast<float>(bins - 1) + 0.5f), bins - 1));
        }
        return binOf;
    }();
    std::vector<uint32_t> binned(blocks * (bins + 1), 0u);
    for (size_t j = 0; j < blocks; ++j)
    {
        for (size_t v = 0; v < values; ++v)
            binned[j * bins + s_binOf[v]] += exact[j * values + v];
        binned[blocks * bins + j] = exact[blocks * values + j];
    }
    return binned;
}

// A drawn block's share of a whole block (its box in blocks): the weight of
// its counts in the reductions.
float BlockWeight(const OctreeDriver::Box& box, const glm::ivec3& blockSize)
{
    const glm::vec3 share = (box.max - box.min) / glm::max(glm::vec3(blockSize), glm::vec3(1.0f));
    return share.x * share.y * share.z;
}
} // namespace

namespace
{
// The bins above bin 0 that hold a voxel.
int OccupiedBins(const std::vector<glm::vec4>& histogram)
{
    int occupied = 0;
    for (size_t n = 1; n < histogram.size(); ++n)
        occupied += histogram[n][0] > 0.0f ? 1 : 0;
    return occupied;
}
} // namespace

void OctreeDriver::SetCreateHistogram(bool create, int kind, bool updateMaskData)
{
    if (m_createHistogram)
        return;
    m_createHistogram = create;
    m_histogramKind = kind;
    if (create && kind == 1)
        m_windowedVoxels = glm::vec2(-1.0f, 0.0f);
    m_updateMaskData = updateMaskData;
}

bool OctreeDriver::DropPlainHistogramRequest()
{
    if (!m_createHistogram || m_histogramKind != 0 || m_updateMaskData)
        return false;
    m_createHistogram = false;
    return true;
}

void OctreeDriver::ResetHistogram()
{
    m_averageIntensities = glm::vec4(0.0f);
    const int channels = m_nodeCount > 0 ? static_cast<int>(m_project.GetChannelCount()) : 0;
    for (int c = std::max(channels, 0); c < 4; ++c)
        m_averageIntensities[c] = -1.0f;
    m_porosity = 0.0f;
    m_histogram.assign(k_histogramBins, glm::vec4(0.0f));
}

void OctreeDriver::SetAutoWindowSaturatedPercentage(const glm::vec2& fractions)
{
    if (fractions.x + fractions.y < 1.0f)
        m_autoWindowFractions = fractions;
    else
        m_autoWindowFractions = glm::vec2(std::min(fractions.x, fractions.y));
}

void OctreeDriver::SetStatisticsUniforms(Shader* program, bool neutral)
{
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    glm::vec4 intensity(1.0f), contrast(1.0f), thresholdLow(0.0f), thresholdHigh(1.0f), windowLow(0.0f),
        windowHigh(1.0f);
    if (!neutral)
    {
        const float brightness = FloatValue(render, "Brightness", 1.0f);
        const glm::vec2 threshold = Vec2Value(render, "Threshold", glm::vec2(0.0f, 1.0f));
        const glm::vec2 window = Vec2Value(render, "Window", glm::vec2(0.0f, 1.0f));
        intensity = glm::vec4(brightness);
        contrast = glm::vec4(FloatValue(render, "Contrast", 1.0f));
        thresholdLow = glm::vec4(threshold.x);
        thresholdHigh = glm::vec4(threshold.y);
        windowLow = glm::vec4(window.x);
        windowHigh = glm::vec4(window.y);
        if (render && render->IsOptionEnabled("COLORRGB"))
        {
            const glm::vec3 rgb = Vec3Value(render, "Brightness", glm::vec3(1.0f));
            intensity *= glm::vec4(rgb, FloatValue(render, RenderSchemes::k_fourthBrightness, 1.0f));
            contrast *= Vec4Value(render, "Contrast", glm::vec4(1.0f));
            thresholdLow = glm::max(thresholdLow, Vec4Value(render, "RGBA Threshold Low", glm::vec4(0.0f)));
            thresholdHigh = glm::min(thresholdHigh, Vec4Value(render, "RGBA Threshold High", glm::vec4(1.0f)));
            thresholdLow = glm::min(thresholdLow, thresholdHigh);
            windowLow = glm::max(windowLow, Vec4Value(render, "RGBA Window Low", glm::vec4(0.0f)));
            windowHigh = glm::min(windowHigh, Vec4Value(render, "RGBA Window High", glm::vec4(1.0f)));
            windowLow = glm::min(windowLow, windowHigh);
        }
        else
        {
            intensity = glm::vec4(brightness, 0.0f, 0.0f, 0.0f);
        }
    }
    VolumeUniforms::Set(program, "u_intensity", intensity);
    VolumeUniforms::Set(program, "u_contrast", contrast);
    VolumeUniforms::Set(program, "u_threshold_low", thresholdLow);
    VolumeUniforms::Set(program, "u_threshold_high", thresholdHigh);
    VolumeUniforms::Set(program, "u_window_low", windowLow);
    VolumeUniforms::Set(program, "u_window_high", windowHigh);
    const bool useMask = !m_ignoreMaskOctree && m_renderer->GetMasksEnabled();
    VolumeUniforms::Set(program, "u_useMask", useMask ? 1 : 0);
    VolumeUniforms::Set(program, "u_maskID", static_cast<unsigned>(m_maskID));
    VolumeUniforms::Set(program, "u_maskType", useMask ? 1.0f : 0.0f);
    VolumeUniforms::Set(program, "u_channelCount", static_cast<int>(m_project.GetChannelCount()));
    const bool roi = render && render->IsOptionEnabled("ROI");
    VolumeUniforms::Set(program, "u_roiITransform", roi ? m_renderer->GetRoiInverseTransform() : glm::mat4(1.0f));
    VolumeUniforms::Set(program, "u_voxels", 0);
    VolumeUniforms::Set(program, "u_mask", 6);
}

std::vector<uint32_t> OctreeDriver::RunStatisticsPass(Shader* program, const std::vector<DrawnEntry>& drawn,
                                                      size_t bufferValues, int binding, bool useMask, bool cull,
                                                      const std::function<void(const DrawnEntry&)>& perBlock,
                                                      int groupSpan)
{
    GLuint buffer = 0;
    if (bufferValues > 0)
    {
        const std::vector<uint32_t> zeros(bufferValues, 0u);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(bufferValues * sizeof(uint32_t)),
                     zeros.data(), GL_DYNAMIC_READ);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), buffer);
    }
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volume{bounds.first, bounds.second};
    const bool masks = m_renderer->GetMasksEnabled();
    m_blockWeights.assign(drawn.size(), 0.0f);
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        const DrawnEntry& entry = drawn[i];
        m_nodes[static_cast<size_t>(entry.id)].texture.Bind(0);
        if (useMask)
            PrepareBlockMask(entry.id);
        VolumeUniforms::Set(program, "u_listItem", static_cast<int>(i));
        VolumeUniforms::Set(program, "u_bbMin", (entry.box.min - volume.min) / (volume.max - volume.min));
        VolumeUniforms::Set(program, "u_bbMax", (entry.box.max - volume.min) / (volume.max - volume.min));
        if (cull && masks && static_cast<size_t>(entry.id) < m_maskTextures.size())
        {
            glBindImageTexture(2, m_maskTextures[static_cast<size_t>(entry.id)].GetTextureId(), 0, GL_TRUE, 0,
                               GL_READ_WRITE, GL_R16UI);
            AddUpdatedMaskBlock(entry.box, entry.id);
        }
        m_blockWeights[i] = BlockWeight(entry.box, m_blockSize);
        if (perBlock)
            perBlock(entry);
        const glm::ivec3 groups = (StatisticsExtent(cull) + groupSpan - 1) / groupSpan;
        glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y),
                          static_cast<GLuint>(groups.z));
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        m_nodes[static_cast<size_t>(entry.id)].texture.Unbind();
        if (useMask && static_cast<size_t>(entry.id) < m_maskTextures.size())
            m_maskTextures[static_cast<size_t>(entry.id)].Unbind();
    }
    std::vector<uint32_t> values;
    if (buffer != 0)
    {
        values.resize(bufferValues);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(bufferValues * sizeof(uint32_t)),
                           values.data());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), 0);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
    }
    if (cull)
        glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    return values;
}

glm::ivec3 OctreeDriver::StatisticsExtent(bool cull) const
{
    // The cull walks the mask block (sides rounded up to 4), the other
    // passes the volume block, in whole groups of 4.
    const glm::ivec3 groups = (cull ? glm::max(m_paddedBlockSize, m_blockSize) + 3 : m_blockSize) / 4;
    return glm::max(groups, glm::ivec3(1)) * 4;
}

void OctreeDriver::ServeStatisticsRequests()
{
    const std::vector<DrawnEntry> drawn = GetDrawnList();
    if (drawn.empty() || !m_renderer || !m_transformation)
        return;
    const size_t blocks = drawn.size();
    const int channels = std::clamp(static_cast<int>(m_project.GetChannelCount()), 1, 4);
    const bool useMask = !m_ignoreMaskOctree && m_renderer->GetMasksEnabled();
    // The volume pass goes on after this step: its program and active unit
    // come back as they were.
    GLint savedProgram = 0;
    GLint savedUnit = GL_TEXTURE0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);

    if (m_createHistogram)
    {
        // An automatic window of a 16-bit volume whose stored estimate puts
        // its values in a few bins counts the exact values at once: the
        // neutral histogram it decides by follows from them, and the exact
        // values' pass it would ask for next is not needed.
        bool fromExact = false;
        if (m_histogramKind == 1 && channels == 1 && !useMask && m_project.GetDataType() == ProjectIO::UINT16)
        {
            const glm::uvec2 estimated = EstimatedValueWindow(m_project);
            if (estimated.y > 0)
            {
                fromExact = true;
                m_histogramKind = 3;
                m_windowFromValues = true;
                m_valueWindow = estimated;
            }
        }
        // One pass of the current kind; false, counting nothing, when its
        // program cannot be used.
        std::vector<uint32_t> counts;
        const auto pass = [&]() {
            Shader* program = m_renderer->GetComputeProgram(DenseVoxelRenderer::k_histogramProgram);
            if (!program || !program->Use())
                return false;
            const int bins = m_histogramKind == 3 ? k_labelBins : k_histogramBins;
            const bool neutral = m_histogramKind >= 1 && m_histogramKind <= 3;
            SetStatisticsUniforms(program, neutral);
            VolumeUniforms::Set(program, "u_neutral", neutral ? 1 : 0);
            VolumeUniforms::Set(program, "u_offset", static_cast<unsigned>(channels * blocks * bins));
            VolumeUniforms::Set(program, "u_resolution", bins);
            VolumeUniforms::Set(program, "u_valueScale", BinScale(m_project, bins));
            const glm::uvec2 window = m_histogramKind == 3 && m_windowFromValues ? m_valueWindow : glm::uvec2(0u);
            VolumeUniforms::Set(program, "u_windowFirst", window.x);
            VolumeUniforms::Set(program, "u_windowCount", static_cast<int>(window.y));
            const bool maskedHistogram = useMask && m_histogramKind != 3;
            if (!maskedHistogram)
                VolumeUniforms::Set(program, "u_useMask", 0);
            VolumeUniforms::Set(program, "u_extent", StatisticsExtent(false));
            // A 16-bit block of one channel is read as an image too (unit 3):
            // llvmpipe's sampler fetch costs several times an image load.
            const auto bindImage = [&](const DrawnEntry& entry)
            {
                const GLuint texture = m_nodes[static_cast<size_t>(entry.id)].texture.GetTextureId();
                GLint format = 0;
                glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
                const bool image = channels == 1 && format == GL_R16;
                glBindImageTexture(3, image ? texture : 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16);
                VolumeUniforms::Set(program, "u_imageVoxels", image ? 1 : 0);
            };
            counts = RunStatisticsPass(program, drawn, blocks * (static_cast<size_t>(channels) * bins + 1), 4,
                                       maskedHistogram, false, bindImage, k_histogramGroupSpan);
            glBindImageTexture(3, 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16);
            return true;
        };
        // A 16-bit histogram in a few bins asks for the exact values' pass,
        // which runs at once over the same blocks: the automatic window does
        // not wait a frame for it.
        const auto exactValuesAsked = [this] {
            return m_createHistogram && m_histogramKind == 3 && m_windowFromValues;
        };
        // The exact values' counts that the blocks' uploads kept, where every
        // drawn block kept them and the pass would count each one whole.
        const auto countedAtUpload = [&]() {
            const glm::ivec3 extent = StatisticsExtent(false);
            const size_t values = static_cast<size_t>(k_labelBins);
            std::vector<const std::vector<uint32_t>*> kept;
            for (const DrawnEntry& entry : drawn)
            {
                const VolumeTexture& texture = m_nodes[static_cast<size_t>(entry.id)].texture;
                kept.push_back(texture.GetValueCounts());
                if (!kept.back() || kept.back()->size() != values ||
                    glm::any(glm::greaterThan(texture.GetSize(), extent)))
                    return false;
            }
            counts.assign(blocks * (values + 1), 0u);
            m_blockWeights.assign(blocks, 0.0f);
            for (size_t i = 0; i < blocks; ++i)
            {
                std::copy(kept[i]->begin(), kept[i]->end(), counts.begin() + static_cast<std::ptrdiff_t>(i * values));
                // The zero voxels (pores).
                counts[blocks * values + i] = (*kept[i])[0];
                m_blockWeights[i] = BlockWeight(drawn[i].box, m_blockSize);
            }
            return true;
        };
        if (fromExact)
        {
            const bool counted = countedAtUpload() || pass();
            m_histogramKind = 1;
            m_windowFromValues = false;
            if (!counted)
                return;
            ReduceHistogram(BinnedCounts(counts, blocks), k_histogramBins);
            if (exactValuesAsked())
                ReduceHistogram(counts, k_labelBins);
        }
        else
        {
            const int bins = m_histogramKind == 3 ? k_labelBins : k_histogramBins;
            if (!pass())
                return;
            ReduceHistogram(counts, bins);
            if (bins == k_histogramBins && exactValuesAsked())
            {
                if (!pass())
                    return;
                ReduceHistogram(counts, k_labelBins);
            }
        }
    }
    else if (m_calculateColoc)
    {
        Shader* program = m_renderer->GetComputeProgram(DenseVoxelRenderer::k_colocalProgram);
        if (!program || !program->Use())
            return;
        SetStatisticsUniforms(program, false);
        const ROIManager* regions = Regions();
        const glm::ivec2 pair = regions ? regions->GetColocChannels() : glm::ivec2(0, 1);
        VolumeUniforms::Set(program, "u_chn1", pair.x);
        VolumeUniforms::Set(program, "u_chn2", pair.y);
        const std::vector<uint32_t> counts = RunStatisticsPass(program, drawn, blocks * 3, 2, useMask, false);
        double sums[3] = {0.0, 0.0, 0.0};
        for (size_t j = 0; j < blocks; ++j)
            for (size_t m = 0; m < 3; ++m)
                sums[m] += static_cast<double>(counts[j * 3 + m]) * m_blockWeights[j];
        m_colocCoefficients = glm::vec2(sums[1] > 0.0 ? static_cast<float>(sums[0] / sums[1]) : 0.0f,
                                        sums[2] > 0.0 ? static_cast<float>(sums[0] / sums[2]) : 0.0f);
        m_calculateColoc = false;
        m_colocReady = true;
    }
    else if (m_countVolume)
    {
        Shader* program = m_renderer->GetComputeProgram(DenseVoxelRenderer::k_countProgram);
        if (!program || !program->Use())
            return;
        SetStatisticsUniforms(program, false);
        const std::vector<uint32_t> counts =
            RunStatisticsPass(program, drawn, blocks * static_cast<size_t>(k_labelBins), 3, useMask, false);
        ResetMaskedVolume();
        if (ROIManager* regions = Regions())
            regions->SetAreMenusDirty(true, true);
        std::vector<double> volumes(k_labelBins, 0.0);
        for (size_t j = 0; j < blocks; ++j)
            for (size_t v = 0; v < static_cast<size_t>(k_labelBins); ++v)
                volumes[v] += static_cast<double>(counts[j * k_labelBins + v]) * m_blockWeights[j];
        for (size_t v = 0; v < volumes.size(); ++v)
            SetMaskedVolumeByID(static_cast<uint16_t>(v), static_cast<float>(volumes[v]));
        if (ROIManager* regions = Regions())
            regions->SetAreMenusDirty(true, true);
        m_countVolume = false;
        if (VoxelProject* owner = m_core ? (m_attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject())
                                         : nullptr)
            owner->CreateStackForMaskMVD();
    }
    else if (m_intensityVsDistance)
    {
        ServeIntensityVsDistance(drawn, useMask);
    }
    else if (m_cullMask)
    {
        Shader* program = m_renderer->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
        if (!program || !program->Use())
            return;
        SetStatisticsUniforms(program, false);
        RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
        if (!m_renderer->GetMasksEnabled())
            glBindImageTexture(2, m_renderer->GetPaintMaskTexture().GetTextureId(), 0, GL_TRUE, 0, GL_READ_WRITE,
                               GL_R16UI);
        VolumeUniforms::Set(program, "u_rasterSize", m_blockSize);
        VolumeUniforms::Set(program, "u_rangeMin", glm::ivec3(-1));
        VolumeUniforms::Set(program, "u_rangeMax", glm::ivec3(-1));
        VolumeUniforms::Set(program, "u_colormap", 5);
        VolumeUniforms::Set(program, "u_positiveMask", 1.0f);
        VolumeUniforms::Set(program, "u_cullOnly", 1);
        VolumeUniforms::Set(program, "u_cullValue", static_cast<int>(m_maskID));
        if (render)
        {
            const std::pair<glm::vec4, glm::vec4> thresholds = render->GetNativeThresholds(channels);
            VolumeUniforms::Set(program, "u_nativeThresholdLow", thresholds.first);
            VolumeUniforms::Set(program, "u_nativeThresholdHigh", thresholds.second);
            if (channels == 1)
                VolumeUniforms::Set(program, "u_nativeThreshold",
                                    glm::clamp(render->GetNativeThreshold(0, false), 0.0f, 1.0f));
        }
        VolumeUniforms::Set(program, "u_cullPaint", 1);
        RunStatisticsPass(program, drawn, 0, 0, m_renderer->GetMasksEnabled(), true);
        if (m_renderer->GetMasksEnabled())
            HandleUpdatedMaskBlocks(false);
        m_cullMask = false;
    }
    m_blockWeights.clear();
    glActiveTexture(static_cast<GLenum>(savedUnit));
    glUseProgram(static_cast<GLuint>(savedProgram));
    QX::s_currentProgram = static_cast<GLuint>(savedProgram);
}

void OctreeDriver::ReduceHistogram(const std::vector<uint32_t>& counts, int bins)
{
    const size_t blocks = m_blockWeights.size();
    const int channels = std::clamp(static_cast<int>(m_project.GetChannelCount()), 1, 4);
    const size_t perBlock = static_cast<size_t>(channels) * static_cast<size_t>(bins);
    // Doubles: a float total loses single voxels once it passes 2^24.
    std::vector<glm::dvec4> histogram(static_cast<size_t>(bins), glm::dvec4(0.0));
    glm::dvec4 totals(0.0);
    double porosity = 0.0;
    for (size_t j = 0; j < blocks; ++j)
    {
        const double weight = m_blockWeights[j];
        porosity += static_cast<double>(counts[blocks * perBlock + j]) * weight;
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < bins; ++n)
            {
                const double value = static_cast<double>(counts[j * perBlock + static_cast<size_t>(c) * bins + n]);
                histogram[static_cast<size_t>(n)][c] += value * weight;
                totals[c] += value * weight;
            }
    }
    if (totals[0] != 0.0)
        porosity /= totals[0];
    m_porosity = static_cast<float>(porosity);

    if (m_histogramKind == 3)
    {
        m_intensityList.clear();
        for (int n = 1; n < bins; ++n)
            if (histogram[static_cast<size_t>(n)][0] > 0.0)
                m_intensityList.push_back(static_cast<uint16_t>(n));
        m_histogramKind = 0;
        m_histogramReady = false;
        m_createHistogram = false;
        if (m_windowFromValues)
        {
            m_windowFromValues = false;
            std::vector<double> counts(static_cast<size_t>(bins));
            for (size_t n = 0; n < counts.size(); ++n)
                counts[n] = histogram[n][0];
            RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
            SetVec2Raw(render, "Window", WindowFromValues(counts));
            KeepWindowedVoxels(counts, 65535.0);
            WindowChanged();
            return;
        }
        m_intensityListReady = true;
        if (VoxelProject* owner = m_core ? (m_attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject())
                                         : nullptr)
            owner->CreateMeshByIntensity();
        return;
    }
    for (int c = 0; c < channels; ++c)
        if (totals[c] != 0.0)
            for (glm::dvec4& entry : histogram)
                entry[c] /= totals[c];
    m_histogram.assign(static_cast<size_t>(bins), glm::vec4(0.0f));
    for (size_t n = 0; n < histogram.size(); ++n)
        m_histogram[n] = glm::vec4(histogram[n]);

    // The occupied bins above bin 0, first to last (-1 when none).
    int firstBin = -1;
    int lastBin = -1;
    for (int n = 1; n < bins; ++n)
        if (m_histogram[static_cast<size_t>(n)][0] > 0.0f)
        {
            firstBin = firstBin < 0 ? n : firstBin;
            lastBin = n;
        }
    if (m_histogramKind == 1 && channels == 1 && m_porosity < 1.0f && m_project.GetDataType() == ProjectIO::UINT16 &&
        lastBin - firstBin < k_narrowBins)
    {
        // 16-bit values in a few of the 256 bins (labels or small counts in
        // bin 0, a signed scan's values around the middle of the range),
        // which the bins cannot tell apart. The next pass lists them exactly.
        m_windowFromValues = true;
        m_histogramKind = 3;
        m_histogramReady = false;
        m_valueWindow = ValueWindow(m_histogram[0][0] > 0.0f ? 0 : firstBin, firstBin, std::max(lastBin, 0));
    }
    else if (m_histogramKind == 1 && channels == 1 && m_porosity < 1.0f && m_project.GetDataType() != ProjectIO::UINT16 &&
             OccupiedBins(m_histogram) <= k_labelValues)
    {
        // An 8-bit voxel's bin is its value, and float and 32-bit samples
        // spread over their range's bins: a mask or a skeleton of a few
        // values is told by the bins at once, and every value shows, as 16-bit
        // labels do after their pass.
        std::vector<double> counts(static_cast<size_t>(bins));
        for (size_t n = 0; n < counts.size(); ++n)
            counts[n] = m_histogram[n][0];
        RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
        SetVec2Raw(render, "Window", WindowFromValues(counts, 255.0));
        KeepWindowedVoxels(counts, 255.0);
        m_histogramKind = 0;
        m_histogramReady = false;
        WindowChanged();
    }
    else if (m_histogramKind == 1 || m_histogramKind == 2)
    {
        if (m_histogramKind == 1)
            ApplyAutomaticWindow();
        else
            ApplyAutomaticThreshold();
        m_histogramKind = 0;
        m_histogramReady = false;
        WindowChanged();
    }
    else
    {
        for (int c = 0; c < 4; ++c)
        {
            if (c >= channels)
            {
                m_averageIntensities[c] = -1.0f;
                continue;
            }
            double average = 0.0;
            for (int n = 1; n < bins; ++n)
                average += n * histogram[static_cast<size_t>(n)][c];
            m_averageIntensities[c] = static_cast<float>(average);
        }
        const float scale = 1.0f / std::log2(101.0f);
        for (glm::vec4& entry : m_histogram)
            for (int c = 0; c < 4; ++c)
                entry[c] = std::log2(100.0f * entry[c] + 1.0f) * scale;
        m_histogramReady = true;
        m_createHistogram = false;
    }
    if (m_updateMaskData)
    {
        m_updateMaskData = false;
        if (VoxelProject* owner = m_core ? (m_attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject())
                                         : nullptr)
            owner->UpdateMaskMVD(m_maskID, m_histogram);
    }
}

void OctreeDriver::WindowChanged()
{
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    if (menus && menus->GetDenseVoxelActionMenuState())
        menus->GetDenseVoxelActionMenuState()->BuildMaskAndSliderPanels();
    const NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (!narration || narration->GetState() != kNarrationPlaying)
        ShareCurrentRender();
}

int OctreeDriver::BackgroundCeiling(const std::vector<double>& p)
{
    // Otsu's split of the non-zero bins: the lower class is bins 1..t.
    double total = 0.0;
    double moment = 0.0;
    for (size_t n = 1; n < p.size(); ++n)
    {
        total += p[n];
        moment += static_cast<double>(n) * p[n];
    }
    if (total <= 0.0)
        return 0;
    int split = 0;
    double best = -1.0;
    double lowMass = 0.0;
    double lowMoment = 0.0;
    for (size_t t = 1; t + 1 < p.size(); ++t)
    {
        lowMass += p[t];
        lowMoment += static_cast<double>(t) * p[t];
        const double highMass = total - lowMass;
        if (lowMass <= 0.0 || highMass <= 0.0)
            continue;
        const double difference = lowMoment / lowMass - (moment - lowMoment) / highMass;
        const double between = lowMass * highMass * difference * difference;
        if (between > best)
        {
            best = between;
            split = static_cast<int>(t);
        }
    }
    if (split == 0)
        return 0;
    // Background only when the lower class is most of the samples, holds a
    // peak well above the object's bins and lies well apart from the object:
    // scanner noise or air, not the darker half of one object.
    double below = 0.0;
    double belowMoment = 0.0;
    double peak = 0.0;
    double above = 0.0;
    double aboveMoment = 0.0;
    int aboveBins = 0;
    for (size_t n = 1; n < p.size(); ++n)
    {
        if (static_cast<int>(n) <= split)
        {
            below += p[n];
            belowMoment += static_cast<double>(n) * p[n];
            peak = std::max(peak, p[n]);
        }
        else if (p[n] > 0.0)
        {
            above += p[n];
            aboveMoment += static_cast<double>(n) * p[n];
            ++aboveBins;
        }
    }
    if (aboveBins == 0 || below < 0.5 * total || peak < 2.0 * above / aboveBins ||
        aboveMoment / above - belowMoment / below < k_backgroundGapBins)
        return 0;
    return split;
}

glm::ivec2 OctreeDriver::WindowBins(const std::vector<double>& p) const
{
    int low = 0;
    int high = k_histogramBins - 1;
    if (p[0] == 1.0)
        return glm::ivec2(low, high);
    // A background that stands apart is black, and the darkest share is
    // the object's own: counted among the samples, the air around a head
    // (most of them) would take the whole share, and the object would be
    // drawn from its faintest voxels up, a saturated slab.
    const int background = BackgroundCeiling(p);
    double q = 1.0 - p[0];
    for (int n = 1; n <= background; ++n)
        q -= p[static_cast<size_t>(n)];
    double sum = 0.0;
    for (int n = background + 1; n < k_histogramBins && q > 0.0; ++n)
    {
        sum += p[static_cast<size_t>(n)] / q;
        if (p[static_cast<size_t>(n)] > 0.0 && sum > m_autoWindowFractions.x)
        {
            low = n - 1;
            break;
        }
    }
    low = std::max(low, background);
    if (low < high)
    {
        sum = 0.0;
        for (int n = k_histogramBins - 1; n > low; --n)
        {
            sum += p[static_cast<size_t>(n)] / q;
            if (p[static_cast<size_t>(n)] > 0.0 && sum > m_autoWindowFractions.y)
            {
                high = n;
                break;
            }
        }
    }
    return glm::ivec2(low, high);
}

glm::vec2 OctreeDriver::WindowFromValues(const std::vector<double>& counts, double largest) const
{
    // The values other than 0 (the padding of the tree's last blocks, or a
    // background): their range and how many there are.
    int lowest = -1;
    int highest = -1;
    int distinct = 0;
    int gap = 0;
    double total = 0.0;
    for (size_t v = 0; v < counts.size(); ++v)
    {
        total += counts[v];
        if (v == 0 || counts[v] <= 0.0)
            continue;
        const int value = static_cast<int>(v);
        if (highest > 0)
            gap = gap == 0 ? value - highest : std::min(gap, value - highest);
        lowest = lowest < 0 ? value : lowest;
        highest = value;
        ++distinct;
    }
    const auto slider = [largest](double value) { return SliderValue(static_cast<float>(value / largest)); };
    if (distinct == 0 || total <= 0.0)
        return glm::vec2(slider(0.0), slider(largest));
    if (distinct <= k_labelValues)
    {
        // Labels: every one shown, the lowest a step above black.
        const int step = distinct > 1 ? gap : lowest;
        return glm::vec2(slider(std::max(lowest - step, 0)), slider(highest));
    }
    // Bin 0 keeps the zeros, the other bins spread over the values' own
    // range; the window is then found as over the whole range.
    const double width = static_cast<double>(highest - lowest) / (k_histogramBins - 2);
    std::vector<double> p(k_histogramBins, 0.0);
    p[0] = counts[0] / total;
    for (int v = lowest; v <= highest; ++v)
    {
        const double count = counts[static_cast<size_t>(v)];
        if (count <= 0.0)
            continue;
        const int bin = std::min(1 + static_cast<int>(std::floor((v - lowest) / width + 0.5)), k_histogramBins - 1);
        p[static_cast<size_t>(bin)] += count / total;
    }
    const glm::ivec2 window = WindowBins(p);
    const auto value = [&](int bin) { return bin == 0 ? 0.0 : lowest + (bin - 1) * width; };
    return glm::vec2(slider(value(window.x)), slider(value(window.y)));
}

void OctreeDriver::ApplyAutomaticWindow()
{
    const int channels = std::clamp(static_cast<int>(m_project.GetChannelCount()), 1, 4);
    glm::vec4 lows(-4.0f), highs(0.0f);
    for (int c = 0; c < channels; ++c)
    {
        std::vector<double> p(k_histogramBins);
        for (int n = 0; n < k_histogramBins; ++n)
            p[static_cast<size_t>(n)] = m_histogram[static_cast<size_t>(n)][c];
        const glm::ivec2 window = WindowBins(p);
        lows[c] = SliderValue(static_cast<float>(window.x) / 255.0f);
        highs[c] = SliderValue(static_cast<float>(window.y) / 255.0f);
    }
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    SetVec2Raw(render, "Window", channels == 1 ? glm::vec2(lows[0], highs[0]) : glm::vec2(-4.0f, 0.0f));
    if (render && render->IsOptionEnabled("COLORRGB"))
    {
        SetVec4Raw(render, "RGBA Window Low", lows);
        SetVec4Raw(render, "RGBA Window High", highs);
    }
    if (channels == 1)
    {
        std::vector<double> counts(k_histogramBins);
        for (int n = 0; n < k_histogramBins; ++n)
            counts[static_cast<size_t>(n)] = m_histogram[static_cast<size_t>(n)][0];
        KeepWindowedVoxels(counts, k_histogramBins - 1);
    }
}

void OctreeDriver::KeepWindowedVoxels(const std::vector<double>& counts, double largest)
{
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    const glm::vec2 window = Vec2Value(render, "Window", glm::vec2(0.0f, 1.0f));
    const double low = static_cast<double>(window.x) * largest;
    const double width = std::max(static_cast<double>(window.y) * largest - low, 1e-6 * largest);
    double total = 0.0;
    double shown = 0.0;
    double strength = 0.0;
    for (size_t v = 0; v < counts.size(); ++v)
    {
        total += counts[v];
        const double level = std::min((static_cast<double>(v) - low) / width, 1.0);
        if (level <= 0.0 || counts[v] <= 0.0)
            continue;
        shown += counts[v];
        strength += counts[v] * level;
    }
    m_windowedVoxels = total > 0.0 && shown > 0.0
                           ? glm::vec2(static_cast<float>(shown / total), static_cast<float>(strength / shown))
                           : glm::vec2(0.0f);
}

void OctreeDriver::ApplyAutomaticThreshold()
{
    const int channels = std::clamp(static_cast<int>(m_project.GetChannelCount()), 1, 4);
    glm::vec4 values(-4.0f);
    for (int c = 0; c < channels; ++c)
    {
        int bin = 0;
        if (m_histogram[0][c] != 1.0f)
        {
            std::vector<double> p(k_histogramBins - 1);
            for (int n = 1; n < k_histogramBins; ++n)
                p[static_cast<size_t>(n - 1)] = m_histogram[static_cast<size_t>(n)][c];
            bin = GeneralizedHistogramThreshold(p);
        }
        values[c] = SliderValue(static_cast<float>(bin) / 255.0f);
    }
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    SetVec2Raw(render, "Threshold", glm::vec2(channels == 1 ? values[0] : -4.0f, 0.0f));
    if (render && render->IsOptionEnabled("COLORRGB"))
    {
        SetVec4Raw(render, "RGBA Threshold Low", values);
        SetVec4Raw(render, "RGBA Threshold High", glm::vec4(0.0f));
    }
}

void OctreeDriver::ShareCurrentRender()
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    RenderSchemes* schemes = current ? current->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!multiplayer || !render)
        return;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, render->Serialize());
    if (current->GetIsAttached())
        multiplayer->UpdateAttachedShaderUniforms(text);
    else
        multiplayer->UpdateShaderUniforms(text);
}

namespace
{
// Steps from a node up to the root of a tree with k children per node.
int NodeDepth(int node, int k)
{
    int depth = 0;
    while (node > 0)
    {
        node = (node - 1) / k;
        ++depth;
    }
    return depth;
}
} // namespace

bool OctreeDriver::ServeIntensityVsDistance(const std::vector<DrawnEntry>& drawn, bool useMask)
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    RayCaster* caster = current ? current->GetRayCaster() : nullptr;
    Shader* program = m_renderer->GetComputeProgram(DenseVoxelRenderer::k_intenVsDisProgram);
    if (!caster || !program || !program->Use())
        return false;
    const int k = std::max(m_treeK, 2);
    int depth = std::numeric_limits<int>::max();
    for (const DrawnEntry& entry : drawn)
        depth = std::min(depth, NodeDepth(entry.id, k));
    const int height = m_project.GetPyramidHeight();
    const glm::vec3 voxelSize = m_project.GetVoxelSize();
    const glm::vec3 levelVoxel = voxelSize * std::pow(2.0f, static_cast<float>(height - depth));
    caster->ComputeRayGridSize(levelVoxel);
    // The volume is there once the root is. The fixed-level modes keep only
    // their level's blocks on the card, never the root (the request would
    // never be served): there the level must be whole instead, drawn in full
    // by the blocking mode or with no block still on its way.
    const bool rootLoaded = (!m_nodes.empty() && m_nodes[0].texture.IsLoaded()) ||
                            (m_view.resolutionMode != 0 && (m_view.forceHighRes || GetCountOfMissingBlock() == 0));
    if (rootLoaded)
    {
        const glm::vec2 rays = caster->GetRayGridSize();
        const int margin = m_project.GetMedianFilterSize() / 2 + 1;
        if (rays.x <= static_cast<float>(RayCaster::k_maxRaysPerSide - margin))
        {
            // Room for the median filter's margin: 24 more rays per side.
            const glm::mat4 box = caster->GetRayTransform();
            const float grow = (rays.x + RayCaster::k_enlargeRays) / rays.x;
            glm::mat4 enlarged = box;
            enlarged[0] *= grow;
            enlarged[2] *= grow;
            caster->SetBaseRayTransform(true, box);
            caster->SetRayTransform(enlarged);
            caster->SetRayGridSize(rays + glm::vec2(static_cast<float>(RayCaster::k_enlargeRays)));
        }
    }
    const glm::mat4 box = caster->GetRayTransform();
    const glm::vec3 axis = glm::vec3(box[1]);
    const float f = m_treeK == 4 ? 1.0f : std::pow(2.0f, -static_cast<float>(height - depth));
    const glm::vec3 ratio = axis / voxelSize;
    const float wanted = f * std::sqrt(64.0f * glm::dot(ratio, ratio));
    const int samples = std::clamp(static_cast<int>(std::lround(std::isfinite(wanted) ? wanted : 1.0f)), 1, 512);
    m_sampleCount = samples;
    const glm::ivec2 side = glm::ivec2(caster->GetRayGridSize());
    const size_t rays = static_cast<size_t>(std::max(side.x, 0)) * static_cast<size_t>(std::max(side.y, 0));

    SetStatisticsUniforms(program, false);
    const int channels = std::clamp(static_cast<int>(m_project.GetChannelCount()), 1, 4);
    glm::vec4 weights(0.0f);
    for (int c = 0; c < channels; ++c)
        weights[c] = 1.0f / static_cast<float>(channels);
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    VolumeUniforms::Set(program, "u_disIntervalCount", samples);
    VolumeUniforms::Set(program, "u_boxITransform", glm::inverse(box));
    VolumeUniforms::Set(program, "u_objectDimensions", bounds.second - bounds.first);
    VolumeUniforms::Set(program, "u_planeRes", glm::vec2(side));
    VolumeUniforms::Set(program, "u_weights", weights);
    const int base = m_treeK == 4 ? 4 : 8;
    // Every block adds into one set of counters: R x S x 3 values.
    const std::vector<uint32_t> values = RunStatisticsPass(
        program, drawn, rays * static_cast<size_t>(samples) * 3, 1, useMask, false, [&](const DrawnEntry& entry) {
            uint32_t weight = 1;
            for (int level = NodeDepth(entry.id, k); level < height; ++level)
                weight *= static_cast<uint32_t>(base);
            VolumeUniforms::Set(program, "u_voxelWeight", weight);
        });
    if (!rootLoaded || values.size() < rays * static_cast<size_t>(samples) * 3)
        return false;
    std::vector<std::vector<float>> sums(rays, std::vector<float>(static_cast<size_t>(samples)));
    std::vector<std::vector<float>> second = sums, counts = sums;
    for (size_t r = 0; r < rays; ++r)
        for (size_t s = 0; s < static_cast<size_t>(samples); ++s)
        {
            const size_t at = (r * static_cast<size_t>(samples) + s) * 3;
            sums[r][s] = static_cast<float>(values[at]);
            second[r][s] = static_cast<float>(values[at + 1]);
            counts[r][s] = static_cast<float>(values[at + 2]);
        }
    caster->SetRayProfiles(sums, second, counts);
    m_intensityVsDistance = false;
    return true;
}
