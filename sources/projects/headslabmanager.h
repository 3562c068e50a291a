#pragma once

#include "qxframework/qxexport.h"

class VoxelProject;
namespace QX
{
class VRWorldTransform;
}

// The head-locked slab: two clipping planes across the view direction, the
// near one 0.4 world units in front of the head and the far one the width of
// the hand's slab setting ("slabWidthL" or "slabWidthR") beyond it.
class ORV_API HeadSlabManager
{
public:
    static constexpr float k_headDistance = 0.4f;

    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool GetUseRightHand() const { return m_useRightHand; }
    void SetUseRightHand(bool useRightHand) { m_useRightHand = useRightHand; }

    // While enabled, hands the two planes (in the project's model space) to
    // the project's SetSlab. The head position is the world transform's head
    // in the world; the view direction is minus the third column of its
    // rotated device matrix.
    void Update(const QX::VRWorldTransform& head, VoxelProject& project) const;

private:
    bool m_enabled = false;
    bool m_useRightHand = false;
};
