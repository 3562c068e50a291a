#pragma once

#include <glm/vec2.hpp>

#include "menustates/istate.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class GUIDraggable;
class GUIElement;

// The channel colour menu ("ColorSwitchMenu.xml" in view 0): one row per
// channel of the current project, a label on the left, the ten colour
// patches on the right and a wire from the label to a draggable end point
// that rests at the patch of the channel's colour. Dropping the end point on
// another patch recolours the channel and ends colour-blind mode; the check
// box switches between the normal and the colour-blind set. Positions are in
// the file's layout space (y up); the wires are normalised to the rectangle
// of "wire1". Main thread only.
class ORV_API ColorSwitchMenuState : public IState, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    static constexpr int k_rows = 4;

    explicit ColorSwitchMenuState(MenuStateMachine* machine);
    ~ColorSwitchMenuState() override;

    // Without a current project: nothing (no GUI, no receiver).
    void OnEnter() override;
    // Label heights, drops of the end points, the wires' curves.
    void OnTick(float dt) override;
    void OnCloseRequested() override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return COLOR_SWITCH; }
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    int GetChannelCount() const { return m_channelCount; }
    int GetColorId(int row) const { return row >= 0 && row < k_rows ? m_colorIds[row] : -1; }
    float GetWireStartV(int row) const { return row >= 0 && row < k_rows ? m_wireStartV[row] : 0.0f; }
    glm::vec2 GetWireEnd(int row) const { return row >= 0 && row < k_rows ? m_wireEnds[row] : glm::vec2(0.0f); }

    // The end point's rest centre for a colour (0 to 9), patch step s.
    static glm::vec2 RestPosition(const GUIElement& endPoint, const GUIElement& colorsBlock,
                                  const GUIElement& channelBlock, int color, float step);
    // The colour under a dropped end point's height: half away from zero,
    // clamped to 0 to 9.
    static int ColorAt(float y, const GUIElement& colorsBlock, const GUIElement& channelBlock);

private:
    // Finds the rows' elements again and shows the first m_channelCount.
    void FindRows();
    // The colour-blind box shows the setting.
    void SetBoxChecked(bool checked);
    // A drop ended on the colour: the channel takes it, colour-blind mode
    // goes off.
    void Commit(int row, int color);

    GUIElement* m_wires[k_rows] = {};
    GUIElement* m_channelLabels[k_rows] = {};
    GUIDraggable* m_endPoints[k_rows] = {};
    GUIElement* m_colorsBlock = nullptr;
    GUIElement* m_channelBlock = nullptr;
    float m_wireStartV[k_rows] = {};
    int m_colorIds[k_rows] = {0, 3, 5, 6};
    int m_channelCount = 0;
    bool m_dragging[k_rows] = {};
    glm::vec2 m_wireEnds[k_rows] = {};
};

// While key frames are active and the world-state track (1) sits on a key
// frame, the current shared state is stored into it again. The state's
// machine gives the engine; a null state or one without an engine does
// nothing.
ORV_API void UpdateWorldStateKeyFrame(IState* state);
