#include "foundation/learningmodules/recordedexercises.h"

#include "engine/core.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "qxframework/qxvr/vrdevice.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr int k_pressedBit = 2;
} // namespace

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
    InitCommon(core_, true);
    prompt.clear();
}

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

std::string ControllerExercise::ControllerModel(bool primary) const
{
    if (!core || !core->GetVRSelector() || !core->GetVRSelector()->GetVR())
        return "";
    return core->GetVRSelector()->GetVR()->GetControllerModel(primary);
}

void ControllerExercise::Start()
{
    const bool oculus = IsOculusMode();
    const bool wmr = IsWindowsMixedRealityModel(ControllerModel(true)) ||
                     IsWindowsMixedRealityModel(ControllerModel(false));
    std::string text;
    for (const ButtonEvent& event : buttonEvents)
    {
        if (!text.empty())
            text += " + ";
        if (event.button == 1)
            text += oculus ? "A/X" : (wmr ? "B/Y" : "Grip");
        else
            text += GetButtonName(event.button);
    }
    prompt = "Press " + text;
}

void ControllerExercise::Update(float) { ShowPrompt(); }

bool ControllerExercise::OnPress(const ControllerPtr& controller, const ControllerPtr& other, int)
{
    CheckController(controller);
    if (other)
        CheckController(other);
    return false;
}

void ControllerExercise::CheckController(const ControllerPtr& controller)
{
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
        if (!(controller->GetButton(b) & k_pressedBit))
            return;
    }
    results.earnedPoints = points;
    Complete();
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
