#include "learningmodules/exerciserecorder.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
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
const glm::vec3 kCompleteOffset(0.125f, 0.125f, -0.5f);

void ShowHud(Core* core, const std::string& text, int milliseconds, const glm::vec2& offset)
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(text, milliseconds, offset, 1);
}

LabelManager* ProjectLabels(Core* core)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    return project ? project->GetLabelManager() : nullptr;
}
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

NarrationFile::NarrationIndexEntry IExerciseRecorder::CaptureWorldState(Core* core)
{
    NarrationFile::NarrationIndexEntry capture;
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!world || !project)
        return capture;
    world->Reset();
    project->ShareProjectSettings();
    // Without a session the client writes each value into the local state
    // at once.
    if (MultiplayerClient* client = core->GetMultiplayerClient())
    {
        if (DecoratorToolManager* decorations = project->GetDecoratorToolManager())
        {
            client->UpdateArrowDecorations(decorations->GetArrowContainer());
            client->UpdateBoxDecorations(decorations->GetBoxContainer());
        }
        if (project->GetFrameCount() > 1)
        {
            client->UpdateIsMoviePlaying(project->IsPlaying());
            client->UpdateFrameHz(static_cast<uint8_t>(project->GetFrameHzIndex()));
            if (!project->IsPlaying())
                client->UpdateTimepointID(static_cast<uint32_t>(project->GetCurrentFrameId()));
        }
        if (ROIManager* roi = project->GetROIManager())
            client->UpdateROI(roi->GetMin(), roi->GetMax(), roi->GetLocked(), false);
        if (MeshManager* meshes = project->GetMeshManager())
        {
            client->UpdateSurfaceTagOpacities(meshes->GetTagOpacities());
            client->UpdateSurfaceGlobalOpacity(meshes->GetSurfaceGlobalOpacity());
        }
        client->UpdateUseHighestTagOpacity(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
        // The slide on screen by name: the exercise shows it again.
        const SupplementalFileManager* slides = core->GetSupplementalFileManager();
        client->UpdateSupplementalImage(slides ? slides->GetDisplayImageName() : std::string(), QX::FileHandle());
    }
    capture.state = world->Clone();
    capture.fileOffset = 0;
    if (DrawingManager* drawings = project->GetDrawingManager())
        capture.drawingNodes = drawings->GetCurrentUserDrawing();
    return capture;
}

void IExerciseRecorder::GiveTool(const std::string& tool)
{
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetTool(toolPrimary, tool);
}

void SceneExerciseRecorder::CreateCompleteButton()
{
    CreateButton(completeButton, [this]() { Complete(); });
    MakeLabelTexture(core, "Complete", completeCaption, completeCaptionSize);
}

void SceneExerciseRecorder::UpdateCompleteButton(float dt)
{
    if (completeButton)
        completeButton->m_enabled = true;
    FollowHead(completeButton, kCompleteOffset, dt);
    DrawButton(completeButton, completeCaption, completeCaptionSize, glm::vec4(0.0f, 1.0f, 0.0f, 0.275f),
               glm::vec4(0.5f, 0.5f, 0.235f, 0.5f));
}

// --- label dragging -----------------------------------------------------------

void LabelDraggingExerciseRecorder::Init(Core* core_)
{
    core = core_;
    LabelManager* labels = ProjectLabels(core);
    if (!labels)
    {
        ShowHud(core, "A project is required for this exercise", 5000, glm::vec2(0.0f, 0.03f));
        Stop();
        return;
    }
    const std::vector<std::string> available = labels->GetAvailableLabels();
    if (available.empty())
    {
        Stop();
        ShowHud(core, "The current project does not contain any labels", 5000, glm::vec2(0.0f, 0.03f));
        return;
    }
    // Every label starts unplaced.
    labels->LoadLabels(available);
    CreateCompleteButton();
    CreateCancelButton();
}

void LabelDraggingExerciseRecorder::Start()
{
    IExerciseRecorder::Start();
    GiveTool("LabelTool");
}

void LabelDraggingExerciseRecorder::Update(float dt)
{
    if (!ProjectLabels(core))
    {
        Stop();
        return;
    }
    if (cancelled)
        return;
    UpdateCompleteButton(dt);
    UpdateCancelButton(dt);
    ShowHud(core, "Place labels", 500, glm::vec2(0.0f, 0.1f));
}

void LabelDraggingExerciseRecorder::Stop()
{
    if (cancelled)
        return;
    IExerciseRecorder::Stop();
    if (LabelManager* labels = ProjectLabels(core))
        labels->LoadLabelsFromDB();
    RestoreTool();
}

void LabelDraggingExerciseRecorder::Complete()
{
    IExerciseRecorder::Complete();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    LabelManager* labels = project ? project->GetLabelManager() : nullptr;
    if (!labels)
        return;
    std::vector<std::string> texts;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> secondPositions;
    std::vector<float> sizes;
    const std::vector<LabelManager::PlacedLeaderLabelInfo> placed = labels->GetPlacedLabels();
    for (const LabelManager::PlacedLeaderLabelInfo& label : placed)
    {
        texts.push_back(label.text);
        positions.push_back(label.position);
        sizes.push_back(1.0f);
        secondPositions.push_back(label.secondPosition);
    }
    for (const std::string& text : labels->GetAvailableLabels())
        texts.push_back(text);
    exercise = std::make_shared<LabelDraggingExercise>(
        core, "Place the labels in the correct locations", "Label Dragging Exercise",
        static_cast<int32_t>(placed.size()), project->GetProjectName(), texts, positions, sizes,
        CaptureWorldState(core), secondPositions);
    labels->LoadLabelsFromDB();
    RestoreTool();
}

// --- surface selection --------------------------------------------------------

namespace
{
MeshManager* Meshes(Core* core)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    return project ? project->GetMeshManager() : nullptr;
}
} // namespace

void MeshSelectionExerciseRecorder::Init(Core* core_)
{
    core = core_;
    CreateCancelButton();
    CreateCompleteButton();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    if (set && set->HasMeshes())
    {
        if (MeshManager* meshes = project->GetMeshManager())
            meshes->SetSelectedMesh(nullptr);
        return;
    }
    ShowHud(core, project ? "A project with surfaces is required for this exercise"
                          : "A project is required for this exercise",
            5000, glm::vec2(0.0f, 0.03f));
    Stop();
}

void MeshSelectionExerciseRecorder::Start()
{
    IExerciseRecorder::Start();
    GiveTool("MeshSelectorTool");
}

void MeshSelectionExerciseRecorder::Update(float dt)
{
    ShowHud(core, "Select a surface", 500, glm::vec2(0.0f, 0.1f));
    UpdateCancelButton(dt);
    MeshManager* meshes = Meshes(core);
    if (meshes && meshes->GetSelectedMesh())
        UpdateCompleteButton(dt);
    else if (completeButton)
        completeButton->m_enabled = false;
}

void MeshSelectionExerciseRecorder::Stop()
{
    IExerciseRecorder::Stop();
    RestoreTool();
}

void MeshSelectionExerciseRecorder::Complete()
{
    IExerciseRecorder::Complete();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    MeshManager* meshes = Meshes(core);
    const std::shared_ptr<SurfaceMesh> selected = meshes ? meshes->GetSelectedMesh() : nullptr;
    if (selected)
    {
        const std::string name = selected->GetName();
        exercise = std::make_shared<MeshSelectionExercise>(core, "Select surface " + name,
                                                           "Surface Selection Exercise", 1, name,
                                                           project->GetProjectName(), CaptureWorldState(core));
        TextEngine* engine = TextEngine::GetInstance();
        const std::string text = "Selected surface " + name;
        ShowHud(core,
                engine ? engine->GetWordWrappedString(text, 2000, engine->GetFontStyleIndex("Heading1")) : text,
                3000, glm::vec2(0.0f));
    }
    RestoreTool();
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
