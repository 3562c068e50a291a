/*
 * Builds the menu for choosing an exercise type and starting or cancelling its recording. The
 * chosen type lives here, while the running state is asked of the recorder each time. OnEvent
 * changes one of the two and raises dirty flags in the recorder; Update sees its own hand's flag,
 * redraws through RefreshMenu and clears it. Without a recorder the menu can still be built, but
 * events and updates do nothing.
 */
#include "toolchain/components/exercisecreator/exercisecreatortoolmenuhandler.h"

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/core.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kTypeRowPoints = 70.0f;

template <typename T>
T* FindExerciseElement(GUIElement* root, const char* name)
{
    T* element = root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
    if (root && !element)
        Print(PRINT_WARNING, "The exercise creator's menu has no element \"%s\" of its kind: it is skipped.", name);
    return element;
}
} // namespace

// The position in this array is the exercise type. The descriptions below and the branches in
// OnEvent rely on the same order, so a reordering has to change all three.
const char* const ExerciseCreatorToolMenuHandler::kExerciseCreatorTypeNames[kTypeCount] = {
    "Surface Selection", "Label Dragging", "Controller"};
const char* const ExerciseCreatorToolMenuHandler::kExerciseCreatorTypeDescriptions[kTypeCount] = {
    "<c#ffffff99>Select a surface which sudents will be<n>prompted to select. The question<n>will be completed "
    "once the student<n>has selected the correct surface.</c>",
    "<c#ffffff99>Place labels in the correct positions.<n>Students will be prompted to place<n>the labels in the "
    "corresponding slots.<n>Any unused labels will be available<n>to the students.</c>",
    "<c#ffffff99>Press one or more buttons on the<n>controller. Students will be prompted<n>to replicate the button "
    "presses.</c>"};
// Before C++17 a static constexpr member needs this definition outside the class wherever it is
// odr-used, for example when bound to a reference.
constexpr int ExerciseCreatorToolMenuHandler::kTypeCount;

ExerciseCreatorToolMenuHandler::ExerciseCreatorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

ExerciseCreatorToolMenuHandler::~ExerciseCreatorToolMenuHandler() = default;

LearningModuleRecorderState* ExerciseCreatorToolMenuHandler::Recorder() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetLearningModuleRecorderState() : nullptr;
}

void ExerciseCreatorToolMenuHandler::ReadParameters(const pugi::xml_node&)
{
}

GUIElement* ExerciseCreatorToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("ExerciseCreatorToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    // Three rows of 70 points make 210. The scroll window and the radio button get the same
    // length, so the scroll range matches the list.
    const float length = kTypeCount * kTypeRowPoints;
    if (GUIScrollWindow* window = FindExerciseElement<GUIScrollWindow>(m_menuRoot, "exercise_types_scrollwindow"))
    {
        window->SetInternalLength(length);
        window->SetIncrement(0.3f);
    }
    if (GUIRadioButton* types = FindExerciseElement<GUIRadioButton>(m_menuRoot, "exercise_type_radio_button"))
    {
        types->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, length);
        types->SetItems(glm::ivec2(kTypeCount, 1), m_selectedExerciseType,
                        std::vector<std::string>(kExerciseCreatorTypeNames, kExerciseCreatorTypeNames + kTypeCount),
                        glm::vec4(-1.0f));
    }
    // Sets the button label and the description at once, so that a new menu is right without
    // waiting for a dirty flag.
    RefreshMenu();
    return m_menuRoot;
}

void ExerciseCreatorToolMenuHandler::RefreshMenu()
{
    LearningModuleRecorderState* recorder = Recorder();
    if (!m_menuRoot)
        return;
    // No recorder counts as not recording, so the label then offers to record.
    const bool recording = recorder && recorder->IsRunning();
    if (GUILabel* label = FindExerciseElement<GUILabel>(m_menuRoot, "record_exercise_label"))
        label->SetTextAndFlag(recording ? "Cancel Recording" : "Record Question", true);
    if (GUIRadioButton* types = FindExerciseElement<GUIRadioButton>(m_menuRoot, "exercise_type_radio_button"))
        types->SetSelectedIndex(m_selectedExerciseType);
    // The selected index is a public field, so it is checked before it indexes the descriptions;
    // outside 0 to 2 the description is emptied.
    const bool known = m_selectedExerciseType >= 0 && m_selectedExerciseType < kTypeCount;
    if (GUILabel* label = FindExerciseElement<GUILabel>(m_menuRoot, "question_type_description"))
        label->SetTextAndFlag(known ? kExerciseCreatorTypeDescriptions[m_selectedExerciseType] : "", true);
}

void ExerciseCreatorToolMenuHandler::Update(float)
{
    LearningModuleRecorderState* recorder = Recorder();
    if (!recorder || !m_tool)
        return;
    // This pair is a local copy and the reference below points into it, so clearing the flag
    // reaches the recorder only through the SetAreMenusDirty call at the end. The first flag is
    // the primary hand's, the second the other hand's, which is handed back as it was read.
    std::pair<bool, bool> dirty = recorder->GetAreMenusDirty();
    bool& own = m_tool->IsPrimary() ? dirty.first : dirty.second;
    if (own)
    {
        RefreshMenu();
        own = false;
    }
    recorder->SetAreMenusDirty(dirty);
}

void ExerciseCreatorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    LearningModuleRecorderState* recorder = Recorder();
    if (!recorder || !m_tool)
        return;
    const bool primary = m_tool->IsPrimary();
    if (event.m_action == "select_exercise_type")
    {
        int type = 0;
        // On a failed parse the selection and the flags stay as they were.
        if (!ParseMenuValue(event, 0, kTypeCount - 1, type))
            return;
        m_selectedExerciseType = type;
        // The selection belongs to this hand alone, so only its flag is raised: {true, false} for
        // the primary hand, {false, true} for the other.
        recorder->SetAreMenusDirty({primary, !primary});
    }
    else if (event.m_action == "record_exercise")
    {
        // A running recording is stopped whatever type is selected; the type matters only for a
        // start.
        if (recorder->IsRunning())
            recorder->Stop();
        else if (m_selectedExerciseType == 0)
            recorder->RecordExercise(IExercise::MESH_SELECTION, primary);
        else if (m_selectedExerciseType == 1)
            recorder->RecordExercise(IExercise::LABEL_DRAGGING, primary);
        else if (m_selectedExerciseType == 2)
            recorder->RecordExercise(IExercise::CONTROLLER, false);
        else
            OVASSERT(false, "Invalid exercise type for recording");
        // Both hands' labels depend on whether a recording runs, so both menus are marked, unlike
        // after a selection.
        recorder->SetAreMenusDirty({true, true});
    }
}
