#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

namespace QX
{
class Texture;
}

// Maps normalised intensity to colour and opacity: two lists of control
// points, edited one at a time, and the 1 x 255 RGBA8 lookup table built from
// them after every edit. Row 0 of the table is the highest position (254/255)
// and row 254 position 0, so a shader samples it at t = 1 - intensity.
// Between points the table interpolates linearly; below the first point and
// beyond the last it holds that point's value; an empty list gives white,
// fully opaque entries. Main thread only (Bind needs the OpenGL context).
class ORV_API TransferFunction
{
public:
    // Position, then red, green and blue (nominally 0 to 1).
    typedef std::pair<float, glm::vec3> ColorPoint;
    // Position, then opacity (nominally 0 to 1).
    typedef std::pair<float, float> OpacityPoint;

    static constexpr int k_tableSize = 255;

    // Both lists empty; the table all zero until the first rebuild.
    TransferFunction();
    // Points that are not finite in every number are left out (logged).
    TransferFunction(const std::vector<ColorPoint>& colorPoints, const std::vector<OpacityPoint>& opacityPoints);
    // Copies get their own table; a texture is never shared: each object
    // makes its own at its first Bind, and assigning keeps the target's.
    TransferFunction(const TransferFunction& other);
    TransferFunction& operator=(const TransferFunction& other);
    ~TransferFunction();

    // Replaces both lists (dropping points that are not finite) and rebuilds;
    // does nothing while locked.
    void SetPoints(const std::vector<ColorPoint>& colorPoints, const std::vector<OpacityPoint>& opacityPoints);
    std::vector<ColorPoint> GetColorPoints() const { return m_colorPoints; }
    std::vector<OpacityPoint> GetOpacityPoints() const { return m_opacityPoints; }
    // Shares the table's pixels: later rebuilds show through.
    Raster GetRaster() const { return m_table; }

    // While a user drags a point the lists must not be replaced under the
    // drag (by shared settings or a preset); the single edits still work.
    void SetLocked(bool locked) { m_locked = locked; }
    bool IsLocked() const { return m_locked; }

    // Edits; each rebuilds once, also when its index is out of range (which
    // changes nothing). Indexes address the lists in the order given.
    void AddColorPoint(const glm::vec3& color); // at position 1.0
    void AddOpacityPoint(float opacity, float position);
    void SetColorPointColor(int index, const glm::vec3& color);
    void SetColorPointPosition(int index, float position);
    void SetOpacityPointOpacity(int index, float opacity);
    void SetOpacityPointPosition(int index, float position);
    void RemoveColorPoint(int index);
    void RemoveOpacityPoint(int index);

    void Rebuild();
    // Uploads the table into this object's texture, bound on unit 5 as a 2-D
    // texture (linear, clamped), with blending on (source alpha, one minus
    // source alpha); leaves unit 0 active.
    void Bind();
    // The texture of the last Bind (0 before any).
    unsigned int GetTextureName() const;

private:
    // Edits the point at index when there is one, then rebuilds.
    template <typename Point, typename Edit>
    void EditPoint(std::vector<Point>& points, int index, Edit edit);

    std::vector<ColorPoint> m_colorPoints;
    std::vector<OpacityPoint> m_opacityPoints;
    Raster m_table;
    std::shared_ptr<QX::Texture> m_texture;
    bool m_locked = false;
};
