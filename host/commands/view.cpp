// `orvane view` and `orvane render`: a project drawn in a window or into a picture.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <sys/stat.h>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/learningmodules/learningmodule.h"
#include "learningmodules/learningmodulestate.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/masks/maskstatscalculator.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/maskoctreereader.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "projectfileio/zarr/projectimplzarr.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/scene/combinedvolumereader.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "capture/imagewriters/imagewriters.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "engine/sessionjoin.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"
#include "menustates/menustatemachine.h"
#include "toolchain/toolchain.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/molecules/moleculardownloader.h"
#include "foundation/molecules/pdbmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "logging/logging.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "foundation/countingpointmanager/annotationfiles.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "platform/dialogs/dialogs.h"
#include "platform/filedialog/filedialog.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

#include "commands.h"

namespace OrvaneHost
{
// --- view -------------------------------------------------------------------------------

// The root block is read and unpacked on the project's threads while the
// engine starts: the first frames draw it, and a large one takes as long to
// unpack as the start-up.
void StartLoadingRootBlock(ProjectIO::Project& project)
{
    project.GetBlock(0, 0, true);
}

// Opens the project as the current one with the calls a restored view makes;
// null when the file does not open.
VoxelProject* OpenForDrawing(Core* core, const std::string& project)
{
    VoxelProject* voxels = new VoxelProject(core, false);
    voxels->Init();
    voxels->SetIsCurrent(true);
    core->SetProject(voxels);
    voxels->ResetFrameHz();
    voxels->OpenProjectFile(project.c_str(), false, true);
    if (!voxels->IsOpen())
        return nullptr;
    voxels->LoadFirstFrame();
    voxels->FadeBoundingBox();
    return voxels;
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
// Pictures nobody sees (they load blocks and serve passes) are ray cast at
// this fraction of the side of the one that is shown.
constexpr int kPreviewDivisor = 8;
constexpr uint64_t kFirstLookWaitMs = 20000;
// Frames that may serve the look's passes before a picture that could not
// wait for them: each pass is served by the frame after it was asked for.
constexpr int kLookPassFrames = 8;

// How the first picture looks, as the command line asks: the automatic
// window and threshold forced, and render options switched on for this run.
struct LookOptions
{
    // view or render, for the help a usage line points to.
    std::string command;
    bool autoWindow = false;
    bool autoThreshold = false;
    std::vector<std::string> options;
};

// The look options of view and render, for this run only (nothing is saved).
void AddLookOptions(CLI::App* command, LookOptions& look)
{
    look.command = command->get_name();
    command->add_flag("--auto-window", look.autoWindow,
                      "set the window from the drawn blocks' histogram (the darkest 30 % of the non-zero samples "
                      "black, and a background of noise or air that stands apart from the object; the brightest "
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

// What a project shows first, said in the help of view and render.
const char* const kFirstLookHelp =
    "What a project shows first: the window and render settings stored in it. A new\n"
    "project holds what its source suggests (a DICOM series its window and the\n"
    "absorption model); without a stored window the window is set automatically, as\n"
    "--auto-window does, before the first picture is shown or written.";

// "#RRGGBB", "RRGGBB" or a plain name: an opaque ARGB colour.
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

// Pictures and views of the host are drawn on a plain background: the flat
// colour of the green-screen setting, black unless asked otherwise. A sky
// box the user chose in their settings stays when no colour is asked. For
// this run only: the user's values come back at the end, unless they changed
// them meanwhile (from the view's menus).
class PlainBackground
{
public:
    explicit PlainBackground(std::optional<uint32_t> colour)
    {
        const int skybox = ConfigManager::GetIntVariable("skyboxID");
        if (!colour && skybox != ConfigManager::GetDefaultIntVariable("skyboxID"))
            return;
        m_savedSkybox = skybox;
        m_savedColour = ConfigManager::GetIntVariable("greenScreenColorARGB");
        m_colour = static_cast<int>(colour.value_or(0xFF000000u));
        ConfigManager::SetIntVariableInMemory("skyboxID", kFlatColour);
        ConfigManager::SetIntVariableInMemory("greenScreenColorARGB", m_colour);
        m_active = true;
    }
    ~PlainBackground()
    {
        if (!m_active || ConfigManager::GetIntVariable("skyboxID") != kFlatColour ||
            ConfigManager::GetIntVariable("greenScreenColorARGB") != m_colour)
            return;
        ConfigManager::SetIntVariableInMemory("skyboxID", m_savedSkybox);
        ConfigManager::SetIntVariableInMemory("greenScreenColorARGB", m_savedColour);
        // A save during the run wrote the flat colour: the file gets the
        // user's values back.
        if (ConfigManager::IsConfigLoaded())
            ConfigManager::SaveConfig();
    }
    PlainBackground(const PlainBackground&) = delete;
    PlainBackground& operator=(const PlainBackground&) = delete;

private:
    static constexpr int kFlatColour = -2;
    bool m_active = false;
    int m_savedSkybox = 0;
    int m_savedColour = 0;
    int m_colour = 0;
};

// Whether the project's store holds a window for the current render: a
// stored value of one of its window parameters, as the settings were loaded.
// Whether the project's store holds a value of one of the current render's
// uniforms.
bool StoreHolds(VoxelProject* voxels, RenderSchemes::Render& render, const std::vector<std::string>& uniforms)
{
    ProjectIO::Project file = voxels->GetProjectFile();
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    for (const std::string& uniform : uniforms)
    {
        const std::string key = db.ScopedKey("renders::" + render.GetName() + "::" + uniform);
        if (!key.empty() && db.GetRaw(key, nullptr))
            return true;
    }
    return false;
}

bool StoreHoldsWindow(VoxelProject* voxels)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!render)
        return true;
    std::vector<std::string> uniforms;
    if (const RenderSchemes::Render::Vec2Parameter* window = render->GetVec2Parameter("Window"))
        uniforms.push_back(window->uniform);
    for (const char* name : {"RGBA Window Low", "RGBA Window High"})
        if (const RenderSchemes::Render::Vec4Parameter* window = render->GetVec4Parameter(name))
            uniforms.push_back(window->uniform);
    return StoreHolds(voxels, *render, uniforms);
}

// The volume programs' density: a sample of strength s over a path of length
// l (room units) adds the optical depth kVolumeDensity x opacity x s x l.
constexpr float kVolumeDensity = 10.0f;
// The first look's optical depth through the volume's whole depth at full
// strength (measured on an fMRI run and an anatomical scan from three sides:
// their silhouettes drawn and their inner structure shown).
constexpr float kOpacityThroughDepth = 20.0f;

// Unless the store holds the render's opacity, the first look's opacity
// suits the volume's depth along the view (room units): emission through a
// thick volume would saturate near its front, a thin one's stay faint. For
// this run only, as the automatic window.
void ScaleOpacityToDepth(VoxelProject* voxels, float depth)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    RenderSchemes::Render::FloatParameter* opacity = render ? render->FindFloatParameter("Opacity") : nullptr;
    if (!opacity || !opacity->logScale || opacity->unit || !(depth > 0.0f) ||
        StoreHolds(voxels, *render, {opacity->uniform}))
        return;
    opacity->value = std::clamp(std::log(kOpacityThroughDepth / (kVolumeDensity * depth)), opacity->min, opacity->max);
}

// The statistics passes that set the window and the threshold, asked for
// one after the other as the octree driver takes them; each is served by a
// draw over the drawn blocks.
class FirstLook
{
public:
    enum Kind
    {
        AutomaticWindow = 1,
        AutomaticThreshold = 2
    };

    void Ask(Kind kind) { m_kinds.push_back(kind); }

    // Asks for the next pass when the driver is free for it; true once every
    // pass has been served.
    bool Step(VoxelProject* voxels)
    {
        OctreeDriver* octree = voxels->GetOctree();
        while (m_next < m_kinds.size())
        {
            const Kind kind = m_kinds[m_next];
            const bool pending = Pending(octree, kind);
            if (m_asked && !pending)
            {
                ++m_next;
                m_asked = false;
                continue;
            }
            if (!m_asked)
            {
                // Another statistics request may hold the driver: asked
                // again next frame.
                if (kind == AutomaticWindow)
                    voxels->AutoWindow();
                else
                    voxels->AutoThreshold();
                m_asked = Pending(octree, kind);
            }
            return false;
        }
        return true;
    }

    // Step, or true as well when every block the view needs is there and a
    // few frames in a row served no pass: a view that draws no block has
    // nothing to measure. Called once a frame.
    bool Settled(VoxelProject* voxels)
    {
        const size_t served = m_next;
        const bool done = Step(voxels);
        m_loadedFrames = voxels->IsBusy() || m_next != served ? 0 : m_loadedFrames + 1;
        return done || m_loadedFrames > kLoadedFrames;
    }

private:
    static constexpr int kLoadedFrames = 8;

    static bool Pending(const OctreeDriver* octree, Kind kind)
    {
        if (kind == AutomaticWindow)
            return octree->GetIsAutomaticWindowPending();
        return octree->GetCreateHistogram() && octree->GetHistogramKind() == kind;
    }

    std::vector<Kind> m_kinds;
    size_t m_next = 0;
    bool m_asked = false;
    int m_loadedFrames = 0;
};

// Switches the asked options on in the current render and chooses the
// passes: the automatic window when asked or when the store holds no window,
// the threshold when asked. Returns 2 after a usage line, 0 otherwise.
int PrepareLook(VoxelProject* voxels, const LookOptions& look, FirstLook& first)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    for (const std::string& option : look.options)
    {
        std::set<std::string> names;
        if (render)
            for (const RenderSchemes::Render::Variant& variant : render->GetVariants())
                for (const auto& entry : variant.options)
                    names.insert(entry.first);
        std::string listed;
        for (const std::string& name : names)
            listed += (listed.empty() ? "" : ", ") + name;
        const std::string renderName = render ? render->GetName() : std::string();
        if (names.count(option) == 0)
            return UsageError(look.command, "--option %s: the render %s has no such option; its options: %s",
                              option.c_str(), renderName.c_str(), listed.empty() ? "none" : listed.c_str());
        render->EnableOption(option, true, true);
        if (!render->IsOptionEnabled(option))
            return UsageError(look.command,
                              "--option %s: the render %s cannot switch it on with the options that are on",
                              option.c_str(), renderName.c_str());
    }
    if (look.autoWindow || !StoreHoldsWindow(voxels))
        first.Ask(FirstLook::AutomaticWindow);
    if (look.autoThreshold)
        first.Ask(FirstLook::AutomaticThreshold);
    return 0;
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

// The volume in the room: its centre, its axes' directions and its half
// sizes along them.
struct VolumeFrame
{
    glm::vec3 centre{0.0f};
    glm::vec3 axes[3];
    float half[3] = {0.0f, 0.0f, 0.0f};
};

// Of the volume's voxels: the tree's padding beyond them is left out.
VolumeFrame FrameOf(const ITransformation& transformation, const glm::vec3& dataShare)
{
    const glm::mat4 model = transformation.GetCorrectedTransform();
    ITransformation::Box box = transformation.GetBoundingBox();
    box.second = box.first + dataShare * (box.second - box.first);
    VolumeFrame frame;
    for (int i = 0; i < 3; ++i)
    {
        const glm::vec3 column(model[i]);
        frame.axes[i] = glm::normalize(column);
        frame.half[i] = glm::length(column) * std::abs(box.second[i] - box.first[i]) * 0.5f;
    }
    frame.centre = glm::vec3(model * glm::vec4((box.first + box.second) * 0.5f, 1.0f));
    return frame;
}

// Puts the desk camera in front of the volume, looking along the volume's
// +y as render's front view does: outside the volume, near enough for it to
// fill most of the window. The volume's frame (zero sizes without a
// transformation).
VolumeFrame FrameInWindow(ovApplication* app, VoxelProject* voxels)
{
    const ITransformation* transformation = voxels->GetTransformation();
    if (!transformation)
        return VolumeFrame();
    const QX::ScreenBufferSizes& sizes = app->GetScreenViewportSize();
    const float aspect =
        sizes.m_framebufferWidth > 0 && sizes.m_framebufferHeight > 0
            ? static_cast<float>(sizes.m_framebufferWidth) / static_cast<float>(sizes.m_framebufferHeight)
            : 1.5f; // the shape the window opens in
    const VolumeFrame frame = FrameOf(*transformation, voxels->GetOctree()->GetDataShare());
    const float extent = std::max(frame.half[2], frame.half[0] / aspect) * 1.15f;
    // What lies nearer the head than its clipping radius is not drawn: the
    // volume's near side stays beyond it.
    const float clipping = ConfigManager::GetFloatVariable("headClippingRadius") * 1.05f;
    const float distance = frame.half[1] + std::max(extent / NullVR::k_tangentUp, clipping);
    app->SetCameraTransformation(frame.centre - frame.axes[1] * distance, frame.axes[1]);
    return frame;
}

// Opens the view's window; false after the line that says why. File
// choices go to the desktop's own dialog, over this window, and so do the
// boxes when they are wanted.
bool OpenWindow(ExecutionDriver& driver, bool desktopBoxes)
{
    driver.SetDecorated();
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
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
int ViewLibrary(const std::string& vrScript, long long quitAfter, const std::string& lesson)
{
    const bool desktopBoxes = quitAfter == 0 && Platform::DesktopDialogsWanted();
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>());
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, desktopBoxes))
        return 1;
    ovApplication* app = driver.GetApp();
    const PlainBackground plain(std::nullopt);
    long long frame = 0;
    return RunWindow(driver, vrScript, quitAfter, [app, &frame, &lesson] {
        // The first frame brings the window to the front, which puts open
        // menus away: the main menu opens in the second.
        if (++frame != 2)
            return;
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
    ConfigManager::SetIntVariableInMemory("serverUDP", port);
    ovApplication* app = driver.GetApp();
    MultiplayerClient* client = app->GetCore()->GetMultiplayerClient();
    std::string hostToken;
    if (!arguments.hostTokenFile.empty())
    {
        std::ifstream in(arguments.hostTokenFile, std::ios::binary);
        const std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return Fail("%s cannot be read", arguments.hostTokenFile.c_str()), 1;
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
            return Fail("%s holds no host token", arguments.hostTokenFile.c_str()), 1;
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
        return Fail("no session server answered at %s:%d", host.c_str(), port), 1;
    if (found->procHash != StateProcessorRegister::GetProcessorHash())
        return Fail("%s at %s:%d runs another build: its shared items differ from this one's", found->name.c_str(),
                    host.c_str(), port),
               1;
    ConnectToSession(*app->GetCore(), *found, code ? code : "", hostToken);
    const auto joined = std::chrono::steady_clock::now() + kJoinWait;
    while (std::chrono::steady_clock::now() < joined && !driver.IsGoingToExit())
    {
        driver.Update();
        if (client->GetState() == MultiplayerClient::Disconnected)
        {
            const std::string& reason = client->GetLastRefusal();
            return Fail("%s", reason.empty() ? "the session server ended the join" : reason.c_str()), 1;
        }
        if (client->GetUserId() > 0)
            return 0;
    }
    return Fail("%s at %s:%d did not take the join within 2 s", found->name.c_str(), host.c_str(), port), 1;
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
        return Fail("the world state could not be written to %s", path.c_str()), 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.GetPointerConst(), static_cast<std::streamsize>(bytes.GetSize()));
    out.close();
    if (!out)
        return Fail("%s was not written", path.c_str()), 1;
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
    std::error_code ec;
    if (!input.empty() && !stdfs::exists(input, ec))
        return Fail("%s does not exist", input.c_str()), 1;
    if (!vrScript.empty() && !stdfs::is_regular_file(vrScript, ec))
        return Fail("%s does not exist", vrScript.c_str()), 1;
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
    std::unique_ptr<EngineLog> log;
    if (!arguments.verbose && !g_verbose)
        log = LogBeside(project, "library");
    const FailLogScope failLog(log.get());
    if (input.empty())
        return ViewLibrary(vrScript, quitAfter, arguments.lesson);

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
            return Fail("%s", why.c_str()), 1;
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
        return Fail("%s cannot be shown: the project is %s", project.c_str(), StatusText(status)), 1;
    StartLoadingRootBlock(checked);

    // The window's start-up and frames would fill the terminal.
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, desktopBoxes))
        return 1;
    ovApplication* app = driver.GetApp();
    const PlainBackground plain(std::nullopt);
    VoxelProject* voxels = OpenInViewer(driver, project);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!voxels)
        return Fail("%s could not be opened", project.c_str()), 1;
    FirstLook first;
    if (const int usage = PrepareLook(voxels, look, first))
        return usage;
    // A frame finds the window's size.
    driver.Update();
    ScaleOpacityToDepth(voxels, 2.0f * FrameInWindow(app, voxels).half[1]);
    // The window is shown once the passes of the first picture are served,
    // off screen over the blocks the first view draws. Should the blocks be
    // slow to come, it is shown anyway and the passes follow on screen.
    const uint64_t start = QX::GetTimeMilliseconds();
    app->SetOffScreenDetailHeight(kFirstLookSize.y);
    while (!first.Settled(voxels) && QX::GetTimeMilliseconds() - start < kFirstLookWaitMs && !driver.IsGoingToExit())
    {
        driver.Update();
        if (!app->OffScreenRender(kFirstLookSize / kPreviewDivisor, false, 60.0f, false).GetData())
            break;
    }
    app->SetOffScreenDetailHeight(0);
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
    const int ran = RunWindow(driver, vrScript, quitAfter, [&first, voxels, core, &lesson, &frame] {
        first.Step(voxels);
        if (++frame == 2 && !lesson.empty())
            StartLesson(core, lesson);
    });
    if (ran == 0 && !arguments.saveWorldState.empty())
        return SaveWorldState(app, arguments.saveWorldState);
    return ran;
}

int RunWindow(ExecutionDriver& driver, const std::string& vrScript, long long quitAfter,
              const std::function<void()>& step)
{
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    if (!vrScript.empty())
    {
        // The scripted headset stands in for the runtime's; a script it
        // cannot use has logged its line and reason.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR,
                                  [vrScript](Core*) { return std::make_shared<ScriptedVR>(vrScript); });
        std::string error;
        ForgetEngineError();
        if (!core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR, error))
            return Fail("%s cannot drive the session%s", vrScript.c_str(),
                        error.empty() ? EngineReason().c_str() : (": " + error).c_str()),
                   1;
    }

    EscapeWatch escape;
    core->GetEventManager()->Register<QX::BasicEvents::OnKeyEvent>(&escape, QX::k_allEventsMask);
    driver.BringForeground();
    // A scripted session says which tool each hand takes, as it happens.
    const std::shared_ptr<Toolchain> tools = core->GetMenuStateMachine()->GetToolchain();
    std::string held[2];
    int heldSlot[2] = {-1, -1};
    for (long long frame = 1; !escape.pressed && !driver.IsGoingToExit(); ++frame)
    {
        step();
        driver.Update();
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
        if (frame == quitAfter)
            for (int action : {QX::KEY_ACTION_PRESS, QX::KEY_ACTION_RELEASE})
            {
                QX::BasicEvents::OnKeyEvent key;
                key.m_key = QX::KEY_ESCAPE;
                key.m_action = action;
                app->OnKeyPressed(key);
            }
    }
    core->GetEventManager()->RemoveListener<QX::BasicEvents::OnKeyEvent>(&escape);
    return 0;
}

// --- render ----------------------------------------------------------------------------

// Where the camera stands for --view: the side of the volume it looks from,
// the volume axis it looks along (with its sign) and the axis that is up.
struct ViewSide
{
    const char* name;
    int axis;
    float sign;
    int up;
};

const ViewSide kViewSides[] = {
    {"front", 1, 1.0f, 2}, {"back", 1, -1.0f, 2}, {"left", 0, 1.0f, 2},
    {"right", 0, -1.0f, 2}, {"top", 2, -1.0f, 1}, {"bottom", 2, 1.0f, 1},
};

// Blocks this far from the eye are not drawn: the whole volume stays nearer.
constexpr float kFarthestVolumePoint = 6.0f;

struct SideCamera
{
    glm::vec3 position{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0.0f, 0.0f, 1.0f};
    float fieldOfView = 60.0f;
};

// A camera on that side of the volume, far enough for a nearly parallel
// view and near enough for every block to be drawn, its view just holding
// the volume.
SideCamera CameraOnSide(const ITransformation& transformation, const glm::vec3& dataShare, const ViewSide& side,
                        float aspect)
{
    const VolumeFrame frame = FrameOf(transformation, dataShare);
    const int across = 3 - side.axis - side.up;
    const float depth = frame.half[side.axis];
    const float distance = std::max(kFarthestVolumePoint - depth, 2.0f * depth + 0.2f);
    const float extent = std::max(frame.half[side.up], frame.half[across] / aspect) * 1.05f;
    SideCamera camera;
    camera.target = frame.centre;
    camera.position = camera.target - side.sign * frame.axes[side.axis] * distance;
    camera.up = frame.axes[side.up];
    camera.fieldOfView = std::clamp(glm::degrees(2.0f * std::atan(extent / (distance - depth))), 1.0f, 90.0f);
    return camera;
}

// "640x480" (also with "×").
bool ParseSize(std::string text, int& width, int& height)
{
    const std::string times = "\xC3\x97";
    const size_t multiply = text.find(times);
    if (multiply != std::string::npos)
        text.replace(multiply, times.size(), "x");
    const size_t x = text.find('x');
    long long w = 0;
    long long h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x).c_str(), 1000000, w) ||
        !ParseNumber(text.substr(x + 1).c_str(), 1000000, h) || w < 1 || h < 1)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// What the command line of render gave.
struct RenderArguments
{
    std::string input;
    std::string output;
    int width = 800;
    int height = 600;
    long long scheme = -1;
    long long frames = 0;
    long long waitSeconds = 300;
    bool scaleBar = false;
    std::optional<uint32_t> background;
    long long level = -1;
    const ViewSide* side = nullptr;
    bool verbose = false;
    LookOptions look;
};

int Render(const RenderArguments& arguments)
{
    const std::string& input = arguments.input;
    const std::string& output = arguments.output;
    const int width = arguments.width;
    const int height = arguments.height;
    const long long scheme = arguments.scheme;
    const long long frames = arguments.frames;
    const long long waitSeconds = arguments.waitSeconds;
    const bool scaleBar = arguments.scaleBar;
    const std::optional<uint32_t> background = arguments.background;
    const long long level = arguments.level;
    const ViewSide* side = arguments.side;
    const LookOptions& look = arguments.look;
    if (output.empty())
        return UsageError("render", "render needs a project and -o SHOT.png");
    std::error_code ec;
    if (!stdfs::exists(input, ec))
        return Fail("%s does not exist", input.c_str()), 1;
    if (ProjectIO::GetProjectType(input) == ProjectIO::OME_ZARR)
    {
        std::string why;
        if (!DescribeZarrStore(input, why))
            return Fail("%s", why.c_str()), 1;
    }
    if (ProjectIO::GetProjectType(input) == ProjectIO::INVALID_PROJECT)
        return Fail("%s is not a project: convert it with `orvane convert`, or show it with `orvane view`, which "
                    "converts it first",
                    input.c_str()),
               1;
    std::unique_ptr<EngineLog> log;
    if (!arguments.verbose && !g_verbose)
        log = LogBeside(input);
    const FailLogScope failLog(log.get());
    g_showInfo = false;
    // Held until the engine has opened it: the project is read once.
    ProjectIO::Project checked = ProjectIO::OpenProject(input);
    const ProjectIO::ProjectStatus status = checked.GetStatus();
    if (status != ProjectIO::PS_VALID)
        return Fail("%s cannot be drawn: the project is %s", input.c_str(), StatusText(status)), 1;
    StartLoadingRootBlock(checked);
    // Refused before any drawing: a folder that does not take the picture.
    const stdfs::path target = stdfs::absolute(output, ec).lexically_normal();
    const stdfs::path folder = target.parent_path();
    if (ec || target.filename().empty() || stdfs::is_directory(target, ec) || !stdfs::is_directory(folder, ec) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("%s cannot be written: its folder is missing or not writable", output.c_str()), 1;

    ExecutionDriver driver;
    // Nothing is shown on the way to the picture.
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), 1;
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    const PlainBackground plain(background);
    // The bar is drawn for this run only: the user's setting comes back.
    struct ScaleBarSetting
    {
        bool saved;
        explicit ScaleBarSetting(bool on) : saved(ConfigManager::GetBoolVariable("renderScaleBar"))
        {
            if (on != saved)
                ConfigManager::SetBoolVariable("renderScaleBar", on);
        }
        ~ScaleBarSetting()
        {
            if (ConfigManager::GetBoolVariable("renderScaleBar") != saved)
                ConfigManager::SetBoolVariable("renderScaleBar", saved);
        }
    } scaleBarSetting(scaleBar);
    // Pictures show the volume, not the grabbable 3-D bar; --scale-bar is
    // the picture's own. Any save during the run writes the user's value.
    struct BarObjectOff
    {
        bool saved = ConfigManager::GetBoolVariable("scaleBar");
        BarObjectOff() { ConfigManager::SetBoolVariableInMemory("scaleBar", false); }
        ~BarObjectOff()
        {
            ConfigManager::SetBoolVariableInMemory("scaleBar", saved);
            if (saved && ConfigManager::IsConfigLoaded())
                ConfigManager::SaveConfig();
        }
    } barObjectOff;
    VoxelProject* voxels = OpenForDrawing(core, input);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!voxels)
        return Fail("%s could not be opened%s", input.c_str(), EngineReason().c_str()), 1;
    if (scheme >= 0)
    {
        RenderSchemes* schemes = voxels->GetRenderSchemes();
        const int count = schemes ? schemes->GetRenderCount() : 0;
        if (scheme >= count)
            return UsageError("render", "--scheme %lld is not a render scheme (there are %d, from 0)", scheme, count);
        schemes->ActivateRender(static_cast<int>(scheme));
    }
    if (level >= 0)
    {
        // The blocking mode: each frame holds every block of the level.
        OctreeDriver* octree = voxels->GetOctree();
        const int height = octree->GetMaxFixedLevel();
        if (level > height)
            return UsageError("render", "--level %lld is not a level of %s (levels 0 to %d)", level, input.c_str(),
                              height);
        octree->SetForceHighRes(true);
        octree->UpdateFixedLevel(static_cast<int32_t>(level), true);
    }
    FirstLook first;
    if (const int usage = PrepareLook(voxels, look, first))
        return usage;

    QX::Camera* camera = core->GetCamera();
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (const ITransformation* transformation = voxels->GetTransformation())
        ScaleOpacityToDepth(voxels, 2.0f * FrameOf(*transformation, voxels->GetOctree()->GetDataShare())
                                               .half[side != nullptr ? side->axis : 1]);
    // Frames before the last are seen by no one: they load the blocks and
    // serve the passes of the look, so they are ray cast at an eighth of the
    // size but choose their blocks as the full picture does.
    const glm::ivec2 full(width, height);
    const glm::ivec2 preview = glm::max(full / kPreviewDivisor, glm::ivec2(1));
    app->SetOffScreenDetailHeight(height);
    const uint64_t start = QX::GetTimeMilliseconds();
    bool timedOut = false;
    int unreadable = 0;
    Raster shot;
    ForgetEngineError();
    for (long long frame = 1;; ++frame)
    {
        driver.Update();
        // Whether the frame's blocks are all there, and the passes that set
        // its look served, is known before it draws: that frame is the last.
        const bool complete = first.Settled(voxels) && !voxels->IsBusy();
        // Blocks the project gave up reading never come: once nothing else
        // is on its way there is nothing left to wait for.
        const OctreeDriver* octree = voxels->GetOctree();
        const int givenUp = octree->GetCountOfUnreadableBlock();
        bool last = false;
        if (frames > 0)
            last = frame >= frames;
        else if (complete && frame > 1)
            last = true;
        else if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(waitSeconds) * 1000u)
            last = timedOut = true;
        else if (givenUp > 0 && octree->GetCountOfMissingBlock() <= givenUp)
        {
            last = true;
            unreadable = givenUp;
        }
        float fieldOfView = 60.0f;
        if (side != nullptr && voxels->GetTransformation())
        {
            const SideCamera place = CameraOnSide(*voxels->GetTransformation(), voxels->GetOctree()->GetDataShare(),
                                                  *side, aspect);
            camera->SetPosition(place.position);
            camera->SetUp(place.up);
            camera->SetTarget(place.target);
            fieldOfView = place.fieldOfView;
            // Blocks are chosen, culled and limited in distance from the
            // head: it stands at the camera.
            voxels->GetOctree()->SetUseFakeHeadPosition(true);
            voxels->GetOctree()->SetFakeHeadPosition(place.position);
        }
        // A last frame that comes before the look's passes were served (one
        // frame asked for, or no wait) has them served first, over the
        // blocks there by now, in frames nobody sees.
        for (int extra = 0; last && extra < kLookPassFrames && !first.Step(voxels); ++extra)
            if (!app->OffScreenRender(preview, false, fieldOfView, false).GetData())
                return Fail("a picture of %dx%d could not be drawn%s", width, height, EngineReason().c_str()), 1;
        // The plain histogram that follows the automatic window would only
        // slow the last picture down: nothing reads it after.
        if (last)
            voxels->GetOctree()->DropPlainHistogramRequest();
        const glm::ivec2 size = last ? full : preview;
        shot = app->OffScreenRender(size, false, fieldOfView, false);
        if (!shot.GetData())
            return Fail("a picture of %dx%d could not be drawn%s", width, height, EngineReason().c_str()), 1;
        if (last)
            break;
    }
    app->SetOffScreenDetailHeight(0);
    ForgetEngineError();
    if (!WritePngFile(shot, target.string(), QX::Location::WorkingDir, false))
        return Fail("%s was not written%s", output.c_str(), EngineReason().c_str()), 1;
    if (unreadable > 0)
        return Fail("%s was written, but %d block%s of %s could not be read (the file is damaged)", target.c_str(),
                    unreadable, unreadable == 1 ? "" : "s", input.c_str()),
               1;
    const int missing = voxels->GetOctree()->GetCountOfMissingBlock();
    if (timedOut && missing > 0)
        return Fail("%s was written after %lld s with %d blocks still missing", target.c_str(), waitSeconds,
                    missing),
               1;
    Say("Wrote %s\n", target.c_str());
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

// What the command line of servers gave.
struct ServersArguments
{
    std::string address;
    long long port = 0;
};

int Servers(const ServersArguments& arguments)
{
    in_addr parsed{};
    if (!arguments.address.empty() && inet_pton(AF_INET, arguments.address.c_str(), &parsed) != 1)
        return UsageError("servers", "--address needs a dotted IPv4 address, not %s", arguments.address.c_str());
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, false))
        return 1;
    // Once the settings are loaded: for this run only.
    if (arguments.port != 0)
        ConfigManager::SetIntVariableInMemory("serverUDP", static_cast<int>(arguments.port));
    const std::string ours = StateProcessorRegister::GetProcessorHash();
    for (const ServerInfo& server : driver.GetApp()->DiscoverLocalServers(arguments.address))
        Say("%s\t%s\t%s\n", server.name.c_str(), Dotted(server.address).c_str(),
            server.procHash == ours ? "same build" : "another build");
    std::fflush(g_out);
    return 0;
}

Command AddServers(CLI::App& app)
{
    auto arguments = std::make_shared<ServersArguments>();
    CLI::App* command = app.add_subcommand("servers", "list the session servers that answer a discovery");
    command->add_option("--address", arguments->address,
                        "ask at this dotted IPv4 address (default: the setting discoveryAddress)")
        ->type_name("ADDR");
    AddNumber(command, "--port", arguments->port, 1, 65535, "needs a port from 1 to 65535",
              "the servers' UDP port (default: the setting serverUDP)")
        ->type_name("PORT");
    command->footer("One line per server that answered: its name, its address and whether it runs\n"
                    "this build (only the same build can be joined). None answering: no lines.\n");
    return {command, [arguments] { return Servers(*arguments); }};
}

Command AddRender(CLI::App& app)
{
    auto arguments = std::make_shared<RenderArguments>();
    CLI::App* command = app.add_subcommand("render", "draw a project without a window and write the picture as a PNG");
    command->add_option("PROJECT", arguments->input, "the project to draw")->required();
    command->add_option("-o", arguments->output, "the picture to write (needed)")->type_name("SHOT.png");
    command
        ->add_option_function<std::string>(
            "--size", [arguments](const std::string& text) { ParseSize(text, arguments->width, arguments->height); },
            "the picture's size (default 800x600)")
        ->check(Accepting([](const std::string& text) {
                    int width = 0;
                    int height = 0;
                    return ParseSize(text, width, height);
                },
                "needs WIDTHxHEIGHT, both above 0"))
        ->type_name("WxH");
    AddNumber(command, "--scheme", arguments->scheme, 0, 1000000, "needs a render scheme number",
              "draw with render scheme N");
    command
        ->add_option_function<std::string>(
            "--view",
            [arguments](const std::string& text) {
                for (const ViewSide& candidate : kViewSides)
                    if (text == candidate.name)
                        arguments->side = &candidate;
            },
            "put the camera on that side of the volume with a narrow view, close to an orthographic one (front "
            "looks along the volume's +y, top down its -z; the volume's +z, or +y for top and bottom, is up in the "
            "picture)")
        ->check(Accepting(
            [](const std::string& text) {
                return std::any_of(std::begin(kViewSides), std::end(kViewSides),
                                   [&](const ViewSide& side) { return text == side.name; });
            },
            "must be front, back, left, right, top or bottom"))
        ->type_name("SIDE");
    AddNumber(command, "--frames", arguments->frames, 1, 1000000000ll, "needs a number of frames above 0",
              "draw exactly N frames instead of waiting for the blocks");
    AddNumber(command, "--wait", arguments->waitSeconds, 0, 1000000000ll, "needs a number of seconds",
              "draw until every block the view needs is loaded, at most this long (default 300; 0 draws one "
              "frame): when the wait ends first the picture is still written, the missing blocks are named and "
              "the status is 1")
        ->type_name("SECONDS");
    command->add_flag("--scale-bar", arguments->scaleBar,
                      "draw a scale bar near the lower-left corner, labelled in the project's physical unit (voxels "
                      "when none is known)");
    AddNumber(command, "--level", arguments->level, 0, 1000000, "needs a tree level number",
              "draw every block of tree level N (0 the coarsest, up to the project's pyramid height) and nothing "
              "finer or coarser");
    command
        ->add_option_function<std::string>(
            "--background",
            [arguments](const std::string& text) {
                uint32_t argb = 0;
                if (ParseColour(text, argb))
                    arguments->background = argb;
            },
            "draw on this colour instead of plain black (a sky box chosen in the settings is kept when none is "
            "given)")
        ->check(Accepting(
            [](const std::string& text) {
                uint32_t argb = 0;
                return ParseColour(text, argb);
            },
            "needs #RRGGBB, black, white or grey"))
        ->type_name("COLOR");
    command->add_flag("--verbose", arguments->verbose,
                      "show the engine's messages on the terminal instead of writing them to the log beside the "
                      "project (PROJECT.log)");
    AddLookOptions(command, arguments->look);
    command->footer(kFirstLookHelp);
    return {command, [arguments] { return Render(*arguments); }};
}
} // namespace OrvaneHost
