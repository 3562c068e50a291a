#include "projectfileio/coordinateframe/coordinateframe.h"

namespace ProjectIO
{
namespace
{
// The single-precision value nearest 1/3, as the mean voxel size is taken.
constexpr float k_third = 0.33333334f;
} // namespace

CoordinateFrame::CoordinateFrame()
    : m_origin(Center), m_units(PhysicalUnits), m_voxelSize(1.0f, 1.0f, 1.0f), m_dimensions(0.0f, 0.0f, 0.0f)
{
}

CoordinateFrame::CoordinateFrame(const glm::vec3& voxelSize, const glm::vec3& dimensions)
    : m_origin(Center), m_units(PhysicalUnits), m_voxelSize(voxelSize), m_dimensions(dimensions)
{
}

void CoordinateFrame::SetOrigin(Origin origin)
{
    m_origin = origin;
}

void CoordinateFrame::SetUnits(Units units)
{
    m_units = units;
}

glm::vec3 CoordinateFrame::ToCustomFrame(const glm::vec3& point, Origin origin, Units units) const
{
    // The origin shift is applied in voxels: after scaling from physical
    // units, before scaling to them.
    const glm::vec3 half = m_dimensions * 0.5f;
    const bool shiftDown = m_origin == Center && origin == BottomLeft;
    const bool shiftUp = m_origin == BottomLeft && origin == Center;

    if (m_units == Voxels && units == PhysicalUnits)
    {
        glm::vec3 q = point / m_voxelSize;
        if (shiftDown)
            return q - half;
        if (shiftUp)
            return q + half;
        return q;
    }
    if (m_units == PhysicalUnits && units == Voxels)
    {
        glm::vec3 q = point;
        if (shiftDown)
            q = point - half;
        else if (shiftUp)
            q = point + half;
        return q * m_voxelSize;
    }
    if (m_origin == origin)
        return point;
    const glm::vec3 scale = m_units == PhysicalUnits ? m_voxelSize : glm::vec3(1.0f, 1.0f, 1.0f);
    if (shiftDown)
        return point - half * scale;
    if (shiftUp)
        return point + half * scale;
    return point;
}

float CoordinateFrame::ToCustomFrame(float length, Units units) const
{
    const glm::vec3& s = m_voxelSize;
    if (m_units == PhysicalUnits && units == Voxels)
        return (s.y + s.x + s.z) * k_third * length;
    if (m_units == Voxels && units == PhysicalUnits)
        return 3.0f / (s.y + s.x + s.z) * length;
    return length;
}

glm::vec3 CoordinateFrame::FromCustomFrame(const glm::vec3& point, Origin origin, Units units) const
{
    CoordinateFrame target(m_voxelSize, m_dimensions);
    target.SetOrigin(origin);
    target.SetUnits(units);
    return target.ToCustomFrame(point, m_origin, m_units);
}

float CoordinateFrame::FromCustomFrame(float length, Units units) const
{
    const glm::vec3& s = m_voxelSize;
    const float mean = (s.x + s.y + s.z) * k_third;
    if (units == PhysicalUnits && m_units == Voxels)
        return mean * length;
    if (units == Voxels && m_units == PhysicalUnits)
        return length / mean;
    return length;
}
} // namespace ProjectIO
