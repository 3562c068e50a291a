// The mesh corrector in a running engine with the scripted headset, on a
// project with two stored spheres: split, merge and delete with their
// previews and prompt, the brush's partitions, the mode table, refusals and
// a save that cannot be written. The stores are read back by python.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "engine/ovapplication.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshmanager/readonlyfolder.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "handsession.h"
#include "meshworkergate.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/meshcorrector/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolmenuhandler.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TRIGGER;

// Runs a radial section's action as choosing it does.
struct CorrectorRadialAccess : HexaRadialMenuComponent
{
    static void Run(RadialMenuBase* menu, int direction)
    {
        (menu->*(&CorrectorRadialAccess::RunAction))(direction, RadialEventKind::Select);
    }
};

glm::vec3 RuntimeFrom(const glm::vec3& tracked)
{
    return glm::vec3(tracked.x, tracked.z, -tracked.y);
}

std::string Script(const char* file)
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/" + file);
}

class MeshCorrectorSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_folder = OrvTest::MakeScratchDir("meshcorrector");
        const std::string name = std::filesystem::path(m_folder).filename().string();
        const OrvTest::ProcessResult made = OrvTest::RunPython(Script("meshcorrectorsession.py"),
                                                               {"make", m_folder, name});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::istringstream areas(made.output);
        std::string mesh;
        double area = 0.0;
        while (areas >> mesh >> area)
            m_areas[mesh + ".obj"] = area;
        const std::string orv = m_folder + "/out/" + name + ".orv";
        const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            host + " convert " + OrvTest::ShellQuote(m_folder + "/" + name + ".tif") + " -o " +
            OrvTest::ShellQuote(orv) + " 2>&1 && " + host + " mesh " + OrvTest::ShellQuote(orv) + " import " +
            OrvTest::ShellQuote(m_folder + "/cell.obj") + " " + OrvTest::ShellQuote(m_folder + "/other.obj") +
            " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        m_store = m_folder + "/out/" + name + ".ovm";
        m_meshes = m_folder + "/out/" + name + "_meshes";
        // The stored record as it was, for the checks after it is gone.
        std::filesystem::copy_file(m_meshes + "/default/cell.obj.orvmesh", m_folder + "/cell.record");
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        m_manager = m_project->GetMeshManager();
        m_set = m_project->GetMeshSetPtr();
        ASSERT_TRUE(m_manager && m_set);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Names(), "cell.obj other.obj");
        m_menus->SetTool(true, "MeshCorrectorTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "MeshCorrectorTool");
        m_logic = ActiveTool()->GetComponent<MeshCorrectorToolLogic>();
        m_radial = ActiveTool()->GetComponent<HexaRadialMenuComponent>();
        ASSERT_NE(m_logic, nullptr);
        ASSERT_NE(m_radial, nullptr);
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        m_logic->ResetState();
        ASSERT_EQ(m_logic->GetState(), SPLIT_PICK);
    }

    // Frames until the mesh work is done (false after a minute).
    bool Settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do
            Step(0.0305f);
        while ((m_manager->GetHasRunningTasks() || !m_set->GetPendingNames().empty() ||
                m_logic_busy()) &&
               std::chrono::steady_clock::now() < deadline);
        Step(0.0305f);
        return !m_manager->GetHasRunningTasks();
    }
    bool m_logic_busy() const { return m_logic && m_logic->GetState() == BUSY; }
    // A press and release of the right trigger, a frame each.
    void ClickTrigger()
    {
        Press(HAND_RIGHT, BUTTON_TRIGGER, true);
        Step(0.0305f);
        Press(HAND_RIGHT, BUTTON_TRIGGER, false);
        Step(0.0305f);
    }

    std::string Names() const
    {
        std::vector<std::string> names = m_set->GetMeshNames();
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }

    glm::mat4 ControllerWorld() const
    {
        return m_world->PlaceInWorld(m_controller->GetOrientation(), m_controller->GetPosition());
    }

    glm::vec3 Centre(const std::string& name) const
    {
        const std::shared_ptr<SurfaceMesh> mesh = m_set->GetMeshByName(name);
        EXPECT_NE(mesh, nullptr) << name;
        if (!mesh)
            return glm::vec3(0.0f);
        glm::vec3 low, high;
        mesh->GetBoundingBox(low, high);
        return glm::vec3(m_set->GetMeshModelMatrix(mesh) * glm::vec4((low + high) * 0.5f, 1.0f));
    }

    // The controller where its ray passes through the point, 10 cm before it.
    void AimAt(const glm::vec3& world)
    {
        Pose(HAND_RIGHT, m_hand, HandTest::FacingBack());
        Step(0.0305f);
        const glm::vec3 direction = -glm::normalize(glm::vec3(ControllerWorld()[2]));
        Place(world - 0.1f * direction);
    }
    // The controller's position at a world point.
    void Place(const glm::vec3& world)
    {
        Pose(HAND_RIGHT, RuntimeFrom(world), HandTest::FacingBack());
        Steps(2);
        ASSERT_LT(glm::distance(glm::vec3(ControllerWorld()[3]), world), 1e-4f);
    }
    void Click(int button = BUTTON_TRIGGER)
    {
        Press(HAND_RIGHT, button, true);
        Step(0.0305f);
        Press(HAND_RIGHT, button, false);
        Step(0.0305f);
    }
    void Pick(const std::string& name)
    {
        AimAt(Centre(name));
        Click();
    }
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
    std::string HudText() const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
        return label ? label->m_text : std::string();
    }
    // The stored names after the project is closed; the named meshes'
    // areas are checked.
    std::string Stored(const std::vector<std::string>& checks = {})
    {
        m_logic = nullptr;
        m_core->CloseProjects();
        std::vector<std::string> args = {"stored", m_store, m_meshes};
        args.insert(args.end(), checks.begin(), checks.end());
        const OrvTest::ProcessResult result = OrvTest::RunPython(Script("meshcorrectorsession.py"), args);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("FAIL"), std::string::npos) << result.output;
        return OrvTest::SplitLines(result.output).empty() ? "" : OrvTest::SplitLines(result.output)[0];
    }
    static std::string Area(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", value);
        return text;
    }
    // Picks cell.obj in split mode and cuts it through its centre.
    void SplitCell()
    {
        Pick("cell.obj");
        ASSERT_EQ(m_logic->GetState(), SPLIT_READY);
        Place(Centre("cell.obj"));
        Click();
        ASSERT_TRUE(Settle());
    }

    std::string m_folder;
    std::string m_store;
    std::string m_meshes;
    std::map<std::string, double> m_areas;
    VoxelProject* m_project = nullptr;
    MeshManager* m_manager = nullptr;
    std::shared_ptr<MeshSet> m_set;
    MeshCorrectorToolLogic* m_logic = nullptr;
    HexaRadialMenuComponent* m_radial = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
};
} // namespace

TEST_F(MeshCorrectorSession, SplitPreviewsThenYesStoresBothHalvesAndDeletesTheOriginalAfterwards)
{
    SplitCell();
    ASSERT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
    EXPECT_EQ(Names(), "cell.obj cell_n.obj cell_p.obj other.obj");
    EXPECT_EQ(m_set->GetUnsavedCount(), 2u);
    EXPECT_FALSE(m_set->GetMeshByName("cell.obj")->IsVisible());
    EXPECT_EQ(PromptTitle(), "Accept changes?");
    const std::string experiment = m_meshes + "/default/";
    Answer("promptOption2");
    bool orderKept = true;
    StepsWhile([&] {
        // The original's file goes only once a half is written.
        orderKept = orderKept && (std::filesystem::exists(experiment + "cell.obj.orvmesh") ||
                                  std::filesystem::exists(experiment + "cell_p.obj.orvmesh"));
        return m_logic->GetState() != SPLIT_PICK || m_manager->GetHasRunningTasks();
    });
    EXPECT_TRUE(orderKept);
    EXPECT_EQ(m_logic->GetState(), SPLIT_PICK);
    EXPECT_EQ(Names(), "cell_n.obj cell_p.obj other.obj");
    EXPECT_EQ(m_set->GetUnsavedCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(experiment + "cell.obj.orvmesh"));
    EXPECT_EQ(Stored({"cell_p.obj", Area(m_areas["cell.obj"] / 2), "cell_n.obj", Area(m_areas["cell.obj"] / 2)}),
              "cell_n.obj cell_p.obj other.obj");
}

TEST_F(MeshCorrectorSession, SplitAnsweredNoStoresNothingAndRemovesThePreviews)
{
    SplitCell();
    ASSERT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
    Answer("promptOption1");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_logic->GetState(), SPLIT_PICK);
    EXPECT_EQ(Names(), "cell.obj other.obj");
    EXPECT_TRUE(m_set->GetMeshByName("cell.obj")->IsVisible());
    EXPECT_EQ(Stored(), "cell.obj other.obj");
}

TEST_F(MeshCorrectorSession, MergeAndDeleteStoreTheirChangesWhenAccepted)
{
    CorrectorRadialAccess::Run(m_radial, 3);
    ASSERT_EQ(m_logic->GetState(), MERGE_PICK_FIRST);
    const glm::vec3 cell = Centre("cell.obj");
    Pick("cell.obj");
    ASSERT_EQ(m_logic->GetState(), MERGE_PICK_SECOND);
    // The same mesh again is no second pick.
    Pick("cell.obj");
    EXPECT_EQ(m_logic->GetState(), MERGE_PICK_SECOND);
    Pick("other.obj");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_logic->GetState(), MERGE_PREVIEW);
    EXPECT_EQ(Names(), "cell.obj cell_m.obj other.obj");
    EXPECT_EQ(PromptTitle(), "Accept changes?");
    Answer("promptOption2");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_logic->GetState(), MERGE_PICK_FIRST);
    EXPECT_EQ(Names(), "cell_m.obj");

    // Delete mode from merge mode is direction 3.
    CorrectorRadialAccess::Run(m_radial, 3);
    ASSERT_EQ(m_logic->GetState(), DELETE_PICK);
    // The merged mesh stands where its parts stood.
    AimAt(cell);
    Click();
    ASSERT_EQ(m_logic->GetState(), DELETE_CONFIRM);
    EXPECT_EQ(PromptTitle(), "Accept changes?");
    Answer("promptOption1");
    EXPECT_EQ(m_logic->GetState(), DELETE_PICK);
    EXPECT_EQ(Names(), "cell_m.obj");
    EXPECT_EQ(Stored({"cell_m.obj", Area(m_areas["cell.obj"] + m_areas["other.obj"])}), "cell_m.obj");
}

TEST_F(MeshCorrectorSession, DeleteAcceptedRemovesTheMeshAndItsKeys)
{
    CorrectorRadialAccess::Run(m_radial, 2);
    ASSERT_EQ(m_logic->GetState(), DELETE_PICK);
    Pick("other.obj");
    ASSERT_EQ(m_logic->GetState(), DELETE_CONFIRM);
    Answer("promptOption2");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_logic->GetState(), DELETE_PICK);
    EXPECT_EQ(Names(), "cell.obj");
    EXPECT_EQ(Stored(), "cell.obj");
}

TEST_F(MeshCorrectorSession, AFailedSaveKeepsTheOriginalStored)
{
    SplitCell();
    ASSERT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
    {
        MeshTest::ReadOnlyFolder locked(m_meshes + "/default");
        if (!locked.Locked())
            GTEST_SKIP() << "the folder cannot be made read-only here";
        Answer("promptOption2");
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
        EXPECT_EQ(HudText(), "The corrected meshes could not be saved; the original is kept.");
        EXPECT_EQ(PromptTitle(), "Accept changes?");
        EXPECT_NE(m_set->GetMeshByName("cell.obj"), nullptr);
    }
    // Thrown away afterwards, the original is still the stored one.
    Answer("promptOption1");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Names(), "cell.obj other.obj");
    EXPECT_EQ(Stored({"cell.obj", Area(m_areas["cell.obj"])}), "cell.obj other.obj");
}

TEST_F(MeshCorrectorSession, ASignedProjectRefusesTheChange)
{
    const MeshStorage& storage = m_manager->GetStorage();
    m_manager->InjectDB(storage.GetDB(), storage.GetMeshFolder(), true);
    SplitCell();
    ASSERT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
    Answer("promptOption2");
    Steps(3);
    EXPECT_EQ(HudText(), "Cannot change surfaces in a signed project");
    EXPECT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
    EXPECT_EQ(Names(), "cell.obj cell_n.obj cell_p.obj other.obj");
    m_logic->Reset();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Names(), "cell.obj other.obj");
    m_manager->InjectDB(storage.GetDB(), storage.GetMeshFolder(), false);
    EXPECT_EQ(Stored(), "cell.obj other.obj");
}

TEST_F(MeshCorrectorSession, CancelDuringASplitNeverBlocksAndIsAppliedAfterwards)
{
    Pick("cell.obj");
    ASSERT_EQ(m_logic->GetState(), SPLIT_READY);
    Place(Centre("cell.obj"));
    // The split cannot end before the cancel, however the machine schedules
    // the frames.
    HandTest::MeshWorkerGate gate(m_manager);
    ClickTrigger();
    ASSERT_EQ(m_logic->GetState(), BUSY);
    MeshCorrectorToolMenuHandler* menu = ActiveTool()->GetComponent<MeshCorrectorToolMenuHandler>();
    ASSERT_NE(menu, nullptr);
    QX::BasicEvents::GUIAction action;
    action.m_action = "wrist_selection_action";
    // The cancel returns without waiting for the job: the split is still
    // running when it comes back, and the cancel is applied once it ends.
    menu->OnEvent(action);
    EXPECT_EQ(m_logic->GetState(), BUSY);
    gate.Open();
    ASSERT_TRUE(Settle());
    Steps(2);
    EXPECT_EQ(m_logic->GetState(), SPLIT_PICK);
    EXPECT_EQ(Names(), "cell.obj other.obj");
    EXPECT_EQ(PromptTitle(), "<no prompt>");
}

TEST_F(MeshCorrectorSession, ModeTableBusyRowsAndPartitionSteps)
{
    const struct
    {
        int direction;
        MeshCorrectorState state;
        const char* labels[4];
    } walk[] = {
        {3, MERGE_PICK_FIRST, {"Reset", "Brush Mode", "Split Mode", "Delete Mode"}},
        {2, SPLIT_PICK, {"Reset", "Brush Mode", "Delete Mode", "Merge Mode"}},
        {2, DELETE_PICK, {"Reset", "Brush Mode", "Merge Mode", "Split Mode"}},
        {1, BRUSH_PICK, {"Reset", "Save Changes", "Merge Mode", "Split Mode"}},
        {3, SPLIT_PICK, {"Reset", "Brush Mode", "Delete Mode", "Merge Mode"}},
    };
    for (const auto& row : walk)
    {
        CorrectorRadialAccess::Run(m_radial, row.direction);
        EXPECT_EQ(m_logic->GetState(), row.state) << row.direction;
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(m_radial->GetLabel(d), row.labels[d]) << row.state << " " << d;
    }
    // Brush mode: a pick turns directions 2 and 3 into the partition steps.
    CorrectorRadialAccess::Run(m_radial, 1);
    Pick("cell.obj");
    ASSERT_EQ(m_logic->GetState(), BRUSH_PAINT);
    EXPECT_EQ(m_radial->GetLabel(2), "Decrement Partition");
    EXPECT_EQ(m_radial->GetLabel(3), "Increment Partition");
    CorrectorRadialAccess::Run(m_radial, 2);
    EXPECT_EQ(m_logic->GetPartition(), 7);
    CorrectorRadialAccess::Run(m_radial, 3);
    EXPECT_EQ(m_logic->GetPartition(), 0);
    for (int i = 0; i < 8; ++i)
        CorrectorRadialAccess::Run(m_radial, 3);
    EXPECT_EQ(m_logic->GetPartition(), 0);
    // Saving without brush marks changes nothing.
    CorrectorRadialAccess::Run(m_radial, 1);
    EXPECT_EQ(m_logic->GetState(), BRUSH_PICK);
    EXPECT_EQ(Names(), "cell.obj other.obj");

    // Busy: split and merge entry do nothing, delete and brush keep the state
    // but fill the menu.
    m_logic->EnterSplitMode();
    Pick("cell.obj");
    Place(Centre("cell.obj"));
    {
        // The split is still running at the checks, on any machine.
        HandTest::MeshWorkerGate gate(m_manager);
        ClickTrigger();
        ASSERT_EQ(m_logic->GetState(), BUSY);
        m_logic->EnterMergeMode();
        EXPECT_EQ(m_logic->GetState(), BUSY);
        EXPECT_EQ(m_radial->GetLabel(3), "Merge Mode");
        m_logic->EnterDeleteMode();
        EXPECT_EQ(m_logic->GetState(), BUSY);
        EXPECT_EQ(m_radial->GetLabel(3), "Split Mode");
    }
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_logic->GetState(), SPLIT_PREVIEW);
    // Refused while the previews' pushes run is covered by the settle above;
    // a mode change from the preview throws the previews away.
    m_logic->EnterMergeMode();
    EXPECT_EQ(m_logic->GetState(), MERGE_PICK_FIRST);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Names(), "cell.obj other.obj");
}

TEST_F(MeshCorrectorSession, BrushRadiusAndMenuActions)
{
    MeshCorrectorToolScene* scene = ActiveTool()->GetComponent<MeshCorrectorToolScene>();
    ASSERT_NE(scene, nullptr);
    EXPECT_FLOAT_EQ(scene->GetBrushRadius(), 0.0208f);
    // Steps of 0.0008 a detent; past the last detent back to the first.
    scene->m_dial.currentDetent[1] = 49;
    EXPECT_FLOAT_EQ(scene->GetBrushRadius(), 0.04f);
    scene->m_dial.angle[1] = 49.9f * 6.28318531f / 50.0f + 0.05f;
    scene->m_dial.activeSlot = 1;
    scene->m_dial.Update(nullptr, 0.0f);
    EXPECT_FLOAT_EQ(scene->GetBrushRadius(), 0.0008f);

    MeshCorrectorToolMenuHandler* menu = ActiveTool()->GetComponent<MeshCorrectorToolMenuHandler>();
    ASSERT_NE(menu, nullptr);
    OrvTest::LogCapture log;
    QX::BasicEvents::GUIAction action;
    action.m_action = "mesh_bounded_slice";
    menu->OnEvent(action);
    EXPECT_EQ(log.Text(), "");
    action.m_action = "something_else";
    menu->OnEvent(action);
    EXPECT_NE(log.Text().find("Unexpected event something_else"), std::string::npos) << log.Text();
    GUIElement* root = menu->CreateMenu();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->FindElement("CancelButton"), nullptr);
    delete root;
}

TEST_F(MeshCorrectorSession, BrushPaintsAPartitionRemovesWithTheGripAndSavesEachPartition)
{
    MeshCorrectorToolScene* scene = ActiveTool()->GetComponent<MeshCorrectorToolScene>();
    ASSERT_NE(scene, nullptr);
    // A small brush: 5 detents of 0.8 mm.
    scene->m_dial.angle[1] = 4.5f * 6.28318531f / 50.0f;
    scene->m_dial.currentDetent[1] = 4;
    ASSERT_FLOAT_EQ(scene->GetBrushRadius(), 0.004f);
    CorrectorRadialAccess::Run(m_radial, 1);
    ASSERT_EQ(m_logic->GetState(), BRUSH_PICK);
    const std::shared_ptr<SurfaceMesh> cell = m_set->GetMeshByName("cell.obj");
    const glm::vec3 centre = Centre("cell.obj");
    Pick("cell.obj");
    ASSERT_EQ(m_logic->GetState(), BRUSH_PAINT);
    CorrectorRadialAccess::Run(m_radial, 3);
    ASSERT_EQ(m_logic->GetPartition(), 1);
    const glm::mat4 toMesh = glm::inverse(m_set->GetMeshModelMatrix(cell));
    const float toMeshScale = glm::length(glm::vec3(toMesh[0]));
    glm::vec3 low, high;
    cell->GetBoundingBox(low, high);
    const float radius = 0.5f * (high.x - low.x) / toMeshScale;
    const glm::vec3 tipOffset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
    std::vector<std::string> spheres;
    // The trigger paints partition 1 on one side, trigger and grip remove on
    // the top.
    for (const glm::vec3& at : {centre + glm::vec3(radius, 0.0f, 0.0f), centre + glm::vec3(0.0f, 0.0f, radius)})
    {
        const bool remove = !spheres.empty();
        Pose(HAND_RIGHT, RuntimeFrom(at - tipOffset), HandTest::FacingBack());
        Steps(2);
        const glm::vec3 tip = m_logic->GetControllerTip(m_controller);
        ASSERT_LT(glm::distance(tip, at), 1e-4f);
        if (remove)
            Press(HAND_RIGHT, BUTTON_GRIP, true);
        Press(HAND_RIGHT, BUTTON_TRIGGER, true);
        Steps(3);
        Press(HAND_RIGHT, BUTTON_TRIGGER, false);
        if (remove)
            Press(HAND_RIGHT, BUTTON_GRIP, false);
        Steps(2);
        const glm::vec3 local(toMesh * glm::vec4(tip, 1.0f));
        for (float v : {local.x, local.y, local.z, 0.004f * toMeshScale})
            spheres.push_back(Area(v));
    }
    ASSERT_GT(cell->GetHiddenCount(), 0);
    CorrectorRadialAccess::Run(m_radial, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_logic->GetState(), BRUSH_PICK);
    EXPECT_EQ(Names(), "cell_0.obj cell_1.obj other.obj");
    m_logic = nullptr;
    m_core->CloseProjects();
    std::vector<std::string> args = {"brushed", m_store, m_meshes, m_folder + "/cell.record", "cell.obj"};
    args.insert(args.end(), spheres.begin(), spheres.end());
    const OrvTest::ProcessResult result = OrvTest::RunPython(Script("meshcorrectorsession.py"), args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("FAIL"), std::string::npos) << result.output;
    EXPECT_EQ(OrvTest::SplitLines(result.output).at(0), "cell_0.obj cell_1.obj other.obj") << result.output;
    EXPECT_NE(result.output.find("ok partition 1"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("painted 0 "), std::string::npos) << result.output;
}
