#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "hud/hudscalebar.h"
#include "qxframework/qxexport.h"

class Core;

// The head-up display: status panels in front of the user and the scale bar
// of pictures. Frame thread only.
class ORV_API HUD
{
public:
    // Builds the scale bar over the core's geometry renderer (needs a GL
    // context).
    explicit HUD(Core* core);
    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    // Shows the text for durationMs; returns the time it started.
    int64_t ShowText(const std::string&, int /*durationMs*/, int /*labelFlag*/)
    {
        // pending: hud
        return 0;
    }
    void Update(float)
    {
        // pending: hud
    }
    // Shows the message for durationMs.
    void ShowTimedMessage(const std::string&, int /*durationMs*/)
    {
        // pending: hud
    }
    // Before the frame's views are drawn.
    void PrepareFrame()
    {
        // pending: hud
    }
    // Draws its panels into their textures.
    void PreRender()
    {
        // pending: hud
    }
    // The capture progress bar (0 to 1).
    void SetProgress(float)
    {
        // pending: hud
    }

    // The bar's length for the bound project as the engine camera sees it;
    // no bar for no project or one opened without a project file. Before
    // each off-screen render.
    void UpdateScaleBar();
    // Adds the bar near the lower-left corner of the current viewport to the
    // core's geometry renderer, on the plane just beyond the near plane.
    void DrawScaleBar();
    HUDScaleBar* GetScaleBar() { return m_scaleBar.get(); }

    // The metres per unit of a project's voxel unit text; inVoxels is set
    // when no unit was recorded (empty or the store's "??"). Micrometres
    // count in each spelling the readers write.
    static float UnitFactor(const std::string& unit, bool* inVoxels);
    // Whether the bar must be black: a green-screen background (skybox -2)
    // of a bright colour (0xAARRGGBB).
    static bool NeedsContrast(int skyboxId, int argb);

private:
    Core* m_core;
    std::unique_ptr<HUDScaleBar> m_scaleBar;
};
