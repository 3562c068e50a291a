#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

class PointTraceManager;
class PointTracerToolScene;
class RadialMenuBase;
class VoxelProject;
namespace QX
{
class Texture;
}

// The point tracer's input: a trigger release puts the selected colour's
// trace point of the current frame at the tip (or, in eraser mode, removes
// the trace point nearest to the tip, any colour and frame); a partly
// pulled trigger shows dashed lines from the trace's neighbouring frames;
// the radial menu steps frames, toggles erase mode and shows or hides the
// traces. The colour lives in the scene. Main thread.
class ORV_API PointTracerLogic : public ToolComponent
{
public:
    // World units within which the eraser reaches a point.
    static constexpr float kEraseReach = 0.01f;

    explicit PointTracerLogic(Tool* tool);
    ~PointTracerLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override;

    void ToggleEraseMode();

    std::shared_ptr<QX::Texture> m_eraseIcon;
    std::shared_ptr<QX::Texture> m_newIcon;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;

private:
    VoxelProject* Project() const;
    PointTracerToolScene* Scene() const;
    RadialMenuBase* RadialMenu() const;
    void SetDown(bool eraser);
    void FillRadialMenu();
    void SetUpEntry(VoxelProject* project);
    void DrawCursor(VoxelProject* project, bool neighbours);
    void DrawEraserCursor(VoxelProject* project);
};
