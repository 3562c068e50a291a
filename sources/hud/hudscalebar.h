#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"

class GeometryRenderer;

namespace QX
{
class Texture;
}

// The scale bar of pictures: a line of fixed length on the screen (0.015
// world units at the near plane, stretched by the rounding ratio) with a
// label that says how long it is in the volume's physical unit. The label
// is rendered again only when the raw length changes. Frame thread only.
class ORV_API HUDScaleBar
{
public:
    // The label's text and the rounding ratio for a raw length (the volume
    // length that 1 world unit at the near plane stands for, in metres, or
    // in voxels when inVoxels).
    struct Label
    {
        std::string text;
        float ratio = 1.0f;
    };
    static Label ComposeLabel(float length, bool inVoxels);

    // Inits its own label factory (needs a GL context).
    explicit HUDScaleBar(GeometryRenderer* renderer);
    ~HUDScaleBar();
    HUDScaleBar(const HUDScaleBar&) = delete;
    HUDScaleBar& operator=(const HUDScaleBar&) = delete;

    void SetLength(float length, bool inVoxels);
    // M's translation is the bar's start, its first column the bar's
    // direction, its second the label's up.
    void Draw(const glm::mat4& M);
    void SetContrast(bool contrast) { m_contrast = contrast; }
    // Nothing is drawn until a new label is made.
    void Clear() { m_labelTexture.reset(); }

    float GetRatio() const { return m_ratio; }
    bool GetContrast() const { return m_contrast; }
    const std::string& GetLabelText() const { return m_labelText; }
    const glm::ivec2& GetLabelSize() const { return m_labelSize; }
    bool HasLabel() const { return m_labelTexture != nullptr; }

private:
    GeometryRenderer* m_renderer;
    LabelTextureFactory m_labelFactory;
    float m_cachedLength = 0.0f;
    bool m_hasCachedLength = false;
    float m_ratio = 1.0f;
    glm::ivec2 m_labelSize{0, 0};
    std::shared_ptr<QX::Texture> m_labelTexture;
    std::string m_labelText;
    bool m_contrast = false;
};
