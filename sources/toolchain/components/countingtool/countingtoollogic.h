#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

class ConfirmationPrompt;
class CountingPointManager;
class RadialMenuBase;
class CountingToolScene;
class VoxelProject;
namespace QX
{
class Texture;
}

// The counting tool's behaviour: the trigger places, moves, recolours and
// (in eraser mode, while the grip is held) erases counting points at the
// controller's tip; the touchpad fills the radial menu; the update draws the
// cursor and asks what to do with the points of an automatic count. The
// counting colour lives in the tool's scene. Main thread.
class ORV_API CountingToolLogic : public ToolComponent
{
public:
    // Seconds of held trigger before the eraser sweeps.
    static constexpr float kEraserHoldDelay = 0.5f;

    explicit CountingToolLogic(Tool* tool);
    ~CountingToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;

    bool IsColorQuestionShown() const { return m_colorQuestionShown; }
    bool IsSaveQuestionShown() const { return m_saveQuestionShown; }
    float GetEraserHoldTime() const { return m_eraserHoldTime; }

private:
    VoxelProject* Project() const;
    CountingToolScene* Scene() const;
    RadialMenuBase* RadialMenu() const;
    // Project units within which a point is near the tip.
    float Reach(VoxelProject* project) const;
    void Trigger(const VRHandControllerPtr& controller, VoxelProject* project);
    void FillRadialMenu(VoxelProject* project);
    void RecordKeyFrame();
    void Questions(CountingPointManager* manager);
    // Sets the flag; the prompt to fill when shown, else closes the radial menu.
    ConfirmationPrompt* SetQuestionShown(bool& flag, bool show);
    void ShowColorQuestion(bool show);
    void ShowSaveQuestion(bool show);
    void CloseRadialMenu();
    void DrawCursor(VoxelProject* project);
    void DrawEraserCursor(VoxelProject* project);

    bool m_colorQuestionShown = false;
    bool m_saveQuestionShown = false;
    float m_eraserHoldTime = 0.0f;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_showOutsideRoiIcon;
    std::shared_ptr<QX::Texture> m_hideOutsideRoiIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::shared_ptr<QX::Texture> m_cyanCheckIcon;
    std::shared_ptr<QX::Texture> m_magentaCheckIcon;
};
