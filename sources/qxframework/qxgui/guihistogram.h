#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxgui/guielement.h"

class RenderSchemes;

// An intensity histogram of up to four channels (XML class "Histogram"),
// drawn by its material's fragment shader from the bins (u_histogram, one
// array upload per draw), the colour matrix, the channel switch and two x
// thresholds. When asked, it also mirrors the current render's brightness,
// contrast, thresholds and windows into the shader, so the bars show the
// cut-offs the volume is drawn with. Takes no input.
class ORV_API GUIHistogram : public GUIElement
{
public:
    static constexpr int kDefaultBinCount = 256;

    GUIHistogram();
    // Also forgets the shared render schemes, for every histogram.
    ~GUIHistogram() override;

    void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
    void AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren) override;

    // One vec4 per bin, a component per channel; the shader's array must be
    // at least as long (longer lists are cut there).
    void SetBins(const std::vector<glm::vec4>& bins) { m_bins = bins; }
    const std::vector<glm::vec4>& GetBins() const { return m_bins; }
    void SetColorMatrix(const glm::mat4& matrix) { m_colorMatrix = matrix; }
    const glm::mat4& GetColorMatrix() const { return m_colorMatrix; }
    // 1 shows a channel, 0 hides it.
    void SetChannelSwitch(const glm::vec4& channels) { m_channelSwitch = channels; }
    const glm::vec4& GetChannelSwitch() const { return m_channelSwitch; }
    // Kept with the smaller first.
    void SetXThresholds(const glm::vec2& thresholds);
    const glm::vec2& GetXThresholds() const { return m_xThresholds; }
    void SetUseRenderScheme(bool use) { m_useRenderScheme = use; }
    bool GetUseRenderScheme() const { return m_useRenderScheme; }

    // Shared by every histogram; not owned.
    static void SetRenderSchemes(RenderSchemes* schemes);
    static bool HasRenderSchemes();

private:
    std::vector<glm::vec4> m_bins = std::vector<glm::vec4>(kDefaultBinCount, glm::vec4(0.0f));
    glm::mat4 m_colorMatrix{1.0f};
    glm::vec4 m_channelSwitch{1.0f};
    glm::vec2 m_xThresholds{0.0f, 1.0f};
    bool m_useRenderScheme = false;
};
