// Tools and their components without a window: the dispatch order of
// controller events, the class registry as the library loaded it (its log
// lines, every name's class and slot, replaced and unknown names) and what
// each class holds right after construction.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "../common/testsupport.h"
#include "logging/profilerlog.h"
#include "tooltestsupport.h"
#include "toolchain/components/autotracking/autotrackingtoolmenuhandler.h"
#include "toolchain/components/autotracking/autotrackingtoolscene.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/exercisecreator/exercisecreatortoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/camera/cameratoollogic.h"
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/cutplane/cutplanetoolscene.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/dvidslice/dvidslicetoolscene.h"
#include "toolchain/components/exercisecreator/exercisecreatortoollogic.h"
#include "toolchain/components/keyframe/keyframetoolscene.h"
#include "toolchain/components/locomotion/teleportcomponent.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"
#include "toolchain/components/meshreview/meshreviewtoollogic.h"
#include "toolchain/components/meshreview/meshreviewtoolscene.h"
#include "toolchain/components/meshselector/meshselectortoolmenuhandler.h"
#include "toolchain/components/multivariatedata/multivariatedatatoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/transformation/transformationtoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"
#include "toolchain/toolmenuhandler.h"

using namespace ToolTest;

namespace
{

// A component that answers a fixed value and writes its name into a trace.
class Probe : public ToolComponent
{
public:
    // The base constructor is given only the tool, so mode and priority are assigned in the body:
    // a derived class can't name inherited members in its initializer list. The trace is borrowed,
    // and the caller must keep the string alive for as long as the probe can be called.
    Probe(Tool* tool, std::string name, int mode, int priority, bool answer, std::string* trace)
        : ToolComponent(tool), m_name(std::move(name)), m_answer(answer), m_trace(trace)
    {
        m_inputMode = mode;
        m_priority = priority;
    }
    // The name is written before the answer is returned, so the probe that stops the walk is in
    // the trace too. The arguments are ignored, which is what lets callers pass null controllers.
    bool OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override
    {
        *m_trace += m_name;
        return m_answer;
    }

private:
    std::string m_name;
    bool m_answer;
    std::string* m_trace;
};

// N is not used in the body; it only turns one probe class into several distinct component types.
// The inherited constructor stays public although the using line stands in the private part,
// because inherited constructors keep the access they have in the base.
template <int N>
class ProbeSlot : public Probe
{
    using Probe::Probe;
};

// The table rows fill this by position, so the field order matters: {'a', Q, 5, true} is probe a,
// queued, priority 5, answering true.
struct ProbeSpec
{
    char name;
    int mode;
    int priority;
    bool answer;
};

// Presses a button on a tool with those probes (one slot each, in this
// order); the trace names the probes reached.
std::string DispatchTrace(const std::vector<ProbeSpec>& specs, bool* result)
{
    // Declared before the tool, so it is destroyed after it: the probes keep a pointer to this
    // string, and the tool holds the probes.
    std::string trace;
    auto tool = std::make_shared<Tool>(nullptr, "probe");
    // A reference to the tool's own list. Pushing to it directly leaves the class registry out and
    // puts the probes in the order of the table row.
    std::vector<std::shared_ptr<ToolComponent>>& slots = tool->GetComponentSlots();
    // The switch is needed because a template argument must be a compile-time constant, while the
    // index is known only at run time. The probes get a raw pointer back to the tool, so they
    // don't keep it alive in a cycle.
    const std::function<std::shared_ptr<ToolComponent>(int, const ProbeSpec&)> make = [&](int i, const ProbeSpec& s) {
        const std::string name(1, s.name);
        switch (i)
        {
        case 0: return std::shared_ptr<ToolComponent>(new ProbeSlot<0>(tool.get(), name, s.mode, s.priority, s.answer, &trace));
        case 1: return std::shared_ptr<ToolComponent>(new ProbeSlot<1>(tool.get(), name, s.mode, s.priority, s.answer, &trace));
        case 2: return std::shared_ptr<ToolComponent>(new ProbeSlot<2>(tool.get(), name, s.mode, s.priority, s.answer, &trace));
        // Index 3 and above would all share this type. The longest rows below have three probes,
        // so they use indices 0 to 2.
        default: return std::shared_ptr<ToolComponent>(new ProbeSlot<3>(tool.get(), name, s.mode, s.priority, s.answer, &trace));
        }
    };
    for (size_t i = 0; i < specs.size(); ++i)
    {
        slots.push_back(make(static_cast<int>(i), specs[i]));
    }
    // Sorting has to come after the last push and before the dispatch: the rows list their probes
    // out of priority order on purpose, and the expected traces rely on the sorted order.
    tool->SortComponents();
    *result = Tool::Dispatch(tool, [](const std::shared_ptr<ToolComponent>& component) {
        // The returned bool is the component's answer, from which Dispatch decides whether to go
        // on to the queued components and what to return itself.
        return component->OnButtonPress(nullptr, nullptr, QX::VR::BUTTON_TRIGGER);
    });
    return trace;
}

constexpr int Q = TOOL_INPUT_QUEUE;
constexpr int A = TOOL_INPUT_ALWAYS;

// Each row runs on a new tool. In the second row b has the highest priority (10) and answers
// false, a (5) is asked next and answers true, and c (1) is never reached, so the trace is "ba"
// and the result true. In the fifth row x answers true, y still runs because it is an "always"
// one, and q is kept out: "xy", true.
TEST(ToolDispatch, OrderAndStopsAsTable)
{
    const struct
    {
        std::vector<ProbeSpec> probes;
        std::string trace;
        bool result;
    } cases[] = {
        // Queued by descending priority, stopping at the first true.
        {{{'a', Q, 5, false}, {'b', Q, 10, false}, {'c', Q, 1, false}}, "bac", false},
        {{{'a', Q, 5, true}, {'b', Q, 10, false}, {'c', Q, 1, true}}, "ba", true},
        {{{'a', Q, 5, false}, {'b', Q, 10, true}, {'c', Q, 1, false}}, "b", true},
        // An "always" true keeps every queued one out.
        {{{'q', Q, 100, false}, {'x', A, 0, true}}, "x", true},
        // Two "always" both run, whatever the first answered; queued ones follow a false.
        {{{'x', A, 0, true}, {'y', A, 0, false}, {'q', Q, 1, false}}, "xy", true},
        {{{'x', A, 0, false}, {'y', A, 0, false}, {'q', Q, 1, true}}, "xyq", true},
        // Equal priorities keep slot order.
        {{{'a', Q, 3, false}, {'b', Q, 3, false}}, "ab", false},
        // Negative priorities come after zero.
        {{{'n', Q, -2, false}, {'z', Q, 0, false}}, "zn", false},
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected value, so a row can't pass on a result that was
        // never written.
        bool result = !c.result;
        EXPECT_EQ(DispatchTrace(c.probes, &result), c.trace);
        EXPECT_EQ(result, c.result) << c.trace;
    }
    // The callable would answer true, so the false can only come from Dispatch itself, which must
    // accept a null tool.
    EXPECT_FALSE(Tool::Dispatch(nullptr, [](const std::shared_ptr<ToolComponent>&) { return true; }));
}

// This test is defined ahead of the one that registers an extra class. By default gtest runs the
// tests of a suite in the order of definition, so the extra class is not registered yet when the
// log is read here.
TEST(ToolRegistry, LoadingLoggedEveryClassInOrder)
{
    std::vector<std::string> logged;
    // Only lines that begin with this text count, level mark included; the rest of such a line is
    // taken as the class name. Other log lines are passed over.
    const std::string prefix = "I: Registered toolchain class: ";
    // Nothing has logged since the library loaded but the registrations.
    for (const std::string& line : OrvTest::SplitLines(ProfilerLog::GetInstance().GetText()))
        if (line.compare(0, prefix.size(), prefix) == 0)
            logged.push_back(line.substr(prefix.size()));
    std::vector<std::string> expected;
    for (const ClassRow& row : kClasses)
        expected.push_back(row.name);
    // Pins the size of the table itself. Without it an empty table and an empty log would compare
    // equal. A class added to the library needs its row in the right place and a new count here.
    ASSERT_EQ(expected.size(), 85u);
    // Comparing whole vectors catches a missing, doubled or misplaced name as well as a wrong one.
    EXPECT_EQ(logged, expected);
}

TEST(ToolRegistry, EachNameBuildsItsClassInItsSlot)
{
    for (const ClassRow& row : kClasses)
    {
        SCOPED_TRACE(row.name);
        // A new tool for each row, so the slot count and the replaced components of one class
        // can't affect the next.
        Tool tool(nullptr, "t");
        ToolComponent* component = ToolchainClassRegistry::Create(&tool, row.name);
        // The pointer is dereferenced below, so a null has to end the test here. That also leaves
        // the remaining rows unchecked.
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->GetTool(), &tool);
        // Mangled names end with the class's own name.
        const std::string type = typeid(*component).name();
        const std::string name = row.name;
        // The min keeps the unsigned subtraction from wrapping when the type name is the shorter
        // one; the whole type name is compared then, and differs.
        EXPECT_EQ(type.substr(type.size() - std::min(type.size(), name.size())), name);
        // The character before the match must not be a letter, or a longer class name could pass
        // for a shorter one. With GCC's "16DefaultToolScene", the name "DefaultToolScene" is
        // preceded by 6 and passes, while "ToolScene" would be preceded by t and fail.
        EXPECT_TRUE(type.size() == name.size() || !isalpha(static_cast<unsigned char>(type[type.size() - name.size() - 1])));
        uint32_t slot = 0;
        switch (row.kind)
        {
        case SCENE:
            // The index is that of the base scene type, whatever the concrete class: all scenes of
            // a tool compete for this one slot. Menu handlers do the same below with their own
            // base.
            slot = ComponentTypeIndex<DefaultToolScene>();
            EXPECT_EQ(tool.GetComponent<DefaultToolScene>(), component);
            EXPECT_EQ(component->GetScene(), component);
            EXPECT_FALSE(component->IsHidden());
            break;
        case MENU:
            slot = ComponentTypeIndex<ToolMenuHandler>();
            EXPECT_EQ(tool.GetComponent<ToolMenuHandler>(), component);
            break;
        case OWN:
            EXPECT_EQ(tool.GetComponent<DefaultToolScene>(), nullptr);
            EXPECT_EQ(tool.GetComponent<ToolMenuHandler>(), nullptr);
            // A component with a slot of its own is expected in the last one, since nothing else
            // was added to this tool. If there were no slots, the subtraction would wrap to the
            // largest uint32_t and the ASSERT_LT below would reject it.
            slot = static_cast<uint32_t>(tool.GetComponentSlots().size() - 1);
            break;
        }
        ASSERT_LT(slot, tool.GetComponentSlots().size());
        EXPECT_EQ(tool.GetComponentSlots()[slot].get(), component);
        // Slots are picked by type, so the list can contain empty entries. Exactly one filled
        // entry means that Create added the requested component and no helper beside it.
        size_t filled = 0;
        for (const auto& entry : tool.GetComponentSlots())
            filled += entry ? 1 : 0;
        EXPECT_EQ(filled, 1u);
        // Defaults before the factory gives mode and priority.
        EXPECT_EQ(component->GetInputMode(), TOOL_INPUT_ALWAYS);
        EXPECT_EQ(component->GetPriority(), 0);
    }
}

// Counts its destructions.
class CountedScene : public DefaultToolScene
{
public:
    using DefaultToolScene::DefaultToolScene;
    // The count is static because it is read after the object is gone.
    ~CountedScene() override { ++s_destroyed; }
    static int s_destroyed;
};
int CountedScene::s_destroyed = 0;

TEST(ToolRegistry, LaterSceneReplacesEarlierAtOnceAndUnknownNamesGiveNull)
{
    // Must come before the first Create with this name. Nothing in this test takes the
    // registration back.
    ToolchainClassRegistry::Register<CountedScene>("CountedScene");
    Tool tool(nullptr, "t");
    ToolComponent* first = ToolchainClassRegistry::Create(&tool, "CountedScene");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CountedScene::s_destroyed, 0);
    // Both classes are scenes and share a slot, so this call destroys the first component before
    // it returns. From here on the pointer first dangles and must not be used.
    ToolComponent* second = ToolchainClassRegistry::Create(&tool, "SWCToolScene");
    EXPECT_EQ(CountedScene::s_destroyed, 1);
    EXPECT_EQ(tool.GetComponent<DefaultToolScene>(), second);
    // Asking for a concrete scene class gives the component only if it really is of that class;
    // for another scene class, as in the next line, the answer is null even though the tool has a
    // scene.
    EXPECT_NE(tool.GetComponent<SWCToolScene>(), nullptr);
    EXPECT_EQ(tool.GetComponent<CountingToolScene>(), nullptr);

    // Taken before the failing calls, to show that an unknown name neither adds a slot nor
    // disturbs the present scene. Names must match exactly: a different case or a trailing space
    // is enough to miss.
    const size_t slots = tool.GetComponentSlots().size();
    for (const char* name : {"defaultToolScene", "DefaultToolscene", "DefaultToolScene ", "", "NoSuchTool", "Tool"})
        EXPECT_EQ(ToolchainClassRegistry::Create(&tool, name), nullptr) << name;
    EXPECT_EQ(tool.GetComponentSlots().size(), slots);
    EXPECT_EQ(tool.GetComponent<DefaultToolScene>(), second);
}

// A fresh instance of the class through the registry.
template <typename T>
std::shared_ptr<T> Fresh(Tool& tool, const char* name)
{
    // A dynamic_cast of null is null, so an unknown name and a component of the wrong type both
    // end in the same failed check.
    T* made = dynamic_cast<T*>(ToolchainClassRegistry::Create(&tool, name));
    EXPECT_NE(made, nullptr) << name;
    // This shared_ptr shares ownership with the tool's slot but points to the concrete type. The
    // instance therefore lives on in the caller's hands even when a later Create puts another
    // component into its slot.
    return made ? std::shared_ptr<T>(tool.GetComponentSlots()[ComponentSlotIndex<T>()], made) : nullptr;
}

// N is deduced from the dial passed in, so the loop covers each of its slots, however many it has.
// The floats are compared exactly because they are initial values, not results of arithmetic.
template <int N>
void ExpectFreshDial(const BasicTouchpadDial<N>& dial)
{
    for (int i = 0; i < N; ++i)
    {
        EXPECT_TRUE(dial.coast[i]);
        EXPECT_EQ(dial.angle[i], 0.0f);
        EXPECT_EQ(dial.velocity[i], 0.0f);
        EXPECT_EQ(dial.detentCount[i], 0);
    }
    EXPECT_TRUE(dial.wrap);
    EXPECT_FALSE(dial.touching);
    EXPECT_EQ(dial.activeSlot, 0);
    EXPECT_FALSE(static_cast<bool>(dial.onDetentChanged));
}

TEST(ToolConstructors, FreshInstancesAsTable)
{
    // One tool serves all rows. Components that share a slot replace each other as the rows go by,
    // but each row checks only the instance it has just made.
    Tool tool(nullptr, "t");
    const glm::mat4 identity(1.0f);
    // The first part of a pair is only a label for failure messages, so it need not be a class
    // name. The lambdas capture tool and identity by reference, which holds because they run in
    // the loop at the end of this test.
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"CameraToolLogic", [&] {
             auto c = Fresh<CameraToolLogic>(tool, "CameraToolLogic");
             // Joined with "or" under EXPECT_FALSE, every part has to be false; a failure tells
             // that one of them was set, not which.
             EXPECT_FALSE(c->IsAiming() || c->HasPhoto() || c->GetPhoto().Valid() || c->GetPhotoTexture());
         }},
        {"DefaultToolDevices", [&] {
             auto c = Fresh<DefaultToolDevices>(tool, "DefaultToolDevices");
             EXPECT_FALSE(c->m_leftController || c->m_rightController || c->m_primaryController ||
                          c->m_secondaryController);
             EXPECT_TRUE(c->m_trackedDevices.empty());
         }},
        {"DefaultToolObjectMover", [&] {
             auto c = Fresh<DefaultToolObjectMover>(tool, "DefaultToolObjectMover");
             // A weak pointer that was never assigned counts as expired, so this reads as "no
             // object yet".
             EXPECT_TRUE(c->m_hoveredObject.expired() && c->m_lastReleasedObject.expired());
             EXPECT_FALSE(c->m_grabbing);
             EXPECT_EQ(c->m_objectMatrixAtGrab, identity);
             EXPECT_EQ(c->m_targetMatrix, identity);
             EXPECT_EQ(c->m_handMatrixAtGrab, identity);
         }},
        {"TeleportComponent", [&] {
             auto c = Fresh<TeleportComponent>(tool, "TeleportComponent");
             EXPECT_EQ(c->m_chairMatrix, identity);
             EXPECT_EQ(c->m_target, glm::vec3(0.0f));
             EXPECT_FALSE(c->m_aiming || c->m_targetValid || c->m_committed || c->m_snappedToChair);
         }},
        {"ExerciseCreatorToolLogic", [&] {
             auto c = Fresh<ExerciseCreatorToolLogic>(tool, "ExerciseCreatorToolLogic");
             EXPECT_FALSE(c->IsHidden());
         }},
        {"MultivariateDataToolLogic", [&] {
             auto c = Fresh<MultivariateDataToolLogic>(tool, "MultivariateDataToolLogic");
             EXPECT_FALSE(c->m_showIcon || c->m_hideIcon);
         }},
        {"PointTracerLogic", [&] {
             auto c = Fresh<PointTracerLogic>(tool, "PointTracerLogic");
             EXPECT_FALSE(c->m_eraseIcon || c->m_newIcon || c->m_showIcon || c->m_hideIcon || c->m_nextIcon ||
                          c->m_previousIcon);
         }},
        {"MeshReviewToolLogic", [&] {
             auto c = Fresh<MeshReviewToolLogic>(tool, "MeshReviewToolLogic");
             EXPECT_FALSE(c->m_triggerHeld || c->m_laserMode);
             EXPECT_EQ(c->m_laserHit, glm::vec3(0.0f));
             EXPECT_EQ(c->m_lastMarkerPoint, glm::vec3(0.0f));
             EXPECT_FALSE(c->m_goodIcon || c->m_badIcon || c->m_skipIcon || c->m_undoIcon);
         }},
        {"RoiToolLogic", [&] {
             // The first instance is held until the row ends. The flag is raised after it was
             // built and must be down after the second is built, so the reset comes from
             // constructing the second and not from destroying the first.
             auto first = Fresh<RoiToolLogic>(tool, "RoiToolLogic");
             RoiToolLogic::s_surfacesRequested = true;
             auto c = Fresh<RoiToolLogic>(tool, "RoiToolLogic");
             EXPECT_FALSE(RoiToolLogic::s_surfacesRequested);
             EXPECT_FALSE(c->m_triggerHeld);
             EXPECT_FLOAT_EQ(c->m_brushSize, 0.02f);
             EXPECT_FALSE(c->m_selectProbe || c->m_mergeProbe || c->m_clearPreviewIds || c->m_deleteProbe);
             EXPECT_FALSE(c->m_paintIcon || c->m_closeIcon);
         }},
        {"TransformationToolMenuHandler", [&] {
             // These flags are static and outlive any one handler. They are raised first, by
             // reference so that the arrays themselves change, to prove that constructing a
             // handler lowers them all rather than finding them low already.
             for (bool& flag : TransformationToolMenuHandler::s_resetRadioPending)
                 flag = true;
             for (bool& flag : TransformationToolMenuHandler::s_resetModePending)
                 flag = true;
             auto c = Fresh<TransformationToolMenuHandler>(tool, "TransformationToolMenuHandler");
             EXPECT_EQ(c->m_pointCheckbox, "point_checkbox_0");
             for (bool flag : TransformationToolMenuHandler::s_resetRadioPending)
                 EXPECT_FALSE(flag);
             for (bool flag : TransformationToolMenuHandler::s_resetModePending)
                 EXPECT_FALSE(flag);
             EXPECT_EQ(c->GetMenuRoot(), nullptr);
             EXPECT_FALSE(c->IsBlocked());
         }},
        {"CountingToolMenuHandler", [&] {
             auto c = Fresh<CountingToolMenuHandler>(tool, "CountingToolMenuHandler");
             EXPECT_EQ(c->m_selectedTab, 0);
         }},
        {"MeshSelectorToolMenuHandler", [&] {
             auto c = Fresh<MeshSelectorToolMenuHandler>(tool, "MeshSelectorToolMenuHandler");
             EXPECT_FALSE(c->m_listCleared);
         }},
        {"CutPlaneToolScene", [&] {
             auto c = Fresh<CutPlaneToolScene>(tool, "CutPlaneToolScene");
             ExpectFreshDial(c->m_dial);
             EXPECT_EQ(c->GetCurrentDetent(), 0);
             EXPECT_EQ(c->GetPreviousDetent(), 0);
         }},
        {"RoiToolScene", [&] {
             auto c = Fresh<RoiToolScene>(tool, "RoiToolScene");
             ExpectFreshDial(c->m_dial);
             // Unlike the other flags of a new scene checked here, this one starts as true.
             EXPECT_TRUE(c->m_displayDirty);
             EXPECT_FALSE(c->m_displayShowsMask);
         }},
        {"DVIDSliceToolScene", [&] { ExpectFreshDial(Fresh<DVIDSliceToolScene>(tool, "DVIDSliceToolScene")->m_dial); }},
        {"OnionTrackerToolScene",
         [&] { ExpectFreshDial(Fresh<OnionTrackerToolScene>(tool, "OnionTrackerToolScene")->m_dial); }},
        {"KeyFrameToolScene", [&] { ExpectFreshDial(Fresh<KeyFrameToolScene>(tool, "KeyFrameToolScene")->m_dial); }},
        {"SWCToolScene", [&] {
             auto c = Fresh<SWCToolScene>(tool, "SWCToolScene");
             ExpectFreshDial(c->m_radiusDial);
             EXPECT_FALSE(c->m_touchingController || c->m_dialEngaged);
         }},
        {"ProofreadToolScene", [&] { ExpectFreshDial(Fresh<ProofreadToolScene>(tool, "ProofreadToolScene")->m_radiusDial); }},
        {"CountingToolScene", [&] { ExpectFreshDial(Fresh<CountingToolScene>(tool, "CountingToolScene")->m_dial); }},
        {"MeshReviewToolScene", [&] {
             auto c = Fresh<MeshReviewToolScene>(tool, "MeshReviewToolScene");
             EXPECT_EQ(c->m_reviewColor, 0);
             EXPECT_EQ(c->m_actionIndex, 0);
             // This scene is checked through its own angle and velocity fields, so ExpectFreshDial
             // has no dial to be given here.
             EXPECT_EQ(c->m_dialAngle, 0.0f);
             EXPECT_EQ(c->m_dialVelocity, 0.0f);
         }},
        {"DecoratorToolScene", [&] {
             auto c = Fresh<DecoratorToolScene>(tool, "DecoratorToolScene");
             ExpectFreshDial(c->m_dial);
             EXPECT_EQ(c->m_startScale, 1.0f);
             EXPECT_EQ(c->m_colorIndex, 0);
             EXPECT_FALSE(c->m_arrowPreview || c->m_boxPreview || c->m_idleCursor || c->m_deleteCursor);
         }},
        {"MeshCorrectorToolScene",
         [&] { ExpectFreshDial(Fresh<MeshCorrectorToolScene>(tool, "MeshCorrectorToolScene")->m_dial); }},
        {"CoordinateReaderScene", [&] {
             auto c = Fresh<CoordinateReaderScene>(tool, "CoordinateReaderScene");
             EXPECT_TRUE(c->m_readout == glm::vec3(0.0f) && c->m_frameName.empty() && c->m_unitLabel.empty());
         }},
        {"AutoTrackingToolScene", [&] {
             auto c = Fresh<AutoTrackingToolScene>(tool, "AutoTrackingToolScene");
             ExpectFreshDial(c->m_dial);
             // There is no window in these tests, so a constructor must not create graphics
             // objects; the display's frame buffer has to be still unmade at this point.
             EXPECT_FALSE(c->m_display.GetFrameBuffer().IsMade());
         }},
        {"MeasuringToolScene", [&] {
             // The temporary shared_ptr lasts until the end of the full expression, so the display
             // stays valid while it is being read.
             EXPECT_FALSE(Fresh<MeasuringToolScene>(tool, "MeasuringToolScene")->m_display.GetFrameBuffer().IsMade());
         }},
        {"PointTracerToolScene",
         [&] { EXPECT_FALSE(Fresh<PointTracerToolScene>(tool, "PointTracerToolScene")->m_display.GetFrameBuffer().IsMade()); }},
        {"menu handlers with a number", [&] {
             // Each of these handlers is needed for a single number, so it is made, read and let
             // go within one statement.
             EXPECT_EQ(Fresh<SWCToolMenuHandler>(tool, "SWCToolMenuHandler")->m_currentTab, 0);
             EXPECT_EQ(Fresh<DecoratorToolMenuHandler>(tool, "DecoratorToolMenuHandler")->m_colorIndex, 0);
             EXPECT_EQ(Fresh<ExerciseCreatorToolMenuHandler>(tool, "ExerciseCreatorToolMenuHandler")->m_selectedExerciseType, 0);
             EXPECT_EQ(Fresh<AutoTrackingToolMenuHandler>(tool, "AutoTrackingToolMenuHandler")->GetSelectedChannel(), 0);
         }},
        {"DefaultToolScene", [&] {
             auto c = Fresh<DefaultToolScene>(tool, "DefaultToolScene");
             EXPECT_EQ(c->GetHandle(), nullptr);
             EXPECT_FALSE(c->IsHighlighted() || c->IsIndicatorVisible() || c->IsHighlightQueued());
             EXPECT_EQ(c->GetMaterialFactory(), nullptr);
             EXPECT_TRUE(c->GetModel().movingParts.empty() && c->GetModel().indicatorModel.empty());
         }},
    };
    // EXPECT failures don't stop the loop, so one bad class doesn't hide the others, and the trace
    // adds the row's label to each message.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.first);
        row.second();
    }
}
} // namespace
