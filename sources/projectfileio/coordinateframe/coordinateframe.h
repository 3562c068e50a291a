#pragma once

// Converts positions and lengths between the conventions users meet in other
// tools: origin at the centre or at the corner of the volume, and voxel
// indices or physical units. The default (centre, physical units) is the
// engine's own convention.

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ORV_API CoordinateFrame
{
public:
    enum Origin : int
    {
        Center = 0,
        BottomLeft = 1, // the corner with the smallest coordinates
    };
    enum Units : int
    {
        Voxels = 0,
        PhysicalUnits = 1, // voxel counts times the voxel size, per axis
    };

    CoordinateFrame();
    CoordinateFrame(const glm::vec3& voxelSize, const glm::vec3& dimensions);

    void SetOrigin(Origin origin);
    void SetUnits(Units units);
    Origin GetOrigin() const { return m_origin; }
    Units GetUnits() const { return m_units; }
    const glm::vec3& GetVoxelSize() const { return m_voxelSize; }
    const glm::vec3& GetDimensions() const { return m_dimensions; }

    // A point given in the convention (origin, units), in this frame's.
    glm::vec3 ToCustomFrame(const glm::vec3& point, Origin origin, Units units) const;
    // A length given in units, in this frame's unit (by the mean voxel size).
    float ToCustomFrame(float length, Units units) const;
    // A point in this frame's convention, in the convention (origin, units).
    glm::vec3 FromCustomFrame(const glm::vec3& point, Origin origin, Units units) const;
    // A length in this frame's unit, in units.
    float FromCustomFrame(float length, Units units) const;

private:
    Origin m_origin;
    Units m_units;
    glm::vec3 m_voxelSize;
    glm::vec3 m_dimensions;
};
} // namespace ProjectIO
