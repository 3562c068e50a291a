#pragma once

// Driving the menus the way a person does, in a running engine with its
// window (Xvfb): aim the monitor's laser (the mouse) or a scripted
// controller's pointer at a named element of a shown panel of the virtual
// display, then press, drag and release it through the frame loop. Shared
// by the tests of every menu and tool.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class Core;
class ExecutionDriver;
class ovApplication;
class ScriptedVR;
class MenuStateMachine;
class Toolchain;
class VirtualDisplay;
class VoxelProject;

namespace MenuTest
{
// A colour as a render proxy stores it (linear).
glm::vec4 StoredColour(const glm::vec4& colour);

// The menu file (in the folder of the authored menus) passes xmllint, and
// the GUI loader loads it with each of the named elements.
void ExpectMenuFile(const std::string& menusFolder, const std::string& file, const std::vector<const char*>& elements);

// The world point of a named element of the panel shown in the view, at an
// offset from its centre in halves of its size (-1 to 1 reaches its
// edges); false when the view shows no tree or the tree has no such element.
bool ElementPoint(Core* core, int view, const std::string& name, glm::vec3& point,
                  const glm::vec2& offset = glm::vec2(0.0f));

// A hand that points at the menus: Aim, then Press, Move and Release, each
// followed by the frames it needs.
class Pointer
{
public:
    virtual ~Pointer() = default;
    // Points at the element (offset as for ElementPoint); false when the
    // element is not on the panel or cannot be reached.
    virtual bool Aim(int view, const std::string& name, const glm::vec2& offset = glm::vec2(0.0f)) = 0;
    virtual void Press() = 0;
    virtual void Release() = 0;
    // One frame of the engine, with what the hand does in it.
    virtual void Frame() = 0;

    // Aims, presses and releases, with a frame after each step.
    bool Click(int view, const std::string& name);
    // Presses at one offset of the element, moves to the other over steps
    // frames and releases there.
    bool Drag(int view, const std::string& name, const glm::vec2& from, const glm::vec2& to, int steps = 4);
};

// The monitor's mouse: the window pixel where the camera of the last frame
// sees the point, through ovApplication's mouse handlers.
class LaserPointer : public Pointer
{
public:
    explicit LaserPointer(ExecutionDriver* driver) : m_driver(driver) {}
    bool Aim(int view, const std::string& name, const glm::vec2& offset = glm::vec2(0.0f)) override;
    void Press() override;
    void Release() override;
    void Frame() override;

private:
    ExecutionDriver* m_driver;
};

// A hand of the scripted headset, turned until its pointer ray meets the
// point; its trigger presses through the headset, and the hand's active
// tool's menu action does the rest in the frame.
class ControllerPointer : public Pointer
{
public:
    // hand: VRScript::HAND_RIGHT (primary) or HAND_LEFT; the hand is held
    // at position (the runtime's frame, metres).
    ControllerPointer(ExecutionDriver* driver, std::shared_ptr<ScriptedVR> vr, int hand, const glm::vec3& position);
    bool Aim(int view, const std::string& name, const glm::vec2& offset = glm::vec2(0.0f)) override;
    void Press() override;
    void Release() override;
    void Frame() override;
    // Holds the hand at another place with its last aim's orientation.
    bool MoveTo(const glm::vec3& position);

private:
    ExecutionDriver* m_driver;
    std::shared_ptr<ScriptedVR> m_vr;
    int m_hand;
    glm::vec3 m_position;
    glm::quat m_orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
};

// An engine with its window, shown as `orvane view` shows it (every frame
// drawn), with keys pressed through the application's key handler.
class MenuSession : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the project file as the current project; null on failure.
    VoxelProject* OpenProject(const std::string& path);
    void Frames(int count);
    // Pressed and released through ovApplication's key handler.
    void Tap(int key);

    // Set before SetUp: the engine starts in torch mode (speech).
    bool m_torchMode = false;
    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;

private:
    bool m_antiAliased = true;
    bool m_multisampled = true;
};

// The same with the scripted headset in place of the runtime's, and the
// menus, their screen and the hands' tools at hand.
class ToolSession : public MenuSession
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<ScriptedVR> m_vr;
    MenuStateMachine* m_menus = nullptr;
    VirtualDisplay* m_display = nullptr;
    std::shared_ptr<Toolchain> m_tools;

private:
    int m_volumeTargetSize = 1024;
};
} // namespace MenuTest
