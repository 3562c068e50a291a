#pragma once

#include <string>

#include <glm/vec3.hpp>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"

// The coordinate tool's scene: the controller's small screen shows where its
// tip is, in the world (metres) or in the current project's frame (the
// project's unit). A touchpad release switches the frame; a trigger release
// moves the project's crosshair to the tip. Main thread.
class ORV_API CoordinateReaderScene : public DefaultToolScene
{
public:
    explicit CoordinateReaderScene(Tool* tool);
    ~CoordinateReaderScene() override;

    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    void Init(bool primary) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;

    // The tip in the chosen frame; sets the unit shown with it.
    glm::vec3 ComputeReadout(const VRHandControllerPtr& controller);
    // The two lines of the screen, as drawn.
    std::string FrameLine() const;
    std::string ReadoutLine() const;

    ControllerDisplay m_display;
    // The tip position last shown.
    glm::vec3 m_readout = glm::vec3(0.0f);
    // "World" or "Object", and the unit shown in it.
    std::string m_frameName;
    std::string m_unitLabel;
    // The current project's unit, taken every frame.
    std::string m_projectUnit;

private:
    void DrawTablet();
    void AddTipPoint();
};
