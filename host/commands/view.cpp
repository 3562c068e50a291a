// `orvane view`: a project, the library or a session shown in a window.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/sessionjoin.h"
#include "engine/stillpicture/stillpicture.h"
#include "foundation/learningmodules/learningmodule.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/audio/microphone.h"
#include "platform/dialogs/dialogs.h"
#include "platform/filedialog/filedialog.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxtimer.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "toolchain/components/voicecontrol/voicecontrolcomponent.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

#include "commands.h"
#include "look.h"

namespace OrvaneHost
{
// --- view -------------------------------------------------------------------------------

void StartLoadingRootBlock(ProjectIO::Project& project)
{
    project.GetBlock(0, 0, true);
}

// Opens the project as the application does (its library entry, the
// project viewer and the visualisation menu over it) and runs the frames
// that take it up; null when the file does not open.
VoxelProject* OpenInViewer(ExecutionDriver& driver, const std::string& project)
{
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    if (!app->OpenProjectByPath(project))
        return nullptr;
    // The opening is queued for the next frame.
    for (int frame = 0; frame < 4 && !core->GetProject(); ++frame)
        driver.Update();
    VoxelProject* voxels = core->GetCurrentProject();
    return voxels && voxels->IsOpen() ? voxels : nullptr;
}

// The first picture's passes are drawn off screen at this size, for at
// most this long, before a view's window is shown.
const glm::ivec2 kFirstLookSize(800, 600);
constexpr uint64_t kFirstLookWaitMs = 20000;

void AddLookOptions(CLI::App* command, LookOptions& look)
{
    look.command = command->get_name();
    command->add_flag("--auto-window", look.autoWindow,
                      "set the window from the drawn blocks' histogram (a background of noise or air that stands "
                      "apart from the object black, and the darkest 30 % of the object's samples; the brightest "
                      "sample white)");
    command->add_flag("--auto-threshold", look.autoThreshold, "set the threshold from that histogram");
    command->add_option("--option", look.options,
                        "switch a render option on, for example MAXPROJECTION (maximum intensity) or EMISSION; one "
                        "the render lacks is refused with its list")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(Accepting([](const std::string& text) { return !text.empty(); },
                          "needs the name of a render option (for example MAXPROJECTION)"))
        ->type_name("NAME");
}

const char* const kFirstLookHelp =
    "What a project shows first: the window and render settings stored in it. A new\n"
    "project holds what its source suggests (a DICOM series its window and the\n"
    "absorption model); without a stored window the window is set automatically, as\n"
    "--auto-window does, before the first picture is shown or written.";

bool ParseColour(const std::string& text, uint32_t& argb)
{
    static const std::pair<const char*, uint32_t> kNamed[] = {
        {"black", 0x000000u}, {"white", 0xFFFFFFu}, {"grey", 0x808080u}, {"gray", 0x808080u}};
    for (const auto& named : kNamed)
        if (text == named.first)
            return argb = 0xFF000000u | named.second, true;
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    argb = 0xFF000000u | static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    return true;
}

// The look options switched on and the first look's passes chosen; 2 after
// a usage line, 0 otherwise.
int PrepareLook(VoxelProject* voxels, const LookOptions& look, StillPicture::FirstLook& first)
{
    const std::string refused = StillPicture::PrepareLook(voxels, look, first);
    return refused.empty() ? 0 : UsageError(look.command, "--%s", refused.c_str());
}

// Escape, released, ends the view.
class EscapeWatch : public QX::EventReceiver<QX::BasicEvents::OnKeyEvent>
{
public:
    void OnEvent(const QX::BasicEvents::OnKeyEvent& event) override
    {
        if (event.m_key == QX::KEY_ESCAPE && event.m_action == QX::KEY_ACTION_RELEASE)
            pressed = true;
    }
    bool pressed = false;
};

int RunWindow(ExecutionDriver& driver, const std::string& vrScript, long long quitAfter,
              const std::function<void()>& step);

// Whether the project holds one plane: a 2-D image.
bool IsImage(VoxelProject* voxels)
{
    ProjectIO::Project file = voxels->GetProjectFile();
    return file.GetStatus() == ProjectIO::PS_VALID && file.GetUnpaddedImageDimensions().z == 1;
}

// The volume axis the first view looks along: +y, as render's front view
// does; +z for an image, which stands up facing the camera.
int LookAxis(VoxelProject* voxels)
{
    return IsImage(voxels) ? 2 : 1;
}

// Puts the desk camera in front of the volume, looking along LookAxis:
// outside the volume, near enough for it to fill most of the window. An
// image is first turned to stand upright before the camera, as image
// viewers show it (its first row at the top, its first column at the left).
// The volume's frame (zero sizes without a transformation). A volume too
// small to fill the window is shown larger only when resizable: in a
// session its size is the room's, shared with the others.
StillPicture::VolumeFrame FrameInWindow(ovApplication* app, VoxelProject* voxels, bool resizable)
{
    ITransformation* transformation = voxels->GetTransformation();
    if (!transformation)
        return StillPicture::VolumeFrame();
    const int look = LookAxis(voxels);
    const int up = look == 2 ? 1 : 2;
    // -90 degrees about x: the image's rows run down the room, its planes
    // away from the camera.
    if (look == 2)
    {
        transformation->SetRotation(glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(1.0f, 0.0f, 0.0f)) *
                                    transformation->GetWorldRotation());
        voxels->SetIsTransformationDirty(true);
    }
    const QX::ScreenBufferSizes& sizes = app->GetScreenViewportSize();
    const float aspect =
        sizes.m_framebufferWidth > 0 && sizes.m_framebufferHeight > 0
            ? static_cast<float>(sizes.m_framebufferWidth) / static_cast<float>(sizes.m_framebufferHeight)
            : 1.5f; // the shape the window opens in
    // What lies nearer the head than its clipping radius is not drawn: the
    // volume's near side stays beyond it, and a volume too small to fill the
    // window from there (a flat one seen edge on) is shown larger.
    const float clipping = ConfigManager::GetFloatVariable("headClippingRadius") * 1.05f;
    StillPicture::VolumeFrame frame = StillPicture::FrameOf(*transformation, voxels->GetOctree()->GetDataShare());
    // The window's view is 60 degrees high.
    const StillPicture::FirstCamera first =
        StillPicture::FrameVolume(frame, look, up, aspect, std::tan(glm::radians(30.0f)), clipping);
    if (resizable && first.scale > 1.0f)
    {
        // About the volume's centre, which stays where it was.
        const glm::vec3 centre = frame.centre;
        transformation->SetScale(transformation->GetScale() * first.scale);
        frame = StillPicture::FrameOf(*transformation, voxels->GetOctree()->GetDataShare());
        transformation->SetPosition(transformation->GetPosition() + centre - frame.centre);
        voxels->SetIsTransformationDirty(true);
        frame = StillPicture::FrameOf(*transformation, voxels->GetOctree()->GetDataShare());
    }
    if (resizable || first.scale <= 1.0f)
        app->SetCameraTransformation(first.position, first.direction);
    else // as near as the clipping radius lets it
        app->SetCameraTransformation(frame.centre - frame.axes[look] * (frame.half[look] + clipping), first.direction);
    return frame;
}

// The look of the view's first picture: the look options switched on, the
// opacity suited to the volume's depth along the first view, and the
// passes of the first picture served off screen over the blocks that view
// draws, before the window is shown. Should the blocks be slow to come, it
// is shown anyway and the passes follow on screen (first.Step). 2 after a
// usage line, else 0.
int SettleFirstLook(ExecutionDriver& driver, VoxelProject* voxels, const LookOptions& look,
                    StillPicture::FirstLook& first, bool resizable = true)
{
    ovApplication* app = driver.GetApp();
    if (const int usage = PrepareLook(voxels, look, first))
        return usage;
    // A frame finds the window's size.
    driver.Update();
    StillPicture::ScaleOpacityToDepth(voxels, FrameInWindow(app, voxels, resizable), LookAxis(voxels), first);
    const uint64_t start = QX::GetTimeMilliseconds();
    app->SetOffScreenDetailHeight(kFirstLookSize.y);
    while (!first.Settled(voxels) && QX::GetTimeMilliseconds() - start < kFirstLookWaitMs && !driver.IsGoingToExit())
    {
        driver.Update();
        if (!app->OffScreenRender(kFirstLookSize / StillPicture::kPreviewDivisor, false, 60.0f, false).GetData())
            break;
    }
    app->SetOffScreenDetailHeight(0);
    return 0;
}

void SettleViewLook(ExecutionDriver& driver, VoxelProject* voxels)
{
    LookOptions look;
    StillPicture::FirstLook first;
    SettleFirstLook(driver, voxels, look, first);
}

// Opens the view's window; false after the line that says why. File
// choices go to the desktop's own dialog, over this window, and so do the
// boxes when they are wanted.
bool OpenWindow(ExecutionDriver& driver, bool desktopBoxes, bool speech = false)
{
    driver.SetDecorated();
    // Speech (the transcriber and the voice-activity detector) runs in torch
    // mode only.
    if (driver.Initialize(false, speech) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), false;
    const unsigned long window = reinterpret_cast<unsigned long>(driver.GetHWND());
    Platform::SetFileDialogProvider(std::make_shared<Platform::DesktopFileDialogProvider>(window));
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>(window));
    return true;
}

// Plays the learning-module file from its first exercise.
void StartLesson(Core* core, const std::string& lesson)
{
    LearningModuleState* player = core->GetLearningModuleState();
    player->RunPresentationLearningModule(LearningModuleState::LoadFromOVA(core, lesson, false));
}

// A learning-module file that reads whole; false, with the reason told,
// otherwise.
bool CheckLesson(const std::string& lesson)
{
    std::error_code ec;
    if (!stdfs::is_regular_file(lesson, ec))
        return Fail("%s does not exist", lesson.c_str()), false;
    QX::FileHandle file = QX::FileSystem::OpenFile(lesson, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    try
    {
        if (!file.Valid())
            throw std::runtime_error("it cannot be opened");
        LearningModule::Read(file);
        if (file.Tell() != file.GetSize())
            throw std::runtime_error("bytes follow the module");
    }
    catch (const std::runtime_error& error)
    {
        return Fail("%s is not a learning module: %s", lesson.c_str(), error.what()), false;
    }
    return true;
}

// The main menu over the machine's volume library, in a window: the mouse
// works it through the monitor's laser and opens projects from it.
int ViewLibrary(const std::string& vrScript, long long quitAfter, const std::string& lesson, bool speech,
                bool tutorial)
{
    const bool desktopBoxes = quitAfter == 0 && Platform::DesktopDialogsWanted();
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>());
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, desktopBoxes, speech))
        return 1;
    ovApplication* app = driver.GetApp();
    const StillPicture::PlainBackground plain(std::nullopt);
    long long frame = 0;
    return RunWindow(driver, vrScript, quitAfter, [app, &frame, &lesson, tutorial] {
        // The first frame brings the window to the front, which puts open
        // menus away: the main menu opens in the second.
        if (++frame != 2)
            return;
        if (tutorial)
            Tutorial::GetInstance()->Start();
        if (!lesson.empty())
        {
            StartLesson(app->GetCore(), lesson);
            return;
        }
        app->OpenProjectList();
        Core* core = app->GetCore();
        core->GetMenuStateMachine()->SetIsMenuOpen(true, true);
        if (VirtualDisplay* display = core->GetVirtualDisplay())
            display->SetViewVisible(0, true);
    });
}

// What the command line of view gave.
struct ViewArguments
{
    std::string input;
    std::string vrScript;
    long long quitAfter = 0;
    bool verbose = false;
    // A learning-module file to play over the view.
    std::string lesson;
    LookOptions look;
    std::string join; // HOST[:PORT]
    std::string hostTokenFile;
    // The client joins muted; a scripted run may speak from the start.
    bool unmuted = false;
    // Torch mode: dictation, voice commands and the voice-activity detector.
    bool speech = false;
    // The tutorial from its first step.
    bool tutorial = false;
    std::string saveWorldState;
};

// --- joining a session ---------------------------------------------------------

constexpr auto kJoinWait = std::chrono::seconds(2);

// HOST[:PORT]: a dotted IPv4 address and, when given, the server's UDP port
// (else 0). The command line is checked before the settings load, so the
// setting's port is for the caller to take.
bool ParseJoin(const std::string& text, std::string& host, int& port, uint32_t& address)
{
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = 0;
    if (colon != std::string::npos)
    {
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        port = std::stoi(digits);
        if (port < 1 || port > 65535)
            return false;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

std::string Dotted(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                  address & 255);
    return text;
}

// Finds the session server at --join and joins it: 0 once the server named
// this engine's slot, else 1 after the line that says why.
int JoinSession(ExecutionDriver& driver, const ViewArguments& arguments)
{
    std::string host;
    int port = 0;
    uint32_t address = 0;
    ParseJoin(arguments.join, host, port, address);
    if (port == 0)
        port = ConfigManager::GetIntVariable("serverUDP");
    // For this run: the user's setting stays as it was.
    ConfigManager::OverrideIntVariable("serverUDP", port);
    ovApplication* app = driver.GetApp();
    MultiplayerClient* client = app->GetCore()->GetMultiplayerClient();
    std::string hostToken;
    if (!arguments.hostTokenFile.empty())
    {
        std::ifstream in(arguments.hostTokenFile, std::ios::binary);
        const std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return Fail("%s cannot be read", arguments.hostTokenFile.c_str());
        // `orvane server` writes the token as hex digits on one line.
        std::string hex = token;
        while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back())))
            hex.pop_back();
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])) &&
                           std::isxdigit(static_cast<unsigned char>(hex[i + 1]));
             i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (hex.size() != 64 || bytes.size() != 32)
            return Fail("%s holds no host token", arguments.hostTokenFile.c_str());
        hostToken = bytes;
    }
    const char* code = std::getenv("ORVANE_ACCESS_CODE");

    // A loaded machine may answer late: asked again until the wait is over.
    const auto end = std::chrono::steady_clock::now() + kJoinWait;
    std::optional<ServerInfo> found;
    while (!found && std::chrono::steady_clock::now() < end)
        for (const ServerInfo& server : app->DiscoverLocalServers(host))
            if (server.address == address)
                found = server;
    if (!found)
        return Fail("no session server answered at %s:%d", host.c_str(), port);
    if (found->procHash != StateProcessorRegister::GetProcessorHash())
        return Fail("%s at %s:%d runs another build: its shared items differ from this one's", found->name.c_str(),
                    host.c_str(), port);
    ConnectToSession(*app->GetCore(), *found, code ? code : "", hostToken);
    const auto joined = std::chrono::steady_clock::now() + kJoinWait;
    while (std::chrono::steady_clock::now() < joined && !driver.IsGoingToExit())
    {
        driver.Update();
        if (client->GetState() == MultiplayerClient::Disconnected)
        {
            const std::string& reason = client->GetLastRefusal();
            return Fail("%s", reason.empty() ? "the session server ended the join" : reason.c_str());
        }
        if (client->GetUserId() > 0)
        {
            if (arguments.unmuted)
                client->SetIsMuted(false);
            return 0;
        }
    }
    return Fail("%s at %s:%d did not take the join within 2 s", found->name.c_str(), host.c_str(), port);
}

// The engine's live world state in its stored form.
int SaveWorldState(ovApplication* app, const std::string& path)
{
    const StateSync::WorldState* state = app->GetCore()->GetWorldState();
    QX::FileHandle bytes(new QX::MemoryFileAppenable(), "");
    try
    {
        if (!state)
            throw std::runtime_error("no world state");
        QXSerialisation::WriteWorldState(bytes, *state);
    }
    catch (const std::exception&)
    {
        return Fail("the world state could not be written to %s", path.c_str());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.GetPointerConst(), static_cast<std::streamsize>(bytes.GetSize()));
    out.close();
    if (!out)
        return Fail("%s was not written", path.c_str());
    return 0;
}

int View(const ViewArguments& arguments)
{
    const std::string& input = arguments.input;
    const std::string& vrScript = arguments.vrScript;
    const long long quitAfter = arguments.quitAfter;
    const LookOptions& look = arguments.look;
    if (input.empty() && (look.autoWindow || look.autoThreshold || !look.options.empty()))
        return UsageError("view", "the look options need a project to show");
    if (input.empty() && (!arguments.join.empty() || !arguments.saveWorldState.empty()))
        return UsageError("view", "--join and --save-world-state need a project to show");
    if (!arguments.hostTokenFile.empty() && arguments.join.empty())
        return UsageError("view", "--host-token-file needs --join");
    if (arguments.unmuted && arguments.join.empty())
        return UsageError("view", "--unmuted needs --join");
    std::error_code ec;
    if (!input.empty() && !stdfs::exists(input, ec))
        return Fail("%s does not exist", input.c_str());
    if (!vrScript.empty() && !stdfs::is_regular_file(vrScript, ec))
        return Fail("%s does not exist", vrScript.c_str());
    if (!arguments.lesson.empty() && !CheckLesson(arguments.lesson))
        return 1;
    // The project the view opens: an input that is no project (an OME-Zarr
    // store is opened in place) is converted to its name with .orv beside it.
    std::string project = input;
    const ProjectIO::ProjectType inputType =
        input.empty() ? ProjectIO::INVALID_PROJECT : ProjectIO::GetProjectType(input);
    const bool converts = !input.empty() && inputType != ProjectIO::OME_ZARR &&
                          (inputType == ProjectIO::INVALID_PROJECT || stdfs::is_directory(input, ec));
    if (converts)
        project = (stdfs::path(input).parent_path() / stdfs::path(input).stem()).string() + ".orv";
    // The engine's messages go to the log beside it unless asked for on the
    // terminal.
    // What the engine still says once the log has closed (its process-wide
    // services as it exits) stays off the terminal like the rest: a joined
    // view lets the session's lines through meanwhile.
    struct QuietOnceClosed
    {
        bool quiet;
        ~QuietOnceClosed()
        {
            if (quiet)
                g_showInfo = false;
        }
    };
    const QuietOnceClosed quietOnceClosed{!arguments.verbose && !g_verbose};
    std::unique_ptr<EngineLog> log;
    if (!arguments.verbose && !g_verbose)
        log = LogBeside(project, "library");
    const FailLogScope failLog(log.get());
    if (input.empty())
        return ViewLibrary(vrScript, quitAfter, arguments.lesson, arguments.speech, arguments.tutorial);

    // Errors, notes and questions show as desktop boxes where someone can
    // answer them; a scripted run (--quit-after) never waits for one.
    const bool desktopBoxes = quitAfter == 0 && Platform::DesktopDialogsWanted();
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>());

    if (inputType == ProjectIO::OME_ZARR)
    {
        // Opened in place.
        std::string why;
        if (!DescribeZarrStore(input, why))
            return Fail("%s", why.c_str());
    }
    else if (converts)
    {
        // An earlier conversion beside the input is opened as it is.
        g_showInfo = false;
        const bool converted = stdfs::exists(project, ec) &&
                               ProjectIO::OpenProject(project).GetStatus() == ProjectIO::PS_VALID;
        g_showInfo = true;
        if (!converted)
        {
            const int status = ConvertInto({input}, project, ImportOptions(), 0);
            if (status != 0)
                return status;
        }
    }
    g_showInfo = false;
    // Held until the view has opened it: the project is read once.
    ProjectIO::Project checked = ProjectIO::OpenProject(project);
    const ProjectIO::ProjectStatus status = checked.GetStatus();
    g_showInfo = true;
    if (status != ProjectIO::PS_VALID)
        return Fail("%s cannot be shown: the project is %s", project.c_str(), StatusText(status));
    StartLoadingRootBlock(checked);

    // The window's start-up and frames would fill the terminal.
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, desktopBoxes, arguments.speech))
        return 1;
    ovApplication* app = driver.GetApp();
    const StillPicture::PlainBackground plain(std::nullopt);
    VoxelProject* voxels = OpenInViewer(driver, project);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!voxels)
        return Fail("%s could not be opened", project.c_str());
    StillPicture::FirstLook first;
    if (const int usage = SettleFirstLook(driver, voxels, look, first, arguments.join.empty()))
        return usage;
    if (!arguments.join.empty())
    {
        if (const int joined = JoinSession(driver, arguments))
            return joined;
        // The session's news (a server lost) are the engine's own lines.
        g_showInfo = true;
    }
    Core* core = app->GetCore();
    const std::string& lesson = arguments.lesson;
    long long frame = 0;
    const bool tutorial = arguments.tutorial;
    const int ran = RunWindow(driver, vrScript, quitAfter, [&first, voxels, core, &lesson, &frame, tutorial] {
        // A session may open its own project in place of this one: the
        // first look is only this project's.
        if (core->GetCurrentProject() == voxels)
            first.Step(voxels);
        if (++frame == 2 && !lesson.empty())
            StartLesson(core, lesson);
        if (frame == 2 && tutorial)
            Tutorial::GetInstance()->Start();
    });
    if (ran == 0 && !arguments.saveWorldState.empty())
        return SaveWorldState(app, arguments.saveWorldState);
    return ran;
}

// The HUD's text as a terminal shows it: the line breaks of its word wrap
// ("<n>") and the other tags of the text engine become one line of words.
std::string WithoutMarkup(const std::string& text)
{
    std::string plain;
    for (size_t at = 0; at < text.size(); ++at)
    {
        if (text[at] == '<')
        {
            const size_t end = text.find('>', at);
            if (end != std::string::npos && text.find('<', at + 1) > end)
            {
                plain += ' ';
                at = end;
                continue;
            }
        }
        plain += text[at] == '\n' || text[at] == '\r' ? ' ' : text[at];
    }
    std::string folded;
    for (char c : plain)
        if (c != ' ' || (!folded.empty() && folded.back() != ' '))
            folded += c;
    while (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    return folded;
}

int RunWindow(ExecutionDriver& driver, const std::string& vrScript, long long quitAfter,
              const std::function<void()>& step)
{
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    // The scripted headset made for the run: while its script waits, the
    // frames do not count towards --quit-after.
    const auto scripted = std::make_shared<std::weak_ptr<ScriptedVR>>();
    if (!vrScript.empty())
    {
        // What a script may wait for: the speech a stand-in microphone plays
        // has been heard whole, a spoken command is being recorded, the HUD
        // says something (a voice command's reply); and the stand-in
        // microphone's file played again where the script says, however
        // fast or busy the machine is.
        ScriptedVR::SetWaitCheck([core](const std::string& condition) {
            if (condition == "microphone")
                return Platform::StandInMicrophonePlayedOut();
            if (condition == "listening")
                return VoiceControlComponent::s_isListening;
            if (condition == "hud")
                return !HudText(core).empty();
            return true;
        });
        ScriptedVR::SetPlayAction([](const std::string& what) {
            if (what == "microphone")
                Platform::RestartStandInMicrophone();
        });
        // The scripted headset stands in for the runtime's; a script it
        // cannot use has logged its line and reason.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [vrScript, scripted](Core*) {
            const std::shared_ptr<ScriptedVR> device = std::make_shared<ScriptedVR>(vrScript);
            *scripted = device;
            return device;
        });
        std::string error;
        ForgetEngineError();
        if (!core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR, error))
            return Fail("%s cannot drive the session%s", vrScript.c_str(),
                        error.empty() ? EngineReason().c_str() : (": " + error).c_str());
    }

    EscapeWatch escape;
    core->GetEventManager()->Register<QX::BasicEvents::OnKeyEvent>(&escape, QX::k_allEventsMask);
    driver.BringForeground();
    // A scripted session says which tool each hand takes, as it happens.
    const std::shared_ptr<Toolchain> tools = core->GetMenuStateMachine()->GetToolchain();
    std::string held[2];
    int heldSlot[2] = {-1, -1};
    // And the tutorial's hint, as it changes.
    const Tutorial* tutorial = Tutorial::GetInstance();
    int shownStep = -1;
    // And the HUD's message (the voice commands' replies), as it appears.
    std::string hudSaid;
    bool quitting = false;
    // Frames towards --quit-after: those the script spent waiting are not
    // counted.
    long long counted = 0;
    for (long long frame = 1; !escape.pressed && !driver.IsGoingToExit(); ++frame)
    {
        step();
        driver.Update();
        const int current = tutorial->IsActive() ? tutorial->GetCurrentStep() : -1;
        if (!vrScript.empty() && current != shownStep)
        {
            if (current < 0)
                Say("frame %lld: the tutorial ends\n", frame);
            else if (static_cast<size_t>(current) < tutorial->GetSteps().size())
                Say("frame %lld: tutorial step %d: %s\n", frame, current + 1,
                    tutorial->GetSteps()[static_cast<size_t>(current)].text.c_str());
            shownStep = current;
            std::fflush(g_out);
        }
        if (!vrScript.empty())
        {
            const std::string text = HudText(core);
            if (!text.empty() && text != hudSaid)
            {
                Say("frame %lld: the HUD says \"%s\"\n", frame, WithoutMarkup(text).c_str());
                std::fflush(g_out);
            }
            hudSaid = text;
        }
        for (int hand = 0; hand < 2 && tools && !vrScript.empty(); ++hand)
        {
            const bool primary = hand == 1;
            const std::string& name = primary ? tools->GetPrimaryToolName() : tools->GetSecondaryToolName();
            const int slot = primary ? tools->GetPrimarySlotIndex() : tools->GetSecondarySlotIndex();
            if (name == held[hand] && slot == heldSlot[hand])
                continue;
            held[hand] = name;
            heldSlot[hand] = slot;
            Say("frame %lld: %s hand holds %s in slot %d\n", frame, primary ? "right" : "left",
                        name.empty() ? "no tool" : name.c_str(), slot + 1);
            std::fflush(g_out);
        }
        const std::shared_ptr<ScriptedVR> device = scripted->lock();
        if (!device || !device->IsWaiting())
            ++counted;
        if (quitAfter > 0 && counted >= quitAfter && !quitting)
            for (int action : {QX::KEY_ACTION_PRESS, QX::KEY_ACTION_RELEASE})
            {
                QX::BasicEvents::OnKeyEvent key;
                key.m_key = QX::KEY_ESCAPE;
                key.m_action = action;
                app->OnKeyPressed(key);
                quitting = true;
            }
    }
    core->GetEventManager()->RemoveListener<QX::BasicEvents::OnKeyEvent>(&escape);
    return 0;
}

Command AddView(CLI::App& app)
{
    auto arguments = std::make_shared<ViewArguments>();
    CLI::App *command =
        app.add_subcommand("view", "show a project in a window, or the main menu over the volume library");
    command->add_option("INPUT_OR_PROJECT", arguments->input,
                        "the project to show; an input that is not a project is converted first, to INPUT's name "
                        "with .orv beside it (a project already there is opened)");
    AddNumber(command, "--quit-after", arguments->quitAfter, 1, 1000000000ll, "needs a number of frames above 0",
              "press Escape after that many frames")
        ->type_name("FRAMES");
    command->add_option("--vr-script", arguments->vrScript,
                        "drive the session with the scripted headset from FILE (JSON Lines: head and hand poses, "
                        "touches, presses and axes by frame), shown in the window")
        ->check(Accepting([](const std::string& text) { return !text.empty(); }, "needs a script file"))
        ->type_name("FILE");
    command->add_option("--join", arguments->join,
                        "join the session server at HOST (a dotted IPv4 address) and its UDP port, with the "
                        "access code from the variable ORVANE_ACCESS_CODE")
        ->check(Accepting(
            [](const std::string& text) {
                std::string host;
                int port = 0;
                uint32_t address = 0;
                return ParseJoin(text, host, port, address);
            },
            "needs HOST[:PORT] with a dotted IPv4 address"))
        ->type_name("HOST[:PORT]");
    command->add_option("--host-token-file", arguments->hostTokenFile,
                        "prove the join with the server's host token from FILE instead of the code")
        ->type_name("FILE");
    command->add_flag("--unmuted", arguments->unmuted,
                      "with --join, send the microphone to the session from the start instead of joining muted");
    command->add_flag("--speech", arguments->speech,
                      "hear the microphone: dictation in the voice prompt, voice commands and the voice-activity "
                      "detector (PocketSphinx, see docs/speech.md)");
    command->add_flag("--tutorial", arguments->tutorial, "run the tutorial from its first step");
    command->add_option("--save-world-state", arguments->saveWorldState,
                        "write the live shared world state to FILE when the window closes")
        ->type_name("FILE");
    command->add_option("--lesson", arguments->lesson,
                        "play the learning module FILE (.ova) from its first exercise over the view")
        ->check(Accepting([](const std::string& text) { return !text.empty(); }, "needs a learning-module file"))
        ->type_name("FILE");
    command->add_flag("--verbose", arguments->verbose,
                      "show the engine's messages on the terminal instead of writing them to the log beside the "
                      "project (PROJECT.log)");
    AddLookOptions(command, arguments->look);
    command->footer(std::string(
        "Without an input, the main menu over this machine's volume library, where the\n"
        "mouse opens a project. In the window the mouse and the W, A, S, D and arrow keys\n"
        "move the view, Escape closes; Control shows and hides the visualisation menu,\n"
        "keypad 4/6, 2/8 and 1/7 turn the volume about its x, y and z axes, comma and\n"
        "full stop step back and forward through a time series. The volume is drawn on a\n"
        "plain black background, or on the sky box chosen in the settings.\n") + kFirstLookHelp);
    return {command, [arguments] { return View(*arguments); }};
}

} // namespace OrvaneHost
