#pragma once

#include "qxframework/qxgui/guiactor.h"

// "HighlightGrowButton" and "VRSelectorButtom": while hovered the element is
// 3 % larger each way.
class ORV_API HighlightGrowButton : public GUIActor
{
public:
    static constexpr float kGrowth = 1.03f;

    void Apply(float dt, QX::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center, bool hovered, bool pressed,
               bool selected) override;
    GUIActor* Clone() const override;
};
