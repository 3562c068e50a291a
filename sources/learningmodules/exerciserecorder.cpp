#include "learningmodules/exerciserecorder.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/toolchain.h"
#include "vrselector/vrselector.h"

namespace
{
const char* const kRecorderGroup = "ExerciseRecorderCancel";
const glm::vec3 kCancelOffset(0.0f, 0.125f, -0.5f);
} // namespace

IExerciseRecorder::~IExerciseRecorder() = default;

bool IExerciseRecorder::OnPress(const ControllerPtr&, const ControllerPtr&, int) { return false; }
bool IExerciseRecorder::OnUnpress(const ControllerPtr&, const ControllerPtr&, int) { return false; }

void IExerciseRecorder::Start() { started = true; }

void IExerciseRecorder::Finish()
{
    if (!core)
        return;
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
        if (!menus->IsMenuOpen())
            menus->OnMenuButton();
    if (LearningModuleRecorderState* state = core->GetLearningModuleRecorderState())
        state->SetAreMenusDirty({true, true});
    RemoveRecorderButtons();
}

void IExerciseRecorder::Stop()
{
    cancelled = true;
    Finish();
}

void IExerciseRecorder::Complete()
{
    completed = true;
    Finish();
}

void IExerciseRecorder::SetTool(const std::string& toolName, bool primary, uint64_t slotIndex)
{
    toolToRestore = toolName;
    toolPrimary = primary;
    toolSlot = slotIndex;
}

void IExerciseRecorder::MakeLabelTexture(Core* core, const std::string& text, std::shared_ptr<QX::Texture>& texture,
                                         glm::ivec2& size)
{
    IExercise::MakeLabelTexture(core, text, texture, size);
}

void IExerciseRecorder::RemoveRecorderButtons()
{
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
        scene->ClearGroup(kRecorderGroup);
}

void IExerciseRecorder::CreateButton(InteractiveObjectPtr& button, std::function<void()> onPressed)
{
    auto sphere = std::make_shared<FixedInteractivePoint>();
    sphere->SetRadius(0.05f);
    sphere->m_enabled = true;
    sphere->SetOnGrab(std::move(onPressed));
    button = sphere;
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
        scene->AddObject(button, kRecorderGroup);
}

void IExerciseRecorder::CreateCancelButton()
{
    Core* owner = core;
    // The scene keeps the button after the recorder is gone only until the
    // group is cleared, which Stop does first.
    CreateButton(cancelButton, [this, owner]() {
        Stop();
        if (HUD* hud = owner ? owner->GetHUD() : nullptr)
            hud->ShowText("", 1, glm::vec2(0.0f), 1);
    });
    MakeLabelTexture(core, "Cancel", cancelCaption, cancelCaptionSize);
}

glm::mat4 IExerciseRecorder::FollowRotation(const glm::mat4& current, const glm::mat4& head, bool headset, float dt)
{
    if (current == glm::mat4(1.0f) || !headset)
        return head;
    const glm::quat target = glm::quat_cast(glm::mat3(head));
    glm::quat from = glm::quat_cast(glm::mat3(current));
    const float length = glm::length(from);
    from = length > 0.0f ? from / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const float t = std::min(std::max(5.0f * dt, 0.0f), 1.0f);
    return glm::mat4_cast(glm::slerp(from, target, t));
}

void IExerciseRecorder::FollowHead(const InteractiveObjectPtr& button, const glm::vec3& offset, float dt)
{
    QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    if (!button || !world)
        return;
    const glm::vec3 pivot = world->GetAnchorInWorld();
    const glm::mat4 head = glm::translate(glm::mat4(1.0f), world->GetPosition()) * world->GetRotatedDeviceMatrix();
    const bool headset = core->GetVRSelector() && core->GetVRSelector()->ShouldUseVirtualDisplay();
    const glm::mat4 rotation = FollowRotation(button->m_rotation, head, headset, dt);
    const glm::vec3 position = pivot + glm::vec3(rotation * glm::vec4(offset, 0.0f)) + glm::vec3(rotation[3]);
    button->SetTransform(position, rotation);
}

void IExerciseRecorder::DrawButton(const InteractiveObjectPtr& button, const std::shared_ptr<QX::Texture>& caption,
                                   const glm::ivec2& size, const glm::vec4& hoverColour, const glm::vec4& normalColour)
{
    if (!button || !core)
        return;
    const bool pointed = button->m_hoveredPrimary || button->m_hoveredSecondary || button->m_isGrabbed;
    if (PrimativeMeshRenderer* spheres = core->GetInstancedMeshRenderer())
        spheres->AddInstance(button->GetModelMatrix(), pointed ? hoverColour : normalColour);
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    if (geometry && caption)
    {
        geometry->SetQuadTexture(caption, size, size / 2);
        geometry->AddVertex(button->m_position, 0.0006f * static_cast<float>(size.x), glm::ivec4(255));
        geometry->EndBillboards();
    }
}

void IExerciseRecorder::UpdateCancelButton(float dt)
{
    FollowHead(cancelButton, kCancelOffset, dt);
    DrawButton(cancelButton, cancelCaption, cancelCaptionSize, glm::vec4(1.0f, 0.0f, 0.0f, 0.275f),
               glm::vec4(0.235f, 0.235f, 0.235f, 0.275f));
}

void IExerciseRecorder::RestoreTool()
{
    if (toolToRestore.empty() || !toolchain || !core)
        return;
    if (toolPrimary)
        toolchain->SetPrimarySlotIndex(toolSlot);
    else
        toolchain->SetSecondarySlotIndex(toolSlot);
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
        menus->SetTool(toolPrimary, toolToRestore);
}

// --- controller ---------------------------------------------------------------

void ControllerExerciseRecorder::Init(Core* core_)
{
    core = core_;
    CreateCancelButton();
}

void ControllerExerciseRecorder::Update(float dt)
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText("Press a button or combination of buttons to record", 500, glm::vec2(0.0f, 0.1f), 1);
    UpdateCancelButton(dt);
}

bool ControllerExerciseRecorder::OnPress(const ControllerPtr&, const ControllerPtr&, int button)
{
    if (std::find(pressed.begin(), pressed.end(), button) == pressed.end())
        pressed.push_back(button);
    return false;
}

bool ControllerExerciseRecorder::OnUnpress(const ControllerPtr&, const ControllerPtr&, int)
{
    std::vector<ControllerExercise::ButtonEvent> events;
    for (int code : pressed)
    {
        ControllerExercise::ButtonEvent event;
        event.button = code;
        events.push_back(event);
    }
    exercise = std::make_shared<ControllerExercise>(core, "Controller Exercise", "Controller Exercise", 100, events);
    Complete();
    return false;
}
