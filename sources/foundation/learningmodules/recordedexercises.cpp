/*
 * Plays three exercises: pressing a button combination, picking a surface of a project, and
 * dragging labels onto targets. The controller exercise is driven by presses, which it checks
 * against its button list. The other two open their scene in Start and do the rest in Update,
 * which waits until the expected project is current, sets it up once per run and then offers the
 * Continue button when there is something to submit. Complete scores the user's result and, like
 * Stop, clears setUpDone so that a later run sets the scene up again; the selected surface or
 * placed labels are remembered for that run.
 */
#include "foundation/learningmodules/recordedexercises.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "qxframework/qxvr/vrdevice.h"
#include "vrselector/vrselector.h"

namespace
{
// A mask for the value GetButton returns, not a bit index: 2 tests the second lowest bit.
constexpr int k_pressedBit = 2;
} // namespace

ControllerExercise::ControllerExercise() = default;

ControllerExercise::ControllerExercise(Core* core_, const std::string& prompt_, const std::string& explanation_,
                                       int32_t points_, const std::vector<ButtonEvent>& events)
    : ControllerExerciseRecord(core_, prompt_, explanation_, points_, events)
{
}

// Turns a recorded button code into prompt text. An unknown code gives an empty name. Code 1 does
// not reach this from Start, which names that button by the hardware in use.
std::string ControllerExercise::GetButtonName(int code)
{
    switch (code)
    {
    case 0:
        return "Menu";
    case 1:
        return "A/X";
    case 2:
        return "Grip";
    case 3:
        return "Touchpad";
    case 4:
        return "Trigger";
    default:
        return "";
    }
}

bool ControllerExercise::IsWindowsMixedRealityModel(const std::string& model)
{
    return model == "WindowsMR: 0x045E/0x066A/0/1" || model == "WindowsMR: 0x045E/0x066A/0/2";
}

bool ControllerExercise::IsOculusMode() const
{
    return core && core->GetVRSelector() && core->GetVRSelector()->GetCurrentState() == 2;
}

// Empty when there is no VR device to ask, which then matches neither Windows Mixed Reality model.
std::string ControllerExercise::ControllerModel(bool primary) const
{
    if (!core || !core->GetVRSelector() || !core->GetVRSelector()->GetVR())
        return "";
    return core->GetVRSelector()->GetVR()->GetControllerModel(primary);
}

// Joins the names with " + ": codes 4 and 2 give "Press Trigger + Grip".
void ControllerExercise::Start()
{
    const bool oculus = IsOculusMode();
    // One matching controller is enough for the prompt, whichever hand holds it.
    const bool wmr = IsWindowsMixedRealityModel(ControllerModel(true)) ||
                     IsWindowsMixedRealityModel(ControllerModel(false));
    std::string text;
    for (const ButtonEvent& event : buttonEvents)
    {
        if (!text.empty())
            text += " + ";
        // Code 1 depends on the hardware: "A/X" in Oculus mode, "B/Y" on the Windows Mixed Reality
        // models, "Grip" elsewhere. CheckController makes the same choice when it reads the
        // button, so the two must be changed together.
        if (event.button == 1)
            text += oculus ? "A/X" : (wmr ? "B/Y" : "Grip");
        else
            text += GetButtonName(event.button);
    }
    prompt = "Press " + text;
}

void ControllerExercise::Update(float) { ShowPrompt(); }

// Tests the two controllers one after the other, so one hand has to hold the whole combination;
// buttons split between hands do not add up. The result is false even when the press completes the
// exercise.
bool ControllerExercise::OnPress(const ControllerPtr& controller, const ControllerPtr& other, int)
{
    CheckController(controller);
    if (other)
        CheckController(other);
    return false;
}

void ControllerExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
}

void ControllerExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
}

void ControllerExercise::CheckController(const ControllerPtr& controller)
{
    // Once completed, further presses leave the score alone.
    if (!controller || completed)
        return;
    const bool oculus = IsOculusMode();
    const bool wmr = IsWindowsMixedRealityModel(ControllerModel(controller->IsPrimary()));
    for (const ButtonEvent& event : buttonEvents)
    {
        int b = event.button;
        // Without an A button the grip stands in for it, as the prompt says.
        if (b == 1 && !oculus && !wmr)
            b = 2;
        // The first button not held ends the check, so the points below are reached with the whole
        // list pressed at the same moment.
        if (!(controller->GetButton(b) & k_pressedBit))
            return;
    }
    results.earnedPoints = points;
    Complete();
}

MeshSelectionExercise::MeshSelectionExercise() = default;

MeshSelectionExercise::MeshSelectionExercise(Core* core_, const std::string& prompt_,
                                             const std::string& explanation_, int32_t points_,
                                             const std::string& meshName_, const std::string& projectName_,
                                             const NarrationFile::NarrationIndexEntry& worldState_)
    : MeshSelectionExerciseRecord(core_, prompt_, explanation_, points_, meshName_, projectName_, worldState_)
{
}

void MeshSelectionExercise::Init(Core* core_)
{
    MeshSelectionExerciseRecord::Init(core_);
    prompt = WrapPrompt(prompt);
}

void MeshSelectionExercise::Start()
{
    StartInScene("MeshSelectorTool", continueButton, continueCaption, continueCaptionSize);
}

// Moves through three stages: wait for the named project, set it up once, then wait until its
// meshes have loaded. After that it follows the selection frame by frame, and the prompt is shown
// throughout.
void MeshSelectionExercise::Update(float)
{
    ShowPrompt();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project || project->GetProjectName() != projectName)
        return;
    MeshManager* meshes = project->GetMeshManager();
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    // Runs in the first frame that has the right project rather than in Start, since the project
    // may not be current yet at that point.
    if (!setUpDone)
    {
        setUpDone = true;
        if (meshes)
            meshes->SetSelectedMesh(nullptr);
        // Only records above version 2 have their world state restored.
        if (version > 2)
            RestoreWorldState(worldState);
    }
    ApplyMeshTransforms();
    // Selecting by name has to wait until no mesh name is pending, because the wanted surface
    // might not be in the set before that.
    if (!meshesReady && set && set->GetPendingNames().empty())
    {
        meshesReady = true;
        // A later run brings back the surface selected before.
        if (meshes)
            meshes->SetSelectedMesh(set->GetMeshByName(selectedMeshName));
    }
    // Leaving here while meshes load also protects selectedMeshName: the branch below would clear
    // it before the earlier selection could be brought back.
    if (!meshesReady)
        return;
    const std::shared_ptr<SurfaceMesh> selected = meshes ? meshes->GetSelectedMesh() : nullptr;
    if (selected)
    {
        // Kept up to date because Complete scores this name, not the mesh manager's selection.
        selectedMeshName = selected->GetName();
        DrawSceneButton(continueButton, continueCaption, continueCaptionSize);
    }
    else
    {
        selectedMeshName.clear();
        // Hidden means not pressable, as the label exercise's.
        if (continueButton)
            continueButton->m_enabled = false;
    }
}

void MeshSelectionExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    setUpDone = false;
    meshesReady = false;
    // All or nothing: the name must equal meshName exactly, including case.
    results.earnedPoints = selectedMeshName == meshName ? points : 0;
    // Quoted, so that a comma in a surface name does not split the answer in comma-separated
    // output.
    results.selectedAnswer = "\"" + selectedMeshName + "\"";
    EndInScene();
}

void MeshSelectionExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    setUpDone = false;
    meshesReady = false;
    EndInScene();
}

LabelDraggingExercise::LabelDraggingExercise() = default;

LabelDraggingExercise::LabelDraggingExercise(Core* core_, const std::string& prompt_,
                                             const std::string& explanation_, int32_t points_,
                                             const std::string& projectName_,
                                             const std::vector<std::string>& labelTexts_,
                                             const std::vector<glm::vec3>& positions_,
                                             const std::vector<float>& sizes_,
                                             const NarrationFile::NarrationIndexEntry& worldState_,
                                             const std::vector<glm::vec3>& secondPositions_)
    : LabelDraggingExerciseRecord(core_, prompt_, explanation_, points_, projectName_, labelTexts_, positions_,
                                  sizes_, worldState_, secondPositions_)
{
}

void LabelDraggingExercise::Init(Core* core_)
{
    LabelDraggingExerciseRecord::Init(core_);
    prompt = WrapPrompt(prompt);
}

// Shrinks world-space distances along with a project shown below its fitted size. With a fit scale
// of 2, a scale of 0.5 gives 0.25, while a scale of 3 gives 1.5 and is capped at 1. A fit scale of
// zero or less yields 1 instead of a division.
float LabelDraggingExercise::SizeFactor(const ITransformation& transformation)
{
    const float fit = transformation.GetFitScale();
    return fit > 0.0f ? std::min(transformation.GetScale() / fit, 1.0f) : 1.0f;
}

std::string LabelDraggingExercise::GetLabelAtPosition(const glm::vec3& point) const
{
    if (!core || !core->GetCurrentProject())
        return std::string();
    std::string text;
    float best = 1.0f;
    // Positions and texts are paired by index, so the shorter list sets the limit.
    for (size_t i = 0; i < positions.size() && i < labelTexts.size(); ++i)
    {
        const float distance = glm::distance(positions[i], point);
        // The limit tightens with each hit: targets at distances 0.4 and then 0.2 end with the
        // second one's text. A target at exactly 1.0 is not taken.
        if (distance < best)
        {
            best = distance;
            text = labelTexts[i];
        }
    }
    return text;
}

glm::vec3 LabelDraggingExercise::GetPositionCollision(const glm::vec3& point) const
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation)
        return point;
    // Distances are compared in world space, so the snapping range shrinks with the project: at a
    // size factor of 0.5 a target attracts from less than 0.02.
    float best = std::min(0.04f * SizeFactor(*transformation), 1.0f);
    glm::vec3 result = point;
    for (const glm::vec3& position : positions)
    {
        const glm::vec3 world = transformation->ModelToWorld(position);
        const float distance = glm::distance(world, point);
        if (distance < best)
        {
            best = distance;
            result = world;
        }
    }
    return result;
}

void LabelDraggingExercise::Start()
{
    StartInScene("LabelTool", continueButton, continueCaption, continueCaptionSize);
}

// Does nothing until the named project is current and has labels and a transformation. Then it
// loads the labels once and, frame by frame, draws the open targets and decides whether Continue
// can be pressed.
void LabelDraggingExercise::Update(float)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project || project->GetProjectName() != projectName)
        return;
    LabelManager* labels = project->GetLabelManager();
    ITransformation* transformation = project->GetTransformation();
    if (!labels || !transformation)
        return;
    if (!setUpDone)
    {
        if (version > 2)
            RestoreWorldState(worldState);
        setUpDone = true;
        // A sorted copy, because labelTexts itself must keep its order to stay paired with
        // positions.
        std::vector<std::string> sorted = labelTexts;
        std::sort(sorted.begin(), sorted.end());
        if (placedLabels.empty())
            labels->LoadLabels(sorted);
        else
        {
            // Labels placed in an earlier run stay where they were.
            std::vector<std::string> unplaced;
            // Texts already placed are left out of the loose labels: with "A" and "B" recorded and
            // "A" placed earlier, just "B" is offered again.
            for (const std::string& text : sorted)
                if (std::none_of(placedLabels.begin(), placedLabels.end(),
                                 [&](const LabelManager::PlacedLeaderLabelInfo& p) { return p.text == text; }))
                    unplaced.push_back(text);
            labels->LoadLabels(unplaced, placedLabels);
        }
    }
    ApplyMeshTransforms();
    const std::vector<LabelManager::PlacedLeaderLabelInfo> current = labels->GetPlacedLabels();
    // Serves both as the radius of the target sphere and as the distance within which a label
    // covers it, so what is drawn matches what is tested.
    const float reach = 0.01f * SizeFactor(*transformation);
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    for (size_t i = 0; i < positions.size() && geometry; ++i)
    {
        const glm::vec3 target = transformation->ModelToWorld(positions[i]);
        const bool covered =
            std::any_of(current.begin(), current.end(), [&](const LabelManager::PlacedLeaderLabelInfo& p) {
                // Both points are converted to world space first, as reach is a world distance.
                return glm::distance(transformation->ModelToWorld(p.position), target) < reach;
            });
        // A covered target loses its sphere whichever label lies on it, so the display does not
        // tell whether the answer is right.
        if (!covered)
        {
            geometry->AddVertex(target, reach, glm::ivec4(100, 175, 100, 100));
            geometry->EndSpheres();
        }
        // A second position that differs from the first adds a line from the target to a white
        // point at that end.
        if (i < secondPositions.size() && secondPositions[i] != positions[i])
        {
            const glm::vec3 end = transformation->ModelToWorld(secondPositions[i]);
            geometry->AddVertex(target, 0.002f, glm::ivec4(14, 12, 12, 255));
            geometry->AddVertex(end, 0.002f, glm::ivec4(14, 12, 12, 255));
            geometry->EndLineStrip();
            geometry->AddVertex(end, 0.004f, glm::ivec4(255));
            geometry->EndPoints();
        }
    }
    // Counts labels without checking where they are or what they say: with four targets, four
    // placed labels enable Continue, right or wrong.
    if (current.size() == positions.size())
        DrawSceneButton(continueButton, continueCaption, continueCaptionSize);
    else if (continueButton)
        continueButton->m_enabled = false;
    ShowPrompt();
}

// Gives one point per correctly placed label and ignores the record's points value: three labels
// placed with two on their own targets earn 2.
void LabelDraggingExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    setUpDone = false;
    SetMenuButton(true);
    ClearExerciseSlot();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    LabelManager* labels = project ? project->GetLabelManager() : nullptr;
    if (!labels)
        return;
    results.earnedPoints = 0;
    // Copied before LoadLabelsFromDB runs below. The scoring here, GetDetailedResults and the next
    // run's set-up all work from this copy.
    placedLabels = labels->GetPlacedLabels();
    for (const LabelManager::PlacedLeaderLabelInfo& label : placedLabels)
        if (GetLabelAtPosition(label.position) == label.text)
            ++results.earnedPoints;
    RemoveSceneButtons();
    labels->LoadLabelsFromDB();
}

// Leaves placedLabels and the score as they are, so labels placed during a stopped run are not
// carried over to the next one.
void LabelDraggingExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    setUpDone = false;
    SetMenuButton(true);
    ClearExerciseSlot();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (LabelManager* labels = project ? project->GetLabelManager() : nullptr)
        labels->LoadLabelsFromDB();
    RemoveSceneButtons();
}

std::string LabelDraggingExercise::GetDetailedResultsHeader()
{
    return "\nLabel Dragging Exercises,Question Number,Prompt,Earned Points,Possible Points,Correct Labels,"
           "Placed Labels";
}

// Writes one row per target, with the question's own columns on the first row alone.
std::string LabelDraggingExercise::GetDetailedResults(int questionNumber)
{
    std::string out = "\n," + std::to_string(questionNumber) + "," + results.explanation + "," +
                      std::to_string(results.earnedPoints) + "," + std::to_string(results.possiblePoints) + ",";
    for (size_t i = 0; i < positions.size() && i < labelTexts.size(); ++i)
    {
        std::string placed;
        // Looks for the first placed label whose nearest target has this text, and reports what
        // that label says. The column stays blank if none is found. The lookup needs an open
        // project, as GetLabelAtPosition returns an empty text without one.
        for (const LabelManager::PlacedLeaderLabelInfo& label : placedLabels)
            if (GetLabelAtPosition(label.position) == labelTexts[i])
            {
                placed = label.text;
                break;
            }
        out += "\"" + labelTexts[i] + "\",\"" + placed + "\"";
        // Five commas skip the first five columns, so the next pair lands under "Correct Labels"
        // and "Placed Labels".
        if (i + 1 < labelTexts.size())
            out += "\n,,,,,";
    }
    return out;
}
