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
class Camera;
class Texture;
} // namespace QX

// The scale bar of pictures: a short line near a lower corner with a label
// that says how long it is in the volume's physical unit. It is laid out in
// the picture's pixels (the line at most a fifth of the width, the label
// about 4 % of the height) on a plane just beyond the camera's near plane,
// so that its size on the picture does not depend on the field of view, and
// drawn at once through its own geometry renderer: no other view (an eye,
// the next picture) shows it. The label is rendered again only when its
// text or size changes. Frame thread only.
class ORV_API HUDScaleBar
{
public:
    // The round length the bar shows and the ratio of that length to the
    // longest one allowed.
    struct Label
    {
        std::string text;
        float ratio = 1.0f;
    };
    // The longest length of 1, 2 or 5 times a power of ten that is not above
    // longest (metres, or voxels when inVoxels), in nm, μm, mm, cm or
    // metres (a unit text left empty), whichever shows it in whole numbers
    // from 1 on.
    static Label ComposeLabel(float longest, bool inVoxels);

    // Inits its own label factory (needs a GL context).
    HUDScaleBar();
    ~HUDScaleBar();
    HUDScaleBar(const HUDScaleBar&) = delete;
    HUDScaleBar& operator=(const HUDScaleBar&) = delete;

    // The volume length (metres, or voxels when inVoxels) that one world
    // unit stands for on the plane 0.01 beyond the camera's near plane.
    void SetLength(float length, bool inVoxels);
    // Draws the bar into the bound target, a picture of that many pixels
    // seen through the camera (its projection up to date).
    void Draw(const QX::Camera& camera, const glm::ivec2& picture);
    void SetContrast(bool contrast) { m_contrast = contrast; }
    // Nothing is drawn until the next SetLength.
    void Clear();

    float GetRatio() const { return m_ratio; }
    bool GetContrast() const { return m_contrast; }
    const std::string& GetLabelText() const { return m_labelText; }
    // The label texture's size in pixels.
    const glm::ivec2& GetLabelSize() const { return m_labelSize; }
    bool HasLabel() const { return m_labelTexture != nullptr; }

private:
    // Renders the label when its text or height (pixels) changed.
    void MakeLabel(const std::string& text, int height);

    std::unique_ptr<GeometryRenderer> m_renderer;
    LabelTextureFactory m_labelFactory;
    float m_length = 0.0f;
    bool m_inVoxels = false;
    bool m_hasLength = false;
    float m_ratio = 1.0f;
    glm::ivec2 m_labelSize{0, 0};
    int m_labelHeight = 0;
    std::shared_ptr<QX::Texture> m_labelTexture;
    std::string m_labelText;
    bool m_contrast = false;
};
