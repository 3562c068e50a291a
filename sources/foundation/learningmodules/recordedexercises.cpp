#include "foundation/learningmodules/recordedexercises.h"

ControllerExercise::ControllerExercise()
{
    SetDefaultPoints(1);
}

ControllerExercise::ControllerExercise(Core* core_, const std::string& prompt_, const std::string& explanation_,
                                       int32_t points_, const std::vector<ButtonEvent>& events)
    : IExercise(core_, prompt_, explanation_, points_, ""), buttonEvents(events)
{
}

void ControllerExercise::Init(Core* core_)
{
    // pending: learningmodules
    InitCommon(core_, true);
}

MeshSelectionExercise::MeshSelectionExercise()
{
    SetDefaultPoints(1);
}

MeshSelectionExercise::MeshSelectionExercise(Core* core_, const std::string& prompt_,
                                             const std::string& explanation_, int32_t points_,
                                             const std::string& meshName_, const std::string& projectName_,
                                             const NarrationFile::NarrationIndexEntry& worldState_)
    : IExercise(core_, prompt_, explanation_, points_, projectName_), worldState(worldState_), meshName(meshName_)
{
}

void MeshSelectionExercise::Init(Core* core_)
{
    // pending: learningmodules
    InitCommon(core_, true);
}

std::string MeshSelectionExercise::GetSupplementalFile()
{
    return worldState.state.GetSupplementalImageName();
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
    : IExercise(core_, prompt_, explanation_, points_, projectName_), worldState(worldState_),
      labelTexts(labelTexts_), positions(positions_), secondPositions(secondPositions_), sizes(sizes_)
{
}

void LabelDraggingExercise::Init(Core* core_)
{
    // pending: learningmodules
    InitCommon(core_, true);
}

std::string LabelDraggingExercise::GetSupplementalFile()
{
    return worldState.state.GetSupplementalImageName();
}
