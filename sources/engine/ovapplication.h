#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/screenbuffersizes.h"
#include "foundation/voxels/raster/raster.h"
#include "platform/aws/awsoptions.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"

class AboutJSONParser;
struct ServerInfo;
class MultiplayerServer;
class Core;
class MouseOrbitController;
struct MenuViewIntersection;
class PostProcessFilters;
class Toolchain;
class UsageReporter;
class VersionChecker;
namespace QX
{
class Camera;
class CameraFreeFlightController;
class FrameBuffer;
class RenderList;
}
namespace VoiceCmd
{
class VoiceCommandManager;
}

// The largest picture the current OpenGL context draws off screen: its
// render buffers', textures' and viewport's limits.
ORV_API glm::ivec2 LargestOffScreenSize();

// Where the monitor-mode user starts and where the camera then looks.
namespace Constants
{
ORV_API extern const glm::vec3 start_look_at_direction;
ORV_API extern const glm::vec3 start_monitor_mode_position;
} // namespace Constants

// The application object. The execution driver holds one and calls, in this
// order: SetupFileSystem, SetTorchMode, SetDPI, SetHasGlfw, Init, then once
// per frame Update and (when the window is shown) DrawAll, and at the end
// Free. All on the engine's main thread (the one that owns the OpenGL
// context). Movable, not copyable: it owns what it creates.
class ORV_API ovApplication
{
public:
    ovApplication();
    // Frees what is left; silent when Free already ran or Init never did.
    // Not virtual: the driver owns the one object by value.
    ~ovApplication();
    ovApplication(const ovApplication&) = delete;
    ovApplication& operator=(const ovApplication&) = delete;
    ovApplication(ovApplication&& other) noexcept;
    ovApplication& operator=(ovApplication&& other) noexcept;

    // Mounts the resource archive "data.qx" (from "../data.qx", "data.qx" or
    // the resource folder), reads the build number and source revision from
    // its "buildInfo.txt" and loads the configuration.
    void SetupFileSystem();
    // Registers the resource archive ("data.qx") with the file system, and
    // nothing else: for a host that reads resources without an engine (and
    // without loading, or writing, the user's settings). False when no
    // archive is found.
    static bool AddResourceArchive();
    // Creates Core and the application's services; without GLFW it stops
    // before everything that needs the window's OpenGL context. Returns 0.
    int Init();
    // Deletes the services and Core; a second call only logs.
    void Free();

    // One frame's work (frame time in seconds), then drawing when the window
    // is shown.
    void Update(float seconds);
    void DrawAll();
    // The capture's off-screen frame alone, as DrawAll renders it before the
    // window's own: for a host whose window stays hidden while an export
    // records.
    void DrawCaptureFrame();

    // Views that never reach the window, drawn now with the context current;
    // rows bottom first, each padded to 4 bytes. All leave the monitor
    // camera's frustum and the VR viewport at the off-screen size.
    // The current view at size (RGBA8 with alpha, else RGB8), or as a
    // red/cyan pair (the camera tool's, with "cameraToolAnaglyph" on). A size the frame buffers cannot take gives an empty
    // raster and a logged error.
    virtual Raster OffScreenRender(const glm::ivec2& size, bool withAlpha, float fieldOfView, bool anaglyph);
    // Off-screen views choose their blocks as a picture this many pixels
    // high would (0: their own height), so that a small picture nobody sees
    // asks for what the full one will draw.
    void SetOffScreenDetailHeight(int height) { m_offScreenDetailHeight = height; }
    // Two 360 panoramas (eyes 0.064 apart) stacked, eye 0 in the lower half:
    // 4F x 4F, or 2F x 4F for "videoCaptureMode" "Stereo 180", F = size.y / 4.
    // The camera ends at (0, 1, 2) looking along +y.
    virtual Raster OffScreenRenderStereoVR(const glm::ivec2& size, bool spare);
    // A 360 panorama of 4F x 2F, F = size.x / 4; the camera ends as above.
    virtual Raster OffScreenRenderMonoVR(const glm::ivec2& size, bool spare);
    // The texture bound to unit 0 as a raster of size; empty (and logged)
    // when the texture has another size.
    virtual Raster GrabScreen(const glm::ivec2& size, bool withAlpha);
    // The room as six 512 x 512 TGA files "xp.tga" ... "zn.tga" in the
    // working folder; a file that cannot be written is logged.
    void GenerateCubeMap();

    // Window and host input. Each handler hands the event to the engine's
    // receivers (the input manager's bindings first, then the camera
    // controllers) and applies the desktop's own reactions; a host that owns
    // its window calls them with the events it builds. Main thread only.
    // Keys: every shortcut acts on release. Backspace resets the projects'
    // and the key-frame camera's places, Escape leaves the selector's full
    // screen, V hides or shows it, O toggles demo mode, Space plays or stops
    // the video; R records the key-frame video and, with a project open, F6
    // to F8 spin it and F9 stops it; those five are not handed on.
    void OnKeyPressed(const QX::BasicEvents::OnKeyEvent& event);
    void OnCharEvent(const QX::BasicEvents::OnCharEvent& event);
    void OnJoystickMove(const QX::BasicEvents::OnJoystickMoveEvent& event);
    // Also aims the monitor pointer through the cursor (see
    // GetNormalizedMousePosition) and moves the menus' cursor.
    void OnMouseMove(const QX::BasicEvents::OnMouseMoveEvent& event);
    // The left button also presses the menus' cursor.
    void OnMousePressed(const QX::BasicEvents::OnMouseButtonEvent& event);
    void OnScrollEvent(const QX::BasicEvents::OnScrollEvent& event);
    // The hot key id the execution driver registers for Alt+P.
    static constexpr int kProfilerHotKey = 100;
    // kProfilerHotKey opens the profiler window; other ids are ignored.
    void OnHotKey(int id);
    void OnIconifyEvent(bool iconified);
    bool IsIconified() const;
    // The window came to the foreground.
    void OnShow();
    // The last cursor position with the window's centre at (0, 0): y from -1
    // at the bottom to 1 at the top, x in the same units.
    glm::vec2 GetNormalizedMousePosition() const;

    // Opens the help menu on the main display's menu view, over the base
    // state (the project viewer, or the idle state without a project), with
    // the menus open.
    void OpenHelpMenu();
    // Puts the monitor-mode user back at the start, looking along +y (not
    // while the virtual display is in use).
    void ResetCameraTransformation();
    // Turns the camera to the direction and puts the user at the position,
    // heading where the camera looks; a vertical direction keeps the heading.
    void SetCameraTransformation(const glm::vec3& position, const glm::vec3& direction);
    // The direction is the orientation applied to (0, 0, -1).
    void SetCameraTransformation(const glm::vec3& position, const glm::quat& orientation);

    void SetDPI(int horizontal, int vertical);
    // The headset's half-angle tangents: left, right, up, down.
    void SetFOV(float left, float right, float up, float down);
    void SetHasGlfw(bool hasGlfw);
    bool GetHasGlfw() const;
    void SetTorchMode(bool torchMode);
    bool GetTorchMode() const;
    // Stores the native window handle here and in Core.
    void InjectHWND(void* hwnd);
    void SetScreenViewportSize(const QX::ScreenBufferSizes& sizes);
    // The window's size as the last drawn frame found it.
    const QX::ScreenBufferSizes& GetScreenViewportSize() const { return m_screenSizes; }
    void SetVRViewportSize(const QX::ScreenBufferSizes& sizes);

    // The identifier the usage reporter and the version checker send with
    // their calls (empty when none); before Init.
    void SetLicenseID(const std::string& licenseID);
    // Null before Init and after Free.
    VersionChecker* GetVersionChecker() const;
    UsageReporter* GetUsageReporter() const;

    // The texts "buildInfo.txt" gave; empty when it could not be read.
    std::string GetBuildNumber() const;
    std::string GetGitDescribe() const;
    AboutJSONParser* GetAboutJSONParser() const;
    // Null before Init and after Free.
    Core* GetCore() const;
    // Core's free-flight controller once Init has set it up with a window.
    QX::CameraFreeFlightController* GetCameraController() const;
    // Core's voice-command manager once Init has set up the menus; null
    // again after Free.
    VoiceCmd::VoiceCommandManager* GetVoiceCommandManager() const { return m_voiceCommandManager; }
    // The main render list, which also draws the skybox; made by Init with
    // a window.
    QX::RenderList* GetRenderList() const;
    // The swap interval the driver sets.
    int GetSwapInterval() const;
    // Closes the open projects and returns to the idle menu.
    void CloseOpenedProject();
    // The session servers that answer a discovery at the dotted address
    // (empty: the setting "discoveryAddress"): the client's sockets open, one
    // discovery, 300 ms for the answers and one update to take them in.
    std::vector<ServerInfo> DiscoverLocalServers(const std::string& address = std::string());
    // Core's local session server; null before Init and after Free.
    MultiplayerServer* GetLocalServer() const;

    // Records the project (and the one to attach) in the volume library and
    // asks the card manager to restore a view of them. False, changing
    // nothing, when a path is not a project file.
    bool OpenProjectByPath(const std::string& path, const std::string& attachedPath = std::string(),
                           bool restoreWithoutCompare = false);
    // Closes the open projects; the main menu over an empty scene.
    void OpenProjectList();

    // The plain window's eye matrix for a camera direction: it follows the
    // camera's pitch only.
    static glm::mat4 MonitorEyeMatrix(const glm::vec3& direction);
    // The level-of-detail scale of a view of height pixels and that vertical
    // angle (degrees): never below that of a 60 degree view.
    static float ViewPixelsPerRadian(float height, float fieldOfView);
    // Whether the attached project draws before the current one: it is
    // farther from the viewer (the current one first on a tie).
    static bool DrawsAttachedFirst(const glm::vec3& current, const glm::vec3& attached, const glm::vec3& viewer);
    // A user's colour as the room text writes it: red, green, blue, alpha,
    // two lower-case hexadecimal digits each.
    static std::string UserColorText(uint32_t argb);
    // The room text line of a client of the local server.
    static std::string ServerClientLine(uint32_t ip, int port, int loss, const std::string& name);
    // The room's user list line; the name is cut to 24 characters.
    static std::string UserListLine(uint32_t argb, const std::string& name);
    // The room text of the frame before the session's lines: demo mode's
    // lines over a project, the welcome without one and outside a session.
    static std::vector<std::string> RoomStatusLines(bool hasProject, bool connected, bool demoMode);
    // Where a thumbnail is taken from: (0, 0, 1.4) moved to the side of the
    // volume's thinnest extent (ties go to x, then y).
    static glm::vec3 ThumbnailCameraPosition(const glm::vec3& stackSize);
    // How far a narration capture camera moves towards the recorder per
    // frame: 1 for smoothing 1.
    static float CaptureSmoothingFactor(int frameRate, float smoothing);

private:
    // The room shown or hidden, the session told, and the volume menu's tab
    // refreshed (the N key).
    void ToggleVisibleRoom();
    // The six faces of a cube around the viewer at e into the faces
    // (indexed bottom, left, front, right, back, top), the back one only
    // when asked.
    void RenderCubeFaces(const glm::vec3& e, const glm::vec3& forward, const glm::vec3& right,
                         const glm::vec3& top, int faceSize, bool withBack, std::array<Raster, 6>& faces);
    // The camera of one eye of an anaglyph picture, from the base camera.
    void AnaglyphEyePose(int eye, const QX::Camera& base, QX::Camera& camera) const;
    // The same from a base rotation (columns right, up, backward) and
    // position.
    void AnaglyphEyePose(int eye, const glm::mat4& rotation, const glm::vec3& position, QX::Camera& camera) const;
    // The eye separation of an anaglyph view from a point: the device's, or
    // with a project the one that makes both eyes meet at its origin.
    float AnaglyphSeparation(const glm::vec3& from) const;
    // The narration capture camera: follows the recorder's head, smoothed.
    void NarrationCaptureCamera(QX::Camera& camera, bool anaglyph, bool stereo, bool mono360);
    // Other users' avatars and their markers, then the own avatar in a
    // capture the studio camera films.
    void DrawAvatars(QX::Camera& camera, bool live, bool capture, bool narratorView);
    // The viewer of a panorama: position, direction and top offset.
    void PanoramaViewer(glm::vec3& position, glm::vec3& direction, glm::vec3& top) const;
    // One view of the scene NonGUIDraw draws into the bound target.
    struct SceneView
    {
        // The target's depth texture, which clips the volumes.
        int depthTexture = 0;
        bool multisampled = false;
        // Post-processing goes through the spare frame buffer.
        bool spare = true;
        // Drawn off the window (a picture, the drone's view) rather than for
        // the headset or the monitor.
        bool offScreen = false;
        // A picture being taken (a video frame, a preview, a thumbnail), not
        // the live view.
        bool capture = false;
        float fieldOfView = 60.0f;
    };
    // What the engine's state makes of one view, read once before it is
    // drawn.
    struct ViewState;
    // Where a thumbnail moved the project and turned the camera.
    struct ThumbnailPose;

    // One view of the scene into the bound target (see DrawAll), in the
    // steps below.
    void NonGUIDraw(const SceneView& view);
    ViewState DescribeView(const SceneView& view) const;
    void ShowCaptureProgress(const SceneView& view, const ViewState& state);
    void PlaceViewCamera(const SceneView& view, const ViewState& state, ThumbnailPose& thumbnail);
    // The sky the session or the settings choose; the room follows a
    // session's.
    int ApplySessionSky(const ViewState& state);
    void DrawRoomAndDrone(const ViewState& state, int skybox);
    void DrawToolsAndInterfaces(const SceneView& view, const ViewState& state);
    void DrawTablesAndInstances(const ViewState& state);
    void DrawVolumes(const SceneView& view, const ViewState& state);
    void PreDrawGUI();
    void DrawGUI(bool drawMenus, bool spare);
    void DrawPostProcessing(bool spare);
    void DrawMonitorOnly();
    // The key shortcuts; false when the key is not to be handed on.
    bool ApplyKeyShortcut(int key);
    // Where the monitor pointer's ray meets the menus' screen.
    MenuViewIntersection IntersectMonitorLaser() const;
    // Opens, closes or replaces projects the session shares (world state
    // dirty only).
    void SyncSharedProjects(bool narrationPlaying);
    // Sends the local placements that changed, takes the shared ones.
    void SyncTransforms();
    // Name tags over the other users and the room's user list.
    void ShowNameTags(int userId);
    // In demo mode the user sees what the studio camera sees.
    void FollowDroneCamera(const glm::mat4& drone);

    void* m_hwnd = nullptr;
    QX::CameraFreeFlightController* m_cameraController = nullptr; // Core's
    VoiceCmd::VoiceCommandManager* m_voiceCommandManager = nullptr; // Core's
    QX::ScreenBufferSizes m_vrSizes;
    QX::ScreenBufferSizes m_screenSizes;
    std::unique_ptr<VersionChecker> m_versionChecker;
    std::unique_ptr<UsageReporter> m_usageReporter;
    std::unique_ptr<MouseOrbitController> m_mouseOrbit;
    std::shared_ptr<Toolchain> m_toolchain;
    // What the previous frame saw of the session.
    int m_lastMultiplayerState = 1;
    int m_lastUserId = -1;
    // Set when the client joins: a room that names no project takes this
    // engine's (1: not offered yet, 2: offered, its name sent until the room
    // names it).
    int m_offerProjectToRoom = 0;
    glm::mat4 m_lastDroneTransform = glm::mat4(1.0f);
    // The skybox of the previous view.
    int m_lastSkyboxId = 0;
    // The smoothing state of the narration capture camera.
    glm::mat4 m_smoothedRotation = glm::mat4(1.0f);
    glm::vec3 m_smoothedPosition = glm::vec3(0.0f);
    glm::vec2 m_mousePosition = glm::vec2(0.0f);
    bool m_iconified = false;
    // Ends a mouse turn of the camera; cleared by every drawn frame.
    bool m_stopCameraRotation = false;
    int m_dpiX = 0;
    int m_dpiY = 0;
    std::unique_ptr<QX::RenderList> m_renderList;
    std::unique_ptr<Core> m_core;
    bool m_hasGlfw = false;
    bool m_torchMode = false;
    std::unique_ptr<AboutJSONParser> m_about;
    std::string m_buildNumber;
    std::string m_gitDescribe;
    // The cloud layer's options: its log stays off until Init.
    CloudApi::Options m_cloudOptions;
    // Off-screen targets: the scene, its multisampled form and the copy the
    // anti-aliasing pass reads; made with the window's context.
    std::unique_ptr<QX::FrameBuffer> m_sceneFrameBuffer;
    std::unique_ptr<QX::FrameBuffer> m_multisampleFrameBuffer;
    std::unique_ptr<QX::FrameBuffer> m_postProcessFrameBuffer;
    std::unique_ptr<PostProcessFilters> m_postProcessFilters;
    // SetOffScreenDetailHeight's height; 0 for none.
    int m_offScreenDetailHeight = 0;
    std::string m_licenseID;
};
