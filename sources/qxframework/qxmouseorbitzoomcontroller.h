#pragma once

class BaseProject;

namespace QX
{
// Turns and zooms the current project with the mouse. Only what the engine calls so far.
class MouseOrbitZoomController
{
public:
    // Disabling also drops a pending rotation.
    void SetEnabled(bool)
    {
        // pending: qxframework
    }

    void SetIsMenuOpen(bool)
    {
        // pending: qxframework
    }

    // Applies the pending rotation and zoom (steps of 1.02 or 0.98) to the project.
    void Apply(BaseProject*)
    {
        // pending: qxframework
    }
};
} // namespace QX
