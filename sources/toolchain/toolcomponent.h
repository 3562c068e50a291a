#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxvr/vrcontroller.h"

namespace pugi
{
class xml_node;
}

class Tool;
class DefaultToolScene;
class DefaultToolDevices;
class LinePointerComponent;

typedef std::shared_ptr<QX::VR::IHandController> VRHandControllerPtr;

// How a component hears controller events ("inputmode" in Toolchain.xml).
enum ToolInputMode
{
    // Offered in priority order until one answers true.
    TOOL_INPUT_QUEUE = 0,
    // Every event, before any queued component.
    TOOL_INPUT_ALWAYS = 1,
};

// One part of a hand-held tool: its scene, its menu, its logic or a shared
// behaviour. Created by class name through the registry with its owning tool
// (which it never owns), given its input mode and priority by the factory
// right after, and destroyed through this virtual destructor when the tool
// lets go of it. Main thread only.
class ORV_API ToolComponent
{
public:
    explicit ToolComponent(Tool* tool);
    ToolComponent(const ToolComponent&) = delete;
    ToolComponent& operator=(const ToolComponent&) = delete;

    // Button events of the hand holding the tool: its controller, the other
    // hand's (may be empty) and the button code. True when handled.
    virtual bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button);
    virtual bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                 int button);
    virtual bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button);
    virtual bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                 int button);
    virtual ~ToolComponent();
    // The component's element of Toolchain.xml, once per instance right after
    // creation.
    virtual void ReadParameters(const pugi::xml_node& element);
    virtual void Update(float seconds);
    // Only the scene slot asks: a hidden scene is neither initialised nor
    // drawn. Every scene answers false.
    virtual bool IsHidden();
    // The tool cannot be used with the current project.
    virtual bool IsDisabled();

    // The owning tool's scene, devices and line pointer; null when it has none.
    DefaultToolScene* GetScene() const;
    DefaultToolDevices* GetDevices() const;
    LinePointerComponent* GetLinePointer() const;

    // The controller's tip in the world: P + T - 0.07 Z (its position, the
    // translation and third columns of its pose) through the VR world
    // transform. (0, 0, 0) without a controller.
    glm::vec3 GetControllerTip(VRHandControllerPtr controller) const;
    // The same point in the current project's model space; (0, 0, 0) without
    // a project.
    glm::vec3 GetControllerTipInProject(VRHandControllerPtr controller) const;

    int32_t GetInputMode() const { return m_inputMode; }
    void SetInputMode(int32_t mode) { m_inputMode = mode; }
    int32_t GetPriority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    Tool* GetTool() const { return m_tool; }

protected:
    int32_t m_inputMode = TOOL_INPUT_ALWAYS;
    int32_t m_priority = 0;
    Tool* m_tool;
};
