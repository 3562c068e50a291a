#include "engine/core.h"

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "audio/mp4decoder.h"
#include "audio/voiceprompt.h"
#include "audio/audiorecorder.h"
#include "audio/wavewriter.h"
#include "avatarmanager/avatarmanager.h"
#include "multiplayer/serversecretaryrelay.h"
#include "bindings/csharpcallback.h"
#include "capture/capturemanager.h"
#include "cards/cardmanager.h"
#include "classroomsync/classroomfilesync.h"
#include "preview/preview.h"
#include "preview/supplementalpreview.h"
#include "cloudxr/cloudxrconcierge.h"
#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "aws/ssmhandler.h"
#include "datalibraries/legacyimport/legacydatabaseimporter.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/questionlibrary/questionlibrary.h"
#include "datalibraries/pythonscriptlibrary/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary/shadersettinglibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "dronecamera/dronecamera.h"
#include "engine/confettimanager.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "interactiveobject/interactiveobject.h"
#include "ipc/nnglistener.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "keyframes/keyframemanager.h"
#include "launchlinks/ddehandler.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "learningmodules/learningmodulestate.h"
#include "datalibraries/exerciselibrary/exerciselibrary.h"
#include "foundation/learningmodules/playedexercises.h"
#include "logging/logging.h"
#include "materialmanager/materialfactory.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "catalogue/presentationsdatasupplier.h"
#include "catalogue/viewdatasupplier.h"
#include "online/login/userauthenticator.h"
#include "presentations/presentationmanager.h"
#include "studio/podium.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxcamerafreeflightcontroller.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "studio/imagearc.h"
#include "studio/imagerender.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "teleprompter/teleprompter.h"
#include "vaultery/vaulteryrelay.h"
#include "virtualdisplay/confirmationprompt.h"
#include "interactiveobject/tablet/tablet.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

// Construction and deletion follow fixed orders. The steps of services that
// are not part of the engine yet are kept as comments at their places, so
// each one goes in where it belongs when it arrives.

namespace
{
constexpr const char* kEngineCoreSourceName = "core";
} // namespace

struct Core::Services
{
    // Services in declaration order. A service whose subsystem is not part of
    // the engine yet has no slot; its place is kept by a comment.
    std::unique_ptr<QX::EventManager> eventManager; // 1
    std::unique_ptr<InputManager> inputManager;     // 2
    std::unique_ptr<GeometryRenderer> geometryRenderer; // 3
    std::unique_ptr<UserGeometrySync> userGeometrySync; // 4
    std::unique_ptr<VirtualDisplay> virtualDisplay; // 5
    std::unique_ptr<VirtualDisplay> narratorVirtualDisplay; // 6
    std::unique_ptr<ObjectScene> objectScene;             // 7
    std::unique_ptr<MenuStateMachine> menuStateMachine; // 8
    std::unique_ptr<MaterialFactory> materialFactory; // 9
    std::unique_ptr<QX::VRWorldTransform> vrWorldTransform; // 10
    std::unique_ptr<RoomManager> roomManager;      // 11
    std::unique_ptr<VaulteryRelay> vaulteryRelay; // 12
    std::unique_ptr<UserAuthenticator> userAuthenticator; // 13
    std::unique_ptr<LabelTextureFactory> labelTextureFactory; // 14
    std::unique_ptr<BaseProject> project;          // 15
    std::unique_ptr<VoxelProject> attachedProject; // 16
    std::unique_ptr<VoiceCmd::VoiceCommandManager> voiceCommandManager; // 17
    std::unique_ptr<VolumeLibrary> volumeLibrary;  // 18
    std::unique_ptr<SupplementalLibrary> supplementalLibrary; // 19
    std::unique_ptr<NarrationLibrary> narrationLibrary;       // 20
    std::unique_ptr<PresentationLibrary> presentationLibrary; // 21
    std::unique_ptr<PythonScriptLibrary> pythonScriptLibrary;             // 22
    std::unique_ptr<TeleprompterScriptLibrary> teleprompterScriptLibrary; // 23
    std::unique_ptr<ShaderSettingLibrary> shaderSettingLibrary;           // 24
    // 26 card manager
    std::unique_ptr<SupplementalFileManager> supplementalFileManager; // 25
    std::unique_ptr<QX::Camera> camera;                 // 27
    std::unique_ptr<KeyFrameManager> keyFrameManager; // 28
    std::unique_ptr<VRSelector> vrSelector;           // 29
    std::unique_ptr<MonitorLaser> monitorLaser;       // 30
    std::unique_ptr<CardManager> cardManager;         // 26
    std::unique_ptr<ScreenSaver> screenSaver; // 31
    std::unique_ptr<CaptureManager> captureManager; // 32
    std::unique_ptr<DroneCamera> droneCamera; // 33
    std::unique_ptr<Teleprompter> teleprompter; // 34
    std::unique_ptr<MultiplayerServer> multiplayerServer; // 35
    std::unique_ptr<MultiplayerClient> multiplayerClient; // 36
    std::unique_ptr<AudioScene> audioScene; // 37
    std::unique_ptr<NarrationPlayer> narrationPlayer;     // 38
    std::unique_ptr<StateSync::WorldState> worldState;    // 39
    std::unique_ptr<Tablet> tablet;                       // 40
    std::unique_ptr<ServerSecretaryRelay> serverSecretaryRelay; // 41
    std::unique_ptr<Wristwatch> wristwatch; // 42
    std::unique_ptr<FlipMenu> flipMenu; // 43
    std::unique_ptr<PresentationManager> presentationManager; // 44
    std::unique_ptr<ConfettiManager> confettiManager; // 45
    std::unique_ptr<AudioRecorder> audioRecorder; // 46
    // Shared with the speech transcriber, whose worker may still write a
    // request file while Core goes.
    std::shared_ptr<WaveWriter> waveWriter; // 47
    std::unique_ptr<HUD> hud; // 48
    std::unique_ptr<DDEHandler> ddeHandler; // 49
    std::unique_ptr<Podium> podium; // 50
    std::unique_ptr<ViewDataSupplier> viewDataSupplier; // 51
    std::unique_ptr<ImageRender> imageRender; // 52
    std::unique_ptr<ImageArc> imageArc; // 53
    std::unique_ptr<Preview> preview; // 54
    std::unique_ptr<PresentationsDataSupplier> presentationsDataSupplier; // 55
    std::unique_ptr<NNGListener> nngListener; // 56
    std::unique_ptr<AvatarManager> avatarManager; // 57
    std::unique_ptr<PrimativeMeshRenderer> instancedMeshRenderer; // 58
    std::unique_ptr<ConfirmationPrompt> confirmationPrompt; // 59
    std::unique_ptr<VoicePrompt> voicePrompt; // 60
    std::unique_ptr<MaskOctreeRasterExtractor> maskOctreeExtractor; // 61
    std::unique_ptr<S3Handler> s3Handler; // 62
    std::unique_ptr<EC2Handler> ec2Handler; // 63
    std::unique_ptr<SSMHandler> ssmHandler; // 64
    // The authenticator's credentials generation the handlers hold keys of.
    uint64_t cloudCredentialsGeneration = 0;
    std::unique_ptr<LearningModuleState> learningModuleState; // 65
    std::unique_ptr<LearningModuleRecorderState> learningModuleRecorderState; // 66
    std::unique_ptr<CloudXRConcierge> cloudXRConcierge; // 67
    std::shared_ptr<WhisperRunner> whisperRunner; // 69
    std::unique_ptr<MP4Decoder> mp4Decoder; // 70
    std::unique_ptr<QuestionLibrary> questionLibrary; // 71
    std::unique_ptr<ExerciseLibrary> exerciseLibrary; // 72
    std::unique_ptr<ClassroomFileSync> classroomFileSync; // 73
    std::unique_ptr<QX::CameraFreeFlightController> cameraController; // 74
};

Core::Core(glm::ivec2 dpi, bool withGraphics, bool torchMode) : m_services(new Services()), m_torchMode(torchMode)
{

    // Modules read from here on hold exercises that play.
    UsePlayedExercises();
    if (withGraphics)
        LoadFontStyles();
    // Content libraries, each reloaded before the next is created.
    LoadContentLibraries();
    LoadRecordLibraries();
    LoadExerciseLibraries();
    // Every question is offered as a multiple-choice exercise; the exercise
    // library is saved only when a question is new to it.
    if (!m_services->questionLibrary->GetEntries().empty())
        m_services->exerciseLibrary->ConvertFromQuestionLibrary(m_services->questionLibrary->GetEntries());
    if (!withGraphics)
        return;
    // Its card manager is gone before Core opens its own: the card store
    // takes one holder at a time.
    {
        LegacyDatabaseImporter importer;
    }
    m_services->eventManager.reset(new QX::EventManager());
    // The scene renderer draws unclipped.
    m_services->geometryRenderer.reset(new GeometryRenderer(0));
    m_services->geometryRenderer->LoadShaders();
    m_services->userGeometrySync.reset(new UserGeometrySync(this));
    // The input manager comes first among the receivers of window input, so
    // its bindings see a key before the camera controllers do.
    m_services->inputManager.reset(new InputManager());
    QX::EventManager* events = m_services->eventManager.get();
    InputManager* input = m_services->inputManager.get();
    events->Register<QX::BasicEvents::OnMouseButtonEvent>(input, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnKeyEvent>(input, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnScrollEvent>(input, QX::k_allEventsMask);
    m_services->materialFactory.reset(new MaterialFactory());
    m_services->materialFactory->LoadMaterialList();
    m_services->objectScene.reset(new ObjectScene());
    m_services->virtualDisplay.reset(new VirtualDisplay());
    m_services->narratorVirtualDisplay.reset(new VirtualDisplay());
    for (VirtualDisplay* display : {m_services->virtualDisplay.get(), m_services->narratorVirtualDisplay.get()})
    {
        display->Init(this, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f, dpi);
        std::shared_ptr<InteractivePoint> handle = std::make_shared<InteractivePoint>();
        m_services->objectScene->AddObject(handle, "Default");
        display->SetHandleObject(handle);
    }
    m_services->tablet.reset(new Tablet(this));
    m_services->tablet->Init(780, 520, 72, 72);
    m_services->wristwatch.reset(new Wristwatch(this));
    m_services->wristwatch->Init();
    m_services->audioRecorder.reset(new AudioRecorder());
    m_services->waveWriter.reset(new WaveWriter());
    m_services->menuStateMachine.reset(new MenuStateMachine(m_services->virtualDisplay.get()));
    m_services->menuStateMachine->SetNarratorVirtualDisplay(m_services->narratorVirtualDisplay.get());
    m_services->menuStateMachine->InjectCore(this);
    m_services->roomManager.reset(new RoomManager());
    m_services->roomManager->Init(this);
    m_services->userAuthenticator.reset(new UserAuthenticator());
    m_services->vaulteryRelay.reset(new VaulteryRelay());
    m_services->vaulteryRelay->SetRoomManager(m_services->roomManager.get(), m_services->userAuthenticator.get());
    m_services->vrWorldTransform.reset(new QX::VRWorldTransform());
    m_services->labelTextureFactory.reset(new LabelTextureFactory());
    m_services->labelTextureFactory->Init();
    m_services->voiceCommandManager.reset(new VoiceCmd::VoiceCommandManager(this));
    m_services->voiceCommandManager->CreateHandlers();
    m_services->camera.reset(new QX::Camera());
    m_services->keyFrameManager.reset(new KeyFrameManager(this));
    m_services->vrSelector.reset(new VRSelector(this));
    m_services->cardManager.reset(new CardManager(this));
    m_services->monitorLaser.reset(new MonitorLaser(this));
    m_services->screenSaver.reset(new ScreenSaver(this));
    m_services->captureManager.reset(new CaptureManager(this));
    m_services->imageRender.reset(new ImageRender(this));
    m_services->avatarManager.reset(new AvatarManager(this));
    m_services->droneCamera.reset(new DroneCamera(this));
    m_services->teleprompter.reset(new Teleprompter(this));
    m_services->teleprompter->Init();
    m_services->audioScene.reset(new AudioScene(this));
    m_services->narrationPlayer.reset(new NarrationPlayer(this));
    m_services->multiplayerServer.reset(new MultiplayerServer());
    m_services->worldState.reset(new StateSync::WorldState());
    m_services->worldState->Reset();
    m_services->multiplayerClient.reset(new MultiplayerClient(m_services->worldState.get()));
    m_services->supplementalFileManager.reset(new SupplementalFileManager(this));
    m_services->presentationManager.reset(new PresentationManager(this));
    m_services->confettiManager.reset(new ConfettiManager(this));
    m_services->serverSecretaryRelay.reset(new ServerSecretaryRelay());
    m_services->hud.reset(new HUD(this));
    m_services->hud->Init(1920, 1080, 50, 50);
    m_services->ddeHandler.reset(new DDEHandler(this));
    m_services->viewDataSupplier.reset(new ViewDataSupplier());
    m_services->presentationsDataSupplier.reset(new PresentationsDataSupplier());
    m_services->nngListener.reset(new NNGListener(this));
    m_services->imageArc.reset(new ImageArc(this, m_services->imageRender.get()));
    m_services->preview.reset(new SupplementalPreview());
    m_services->preview->SetCore(this);
    m_services->preview->Build();
    m_services->podium.reset(new Podium(this));
    m_services->instancedMeshRenderer.reset(new PrimativeMeshRenderer(this));
    m_services->confirmationPrompt.reset(new ConfirmationPrompt(this));
    m_services->voicePrompt.reset(new VoicePrompt(this));
    m_services->flipMenu.reset(new FlipMenu(this));
    m_services->flipMenu->UpdateGrabMoveItem();
    m_services->maskOctreeExtractor.reset(new MaskOctreeRasterExtractor(this));
    m_services->s3Handler.reset(new S3Handler(m_services->userAuthenticator.get()));
    m_services->ec2Handler.reset(new EC2Handler(m_services->userAuthenticator.get()));
    m_services->ssmHandler.reset(new SSMHandler(m_services->userAuthenticator.get()));
    m_services->cloudXRConcierge.reset(new CloudXRConcierge(this));
    m_services->mp4Decoder.reset(new MP4Decoder(this));
    m_services->learningModuleState.reset(new LearningModuleState(this));
    // The speech transcriber, in torch mode or not (it starts its worker only
    // in torch mode).
    m_services->whisperRunner = std::make_shared<WhisperRunner>(this, m_torchMode);
    m_services->whisperRunner->SetEngineWaveWriter(m_services->waveWriter);
    m_services->classroomFileSync.reset(new ClassroomFileSync(this));
    m_services->learningModuleRecorderState.reset(new LearningModuleRecorderState(this));
    m_services->cameraController.reset(new QX::CameraFreeFlightController(m_services->vrWorldTransform.get()));
}

void Core::LoadContentLibraries()
{
    m_services->volumeLibrary.reset(new VolumeLibrary());
    m_services->volumeLibrary->ReloadLibrary();
    m_services->supplementalLibrary.reset(new SupplementalLibrary());
    m_services->supplementalLibrary->ReloadLibrary();
    m_services->narrationLibrary.reset(new NarrationLibrary());
    m_services->narrationLibrary->ReloadLibrary();
    // Projects that presentation packages carry join this volume library,
    // which is the one saved later.
    m_services->presentationLibrary.reset(new PresentationLibrary(m_services->volumeLibrary.get()));
    m_services->presentationLibrary->ReloadLibrary();
}

void Core::LoadRecordLibraries()
{
    m_services->pythonScriptLibrary.reset(new PythonScriptLibrary());
    m_services->pythonScriptLibrary->ReloadLibrary();
    m_services->teleprompterScriptLibrary.reset(new TeleprompterScriptLibrary());
    m_services->teleprompterScriptLibrary->ReloadLibrary();
    m_services->shaderSettingLibrary.reset(new ShaderSettingLibrary());
    m_services->shaderSettingLibrary->ReloadLibrary();
}

void Core::LoadExerciseLibraries()
{
    m_services->exerciseLibrary.reset(new ExerciseLibrary());
    m_services->exerciseLibrary->ReloadLibrary();
    m_services->questionLibrary.reset(new QuestionLibrary());
    m_services->questionLibrary->ReloadLibrary();
}

Core::Core() : m_services(new Services())
{
    UsePlayedExercises();
    LoadContentLibraries();
    LoadRecordLibraries();
    m_services->cardManager.reset(new CardManager(this));
    LoadExerciseLibraries();
}

Core::~Core()
{
    // A sync under way works on the libraries: it stops first.
    m_services->classroomFileSync.reset();
    m_services->volumeLibrary.reset();
    m_services->project.reset();
    m_services->attachedProject.reset();
    m_services->labelTextureFactory.reset();
    m_services->roomManager.reset();
    m_services->vaulteryRelay.reset();
    // Cloud storage may be renewing its keys through the login on a thread
    // of its own: it waits for that before the login goes.
    m_services->s3Handler.reset();
    m_services->userAuthenticator.reset();
    m_services->menuStateMachine.reset();
    m_services->virtualDisplay.reset();
    m_services->narratorVirtualDisplay.reset();
    m_services->tablet.reset();
    m_services->wristwatch.reset();
    // A recording still running gets its trailer, so the file stays whole.
    if (m_services->audioRecorder && m_services->audioRecorder->m_state == 1)
        m_services->audioRecorder->StopRecording();
    m_services->audioRecorder.reset();
    m_services->waveWriter.reset();
    m_services->objectScene.reset();
    m_services->materialFactory.reset();
    m_services->inputManager.reset();
    m_services->geometryRenderer.reset();
    m_services->userGeometrySync.reset();
    m_services->voiceCommandManager.reset();
    m_services->vrWorldTransform.reset();
    m_services->cardManager.reset();
    m_services->keyFrameManager.reset();
    m_services->vrSelector.reset();
    m_services->monitorLaser.reset();
    m_services->screenSaver.reset();
    m_services->captureManager.reset();
    // The player's audio source goes while the audio scene's context is there.
    m_services->narrationPlayer.reset();
    m_services->multiplayerClient.reset();
    m_services->audioScene.reset();
    m_services->multiplayerServer.reset();
    m_services->worldState.reset();
    m_services->supplementalLibrary.reset();
    m_services->supplementalFileManager.reset();
    m_services->narrationLibrary.reset();
    m_services->confettiManager.reset();
    m_services->presentationLibrary.reset();
    m_services->presentationManager.reset();
    m_services->serverSecretaryRelay.reset();
    m_services->hud.reset();
    m_services->pythonScriptLibrary.reset();
    m_services->teleprompterScriptLibrary.reset();
    m_services->shaderSettingLibrary.reset();
    m_services->teleprompter.reset();
    m_services->ddeHandler.reset();
    m_services->podium.reset();
    m_services->preview.reset();
    m_services->viewDataSupplier.reset();
    m_services->imageRender.reset();
    m_services->imageArc.reset();
    m_services->presentationsDataSupplier.reset();
    m_services->avatarManager.reset();
    m_services->droneCamera.reset();
    m_services->nngListener.reset();
    m_services->flipMenu.reset();
    m_services->instancedMeshRenderer.reset();
    m_services->confirmationPrompt.reset();
    m_services->maskOctreeExtractor.reset();
    m_services->ec2Handler.reset();
    m_services->ssmHandler.reset();
    m_services->cloudXRConcierge.reset();
    // The speech transcriber is asked to stop; whoever holds it last lets it go.
    if (m_services->whisperRunner)
        m_services->whisperRunner->RequestStop();
    m_services->voicePrompt.reset();
    m_services->mp4Decoder.reset();
    m_services->cameraController.reset();
    // Every receiver that registered is gone by now.
    m_services->eventManager.reset();
    m_services->whisperRunner.reset();
    m_services->camera.reset();
    m_services->questionLibrary.reset();
    m_services->exerciseLibrary.reset();
    m_services->learningModuleState.reset();
    m_services->learningModuleRecorderState.reset();
    m_services->classroomFileSync.reset();
}

QX::EventManager* Core::GetEventManager() const
{
    return m_services->eventManager.get();
}

InputManager* Core::GetInputManager() const
{
    return m_services->inputManager.get();
}

VirtualDisplay* Core::GetVirtualDisplay() const
{
    return m_services->virtualDisplay.get();
}

ObjectScene* Core::GetObjectScene() const
{
    return m_services->objectScene.get();
}

PrimativeMeshRenderer* Core::GetInstancedMeshRenderer() const
{
    return m_services->instancedMeshRenderer.get();
}

MenuStateMachine* Core::GetMenuStateMachine() const
{
    return m_services->menuStateMachine.get();
}

QX::VRWorldTransform* Core::GetVRWorldTransform() const
{
    return m_services->vrWorldTransform.get();
}

BaseProject* Core::GetProject() const
{
    return m_services->project.get();
}

VoxelProject* Core::GetAttachedProject() const
{
    return m_services->attachedProject.get();
}

bool Core::HasAttachedProject() const
{
    return m_services->attachedProject != nullptr;
}

void Core::SetProject(BaseProject* project)
{
    // Deleting the project held would leave it stored.
    if (project && project == m_services->project.get())
        return;
    m_services->project.reset();
    m_services->attachedProject.reset();
    m_services->project.reset(project);
}

void Core::SetAttachedProject(VoxelProject* project)
{
    if (project && project == m_services->attachedProject.get())
        return;
    m_services->attachedProject.reset();
    m_services->attachedProject.reset(project);
}

VoxelProject* Core::GetCurrentProject() const
{
    if (m_services->attachedProject && m_services->attachedProject->GetIsCurrent())
        return m_services->attachedProject.get();
    return BaseProject::ToVoxelProject(m_services->project.get());
}

VoxelProject* Core::GetPreviousProject() const
{
    if (m_services->attachedProject && !m_services->attachedProject->GetIsCurrent())
        return m_services->attachedProject.get();
    return BaseProject::ToVoxelProject(m_services->project.get());
}

bool Core::HasBoundProject() const
{
    const VoxelProject* current = GetCurrentProject();
    const VoxelProject* attached = m_services->attachedProject.get();
    return current && !current->GetIsAttached() && attached && attached->GetIsBound();
}

void Core::ResetProjectSelection() const
{
    if (m_services->attachedProject)
    {
        m_services->attachedProject->SetIsBound(true);
        m_services->attachedProject->SetIsCurrent(false);
        m_services->attachedProject->SetMoveMeshOnly(false);
    }
    if (m_services->project)
    {
        if (VoxelProject* volume = m_services->project->ToVoxelProject())
            volume->SetIsCurrent(true);
        m_services->project->SetMoveMeshOnly(false);
    }
}

void Core::CloseProjects()
{
    m_services->project.reset();
    m_services->attachedProject.reset();
}

QX::Camera* Core::GetCamera() const
{
    return m_services->camera.get();
}

KeyFrameManager* Core::GetKeyFrameManager() const
{
    return m_services->keyFrameManager.get();
}

VRSelector* Core::GetVRSelector() const
{
    return m_services->vrSelector.get();
}

CardManager* Core::GetCardManager() const
{
    return m_services->cardManager.get();
}

MonitorLaser* Core::GetMonitorLaser() const
{
    return m_services->monitorLaser.get();
}

DroneCamera* Core::GetDroneCamera() const
{
    return m_services->droneCamera.get();
}

MultiplayerClient* Core::GetMultiplayerClient() const
{
    return m_services->multiplayerClient.get();
}

NarrationPlayer* Core::GetNarrationPlayer() const
{
    return m_services->narrationPlayer.get();
}

Tablet* Core::GetTablet() const
{
    return m_services->tablet.get();
}

HUD* Core::GetHUD() const
{
    return m_services->hud.get();
}

MP4Decoder* Core::GetMP4Decoder() const
{
    return m_services->mp4Decoder.get();
}

QX::CameraFreeFlightController* Core::GetCameraController() const
{
    return m_services->cameraController.get();
}

SupplementalLibrary* Core::GetSupplementalLibrary() const
{
    return m_services->supplementalLibrary.get();
}

NarrationLibrary* Core::GetNarrationLibrary() const
{
    return m_services->narrationLibrary.get();
}

PresentationLibrary* Core::GetPresentationLibrary() const
{
    return m_services->presentationLibrary.get();
}

PythonScriptLibrary* Core::GetPythonScriptLibrary() const
{
    return m_services->pythonScriptLibrary.get();
}

TeleprompterScriptLibrary* Core::GetTeleprompterScriptLibrary() const
{
    return m_services->teleprompterScriptLibrary.get();
}

ShaderSettingLibrary* Core::GetShaderSettingLibrary() const
{
    return m_services->shaderSettingLibrary.get();
}

RoomManager* Core::GetRoom() const
{
    return m_services->roomManager.get();
}

VolumeLibrary* Core::GetVolumeLibrary() const
{
    return m_services->volumeLibrary.get();
}

LabelTextureFactory* Core::GetLabelTextureFactory() const
{
    return m_services->labelTextureFactory.get();
}

void Core::LoadFontStyles()
{
    static const char* const kFontFile = "fonts/fonts.xml";
    Print(PRINT_INFO, "Reading Font File: %s", kFontFile);
    QX::FileHandle file = QX::FileSystem::OpenFile(kFontFile, QX::IFile::FILE_READ, QX::Location::Resources);
    std::string xml;
    if (!file.Valid() || !file.ReadAll(xml))
    {
        Print(PRINT_ERROR, "Missing file: %s", kFontFile);
        PrintFunc("File:%s\nline:%d\n", kEngineCoreSourceName, __LINE__);
        return;
    }
    pugi::xml_document document;
    document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    const pugi::xml_node typefaces = document.child("typefaces");
    const pugi::xml_node styles = document.child("styles");
    if (!typefaces)
    {
        Print(PRINT_ERROR, "No root node in document!");
        PrintFunc("File:%s\nline:%d\n", kEngineCoreSourceName, __LINE__);
        return;
    }
    static const char* const kSlots[4] = {"styleNone", "styleBold", "styleItalic", "styleBoldItalic"};
    std::vector<TextEngine::TypefaceDescription> descriptions;
    for (pugi::xml_node typeface : typefaces.children("typeface"))
    {
        TextEngine::TypefaceDescription description;
        for (int slot = 0; slot < 4; ++slot)
            if (pugi::xml_node child = typeface.child(kSlots[slot]))
                description.paths[slot] = std::string("fonts/") + child.attribute("value").as_string();
        description.faceIndex = 0;
        descriptions.push_back(description);
    }
    TextEngine* engine = TextEngine::GetInstance();
    engine->Init(descriptions);
    for (pugi::xml_node style : styles.children("style"))
        engine->AddFontStyle(style.attribute("name").as_string(), style.child("height").attribute("value").as_int(),
                             style.child("stroke").attribute("value").as_int(),
                             style.child("shadow").attribute("value").as_int());
}

GeometryRenderer* Core::GetGeometryRenderer() const
{
    return m_services->geometryRenderer.get();
}

UserGeometrySync* Core::GetUserGeometrySync() const
{
    return m_services->userGeometrySync.get();
}

StateSync::WorldState* Core::GetWorldState() const
{
    return m_services->worldState.get();
}

ConfettiManager* Core::GetConfettiManager() const
{
    return m_services->confettiManager.get();
}

SupplementalFileManager* Core::GetSupplementalFileManager() const
{
    return m_services->supplementalFileManager.get();
}

ScreenSaver* Core::GetScreenSaver() const
{
    return m_services->screenSaver.get();
}

CaptureManager* Core::GetCaptureManager() const
{
    return m_services->captureManager.get();
}

Teleprompter* Core::GetTeleprompter() const
{
    return m_services->teleprompter.get();
}

MultiplayerServer* Core::GetLocalServer() const
{
    return m_services->multiplayerServer.get();
}

AudioScene* Core::GetAudioScene() const
{
    return m_services->audioScene.get();
}

AudioDeviceSelector* Core::GetAudioDeviceSelector() const
{
    return m_services->audioScene ? m_services->audioScene->GetDeviceSelector() : nullptr;
}

Wristwatch* Core::GetWristwatch() const
{
    return m_services->wristwatch.get();
}

FlipMenu* Core::GetFlipMenu() const
{
    return m_services->flipMenu.get();
}

PresentationManager* Core::GetPresentationManager() const
{
    return m_services->presentationManager.get();
}

DDEHandler* Core::GetDDEHandler() const
{
    return m_services->ddeHandler.get();
}

NNGListener* Core::GetNNGListener() const
{
    return m_services->nngListener.get();
}

Podium* Core::GetPodium() const
{
    return m_services->podium.get();
}

ImageRender* Core::GetImageRender() const
{
    return m_services->imageRender.get();
}

ImageArc* Core::GetImageArc() const
{
    return m_services->imageArc.get();
}

Preview* Core::GetPreview() const
{
    return m_services->preview.get();
}

ServerSecretaryRelay* Core::GetServerSecretaryRelay() const
{
    return m_services->serverSecretaryRelay.get();
}

void Core::SetPreview(Preview* preview)
{
    if (preview == m_services->preview.get())
        return;
    // The host may still use the one it replaces.
    (void)m_services->preview.release();
    m_services->preview.reset(preview);
}

VaulteryRelay* Core::GetVaulteryRelay() const
{
    return m_services->vaulteryRelay.get();
}

ViewDataSupplier* Core::GetViewDataSupplier() const
{
    return m_services->viewDataSupplier.get();
}

PresentationsDataSupplier* Core::GetPresentationsDataSupplier() const
{
    return m_services->presentationsDataSupplier.get();
}

ClassroomFileSync* Core::GetClassroomFileSync() const
{
    return m_services->classroomFileSync.get();
}

AvatarManager* Core::GetAvatarManager() const
{
    return m_services->avatarManager.get();
}

ConfirmationPrompt* Core::GetConfirmationPrompt() const
{
    return m_services->confirmationPrompt.get();
}

VoicePrompt* Core::GetVoicePrompt() const
{
    return m_services->voicePrompt.get();
}

WaveWriter* Core::GetWaveWriter() const
{
    return m_services->waveWriter.get();
}

AudioRecorder* Core::GetAudioRecorder() const
{
    return m_services->audioRecorder.get();
}

VoiceCmd::VoiceCommandManager* Core::GetVoiceCommandManager() const
{
    return m_services->voiceCommandManager.get();
}

S3Handler* Core::GetS3Handler() const
{
    return m_services->s3Handler.get();
}

EC2Handler* Core::GetEC2Handler() const
{
    return m_services->ec2Handler.get();
}

SSMHandler* Core::GetSSMHandler() const
{
    return m_services->ssmHandler.get();
}

UserAuthenticator* Core::GetUserAuthenticator() const
{
    return m_services->userAuthenticator.get();
}

void Core::UpdateCloudCredentials()
{
    UserAuthenticator* users = m_services->userAuthenticator.get();
    if (!users)
        return;
    const uint64_t generation = users->GetCredentialsGeneration();
    if (generation == m_services->cloudCredentialsGeneration)
        return;
    m_services->cloudCredentialsGeneration = generation;
    const bool loggedIn = users->IsLoggedIn();
    if (S3Handler* storage = m_services->s3Handler.get())
        loggedIn ? storage->SetCredentials() : storage->ClearCredentials();
    if (EC2Handler* compute = m_services->ec2Handler.get())
        loggedIn ? compute->SetCredentials() : compute->ClearCredentials();
    if (SSMHandler* commands = m_services->ssmHandler.get())
        loggedIn ? commands->SetCredentials() : commands->ClearCredentials();
}

CloudXRConcierge* Core::GetCloudXRConcierge() const
{
    return m_services->cloudXRConcierge.get();
}

ExerciseLibrary* Core::GetExerciseLibrary() const
{
    return m_services->exerciseLibrary.get();
}

QuestionLibrary* Core::GetQuestionLibrary() const
{
    return m_services->questionLibrary.get();
}

LearningModuleState* Core::GetLearningModuleState() const
{
    return m_services->learningModuleState.get();
}

LearningModuleRecorderState* Core::GetLearningModuleRecorderState() const
{
    return m_services->learningModuleRecorderState.get();
}

std::shared_ptr<WhisperRunner> Core::GetWhisperRunner() const
{
    return m_services->whisperRunner;
}

MaskOctreeRasterExtractor* Core::GetMaskOctreeExtractor() const
{
    return m_services->maskOctreeExtractor.get();
}

QX::IMaterialFactory* Core::GetMaterialFactory() const
{
    return m_services->materialFactory.get();
}

void Core::SetCloseOrvaneFromLayoutManagerCallback(CSharpCallback* callback)
{
    m_closeCallback = callback;
}

void Core::CloseOrvaneFromLayoutManager()
{
    if (m_closeCallback)
        m_closeCallback->PerformVoidCallback();
}

void* Core::GetHWND() const
{
    return m_hwnd;
}

void Core::InjectHWND(void* hwnd)
{
    m_hwnd = hwnd;
}

int Core::GetVRamSizeGLint() const
{
    return m_vramSizeGLint;
}

void Core::SetVRamSizeGLint(int queryName)
{
    m_vramSizeGLint = queryName;
}

int Core::GetBuildNumber() const
{
    return m_buildNumber;
}

void Core::SetBuildNumber(int buildNumber)
{
    m_buildNumber = buildNumber;
}

bool Core::GetTorchMode() const
{
    return m_torchMode;
}

void Core::SetTorchMode(bool torchMode)
{
    m_torchMode = torchMode;
}
