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
    // Once a frame: after a login (on whatever thread it ran) the storage,
    // compute and command handlers take the new keys; after a log-out they
    // drop them.
    void UpdateCloudCredentials();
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

    // The services, in core.cpp's own structure: their many owning pointers
    // in this header cost every file that includes it most of a second to
    // compile.
    struct Services;
    std::unique_ptr<Services> m_services;
    CSharpCallback* m_closeCallback = nullptr; // 68, not owned
    void* m_hwnd = nullptr;  // 75, not owned
    int m_vramSizeGLint = 0; // 76
    int m_buildNumber = 0;   // 77
    bool m_torchMode = false; // 78
};
