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
#include "preview/supplementalpreview.h"
#include "cloud/cloudxrconcierge.h"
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

Core::Core(glm::ivec2 dpi, bool withGraphics, bool torchMode) : m_torchMode(torchMode)
{
    // The density only reaches the virtual displays.
    (void)dpi;

    // Modules read from here on hold exercises that play.
    UsePlayedExercises();
    if (withGraphics)
        LoadFontStyles();
    // Content libraries, each reloaded before the next is created.
    LoadContentLibraries();
    LoadRecordLibraries();
    LoadExerciseLibraries();
    // Every question is offered as a multiple-choice exercise; this saves
    // the exercise library at every start that has questions.
    if (!m_questionLibrary->GetEntries().empty())
        m_exerciseLibrary->ConvertFromQuestionLibrary(m_questionLibrary->GetEntries());
    if (!withGraphics)
        return;
    // Its card manager is gone before Core opens its own: the card store
    // takes one holder at a time.
    {
        LegacyDatabaseImporter importer;
    }
    m_eventManager.reset(new QX::EventManager());
    // The scene renderer draws unclipped.
    m_geometryRenderer.reset(new GeometryRenderer(0));
    m_geometryRenderer->LoadShaders();
    m_userGeometrySync.reset(new UserGeometrySync(this));
    // The input manager comes first among the receivers of window input, so
    // its bindings see a key before the camera controllers do.
    m_inputManager.reset(new InputManager());
    m_eventManager->Register<QX::BasicEvents::OnMouseButtonEvent>(m_inputManager.get(), QX::k_allEventsMask);
    m_eventManager->Register<QX::BasicEvents::OnKeyEvent>(m_inputManager.get(), QX::k_allEventsMask);
    m_eventManager->Register<QX::BasicEvents::OnScrollEvent>(m_inputManager.get(), QX::k_allEventsMask);
    m_materialFactory.reset(new MaterialFactory());
    m_materialFactory->LoadMaterialList();
    m_objectScene.reset(new ObjectScene());
    m_virtualDisplay.reset(new VirtualDisplay());
    m_narratorVirtualDisplay.reset(new VirtualDisplay());
    for (VirtualDisplay* display : {m_virtualDisplay.get(), m_narratorVirtualDisplay.get()})
    {
        display->Init(this, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f);
        std::shared_ptr<InteractivePoint> handle = std::make_shared<InteractivePoint>();
        m_objectScene->AddObject(handle, "Default");
        display->SetHandleObject(handle);
    }
    m_tablet.reset(new Tablet(this));
    m_tablet->Init(780, 520, 72, 72);
    m_wristwatch.reset(new Wristwatch(this));
    m_wristwatch->Init();
    m_audioRecorder.reset(new AudioRecorder());
    m_waveWriter.reset(new WaveWriter());
    m_menuStateMachine.reset(new MenuStateMachine(m_virtualDisplay.get()));
    m_menuStateMachine->SetNarratorVirtualDisplay(m_narratorVirtualDisplay.get());
    m_menuStateMachine->InjectCore(this);
    m_roomManager.reset(new RoomManager());
    m_roomManager->Init(this);
    m_userAuthenticator.reset(new UserAuthenticator());
    m_vaulteryRelay.reset(new VaulteryRelay());
    m_vaulteryRelay->SetRoomManager(m_roomManager.get(), m_userAuthenticator.get());
    m_vrWorldTransform.reset(new QX::VRWorldTransform());
    m_labelTextureFactory.reset(new LabelTextureFactory());
    m_labelTextureFactory->Init();
    m_voiceCommandManager.reset(new VoiceCmd::VoiceCommandManager(this));
    m_voiceCommandManager->CreateHandlers();
    m_camera.reset(new QX::Camera());
    m_keyFrameManager.reset(new KeyFrameManager(this));
    m_vrSelector.reset(new VRSelector(this));
    m_cardManager.reset(new CardManager(this));
    m_monitorLaser.reset(new MonitorLaser(this));
    m_screenSaver.reset(new ScreenSaver(this));
    m_captureManager.reset(new CaptureManager(this));
    m_imageRender.reset(new ImageRender(this));
    m_avatarManager.reset(new AvatarManager(this));
    m_droneCamera.reset(new DroneCamera(this));
    m_teleprompter.reset(new Teleprompter(this));
    m_teleprompter->Init();
    m_audioScene.reset(new AudioScene(this));
    m_narrationPlayer.reset(new NarrationPlayer(this));
    m_multiplayerServer.reset(new MultiplayerServer());
    m_worldState.reset(new StateSync::WorldState());
    m_worldState->Reset();
    m_multiplayerClient.reset(new MultiplayerClient(m_worldState.get()));
    m_supplementalFileManager.reset(new SupplementalFileManager(this));
    m_presentationManager.reset(new PresentationManager(this));
    m_confettiManager.reset(new ConfettiManager(this));
    m_serverSecretaryRelay.reset(new ServerSecretaryRelay());
    m_hud.reset(new HUD(this));
    m_hud->Init(1920, 1080, 50, 50);
    m_ddeHandler.reset(new DDEHandler(this));
    m_viewDataSupplier.reset(new ViewDataSupplier());
    m_presentationsDataSupplier.reset(new PresentationsDataSupplier());
    m_nngListener.reset(new NNGListener(this));
    m_imageArc.reset(new ImageArc(this, m_imageRender.get()));
    m_preview.reset(new SupplementalPreview());
    m_preview->SetCore(this);
    m_preview->Build();
    m_podium.reset(new Podium(this));
    m_instancedMeshRenderer.reset(new PrimativeMeshRenderer(this));
    m_confirmationPrompt.reset(new ConfirmationPrompt(this));
    m_voicePrompt.reset(new VoicePrompt(this));
    m_flipMenu.reset(new FlipMenu(this));
    m_flipMenu->UpdateGrabMoveItem();
    m_maskOctreeExtractor.reset(new MaskOctreeRasterExtractor(this));
    m_s3Handler.reset(new S3Handler(m_userAuthenticator.get()));
    m_ec2Handler.reset(new EC2Handler(m_userAuthenticator.get()));
    m_ssmHandler.reset(new SSMHandler(m_userAuthenticator.get()));
    m_cloudXRConcierge.reset(new CloudXRConcierge(this));
    m_mp4Decoder.reset(new MP4Decoder(this));
    m_learningModuleState.reset(new LearningModuleState(this));
    // The speech transcriber, in torch mode or not (it starts its worker only
    // in torch mode).
    m_whisperRunner = std::make_shared<WhisperRunner>(this, m_torchMode);
    m_whisperRunner->SetEngineWaveWriter(m_waveWriter);
    m_classroomFileSync.reset(new ClassroomFileSync(this));
    m_learningModuleRecorderState.reset(new LearningModuleRecorderState(this));
    m_cameraController.reset(new QX::CameraFreeFlightController(m_vrWorldTransform.get()));
}

void Core::LoadContentLibraries()
{
    m_volumeLibrary.reset(new VolumeLibrary());
    m_volumeLibrary->ReloadLibrary();
    m_supplementalLibrary.reset(new SupplementalLibrary());
    m_supplementalLibrary->ReloadLibrary();
    m_narrationLibrary.reset(new NarrationLibrary());
    m_narrationLibrary->ReloadLibrary();
    // Projects that presentation packages carry join this volume library,
    // which is the one saved later.
    m_presentationLibrary.reset(new PresentationLibrary(m_volumeLibrary.get()));
    m_presentationLibrary->ReloadLibrary();
}

void Core::LoadRecordLibraries()
{
    m_pythonScriptLibrary.reset(new PythonScriptLibrary());
    m_pythonScriptLibrary->ReloadLibrary();
    m_teleprompterScriptLibrary.reset(new TeleprompterScriptLibrary());
    m_teleprompterScriptLibrary->ReloadLibrary();
    m_shaderSettingLibrary.reset(new ShaderSettingLibrary());
    m_shaderSettingLibrary->ReloadLibrary();
}

void Core::LoadExerciseLibraries()
{
    m_exerciseLibrary.reset(new ExerciseLibrary());
    m_exerciseLibrary->ReloadLibrary();
    m_questionLibrary.reset(new QuestionLibrary());
    m_questionLibrary->ReloadLibrary();
}

Core::Core()
{
    UsePlayedExercises();
    LoadContentLibraries();
    LoadRecordLibraries();
    m_cardManager.reset(new CardManager(this));
    LoadExerciseLibraries();
}

Core::~Core()
{
    m_volumeLibrary.reset();
    m_project.reset();
    m_attachedProject.reset();
    m_labelTextureFactory.reset();
    m_roomManager.reset();
    m_vaulteryRelay.reset();
    m_userAuthenticator.reset();
    m_menuStateMachine.reset();
    m_virtualDisplay.reset();
    m_narratorVirtualDisplay.reset();
    m_tablet.reset();
    m_wristwatch.reset();
    // A recording still running gets its trailer, so the file stays whole.
    if (m_audioRecorder && m_audioRecorder->m_state == 1)
        m_audioRecorder->StopRecording();
    m_audioRecorder.reset();
    m_waveWriter.reset();
    m_objectScene.reset();
    m_materialFactory.reset();
    m_inputManager.reset();
    m_geometryRenderer.reset();
    m_userGeometrySync.reset();
    m_voiceCommandManager.reset();
    m_vrWorldTransform.reset();
    m_cardManager.reset();
    m_keyFrameManager.reset();
    m_vrSelector.reset();
    m_monitorLaser.reset();
    m_screenSaver.reset();
    m_captureManager.reset();
    // The player's audio source goes while the audio scene's context is there.
    m_narrationPlayer.reset();
    m_multiplayerClient.reset();
    m_audioScene.reset();
    m_multiplayerServer.reset();
    m_worldState.reset();
    m_supplementalLibrary.reset();
    m_supplementalFileManager.reset();
    m_narrationLibrary.reset();
    m_confettiManager.reset();
    m_presentationLibrary.reset();
    m_presentationManager.reset();
    m_serverSecretaryRelay.reset();
    m_hud.reset();
    m_pythonScriptLibrary.reset();
    m_teleprompterScriptLibrary.reset();
    m_shaderSettingLibrary.reset();
    m_teleprompter.reset();
    m_ddeHandler.reset();
    m_podium.reset();
    m_preview.reset();
    m_viewDataSupplier.reset();
    m_imageRender.reset();
    m_imageArc.reset();
    m_presentationsDataSupplier.reset();
    m_avatarManager.reset();
    m_droneCamera.reset();
    m_nngListener.reset();
    m_flipMenu.reset();
    m_instancedMeshRenderer.reset();
    m_confirmationPrompt.reset();
    m_maskOctreeExtractor.reset();
    m_s3Handler.reset();
    m_ec2Handler.reset();
    m_ssmHandler.reset();
    m_cloudXRConcierge.reset();
    // The speech transcriber is asked to stop; whoever holds it last lets it go.
    if (m_whisperRunner)
        m_whisperRunner->RequestStop();
    m_voicePrompt.reset();
    m_mp4Decoder.reset();
    m_cameraController.reset();
    // Every receiver that registered is gone by now.
    m_eventManager.reset();
    m_whisperRunner.reset();
    m_camera.reset();
    m_questionLibrary.reset();
    m_exerciseLibrary.reset();
    m_learningModuleState.reset();
    m_learningModuleRecorderState.reset();
    m_classroomFileSync.reset();
}

QX::EventManager* Core::GetEventManager() const
{
    return m_eventManager.get();
}

InputManager* Core::GetInputManager() const
{
    return m_inputManager.get();
}

VirtualDisplay* Core::GetVirtualDisplay() const
{
    return m_virtualDisplay.get();
}

ObjectScene* Core::GetObjectScene() const
{
    return m_objectScene.get();
}

PrimativeMeshRenderer* Core::GetInstancedMeshRenderer() const
{
    return m_instancedMeshRenderer.get();
}

MenuStateMachine* Core::GetMenuStateMachine() const
{
    return m_menuStateMachine.get();
}

QX::VRWorldTransform* Core::GetVRWorldTransform() const
{
    return m_vrWorldTransform.get();
}

BaseProject* Core::GetProject() const
{
    return m_project.get();
}

VoxelProject* Core::GetAttachedProject() const
{
    return m_attachedProject.get();
}

bool Core::HasAttachedProject() const
{
    return m_attachedProject != nullptr;
}

void Core::SetProject(BaseProject* project)
{
    // Deleting the project held would leave it stored.
    if (project && project == m_project.get())
        return;
    m_project.reset();
    m_attachedProject.reset();
    m_project.reset(project);
}

void Core::SetAttachedProject(VoxelProject* project)
{
    if (project && project == m_attachedProject.get())
        return;
    m_attachedProject.reset();
    m_attachedProject.reset(project);
}

VoxelProject* Core::GetCurrentProject() const
{
    if (m_attachedProject && m_attachedProject->GetIsCurrent())
        return m_attachedProject.get();
    return BaseProject::ToVoxelProject(m_project.get());
}

VoxelProject* Core::GetPreviousProject() const
{
    if (m_attachedProject && !m_attachedProject->GetIsCurrent())
        return m_attachedProject.get();
    return BaseProject::ToVoxelProject(m_project.get());
}

bool Core::HasBoundProject() const
{
    const VoxelProject* current = GetCurrentProject();
    return current && !current->GetIsAttached() && m_attachedProject && m_attachedProject->GetIsBound();
}

void Core::ResetProjectSelection() const
{
    if (m_attachedProject)
    {
        m_attachedProject->SetIsBound(true);
        m_attachedProject->SetIsCurrent(false);
        m_attachedProject->SetMoveMeshOnly(false);
    }
    if (m_project)
    {
        if (VoxelProject* volume = m_project->ToVoxelProject())
            volume->SetIsCurrent(true);
        m_project->SetMoveMeshOnly(false);
    }
}

void Core::CloseProjects()
{
    m_project.reset();
    m_attachedProject.reset();
}

QX::Camera* Core::GetCamera() const
{
    return m_camera.get();
}

KeyFrameManager* Core::GetKeyFrameManager() const
{
    return m_keyFrameManager.get();
}

VRSelector* Core::GetVRSelector() const
{
    return m_vrSelector.get();
}

CardManager* Core::GetCardManager() const
{
    return m_cardManager.get();
}

MonitorLaser* Core::GetMonitorLaser() const
{
    return m_monitorLaser.get();
}

DroneCamera* Core::GetDroneCamera() const
{
    return m_droneCamera.get();
}

MultiplayerClient* Core::GetMultiplayerClient() const
{
    return m_multiplayerClient.get();
}

NarrationPlayer* Core::GetNarrationPlayer() const
{
    return m_narrationPlayer.get();
}

Tablet* Core::GetTablet() const
{
    return m_tablet.get();
}

HUD* Core::GetHUD() const
{
    return m_hud.get();
}

MP4Decoder* Core::GetMP4Decoder() const
{
    return m_mp4Decoder.get();
}

QX::CameraFreeFlightController* Core::GetCameraController() const
{
    return m_cameraController.get();
}

SupplementalLibrary* Core::GetSupplementalLibrary() const
{
    return m_supplementalLibrary.get();
}

NarrationLibrary* Core::GetNarrationLibrary() const
{
    return m_narrationLibrary.get();
}

PresentationLibrary* Core::GetPresentationLibrary() const
{
    return m_presentationLibrary.get();
}

PythonScriptLibrary* Core::GetPythonScriptLibrary() const
{
    return m_pythonScriptLibrary.get();
}

TeleprompterScriptLibrary* Core::GetTeleprompterScriptLibrary() const
{
    return m_teleprompterScriptLibrary.get();
}

ShaderSettingLibrary* Core::GetShaderSettingLibrary() const
{
    return m_shaderSettingLibrary.get();
}

RoomManager* Core::GetRoom() const
{
    return m_roomManager.get();
}

VolumeLibrary* Core::GetVolumeLibrary() const
{
    return m_volumeLibrary.get();
}

LabelTextureFactory* Core::GetLabelTextureFactory() const
{
    return m_labelTextureFactory.get();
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
    return m_geometryRenderer.get();
}

UserGeometrySync* Core::GetUserGeometrySync() const
{
    return m_userGeometrySync.get();
}

StateSync::WorldState* Core::GetWorldState() const
{
    return m_worldState.get();
}

ConfettiManager* Core::GetConfettiManager() const
{
    return m_confettiManager.get();
}

SupplementalFileManager* Core::GetSupplementalFileManager() const
{
    return m_supplementalFileManager.get();
}

ScreenSaver* Core::GetScreenSaver() const
{
    return m_screenSaver.get();
}

CaptureManager* Core::GetCaptureManager() const
{
    return m_captureManager.get();
}

Teleprompter* Core::GetTeleprompter() const
{
    return m_teleprompter.get();
}

MultiplayerServer* Core::GetLocalServer() const
{
    return m_multiplayerServer.get();
}

AudioScene* Core::GetAudioScene() const
{
    return m_audioScene.get();
}

AudioDeviceSelector* Core::GetAudioDeviceSelector() const
{
    return m_audioScene ? m_audioScene->GetDeviceSelector() : nullptr;
}

Wristwatch* Core::GetWristwatch() const
{
    return m_wristwatch.get();
}

FlipMenu* Core::GetFlipMenu() const
{
    return m_flipMenu.get();
}

PresentationManager* Core::GetPresentationManager() const
{
    return m_presentationManager.get();
}

DDEHandler* Core::GetDDEHandler() const
{
    return m_ddeHandler.get();
}

NNGListener* Core::GetNNGListener() const
{
    return m_nngListener.get();
}

Podium* Core::GetPodium() const
{
    return m_podium.get();
}

ImageRender* Core::GetImageRender() const
{
    return m_imageRender.get();
}

ImageArc* Core::GetImageArc() const
{
    return m_imageArc.get();
}

Preview* Core::GetPreview() const
{
    return m_preview.get();
}

ServerSecretaryRelay* Core::GetServerSecretaryRelay() const
{
    return m_serverSecretaryRelay.get();
}

void Core::SetPreview(Preview* preview)
{
    if (preview == m_preview.get())
        return;
    // The host may still use the one it replaces.
    (void)m_preview.release();
    m_preview.reset(preview);
}

VaulteryRelay* Core::GetVaulteryRelay() const
{
    return m_vaulteryRelay.get();
}

ViewDataSupplier* Core::GetViewDataSupplier() const
{
    return m_viewDataSupplier.get();
}

PresentationsDataSupplier* Core::GetPresentationsDataSupplier() const
{
    return m_presentationsDataSupplier.get();
}

ClassroomFileSync* Core::GetClassroomFileSync() const
{
    return m_classroomFileSync.get();
}

AvatarManager* Core::GetAvatarManager() const
{
    return m_avatarManager.get();
}

ConfirmationPrompt* Core::GetConfirmationPrompt() const
{
    return m_confirmationPrompt.get();
}

VoicePrompt* Core::GetVoicePrompt() const
{
    return m_voicePrompt.get();
}

WaveWriter* Core::GetWaveWriter() const
{
    return m_waveWriter.get();
}

AudioRecorder* Core::GetAudioRecorder() const
{
    return m_audioRecorder.get();
}

VoiceCmd::VoiceCommandManager* Core::GetVoiceCommandManager() const
{
    return m_voiceCommandManager.get();
}

S3Handler* Core::GetS3Handler() const
{
    return m_s3Handler.get();
}

EC2Handler* Core::GetEC2Handler() const
{
    return m_ec2Handler.get();
}

SSMHandler* Core::GetSSMHandler() const
{
    return m_ssmHandler.get();
}

UserAuthenticator* Core::GetUserAuthenticator() const
{
    return m_userAuthenticator.get();
}

CloudXRConcierge* Core::GetCloudXRConcierge() const
{
    return m_cloudXRConcierge.get();
}

ExerciseLibrary* Core::GetExerciseLibrary() const
{
    return m_exerciseLibrary.get();
}

QuestionLibrary* Core::GetQuestionLibrary() const
{
    return m_questionLibrary.get();
}

LearningModuleState* Core::GetLearningModuleState() const
{
    return m_learningModuleState.get();
}

LearningModuleRecorderState* Core::GetLearningModuleRecorderState() const
{
    return m_learningModuleRecorderState.get();
}

std::shared_ptr<WhisperRunner> Core::GetWhisperRunner() const
{
    return m_whisperRunner;
}

MaskOctreeRasterExtractor* Core::GetMaskOctreeExtractor() const
{
    return m_maskOctreeExtractor.get();
}

QX::IMaterialFactory* Core::GetMaterialFactory() const
{
    return m_materialFactory.get();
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
