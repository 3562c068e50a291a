#pragma once

#include <memory>

#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"

class BaseProject;
class CardManager;
class ClassroomFileSync;
class ConfettiManager;
class CSharpCallback;
class DroneCamera;
class GeometryRenderer;
class HUD;
class InputManager;
class KeyFrameManager;
class LabelTextureFactory;
class MaterialFactory;
class MenuStateMachine;
class MonitorLaser;
class MP4Decoder;
class NNGListener;
class MultiplayerClient;
class NarrationLibrary;
class PresentationLibrary;
class PythonScriptLibrary;
class ShaderSettingLibrary;
class TeleprompterScriptLibrary;
class NarrationPlayer;
class ObjectScene;
class PrimativeMeshRenderer;
class UserGeometrySync;
class VirtualDisplay;
class VoxelProject;
class VRSelector;
class RoomManager;
class ServerSecretaryRelay;
class SupplementalLibrary;
class Tablet;
class VolumeLibrary;
class AudioScene;
class AudioDeviceSelector;
class AvatarManager;
class CaptureManager;
class ConfirmationPrompt;
class DDEHandler;
class FlipMenu;
class ImageArc;
class ImageRender;
class LearningModuleRecorderState;
class LearningModuleState;
class MaskOctreeRasterExtractor;
class MultiplayerServer;
class Podium;
class PresentationManager;
class PresentationsDataSupplier;
class ExerciseLibrary;
class QuestionLibrary;
class Preview;
class S3Handler;
class EC2Handler;
class SSMHandler;
class CloudXRConcierge;
class UserAuthenticator;
class VaulteryRelay;
class ViewDataSupplier;
class ScreenSaver;
class SupplementalFileManager;
class Teleprompter;
class VoicePrompt;
class WaveWriter;
class AudioRecorder;
class WhisperRunner;
class Wristwatch;
namespace QX
{
class Camera;
class CameraFreeFlightController;
class EventManager;
class IMaterialFactory;
class VRWorldTransform;
} // namespace QX
namespace VoiceCmd
{
class VoiceCommandManager;
}
namespace StateSync
{
class WorldState;
}

// The engine's service container: builds and owns one instance of every
// engine service and hands them out by getters. Services reach each other
// only through these getters, so a service may use, from its constructor, only
// the services built before it (see the construction order in core.cpp).
// Built, used and destroyed on the main thread; no lock.
class ORV_API Core
{
public:
    // The full constructor. dpi is the screen density (horizontal, vertical)
    // the application received; without graphics only the content libraries
    // are built.
    Core(glm::ivec2 dpi, bool withGraphics = true, bool torchMode = false);
    // The data-only constructor: the content libraries and the card manager,
    // for hosts without a window or graphics context.
    Core();
    // Deletes the services in one fixed order (see core.cpp).
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    QX::EventManager* GetEventManager() const;
    InputManager* GetInputManager() const;
    VirtualDisplay* GetVirtualDisplay() const;
    // The grabbable objects of the scene (display handles among them).
    ObjectScene* GetObjectScene() const;
    // The spheres drawn with one instanced call (radial menu markers).
    PrimativeMeshRenderer* GetInstancedMeshRenderer() const;
    MenuStateMachine* GetMenuStateMachine() const;
    QX::VRWorldTransform* GetVRWorldTransform() const;
    // The current project, or null.
    BaseProject* GetProject() const;
    // The attached project, or null.
    VoxelProject* GetAttachedProject() const;
    bool HasAttachedProject() const;
    // The volume project the user works on: the attached project when it is
    // the current one, else the bound project as a volume project; or null.
    VoxelProject* GetCurrentProject() const;
    // The other one: the attached project when it is not current, else the
    // bound project as a volume project; or null.
    VoxelProject* GetPreviousProject() const;
    // The current project is the bound one and the attached project follows
    // it.
    bool HasBoundProject() const;
    // Core owns the project from then on. A new current project closes both
    // previous ones; a new attached project (or null) closes only the
    // previous attached one. Passing the project already held in that role
    // is a caller error.
    void SetProject(BaseProject* project);
    void SetAttachedProject(VoxelProject* project);
    // Focus back to the bound project, with the attached one bound to it.
    void ResetProjectSelection() const;
    // Deletes the current project, then the attached one.
    void CloseProjects();
    QX::Camera* GetCamera() const;
    KeyFrameManager* GetKeyFrameManager() const;
    VRSelector* GetVRSelector() const;
    MonitorLaser* GetMonitorLaser() const;
    // Null in the data-only Core.
    CardManager* GetCardManager() const;
    DroneCamera* GetDroneCamera() const;
    MultiplayerClient* GetMultiplayerClient() const;
    NarrationPlayer* GetNarrationPlayer() const;
    Tablet* GetTablet() const;
    HUD* GetHUD() const;
    MP4Decoder* GetMP4Decoder() const;
    QX::CameraFreeFlightController* GetCameraController() const;
    RoomManager* GetRoom() const;
    VolumeLibrary* GetVolumeLibrary() const;
    SupplementalLibrary* GetSupplementalLibrary() const;
    NarrationLibrary* GetNarrationLibrary() const;
    PresentationLibrary* GetPresentationLibrary() const;
    PythonScriptLibrary* GetPythonScriptLibrary() const;
    TeleprompterScriptLibrary* GetTeleprompterScriptLibrary() const;
    ShaderSettingLibrary* GetShaderSettingLibrary() const;
    LabelTextureFactory* GetLabelTextureFactory() const;

    // Reads "fonts/fonts.xml" from the resources and hands its typefaces
    // and styles to the text engine (which starts over). Needs the OpenGL
    // context; a missing file or one without typefaces is logged and leaves
    // the text engine as it was.
    void LoadFontStyles();
    // The scene renderer, which the whole frame fills, and the sync that
    // shares what the user draws through it.
    GeometryRenderer* GetGeometryRenderer() const;
    UserGeometrySync* GetUserGeometrySync() const;
    StateSync::WorldState* GetWorldState() const;
    ConfettiManager* GetConfettiManager() const;
    SupplementalFileManager* GetSupplementalFileManager() const;
    ScreenSaver* GetScreenSaver() const;
    CaptureManager* GetCaptureManager() const;
    Teleprompter* GetTeleprompter() const;
    MultiplayerServer* GetLocalServer() const;
    AudioScene* GetAudioScene() const;
    AudioDeviceSelector* GetAudioDeviceSelector() const;
    Wristwatch* GetWristwatch() const;
    FlipMenu* GetFlipMenu() const;
    PresentationManager* GetPresentationManager() const;
    DDEHandler* GetDDEHandler() const;
    // Null in the data-only Core and without graphics.
    NNGListener* GetNNGListener() const;
    Podium* GetPodium() const;
    ImageRender* GetImageRender() const;
    ImageArc* GetImageArc() const;
    Preview* GetPreview() const;
    // Core owns the new previews object from then on; the one it replaces is
    // left to whoever still uses it.
    void SetPreview(Preview* preview);
    // The data-sharing service's client, the two catalogues' clients and the
    // classroom's file sync; null in the data-only Core and without
    // graphics.
    VaulteryRelay* GetVaulteryRelay() const;
    ViewDataSupplier* GetViewDataSupplier() const;
    PresentationsDataSupplier* GetPresentationsDataSupplier() const;
    ClassroomFileSync* GetClassroomFileSync() const;
    AvatarManager* GetAvatarManager() const;
    // The rooms service's client; null in the data-only Core and without
    // graphics.
    ServerSecretaryRelay* GetServerSecretaryRelay() const;
    ConfirmationPrompt* GetConfirmationPrompt() const;
    VoicePrompt* GetVoicePrompt() const;
    // The recorder's file writer that voice commands record into.
    WaveWriter* GetWaveWriter() const;
    AudioRecorder* GetAudioRecorder() const;
    VoiceCmd::VoiceCommandManager* GetVoiceCommandManager() const;
    S3Handler* GetS3Handler() const;
    EC2Handler* GetEC2Handler() const;
    SSMHandler* GetSSMHandler() const;
    UserAuthenticator* GetUserAuthenticator() const;
    CloudXRConcierge* GetCloudXRConcierge() const;
    LearningModuleState* GetLearningModuleState() const;
    ExerciseLibrary* GetExerciseLibrary() const;
    QuestionLibrary* GetQuestionLibrary() const;
    LearningModuleRecorderState* GetLearningModuleRecorderState() const;
    // The mask octree extractor of the current project's masks; null in the
    // data-only Core and without graphics.
    MaskOctreeRasterExtractor* GetMaskOctreeExtractor() const;
    // The speech transcriber, shared with the requests in flight; empty in
    // the data-only Core and without graphics.
    std::shared_ptr<WhisperRunner> GetWhisperRunner() const;
    // The factory of the materials of imported models, its templates read
    // from "Materials.xml"; null without graphics.
    QX::IMaterialFactory* GetMaterialFactory() const;

    // The host's close-application callback (not owned; none at start).
    void SetCloseOrvaneFromLayoutManagerCallback(CSharpCallback* callback);
    // Asks the host to close the application; does nothing while no callback
    // is set.
    void CloseOrvaneFromLayoutManager();

    // The host window's native handle; only stored.
    void* GetHWND() const;
    void InjectHWND(void* hwnd);
    // The OpenGL parameter name with which free video memory is queried
    // (0x9049 with GL_NVX_gpu_memory_info, else 0x87FC); 0 until set.
    int GetVRamSizeGLint() const;
    void SetVRamSizeGLint(int queryName);
    // The running build's number; 0 until set.
    int GetBuildNumber() const;
    void SetBuildNumber(int buildNumber);
    bool GetTorchMode() const;
    void SetTorchMode(bool torchMode);

private:
    // The volume, supplemental and narration libraries, each reloaded before
    // the next is created.
    void LoadContentLibraries();
    // The Python script, teleprompter script and shader setting libraries,
    // each reloaded before the next is created.
    void LoadRecordLibraries();
    // The exercise, then the question library, each reloaded at once.
    void LoadExerciseLibraries();

    // Services in declaration order. A service whose subsystem is not part of
    // the engine yet has no slot; its place is kept by a comment.
    std::unique_ptr<QX::EventManager> m_eventManager; // 1
    std::unique_ptr<InputManager> m_inputManager;     // 2
    std::unique_ptr<GeometryRenderer> m_geometryRenderer; // 3
    std::unique_ptr<UserGeometrySync> m_userGeometrySync; // 4
    std::unique_ptr<VirtualDisplay> m_virtualDisplay; // 5
    std::unique_ptr<VirtualDisplay> m_narratorVirtualDisplay; // 6
    std::unique_ptr<ObjectScene> m_objectScene;             // 7
    std::unique_ptr<MenuStateMachine> m_menuStateMachine; // 8
    std::unique_ptr<MaterialFactory> m_materialFactory; // 9
    std::unique_ptr<QX::VRWorldTransform> m_vrWorldTransform; // 10
    std::unique_ptr<RoomManager> m_roomManager;      // 11
    std::unique_ptr<VaulteryRelay> m_vaulteryRelay; // 12
    std::unique_ptr<UserAuthenticator> m_userAuthenticator; // 13
    std::unique_ptr<LabelTextureFactory> m_labelTextureFactory; // 14
    std::unique_ptr<BaseProject> m_project;          // 15
    std::unique_ptr<VoxelProject> m_attachedProject; // 16
    std::unique_ptr<VoiceCmd::VoiceCommandManager> m_voiceCommandManager; // 17
    std::unique_ptr<VolumeLibrary> m_volumeLibrary;  // 18
    std::unique_ptr<SupplementalLibrary> m_supplementalLibrary; // 19
    std::unique_ptr<NarrationLibrary> m_narrationLibrary;       // 20
    std::unique_ptr<PresentationLibrary> m_presentationLibrary; // 21
    std::unique_ptr<PythonScriptLibrary> m_pythonScriptLibrary;             // 22
    std::unique_ptr<TeleprompterScriptLibrary> m_teleprompterScriptLibrary; // 23
    std::unique_ptr<ShaderSettingLibrary> m_shaderSettingLibrary;           // 24
    // 26 card manager
    std::unique_ptr<SupplementalFileManager> m_supplementalFileManager; // 25
    std::unique_ptr<QX::Camera> m_camera;                 // 27
    std::unique_ptr<KeyFrameManager> m_keyFrameManager; // 28
    std::unique_ptr<VRSelector> m_vrSelector;           // 29
    std::unique_ptr<MonitorLaser> m_monitorLaser;       // 30
    std::unique_ptr<CardManager> m_cardManager;         // 26
    std::unique_ptr<ScreenSaver> m_screenSaver; // 31
    std::unique_ptr<CaptureManager> m_captureManager; // 32
    std::unique_ptr<DroneCamera> m_droneCamera; // 33
    std::unique_ptr<Teleprompter> m_teleprompter; // 34
    std::unique_ptr<MultiplayerServer> m_multiplayerServer; // 35
    std::unique_ptr<MultiplayerClient> m_multiplayerClient; // 36
    std::unique_ptr<AudioScene> m_audioScene; // 37
    std::unique_ptr<NarrationPlayer> m_narrationPlayer;     // 38
    std::unique_ptr<StateSync::WorldState> m_worldState;    // 39
    std::unique_ptr<Tablet> m_tablet;                       // 40
    std::unique_ptr<ServerSecretaryRelay> m_serverSecretaryRelay; // 41
    std::unique_ptr<Wristwatch> m_wristwatch; // 42
    std::unique_ptr<FlipMenu> m_flipMenu; // 43
    std::unique_ptr<PresentationManager> m_presentationManager; // 44
    std::unique_ptr<ConfettiManager> m_confettiManager; // 45
    std::unique_ptr<AudioRecorder> m_audioRecorder; // 46
    // Shared with the speech transcriber, whose worker may still write a
    // request file while Core goes.
    std::shared_ptr<WaveWriter> m_waveWriter; // 47
    std::unique_ptr<HUD> m_hud; // 48
    std::unique_ptr<DDEHandler> m_ddeHandler; // 49
    std::unique_ptr<Podium> m_podium; // 50
    std::unique_ptr<ViewDataSupplier> m_viewDataSupplier; // 51
    std::unique_ptr<ImageRender> m_imageRender; // 52
    std::unique_ptr<ImageArc> m_imageArc; // 53
    std::unique_ptr<Preview> m_preview; // 54
    std::unique_ptr<PresentationsDataSupplier> m_presentationsDataSupplier; // 55
    std::unique_ptr<NNGListener> m_nngListener; // 56
    std::unique_ptr<AvatarManager> m_avatarManager; // 57
    std::unique_ptr<PrimativeMeshRenderer> m_instancedMeshRenderer; // 58
    std::unique_ptr<ConfirmationPrompt> m_confirmationPrompt; // 59
    std::unique_ptr<VoicePrompt> m_voicePrompt; // 60
    std::unique_ptr<MaskOctreeRasterExtractor> m_maskOctreeExtractor; // 61
    std::unique_ptr<S3Handler> m_s3Handler; // 62
    std::unique_ptr<EC2Handler> m_ec2Handler; // 63
    std::unique_ptr<SSMHandler> m_ssmHandler; // 64
    std::unique_ptr<LearningModuleState> m_learningModuleState; // 65
    std::unique_ptr<LearningModuleRecorderState> m_learningModuleRecorderState; // 66
    std::unique_ptr<CloudXRConcierge> m_cloudXRConcierge; // 67
    CSharpCallback* m_closeCallback = nullptr; // 68, not owned
    std::shared_ptr<WhisperRunner> m_whisperRunner; // 69
    std::unique_ptr<MP4Decoder> m_mp4Decoder; // 70
    std::unique_ptr<QuestionLibrary> m_questionLibrary; // 71
    std::unique_ptr<ExerciseLibrary> m_exerciseLibrary; // 72
    std::unique_ptr<ClassroomFileSync> m_classroomFileSync; // 73
    std::unique_ptr<QX::CameraFreeFlightController> m_cameraController; // 74
    void* m_hwnd = nullptr;  // 75, not owned
    int m_vramSizeGLint = 0; // 76
    int m_buildNumber = 0;   // 77
    bool m_torchMode = false; // 78
};
