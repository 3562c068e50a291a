#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

class RayCaster;
class VoxelProject;

// The ray caster tool's menu: the intensity-versus-distance profile with its
// distance thresholds, the thickness and volume read-outs, the lock of the
// ray to a volume axis, the box size and the ray caster's options.
class ORV_API RayCasterToolMenuHandler : public ToolMenuHandler
{
public:
    explicit RayCasterToolMenuHandler(Tool* tool);
    ~RayCasterToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;

    // "1600.00 units2" for w = 0.1 and a largest side of 200.
    static std::string BoxScaleText(float width, float largestSide, const std::string& unit);
    static std::string ThicknessText(float thickness, const std::string& unit);
    static std::string VolumeText(float volume, const std::string& unit);

private:
    void RefreshAll();
    void RefreshHistogram();
    void RefreshReadouts();
    void RefreshCheckBoxes();
    void RefreshBoxScale();
    void RefreshLockModes();
    VoxelProject* Project() const;
    RayCaster* Caster() const;
};
