#include "vrselector/vrselector.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <epoxy/gl.h>

#include <GLFW/glfw3.h>

#include "audio/audiodeviceselector.h"
#include "capture/capturemanager.h"
#include "capture/imagewriters/imagewriters.h"
#include "cards/cardmanager.h"
#include "cloudxr/cloudxrconcierge.h"
#include "aws/s3handler.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "online/login/userauthenticator.h"
#include "platform/window/nativewindow.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/anaglyphvr.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"

namespace
{
const glm::ivec4 kMessageWhite(255, 255, 255, 255);
const glm::ivec4 kMessageRed(255, 20, 20, 255);
const glm::vec4 kDim(0.3f, 0.3f, 0.3f, 0.1f);
const glm::vec4 kFaint(1.0f, 1.0f, 1.0f, 0.39f);
const glm::vec4 kMuteRed(0.8f, 0.2f, 0.2f, 0.5f);
const glm::vec4 kPlainWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr float kBindInterval = 20.0f;
constexpr float kLocalBindInterval = 3.0f;
constexpr float kMonitorInterval = 35.0f;
constexpr float kReportInterval = 10.0f;
constexpr float kCommandPullInterval = 5.0f;
constexpr float kStaleRunTime = 1200.0f;
constexpr float kSavingMessageSeconds = 2.0f;
constexpr const char* kMonitorProcess = "vrmonitor";
// How many "_N" suffixes a fresh file name may try.
constexpr int kMaxNameSuffix = 10000;

// Broker server states.
constexpr int kServerReady = 1;
constexpr int kServerActive = 2;
constexpr int kServerStale = 3;

// Signals every process of the user's own with that command name (no
// shell, no other user's process).
void KillUserProcesses(const std::string& name)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return;
    const uid_t user = getuid();
    while (const dirent* entry = readdir(proc))
    {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid())
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || info.st_uid != user)
            continue;
        std::ifstream comm(folder + "/comm");
        std::string command;
        if (std::getline(comm, command) && command == name)
            kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(proc);
}

VRSelector::ProcessKiller& Killer()
{
    static VRSelector::ProcessKiller killer = KillUserProcesses;
    return killer;
}

using PanelAccess::SetActive;
using PanelAccess::SetColour;
} // namespace

VRSelector::VRSelector(Core* core) : m_core(core) {}

VRSelector::~VRSelector()
{
    if (m_root)
        m_root->UnregisterEvents();
}

void VRSelector::SetProcessKiller(ProcessKiller killer)
{
    Killer() = killer ? std::move(killer) : ProcessKiller(KillUserProcesses);
}

void VRSelector::Init(QX::EventManager* events, MenuStateMachine* menus, std::shared_ptr<Toolchain> toolchain)
{
    m_toolchain = std::move(toolchain);
    m_events = events;
    m_menus = menus;
    CreateNullDevice();
    m_root.reset(GUILoader::GetInstance()->LoadDOC("VRSelector.xml"));
    if (m_root)
    {
        m_prompt = m_root->FindElement("Promt");
        m_vrButton = m_root->FindElement("vr_enable");
        m_oculusButton = m_root->FindElement("vr_oculus");
        m_openVRButton = m_root->FindElement("vr_vive");
        m_anaglyphButton = m_root->FindElement("vr_anaglyph");
        m_catalogueButton = m_root->FindElement("catalogue");
        m_fullscreenHover = m_root->FindElement("fullscreen_hover");
        m_micHover = m_root->FindElement("mic_hover");
        m_splitHover = m_root->FindElement("split_hover");
        m_splitEye = m_root->FindElement("split_eye");
        m_fullscreen = m_root->FindElement("fullscreen");
        m_mute = m_root->FindElement("muteButton2D");
    }
    m_promptFont = TextEngine::GetInstance()->GetFontStyleIndex("VRPromt");
    SetMessage(std::string(), false);
    // The buttons keep the manager through which they publish their actions,
    // but take cursor input only from this selector's forwarding.
    if (m_root && events)
    {
        m_root->RegisterEvents(events, 1);
        m_root->UnregisterEvents();
    }
    m_state = VR_STATE_OFF;
    if (GUILoader::GetInstance()->GetCreateGPUObjects())
    {
        QX::TextureManager* textures = QX::TextureManager::GetInstance();
        m_iconOn = textures->GetTexture("vr_icon_on.pvr", true);
        m_iconOff = textures->GetTexture("vr_icon_off.pvr", true);
        m_iconNotSelected = textures->GetTexture("vr_icon_notselected.pvr", true);
    }
    RefreshButtons();
}

bool VRSelector::ShouldUseVirtualDisplay() const
{
    return m_state == VR_STATE_OCULUS || m_state == VR_STATE_OPENVR;
}

bool VRSelector::ShouldUseHeadTrackedPointer() const
{
    return m_state == VR_STATE_OCULUS;
}

bool VRSelector::TrySetState(int state)
{
    const bool reached = SetHeadsetState(state, nullptr);
    SetSwapInterval();
    return reached;
}

bool VRSelector::TrySetState(int state, std::string& errorText)
{
    errorText.clear();
    return SetHeadsetState(state, &errorText);
}

bool VRSelector::SetHeadsetState(int state, std::string* errorText)
{
    RestoreDefaultAudioDevices();
    switch (state)
    {
    case VR_STATE_OFF:
        SetMessage(std::string(), false);
        m_state = VR_STATE_OFF;
        if (DroneCamera* drone = m_core ? m_core->GetDroneCamera() : nullptr)
            drone->SetDroneEnabled(false);
        CreateNullDevice();
        SetProjectsFoveated(ConfigManager::GetStringVariable("foveatedRendering") == "On");
        break;
    case VR_STATE_SELECT:
        SetMessage("Select VR device:", false);
        if (ShouldUseVirtualDisplay())
            CreateNullDevice();
        m_state = VR_STATE_SELECT;
        break;
    case VR_STATE_OCULUS:
    case VR_STATE_OPENVR:
        if (StartHeadset(state, errorText))
        {
            if (state == VR_STATE_OPENVR)
                m_headsetRunTime = 0.0f;
            EnterHeadsetState(state);
        }
        else
        {
            m_state = VR_STATE_SELECT;
            SetMessage(state == VR_STATE_OCULUS ? "No oculus detected" : "No HMD detected", true);
            CreateNullDevice();
        }
        break;
    case VR_STATE_ANAGLYPH:
        CreateAnaglyphDevice();
        break;
    default:
        break;
    }
    RefreshButtons();
    return m_state == state;
}

void VRSelector::SetAutoBindSteamVRLocal(bool autoBind)
{
    m_autoBindSteamVRLocal = autoBind;
    if (!autoBind || !m_core)
        return;
    for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries())
    {
        if (!QX::FileSystem::IsFile(entry.path, QX::Location::WorkingDir))
            continue;
        CardRecord card;
        card.m_projectName = entry.name;
        card.m_projectName_2 = "\n";
        m_core->GetCardManager()->RestoreState(card, true, false);
        return;
    }
}

void VRSelector::SetSwapInterval() const
{
    // Headsets pace themselves; the window waits for the display.
    if (glfwGetCurrentContext())
        glfwSwapInterval(ShouldUseVirtualDisplay() ? 0 : 1);
}

bool VRSelector::StartHeadset(int state, std::string* errorText)
{
    const VRDeviceFamily family = state == VR_STATE_OCULUS ? VR_FAMILY_OCULUS : VR_FAMILY_OPENVR;
    m_device.reset();
    if (m_menus && m_menus->IsMenuOpen())
        m_menus->PopState();
    std::shared_ptr<VRDevice> device = VRDeviceFactory::StartHeadset(
        family, m_core, m_sizes.m_windowWidth, m_sizes.m_windowHeight, errorText);
    if (!device || !VRDeviceFactory::PrepareHeadset(*device, ConfigManager::GetBoolVariable("splitEyeDisplay")))
        return false;
    m_device = device;
    return true;
}

void VRSelector::EnterHeadsetState(int state)
{
    if (m_core)
    {
        m_core->ResetProjectSelection();
        if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
            keyFrames->SetPlayIntroSequence(false);
    }
    m_state = state;
    SetMessage(std::string(), false);
    if (m_toolchain)
        m_toolchain->ResetAllTools();
    m_lastHeadsetState = state;
    if (m_core && !m_core->GetProject())
        ShowHelpPictureOnTelevision(state);
    if (ConfigManager::GetStringVariable("foveatedRendering") == "Auto")
    {
        SetProjectsFoveated(true);
        QX::BasicEvents::GUIAction refresh;
        refresh.m_action = "button_octreeTab";
        refresh.m_argument = "refresh";
        if (m_events)
            m_events->Dispatch(refresh, 1);
    }
}

void VRSelector::CreateNullDevice()
{
    if (m_menus)
        m_menus->SetIsMenuOpen(false, true);
    m_device.reset();
    m_device = std::make_shared<NullVR>();
    m_device->Init(0, 0);
    if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr)
        keyFrames->ResetCameraTransformation();
}

void VRSelector::CreateAnaglyphDevice()
{
    if (m_menus)
        m_menus->SetIsMenuOpen(false, true);
    m_device.reset();
    m_device = std::make_shared<AnaglyphVR>(m_core);
    m_device->Init(0, 0);
    if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr)
        keyFrames->ResetCameraTransformation();
    SetMessage(std::string(), false);
    m_state = VR_STATE_ANAGLYPH;
}

void VRSelector::SetMessage(const std::string& message, bool red)
{
    m_message = message;
    m_messageColour = red ? kMessageRed : kMessageWhite;
}

void VRSelector::SetVrOffTimer(float seconds)
{
    m_vrOffTimer = seconds;
}

void VRSelector::RefreshButtons()
{
    if (!m_root)
        return;
    const GUILoader* loader = GUILoader::GetInstance();
    const glm::vec4 accent = loader->GetColorVariable("AccentBrightSolid");
    const glm::vec4 white = loader->GetColorVariable("White");
    const bool selecting = m_state == VR_STATE_SELECT;
    for (GUIElement* button : {m_oculusButton, m_openVRButton, m_anaglyphButton})
        SetActive(button, selecting);
    const glm::vec4 deviceOff = selecting ? kFaint : kDim;
    SetColour(m_oculusButton, m_state == VR_STATE_OCULUS ? accent : deviceOff);
    SetColour(m_openVRButton, m_state == VR_STATE_OPENVR ? accent : deviceOff);
    SetColour(m_anaglyphButton, m_state == VR_STATE_ANAGLYPH ? accent : deviceOff);
    SetColour(m_vrButton, m_state == VR_STATE_OFF ? kFaint : accent);
    const std::shared_ptr<QX::Texture>& icon =
        m_state == VR_STATE_OFF ? m_iconOff : (selecting ? m_iconNotSelected : m_iconOn);
    if (m_vrButton && icon)
        if (const std::shared_ptr<QX::Material>& material = m_vrButton->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(icon);
    const bool headset = ShouldUseVirtualDisplay();
    SetActive(m_splitEye, headset);
    SetColour(m_splitEye, headset ? white : kDim);
    if (GUICheckBox* split = dynamic_cast<GUICheckBox*>(m_splitEye))
        split->SetChecked(headset && m_device && m_device->IsSplitEyeDisplay());
    if (GUILabel* prompt = dynamic_cast<GUILabel*>(m_prompt))
    {
        prompt->SetTextAndFont(m_message, m_promptFont, true);
        prompt->m_colour = m_messageColour;
    }
}

bool VRSelector::Blocked() const
{
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality");
}

void VRSelector::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    if (action == "vr_enable")
    {
        if (!Blocked())
            TrySetState(m_state == VR_STATE_OFF ? VR_STATE_SELECT : VR_STATE_OFF);
    }
    else if (action == "vr_oculus" || action == "vr_vive")
    {
        const int target = action == "vr_oculus" ? VR_STATE_OCULUS : VR_STATE_OPENVR;
        if (!Blocked() && m_state != VR_STATE_OFF && m_state != target)
        {
            TrySetState(target);
            // The watch's place on the wrist depends on the controllers.
            if (Wristwatch* watch = m_core ? m_core->GetWristwatch() : nullptr)
                watch->SetHardwareType(m_device->GetHardwareType());
        }
    }
    else if (action == "vr_anaglyph")
    {
        if (!Blocked() && m_state != VR_STATE_OFF && m_state != VR_STATE_ANAGLYPH)
        {
            RestoreDefaultAudioDevices();
            CreateAnaglyphDevice();
            RefreshButtons();
            SetSwapInterval();
        }
    }
    else if (action == "vr_tutorial")
    {
        if (m_state == VR_STATE_OPENVR)
        {
            SetMessage(std::string(), false);
            if (m_menus)
                m_menus->PopToBase();
        }
        else
            SetMessage("No tutorial available", true);
    }
    else if (action == "catalogue")
    {
        if (ShouldUseVirtualDisplay())
            SetMessage("Use VR camera tool", true);
        else
        {
            CaptureImage();
            SetMessage("Saving image...", false);
            m_messageTimeLeft = kSavingMessageSeconds;
        }
    }
    else if (action == "split_eye")
    {
        if (m_device)
            m_device->SetSplitEyeDisplay(event.m_isChecked);
        // Saves and tells the host.
        ConfigManager::SetBoolVariable("splitEyeDisplay", event.m_isChecked);
    }
    else if (action == "fullscreen")
        SetFullscreen(event.m_isChecked);
    else if (action == "mute_button")
    {
        if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
            client->SetIsMuted(event.m_isChecked);
        UpdateMuteCheckBox(event.m_isChecked);
    }
    else
        return;
    RefreshButtons();
}

void VRSelector::UpdateMuteCheckBox(bool muted)
{
    SetColour(m_mute, muted ? kMuteRed : kPlainWhite);
    if (GUICheckBox* mute = dynamic_cast<GUICheckBox*>(m_mute))
        mute->SetChecked(muted);
}

void VRSelector::RestoreDefaultAudioDevices()
{
    AudioDeviceSelector* audio = m_core ? m_core->GetAudioDeviceSelector() : nullptr;
    if (!audio)
        return;
    const auto offered = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
    if (offered(audio->GetAvailableInputDeviceNames(), input) && input != audio->GetCurrentInputDeviceName())
        audio->SetInputDevice(input);
    const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
    if (offered(audio->GetAvailableOutputDeviceNames(), output) && output != audio->GetCurrentOutputDeviceName())
        audio->SetOutputDevice(output);
}

std::shared_ptr<SingleFrameCaptureReceiver> VRSelector::CaptureImage()
{
    CaptureManager* captures = m_core ? m_core->GetCaptureManager() : nullptr;
    if (!captures)
        return nullptr;
    const int width = ConfigManager::GetIntVariable("cameraHorizontalRes");
    const glm::ivec2 size(width, width * 9 / 16);
    Core* core = m_core;
    VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject());
    std::shared_ptr<SingleFrameCaptureReceiver> receiver;
    if (!project)
    {
        receiver = std::make_shared<SingleFrameCaptureReceiver>(size, false,
                                                          [](Raster picture) { SaveScreenshot(picture); });
        captures->SetReciever(receiver);
        return receiver;
    }
    // The regions' boxes stay out of the card's picture.
    const auto showBoxes = [core](bool shown) {
        for (BaseProject* p : {core->GetProject(), static_cast<BaseProject*>(core->GetAttachedProject())})
            if (ROIManager* regions = p ? p->GetROIManager() : nullptr)
                regions->SetDrawBoundingBox(shown);
    };
    CardManager* cards = core->GetCardManager();
    const CardRecord card = cards ? cards->CreateCard() : CardRecord();
    showBoxes(false);
    receiver = std::make_shared<SingleFrameCaptureReceiver>(size, false, [core, card, showBoxes](Raster) {
        TaskManager::GetInstance()->AddTaskFront(
            new TaskManager::Task([core, card, showBoxes](std::function<void()>& completion) {
                completion = [core, card, showBoxes] {
                    if (CardManager* cardManager = core->GetCardManager())
                        cardManager->SaveCard(card, core->GetCaptureManager()->GetLastRaster());
                    showBoxes(true);
                };
            }));
    });
    captures->SetReciever(receiver);
    return receiver;
}

std::string VRSelector::CreateFreshFile(const std::string& folder, const std::string& stem,
                                        const std::string& extension)
{
    for (int suffix = 0; suffix <= kMaxNameSuffix; ++suffix)
    {
        const std::string name = suffix == 0 ? stem + extension : stem + "_" + std::to_string(suffix) + extension;
        const std::string path = folder + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            close(fd);
            return name;
        }
        if (errno != EEXIST)
        {
            Print(PRINT_ERROR, "cannot create %s: %s", path.c_str(), std::strerror(errno));
            return std::string();
        }
    }
    Print(PRINT_ERROR, "no free name for %s%s in %s", stem.c_str(), extension.c_str(), folder.c_str());
    return std::string();
}

std::string VRSelector::SaveScreenshot(const Raster& picture)
{
    boost::filesystem::path folder;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::UserPictures, folder))
    {
        Print(PRINT_ERROR, "no pictures folder for the screenshot");
        return std::string();
    }
    const std::string name = CreateFreshFile(folder.string(), QX::FileSystem::GenDateTimeSecStr(), ".png");
    if (name.empty())
        return name;
    // The empty file holds the name; the picture replaces it. The pixels are
    // copied: the capture may reuse its raster once this returns.
    if (!WritePngFile(picture.Crop(glm::ivec3(0), picture.GetSize()), name, QX::Location::UserPictures, true))
    {
        QX::FileSystem::Delete(name, QX::Location::UserPictures);
        return std::string();
    }
    return name;
}

Raster VRSelector::ReadHelpPicture(const std::string& resourceName)
{
    QX::FileHandle source = QX::FileSystem::OpenFile(resourceName, QX::IFile::FILE_READ, QX::Location::Resources);
    boost::filesystem::path folder;
    if (!source.Valid() || !QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, folder))
    {
        Print(PRINT_ERROR, "help picture %s cannot be read", resourceName.c_str());
        return Raster();
    }
    // A private file of a fresh name: nothing else can have put it there.
    std::string path = (folder / "helppicture-XXXXXX.png").string();
    const int fd = mkostemps(&path[0], 4, O_CLOEXEC);
    if (fd < 0)
    {
        Print(PRINT_ERROR, "no temporary file for %s: %s", resourceName.c_str(), std::strerror(errno));
        return Raster();
    }
    std::vector<char> bytes(source.GetSize());
    source.Seek(0);
    bool copied = !bytes.empty() && source.Read(bytes.data(), bytes.size());
    for (size_t done = 0; copied && done < bytes.size();)
    {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0 && errno != EINTR)
            copied = false;
        else if (written > 0)
            done += static_cast<size_t>(written);
    }
    close(fd);
    Raster picture;
    if (copied)
    {
        PNGReader reader;
        if (reader.OpenFiles({path}))
        {
            const glm::ivec3 size = reader.GetSize();
            picture = reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
        }
    }
    unlink(path.c_str());
    if (!picture.Valid())
    {
        Print(PRINT_ERROR, "help picture %s cannot be read", resourceName.c_str());
        return Raster();
    }
    return picture;
}

Raster VRSelector::MakeTelevisionPicture(const Raster& picture)
{
    const glm::ivec3 size = picture.GetSize();
    if (!picture.Valid() || size.x <= 0 || size.y <= 0)
        return Raster();
    glm::ivec3 canvas(size.x, size.y, 1);
    if (static_cast<float>(size.x) / static_cast<float>(size.y) >= 1.5f)
        canvas.y = static_cast<int>(size.x * 0.6666667f);
    else
        canvas.x = static_cast<int>(size.y * 1.5f);
    Raster result = Raster::ConstructEmpty(picture.GetDataType(), canvas);
    const glm::ivec3 at(static_cast<int>((canvas.x - size.x) / 2), static_cast<int>((canvas.y - size.y) * 0.5f), 0);
    result.Place(picture.MirrorY(), at);
    return result;
}

void VRSelector::ShowHelpPictureOnTelevision(int state)
{
    RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
    if (!room)
        return;
    const Raster picture = MakeTelevisionPicture(
        ReadHelpPicture(state == VR_STATE_OCULUS ? "VoiceCommandTVOculus.png" : "VoiceCommandTVSteam.png"));
    if (picture.Valid())
        room->DisplayRaster(picture, true);
}

void VRSelector::OnEvent(const QX::BasicEvents::OnMouseButtonEvent& event)
{
    if (event.m_button != 0)
        return;
    QX::GUICursorPress press;
    press.m_isPressed = event.m_action == 1;
    press.m_hand = 0;
    for (GUIElement* element : {m_vrButton, m_oculusButton, m_openVRButton, m_anaglyphButton, m_catalogueButton,
                                m_splitEye, m_fullscreen, m_mute})
        if (auto* receiver = dynamic_cast<QX::EventReceiver<QX::GUICursorPress>*>(element))
            receiver->OnEvent(press);
}

void VRSelector::OnEvent(const QX::BasicEvents::OnMouseMoveEvent& event)
{
    if (m_sizes.m_windowHeight <= 0)
        return;
    const float width = static_cast<float>(m_sizes.m_windowWidth);
    const float height = static_cast<float>(m_sizes.m_windowHeight);
    QX::GUICursorMove move;
    move.m_x = (2.0f * event.m_x - width) / height;
    move.m_y = 1.0f - 2.0f * event.m_y / height;
    move.m_hand = 0;
    for (GUIElement* element : {m_vrButton, m_oculusButton, m_openVRButton, m_anaglyphButton, m_catalogueButton,
                                m_splitEye, m_splitHover, m_fullscreen, m_fullscreenHover, m_mute, m_micHover})
        if (auto* receiver = dynamic_cast<QX::EventReceiver<QX::GUICursorMove>*>(element))
            receiver->OnEvent(move);
}

void VRSelector::Update(const QX::ScreenBufferSizes& sizes, const glm::vec2& pointsPerPixel, float dt)
{
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    if (keyFrames && keyFrames->GetPlayIntroSequence())
        m_captionAge = 0.0f;
    else
        m_captionAge += dt;
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        UpdateMuteCheckBox(client->GetIsMuted());
    m_sizes = sizes;
    if (m_root && sizes.m_framebufferHeight > 0)
    {
        GUILayoutContext context;
        context.halfHeight = 1.0f;
        context.aspect = static_cast<float>(sizes.m_framebufferWidth) / static_cast<float>(sizes.m_framebufferHeight);
        context.widthPixels = sizes.m_framebufferWidth;
        context.heightPixels = sizes.m_framebufferHeight;
        context.pointsPerPixelX = pointsPerPixel.x;
        context.pointsPerPixelY = pointsPerPixel.y;
        m_root->Layout(context, dt, true);
    }
    if (m_messageTimeLeft > 0.0f && m_messageTimeLeft - dt <= 0.0f)
    {
        SetMessage(std::string(), false);
        RefreshButtons();
    }
    if (m_autoBindSteamVR || m_autoBindSteamVRLocal)
        UpdateCloudStreaming(dt);
    if (GUICheckBox* fullscreen = dynamic_cast<GUICheckBox*>(m_fullscreen))
        fullscreen->SetChecked(GetFullscreen());
    m_messageTimeLeft -= dt;
    if (m_vrOffTimer > 0.0f)
    {
        m_vrOffTimer -= dt;
        if (m_vrOffTimer <= 0.0f)
        {
            m_vrOffTimer = 0.0f;
            TrySetState(VR_STATE_OFF);
        }
    }
}

void VRSelector::UpdateCloudStreaming(float dt)
{
    CloudXRConcierge* concierge = m_core ? m_core->GetCloudXRConcierge() : nullptr;
    if (m_state != VR_STATE_OPENVR)
    {
        m_bindTimer += dt;
        if (m_bindTimer >= (m_autoBindSteamVRLocal ? kLocalBindInterval : kBindInterval))
        {
            std::string errorText;
            TrySetState(VR_STATE_OPENVR, errorText);
            m_bindTimer = 0.0f;
            if (concierge)
                concierge->SetErrorMessage(errorText);
            if (m_autoBindSteamVRLocal)
                TaskManager::GetInstance()->AddCallback(new std::function<void()>([this] {
                    if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr)
                        keyFrames->ResetCameraTransformation();
                    if (!m_fullscreenForced)
                    {
                        m_fullscreenForced = true;
                        SetFullscreen(true);
                    }
                }));
        }
    }
    // A local headset reports to the dashboard only when asked to.
    if (!m_autoBindSteamVR)
    {
        if (m_reportToDashboard)
            ReportToDashboard(dt);
        return;
    }
    m_reportTimer += dt;
    m_monitorTimer += dt;
    if (m_monitorKilled)
        m_commandPullTimer += dt;
    if (m_monitorTimer >= kMonitorInterval)
    {
        // The headset's monitor is restarted once; it may hold the runtime.
        if (!m_monitorKilled)
        {
            m_monitorKilled = true;
            Killer()(kMonitorProcess);
            const std::string text = std::string("task kill ") + kMonitorProcess;
            Print(PRINT_INFO, "%s", text.c_str());
            if (concierge)
            {
                concierge->SetErrorMessage(text);
                concierge->ReportFingerprint();
            }
        }
        else if (concierge)
            concierge->ReportServerStatus(m_headsetRunTime >= kStaleRunTime ? kServerStale
                                          : m_state == VR_STATE_OPENVR   ? kServerActive
                                                                         : kServerReady);
        m_monitorTimer = 0.0f;
    }
    const std::string account = m_core && m_core->GetS3Handler() ? m_core->GetS3Handler()->GetAccountID() : "";
    if (m_reportTimer >= kReportInterval)
    {
        const std::string admin =
            m_core && m_core->GetUserAuthenticator() ? m_core->GetUserAuthenticator()->GetAdminID() : "";
        ReportPresentationStatus(account, admin, 0);
        m_reportTimer = 0.0f;
    }
    if (m_commandPullTimer >= kCommandPullInterval)
    {
        if (concierge)
            concierge->PullCommands(account);
        m_commandPullTimer = 0.0f;
    }
    // A streaming session's time counts from its last reconnection.
    if (m_state == VR_STATE_OPENVR && m_device && m_device->IsStreamConnected())
        return;
    if (m_state == VR_STATE_OPENVR && m_device && m_device->WasStreamConnected())
    {
        m_headsetRunTime = 0.0f;
        if (concierge)
            concierge->SetKey(std::string());
    }
    else
        m_headsetRunTime += dt;
}

void VRSelector::ReportToDashboard(float dt)
{
    m_reportTimer += dt;
    m_commandPullTimer += dt;
    if (m_reportTimer >= kReportInterval)
    {
        // "Connected" while a headset is driven.
        ReportPresentationStatus(std::string(), std::string(),
                                 m_state == VR_STATE_OCULUS || m_state == VR_STATE_OPENVR ? 1 : 0);
        m_reportTimer = 0.0f;
    }
    if (m_commandPullTimer >= kCommandPullInterval)
    {
        if (CloudXRConcierge* concierge = m_core ? m_core->GetCloudXRConcierge() : nullptr)
            concierge->PullCommands(std::string());
        m_commandPullTimer = 0.0f;
    }
}

void VRSelector::ReportPresentationStatus(const std::string& account, const std::string& admin,
                                          int32_t applicationState)
{
    CloudXRConcierge* concierge = m_core ? m_core->GetCloudXRConcierge() : nullptr;
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    if (!concierge || !presentations)
        return;
    BaseProject* project = m_core->GetProject();
    concierge->ReportPresentationStatus(account, admin, concierge->GetLastPresentationStatus(),
                                        presentations->GetCurrentPresentation().header.title,
                                        presentations->GetElapsedSeconds(),
                                        presentations->GetCurrentPlayingPresentationDuration(),
                                        project ? project->GetProjectName() : std::string(), applicationState);
}

void VRSelector::SetReportToDashboard(bool report)
{
    m_reportToDashboard = report;
    if (CloudXRConcierge* concierge = m_core ? m_core->GetCloudXRConcierge() : nullptr)
        concierge->SetReportToDashboard(report);
}

const char* VRSelector::CaptionStyle(int width, int height, const glm::ivec2& dpi)
{
    const double w = width * 72.0 / (dpi.x > 0 ? dpi.x : 72);
    const double h = height * 72.0 / (dpi.y > 0 ? dpi.y : 72);
    const double area = w * h;
    if (area > 1200000.0)
        return "Heading2";
    if (area < 150000.0)
        return "Small";
    if (area < 250000.0)
        return "Regular";
    if (area < 1000000.0)
        return "Medium";
    return "Large";
}

void VRSelector::Draw()
{
    if (m_hidden || !m_root)
        return;
    if (m_menus && m_menus->IsMenuOpen() && !ShouldUseVirtualDisplay())
    {
        m_root->SetActive(false);
        return;
    }
    m_root->SetActive(true);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glm::mat4 viewProjection(1.0f);
    if (m_sizes.m_framebufferWidth > 0)
        viewProjection[0][0] =
            static_cast<float>(m_sizes.m_framebufferHeight) / static_cast<float>(m_sizes.m_framebufferWidth);
    m_root->Draw(viewProjection, true);
    TextEngine* text = TextEngine::GetInstance();
    VoxelProject* project = m_core ? BaseProject::ToVoxelProject(m_core->GetProject()) : nullptr;
    if (project && m_sizes.m_framebufferWidth > 0)
    {
        std::string caption = "<b>" + project->GetProjectName() + "</b>";
        std::string citation = project->GetCitation();
        const size_t first = citation.find_first_not_of(" \t\r\n");
        const size_t last = citation.find_last_not_of(" \t\r\n");
        if (first != std::string::npos)
            caption += "\n" + citation.substr(first, last - first + 1);
        const glm::ivec2 dpi = text->GetDPI();
        const float w = m_sizes.m_framebufferWidth * 72.0f / static_cast<float>(dpi.x > 0 ? dpi.x : 72);
        const float h = m_sizes.m_framebufferHeight * 72.0f / static_cast<float>(dpi.y > 0 ? dpi.y : 72);
        const int style = text->GetFontStyleIndex(CaptionStyle(m_sizes.m_framebufferWidth,
                                                               m_sizes.m_framebufferHeight, dpi));
        const int alpha = std::max(0, static_cast<int>(200.0f - 150.0f * std::sqrt(m_captionAge)));
        const glm::ivec4 colour(255, 255, 255, alpha);
        const glm::ivec2 size = text->GetTextSize(caption, colour, style);
        const glm::vec2 position(0.05f * w, 0.975f * h - size.y * 72.0f / static_cast<float>(dpi.y > 0 ? dpi.y : 72));
        if (alpha > 0)
            text->DrawText(caption, colour, style, position, 0, true);
    }
    text->Flush();
    glDisable(GL_FRAMEBUFFER_SRGB);
}

bool VRSelector::GetFullscreen() const
{
    GLFWwindow* window = glfwGetCurrentContext();
    if (!window)
        return false;
    // A window that a host embeds is full screen while it is out of the host.
    if (ConfigManager::GetBoolVariable("childWindow"))
        return !Platform::IsDockedInHostWindow(window);
    return glfwGetWindowMonitor(window) != nullptr;
}

void VRSelector::SetFullscreen(bool fullscreen)
{
    GLFWwindow* window = glfwGetCurrentContext();
    if (!window)
        return;
    if (ConfigManager::GetBoolVariable("childWindow"))
    {
        if (fullscreen)
            Platform::UndockToScreen(window);
        else
            Platform::DockIntoHostWindow(window);
        return;
    }
    if (fullscreen == GetFullscreen())
        return;
    if (fullscreen)
    {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (mode)
            glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    }
    else
    {
        int width = m_sizes.m_windowWidth > 0 ? m_sizes.m_windowWidth : 1280;
        int height = m_sizes.m_windowHeight > 0 ? m_sizes.m_windowHeight : 720;
        if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
            if (const GLFWvidmode* mode = glfwGetVideoMode(monitor))
            {
                width = mode->width;
                height = mode->height;
            }
        glfwSetWindowMonitor(window, nullptr, 0, 0, width, height, 0);
    }
}

void VRSelector::SetProjectsFoveated(bool foveated)
{
    if (!m_core)
        return;
    if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
        project->SetFoveated(foveated);
    if (VoxelProject* attached = m_core->GetAttachedProject())
        attached->SetFoveated(foveated);
}
