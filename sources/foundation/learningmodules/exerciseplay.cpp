// What every exercise does on the HUD, in the menus and in the scene while
// it plays.
#include "foundation/learningmodules/exercise.h"

#include <glm/vec4.hpp>

#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/playedexercises.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"

#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include <glm/gtc/matrix_transform.hpp>
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"

void IExercise::ClearHudText()
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText("", 0, glm::vec2(0.0f), 1);
}

void IExercise::ShowPrompt()
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(prompt, 500, glm::vec2(0.0f, 0.1f), 0);
}

std::string IExercise::WrapPrompt(const std::string& text)
{
    TextEngine* engine = TextEngine::GetInstance();
    return engine ? engine->GetWordWrappedString(text, 1800, engine->GetFontStyleIndex("Heading1")) : text;
}

void IExercise::MakeLabelTexture(Core* core, const std::string& text, std::shared_ptr<QX::Texture>& texture,
                                 glm::ivec2& size)
{
    TextEngine* engine = TextEngine::GetInstance();
    LabelTextureFactory* factory = core ? core->GetLabelTextureFactory() : nullptr;
    if (!engine || !factory)
        return;
    // Measured at 72 dpi so that a point is a pixel; the engine's own
    // resolution is put back for whatever draws next.
    const glm::ivec2 dpi = engine->GetDPI();
    const int style = engine->GetFontStyleIndex("Medium");
    engine->SetDPI(72, 72);
    size = engine->GetTextSize(text, glm::ivec4(255), style);
    texture = factory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size, true);
    engine->SetDPI(dpi.x, dpi.y);
}

void IExercise::CreateSceneButton(std::shared_ptr<InteractiveObject>& button, std::function<void()> onPressed)
{
    auto sphere = std::make_shared<FixedInteractivePoint>();
    sphere->SetRadius(0.05f);
    sphere->m_enabled = true;
    sphere->SetOnGrab(std::move(onPressed));
    button = sphere;
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
        scene->AddObject(button, "Exercise");
}

void IExercise::DrawSceneButton(const std::shared_ptr<InteractiveObject>& button,
                                const std::shared_ptr<QX::Texture>& caption, const glm::ivec2& size)
{
    QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    if (!button || !world)
        return;
    button->m_enabled = true;
    const glm::mat4 head = glm::translate(glm::mat4(1.0f), world->GetPosition()) * world->GetRotatedDeviceMatrix();
    const glm::vec3 centre = SceneButtonCentre(world->GetAnchorInWorld(), head);
    const bool pointed = button->m_hoveredPrimary || button->m_hoveredSecondary || button->m_isGrabbed;
    const float scale = pointed ? 0.9f : 0.8f;
    const glm::vec4 colour = pointed ? glm::vec4(0.0f, 1.0f, 0.0f, 0.275f) : glm::vec4(0.5f, 0.5f, 0.235f, 0.5f);
    if (PrimativeMeshRenderer* spheres = core->GetInstancedMeshRenderer())
        spheres->AddInstance(glm::translate(glm::mat4(1.0f), centre) * glm::scale(glm::mat4(1.0f), glm::vec3(scale)),
                             colour);
    button->SetTransform(centre, glm::mat4(1.0f));
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    if (geometry && caption)
    {
        geometry->SetQuadTexture(caption, size, size / 2);
        geometry->AddVertex(centre, 0.0005f * static_cast<float>(size.x), glm::ivec4(255));
        geometry->EndBillboards();
    }
}

void IExercise::RemoveSceneButtons()
{
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
        scene->ClearGroup("Exercise");
}

std::string IExercise::OpenProjectName() const
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    return project ? project->GetProjectName() : std::string();
}

void IExercise::OpenExerciseProject()
{
    CardManager* cards = core ? core->GetCardManager() : nullptr;
    if (projectName.empty() || !cards)
        return;
    if (core->GetCurrentProject() && OpenProjectName() == projectName)
        return;
    CardRecord card = cards->GetIsRestoringSharedCard().second;
    card.m_projectName = projectName;
    cards->RestoreState(card, true, false);
}

void IExercise::SetSlotTool(bool primary, uint64_t slot, const std::string& tool)
{
    if (toolchain)
    {
        if (primary)
            toolchain->SetPrimarySlotIndex(slot);
        else
            toolchain->SetSecondarySlotIndex(slot);
    }
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetTool(primary, tool);
}

void IExercise::ResetTools()
{
    for (bool primary : {true, false})
    {
        SetSlotTool(primary, 1, "CutplaneTool");
        SetSlotTool(primary, 0, "transformTool");
    }
}

void IExercise::ClearExerciseSlot()
{
    SetSlotTool(true, 2, "None");
    const std::shared_ptr<Tool> first = toolchain ? toolchain->GetSlotTool(true, 0) : nullptr;
    SetSlotTool(true, 0, first ? first->GetName() : std::string("transformTool"));
}

void IExercise::RestoreWorldState(const NarrationFile::NarrationIndexEntry& capture)
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!world || !project)
        return;
    // A deep copy: what the session writes next must not reach the
    // exercise's capture.
    *world = capture.state.Clone();
    const StateSync::WorldState::GlobalRecord* record = world->GetGlobalRecord();
    if (!record)
        return;
    project->ReceiveSharedProjectSettings();
    if (DrawingManager* drawings = project->GetDrawingManager())
        drawings->SetCurrentUserDrawing(capture.drawingNodes);
    if (DecoratorToolManager* decorations = project->GetDecoratorToolManager())
        decorations->ReceiveWorldStateDecorations();
    if (project->GetFrameCount() > 1)
    {
        project->SetPlayState(record->IsMoviePlaying, false);
        project->SetFrameHzIndex(record->FrameHz, false);
        if (!project->IsPlaying())
            project->LoadFrame(static_cast<int32_t>(record->TimepointID), false);
    }
    if (ROIManager* roi = project->GetROIManager())
    {
        const glm::vec3 low = record->ROI[0];
        const glm::vec3 high = record->ROI[1];
        roi->SetRoiBB(low, high, low != glm::vec3(0.0f) || high != glm::vec3(0.0f));
        roi->SetLocked(record->RoiLocked);
    }
    if (MeshManager* meshes = project->GetMeshManager())
    {
        for (const auto& tag : world->GetSurfaceTagOpacities())
            meshes->SetTagOpacity(tag.first, tag.second, true);
        meshes->SetSurfaceGlobalOpacity(record->SurfaceGlobalOpacity);
    }
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", record->UseHighestTagOpacity);
    if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr())
        set->RefreshOpacities();
    // Meshes still loading get theirs once they are in: ApplyMeshTransforms
    // runs on the main thread, which alone draws them.
    pendingMeshTransforms = world->GetMeshTransforms();
    meshTransformsPending = true;
    ApplyMeshTransforms();
}

bool IExercise::ApplyMeshTransforms()
{
    if (!meshTransformsPending)
        return true;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    if (!set)
        return false;
    if (!set->GetPendingNames().empty())
        return false;
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
    {
        const auto found = pendingMeshTransforms.find(mesh->GetName());
        const glm::mat4 transform = found != pendingMeshTransforms.end() ? found->second : glm::mat4(1.0f);
        if (mesh->GetTransform() != transform)
            mesh->SetTransform(transform);
    }
    pendingMeshTransforms.clear();
    meshTransformsPending = false;
    return true;
}

void IExercise::SetMenuButton(bool enabled)
{
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetMenuButtonEnabled(enabled);
}

void IExercise::StartInScene(const std::string& tool, std::shared_ptr<InteractiveObject>& button,
                             std::shared_ptr<QX::Texture>& caption, glm::ivec2& size)
{
    started = true;
    OpenExerciseProject();
    ResetTools();
    SetSlotTool(true, 2, tool);
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
    {
        if (menus->IsMenuOpen())
            menus->OnMenuButton();
        menus->SetMenuButtonEnabled(false);
    }
    CreateSceneButton(button, [this]() { Complete(); });
    // Not pressable while not drawn: DrawSceneButton enables it.
    if (button)
        button->m_enabled = false;
    MakeLabelTexture(core, "Continue", caption, size);
}

void IExercise::EndInScene()
{
    SetMenuButton(true);
    ClearExerciseSlot();
    RemoveSceneButtons();
}

IExercisePtr CreatePlayedExercise(int32_t type)
{
    switch (type)
    {
    case IExercise::MENU:
        return std::make_shared<MenuExercise>();
    case IExercise::MULTIPLE_CHOICE:
        return std::make_shared<MultipleChoiceExercise>();
    case IExercise::CONTROLLER:
        return std::make_shared<ControllerExercise>();
    case IExercise::PROMPT:
        return std::make_shared<PromptExercise>();
    case IExercise::MESH_SELECTION:
        return std::make_shared<MeshSelectionExercise>();
    case IExercise::TOOL_SELECTION:
        return std::make_shared<ToolSelectionExercise>();
    case IExercise::LABEL_DRAGGING:
        return std::make_shared<LabelDraggingExercise>();
    case IExercise::VOICE:
        return std::make_shared<VoiceExercise>();
    case IExercise::SURVEY:
        return std::make_shared<SurveyExercise>();
    default:
        return nullptr;
    }
}

void UsePlayedExercises()
{
    SetExerciseFactory(&CreatePlayedExercise);
}

std::vector<MultipleChoiceExercise*> LearningModule::GetMultipleChoiceExercises() const
{
    std::vector<MultipleChoiceExercise*> out;
    for (const ExerciseInfo& info : exercises)
        if (info.type == IExercise::MULTIPLE_CHOICE)
            if (auto* question = dynamic_cast<MultipleChoiceExercise*>(info.exercise.get()))
                out.push_back(question);
    return out;
}
