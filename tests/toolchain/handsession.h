#pragma once

// A running engine with the scripted headset whose frames take a chosen
// time: the clock is set before each frame, so that timed behaviour (holds,
// animations, ramps) is driven exactly. Shared by the locomotion and radial
// menu tests.

// Only the clock is used here: the files that draw take GL from epoxy, which
// must come before any other GL header.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#undef GLFW_INCLUDE_NONE

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "common/matrixtext.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

// Sets the room's walking area, which the room fills when it loads.
class RoomManagerTestAccess
{
public:
    static void SetWalkingArea(RoomManager* room, const glm::vec3& low, const glm::vec3& high)
    {
        room->m_minWalkingArea = low;
        room->m_maxWalkingArea = high;
    }
};

namespace HandTest
{
using VRScript::HAND_LEFT;
using VRScript::HAND_RIGHT;

using OrvTest::NumbersText;
using OrvTest::VectorText;

// A runtime position (y up) in the tracked space (z up).
inline glm::vec3 Tracked(const glm::vec3& runtime)
{
    return glm::vec3(runtime.x, -runtime.z, runtime.y);
}

// A tracked position (z up) in the runtime's space (y up).
inline glm::vec3 RuntimeFromTracked(const glm::vec3& tracked)
{
    return glm::vec3(tracked.x, tracked.z, -tracked.y);
}

// Numbers as comma-separated text with every digit a float holds, for python.
inline std::string Floats(const std::vector<float>& values)
{
    return OrvTest::NumbersText(values.data(), values.size());
}

// A matrix's 16 numbers, column by column.
inline std::vector<float> Mat(const glm::mat4& m)
{
    std::vector<float> out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out.push_back(m[c][r]);
    return out;
}

// Runs python that prints numbers; parses them.
inline std::vector<float> PythonNumbers(const std::string& script, const std::vector<std::string>& args)
{
    const OrvTest::ProcessResult run = OrvTest::RunPython(script, args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream in(run.output);
    std::vector<float> values;
    float v = 0.0f;
    while (in >> v)
        values.push_back(v);
    return values;
}

// Runs a radial direction's action as choosing it does.
struct RadialAccess : RadialMenuComponent
{
    static void Run(RadialMenuBase* menu, int direction) { Run(menu, direction, RadialEventKind::Select); }
    // The same with another kind of event: entering or leaving a section.
    static void Run(RadialMenuBase* menu, int direction, int kind)
    {
        (menu->*(&RadialAccess::RunAction))(direction, kind);
    }
};

// Facing behind the user: the pointer meets no panel.
inline glm::quat FacingBack()
{
    return glm::angleAxis(3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
}

// Tilted about the runtime's x axis: positive raises the pointer.
inline glm::quat Pitched(float degrees)
{
    return glm::angleAxis(glm::radians(degrees), glm::vec3(1.0f, 0.0f, 0.0f));
}

class HandSession : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        // Small eyes: the tools' sessions read state and the window, never
        // the eyes' pixels, and each eye is drawn in full every frame.
        ASSERT_TRUE(m_vr->SetEyeSize(160, 120));
        m_world = m_core->GetVRWorldTransform();
        ASSERT_TRUE(m_vr->SetHeadPose(m_head, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
        ASSERT_TRUE(m_vr->SetHandPose(HAND_LEFT, glm::vec3(-0.3f, 1.0f, -0.2f), FacingBack()));
        ASSERT_TRUE(m_vr->SetHandPose(HAND_RIGHT, m_hand, FacingBack()));
        m_clock = glfwGetTime();
        Step(0.0305f);
        Step(0.0305f);
        // The headset's first frame puts the viewer back (before the origin,
        // with no project); the session's poses are in the runtime's room.
        m_world->SetAngle(0.0f);
        m_world->SetPosition(glm::vec3(0.0f));
        ASSERT_EQ(m_tools->GetPrimaryController(), m_vr->GetHand(HAND_RIGHT));
    }
    void TearDown() override
    {
        for (const char* name : {"demoMode", "primaryTeleport", "primaryFreeFly", "primaryRadialMenuTouchpadMode"})
            ConfigManager::SetBoolVariable(name, false);
        MenuTest::ToolSession::TearDown();
    }
    // One frame that takes the given time.
    void Step(float seconds)
    {
        m_clock += seconds;
        glfwSetTime(m_clock);
        m_driver->Update();
    }
    void Steps(int count, float seconds = 0.0305f)
    {
        for (int i = 0; i < count; ++i)
            Step(seconds);
    }
    // Frames until the condition no longer holds, waiting for work of other
    // threads: bounded by the wall clock, not a count of frames, as a busy
    // machine runs many frames before such a thread is done.
    template <typename Condition>
    void StepsWhile(Condition condition, double seconds = 60.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (condition() && std::chrono::steady_clock::now() < end)
        {
            Steps(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Pose(int hand, const glm::vec3& position, const glm::quat& orientation)
    {
        ASSERT_TRUE(m_vr->SetHandPose(hand, position, orientation));
        if (hand == HAND_RIGHT)
            m_hand = position;
    }
    void Stick(int hand, float x, float y) { ASSERT_TRUE(m_vr->SetAxis(hand, 0, x, y)); }
    void Press(int hand, int button, bool pressed) { ASSERT_TRUE(m_vr->SetPressed(hand, button, pressed)); }
    void Touch(int hand, int button, bool touched) { ASSERT_TRUE(m_vr->SetTouched(hand, button, touched)); }
    std::shared_ptr<Tool> ActiveTool(bool primary = true) const { return m_tools->GetActiveTool(primary); }
    // The shown prompt's title, and an option of it chosen (its tasks and a
    // frame run).
    std::string PromptTitle() const
    {
        GUIElement* root = m_menus->GetPromptRoot();
        GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement("promptTitle")) : nullptr;
        return m_display->IsViewVisible(7) && label ? label->m_text : std::string("<no prompt>");
    }
    void Answer(const char* option)
    {
        QX::BasicEvents::GUIAction action;
        action.m_action = option;
        m_core->GetEventManager()->Dispatch(action, 128);
        TaskManager::GetInstance()->Update();
        Step(0.0305f);
    }
    // A converted 17 x 14 x 11 volume (odd and even extents) opened as the
    // current project and placed at 5 mm per voxel in front of the user;
    // orv receives its path.
    void OpenSampleProject(const char* scratch, std::string& orv)
    {
        const std::string folder = OrvTest::MakeScratchDir(scratch);
        const std::string name = std::filesystem::path(folder).filename().string();
        const std::string input = folder + "/" + name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:11, 0:14, 0:17]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)",
                                                               {input});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        orv = folder + "/out/" + name + ".orv";
        OpenConverted(input, orv);
    }

    // Opens the project as the user does, with the frames that take it up:
    // in the headset that stands the viewer half a metre before the far side
    // of the project's first placement, facing it. Then the session goes back to
    // the runtime's room (no turn, no offset), where its poses are given.
    void OpenInRuntimeRoom(const std::string& orv, int frames)
    {
        ASSERT_TRUE(m_app->OpenProjectByPath(orv));
        Steps(frames);
        ASSERT_NE(m_core->GetCurrentProject(), nullptr);
        // The project's first placement is centred at y = 0.25: its far side
        // lies there or beyond.
        const glm::vec3 head = m_world->GetHeadInWorld();
        EXPECT_NEAR(head.x, 0.0f, 1e-4f);
        EXPECT_LE(head.y, -(0.25f + 0.5f) + 1e-4f);
        m_world->SetAngle(0.0f);
        m_world->SetPosition(glm::vec3(0.0f));
    }

    // Converts input into orv with `orvane convert`, opens it and places it
    // 0.005 room units a unit at (0.2, 0.3, 1.2), unturned.
    void OpenConverted(const std::string& input, const std::string& orv)
    {
        const OrvTest::ProcessResult converted =
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(input) +
                                " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        VoxelProject* project = m_core->GetCurrentProject();
        ASSERT_NE(project, nullptr);
        ITransformation* transformation = project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
    }

    QX::VRWorldTransform* m_world = nullptr;
    double m_clock = 0.0;
    glm::vec3 m_head = glm::vec3(0.0f, 1.6f, 0.1f);
    glm::vec3 m_hand = glm::vec3(0.2f, 1.2f, -0.2f);
};
} // namespace HandTest
