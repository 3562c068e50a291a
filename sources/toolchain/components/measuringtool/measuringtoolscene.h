#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"

// The measuring tool's scene: the controller with a small screen that reads
// out the mode and the lengths of the polyline (or the angle) being built or
// dragged. The logic and the menu write the read-outs; the screen is redrawn
// from them every frame. Main thread.
class ORV_API MeasuringToolScene : public DefaultToolScene
{
public:
    explicit MeasuringToolScene(Tool* tool);
    ~MeasuringToolScene() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Init(bool primary) override;
    void Update(float seconds) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;

    void SetAngle(float degrees) { m_angle = degrees; }
    void SetIsAngleMode(int32_t angle) { m_isAngleMode = angle; }
    void SetLocalLength(float length) { m_localLength = length; }
    void SetTotalLength(float length) { m_totalLength = length; }
    float GetAngle() const { return m_angle; }
    int32_t GetIsAngleMode() const { return m_isAngleMode; }
    float GetLocalLength() const { return m_localLength; }
    float GetTotalLength() const { return m_totalLength; }

    // The screen's lines as drawn (markup included), top to bottom.
    std::vector<std::string> TabletLines() const;
    void RenderTablet();

    ControllerDisplay m_display;

private:
    float m_localLength = 0.0f;
    float m_totalLength = 0.0f;
    float m_angle = 0.0f;
    int32_t m_isAngleMode = 0;
};
