#include "engine/stillpicture/stillpicture.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <GLFW/glfw3.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "multiplayer/roommanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/project/project.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxtimer.h"

namespace StillPicture
{
namespace
{
// Frames that may serve the look's passes before a picture that could not
// wait for them: each pass is served by the frame after it was asked for.
constexpr int kLookPassFrames = 8;
// Frames in a row with every block there and no pass served that settle a
// view with nothing to measure.
constexpr int kLoadedFrames = 8;
// The volume programs' density: a sample of strength s over a path of length
// l (room units) adds the optical depth kVolumeDensity x opacity x s x l.
constexpr float kVolumeDensity = 10.0f;
// The first look's optical depth through the volume's whole depth at full
// strength, before its window is known (measured on an fMRI run and an
// anatomical scan from three sides: their silhouettes drawn and their inner
// structure shown).
constexpr float kOpacityThroughDepth = 20.0f;
// Once the window is known, through the object at its mean strength: the
// rays through MR heads, scans and blobs (numpy's sums through them) reach
// up to about twice that, short of saturation (an optical depth of 3.9 is
// 98 % opaque), and the median ray of a compact object keeps half of it.
constexpr float kOpacityThroughObject = 1.6f;
// Blocks this far from the eye are not drawn: the whole volume stays nearer.
constexpr float kFarthestVolumePoint = 6.0f;

// Where the camera stands: the side of the volume it looks from, the volume
// axis it looks along (with its sign) and the axis that is up (with its
// sign).
struct ViewSide
{
    const char* name;
    int axis;
    float sign;
    int up;
    float upSign = 1.0f;
};

const ViewSide kViewSides[] = {
    {"front", 1, 1.0f, 2}, {"back", 1, -1.0f, 2}, {"left", 0, 1.0f, 2},
    {"right", 0, -1.0f, 2}, {"top", 2, -1.0f, 1}, {"bottom", 2, 1.0f, 1},
};

// A picture of one plane, face on and as image viewers show it: its first
// row at the top, its first column at the left (looking along +z with -y up
// keeps +x to the right).
const ViewSide kImageFace = {"image", 2, 1.0f, 1, -1.0f};

// Whether the project holds one plane: a 2-D image.
bool IsOnePlane(VoxelProject* voxels)
{
    ProjectIO::Project file = voxels->GetProjectFile();
    return file.GetStatus() == ProjectIO::PS_VALID && file.GetUnpaddedImageDimensions().z == 1;
}

const ViewSide* FindSide(const std::string& name)
{
    for (const ViewSide& side : kViewSides)
        if (name == side.name)
            return &side;
    return nullptr;
}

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
    camera.up = side.upSign * frame.axes[side.up];
    camera.fieldOfView = std::clamp(glm::degrees(2.0f * std::atan(extent / (distance - depth))), 1.0f, 90.0f);
    return camera;
}

// Whether the project's store holds a value of one of the current render's
// uniforms, as the settings were loaded.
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

// Whether the store holds a window for the current render.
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

bool Pending(const OctreeDriver* octree, FirstLook::Kind kind)
{
    if (kind == FirstLook::AutomaticWindow)
        return octree->GetIsAutomaticWindowPending();
    return octree->GetCreateHistogram() && octree->GetHistogramKind() == kind;
}

// A setting changed for one picture: the user's value comes back after it.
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
};

// Pictures show the volume, not the grabbable 3-D bar; the request's scale
// bar is the picture's own. The switch is for this run only: no save writes it.
struct BarObjectOff
{
    bool saved = ConfigManager::GetBoolVariable("scaleBar");
    BarObjectOff() { ConfigManager::SetBoolVariableInMemory("scaleBar", false); }
    ~BarObjectOff() { ConfigManager::SetBoolVariableInMemory("scaleBar", saved); }
};

Result Ended(Outcome outcome)
{
    Result result;
    result.outcome = outcome;
    return result;
}

Result Refused(const std::string& message)
{
    Result result;
    result.outcome = Outcome::Refused;
    result.message = message;
    return result;
}
} // namespace

VoxelProject* OpenForDrawing(Core* core, const std::string& project)
{
    VoxelProject* voxels = new VoxelProject(core, false);
    voxels->Init();
    voxels->SetIsCurrent(true);
    voxels->SetWarmsMaskPass(false);
    core->SetProject(voxels);
    voxels->ResetFrameHz();
    voxels->OpenProjectFile(project.c_str(), false, true);
    if (!voxels->IsOpen())
        return nullptr;
    voxels->LoadFirstFrame();
    voxels->FadeBoundingBox();
    return voxels;
}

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

glm::ivec2 DrawableLimit()
{
    if (!glfwInit())
        return glm::ivec2(0);
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glm::ivec2 limit(0);
    if (GLFWwindow* window = glfwCreateWindow(1, 1, "", nullptr, nullptr))
    {
        GLFWwindow* previous = glfwGetCurrentContext();
        glfwMakeContextCurrent(window);
        limit = LargestOffScreenSize();
        glfwMakeContextCurrent(previous);
        glfwDestroyWindow(window);
    }
    glfwDefaultWindowHints();
    return limit;
}

FirstCamera FrameVolume(const VolumeFrame& frame, int look, int up, float aspect, float tangentUp, float nearest)
{
    const int across = 3 - look - up;
    const float extent = std::max(frame.half[up], frame.half[across] / aspect) * 1.15f;
    const float framing = extent / tangentUp;
    FirstCamera camera;
    camera.scale = framing > 0.0f && framing < nearest ? nearest / framing : 1.0f;
    const float distance = camera.scale * frame.half[look] + std::max(framing * camera.scale, nearest);
    camera.direction = frame.axes[look];
    camera.position = frame.centre - frame.axes[look] * distance;
    return camera;
}

std::vector<std::string> SideNames()
{
    std::vector<std::string> names;
    for (const ViewSide& side : kViewSides)
        names.push_back(side.name);
    return names;
}

bool IsSide(const std::string& name)
{
    return FindSide(name) != nullptr;
}

namespace
{
// The render's opacity parameter that the first look may set: logarithmic,
// not stored with the project.
RenderSchemes::Render::FloatParameter* FirstLookOpacity(VoxelProject* voxels)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    RenderSchemes::Render::FloatParameter* opacity = render ? render->FindFloatParameter("Opacity") : nullptr;
    if (!opacity || !opacity->logScale || opacity->unit || StoreHolds(voxels, *render, {opacity->uniform}))
        return nullptr;
    return opacity;
}

// The opacity for which a ray of length path (room units) at strength 1 has
// the optical depth tau.
void SetOpacityFor(RenderSchemes::Render::FloatParameter& opacity, float tau, float path)
{
    if (path > 0.0f && std::isfinite(path))
        opacity.value = std::clamp(std::log(tau / (kVolumeDensity * path)), opacity.min, opacity.max);
}

void ScaleOpacityToWindow(VoxelProject* voxels, const VolumeFrame& frame, int axis)
{
    RenderSchemes::Render::FloatParameter* opacity = FirstLookOpacity(voxels);
    const OctreeDriver* octree = voxels->GetOctree();
    const glm::vec2 shown = octree->GetWindowedVoxels();
    if (!opacity || !(shown.x > 0.0f) || !(shown.y > 0.0f))
        return;
    // The share was counted over the blocks, their padding too.
    const glm::vec3 data = octree->GetDataShare();
    const float share = std::min(shown.x / std::max(data.x * data.y * data.z, 1e-6f), 1.0f);
    const float volume = 8.0f * frame.half[0] * frame.half[1] * frame.half[2];
    const float thickness = std::min(2.0f * frame.half[axis], std::cbrt(share * volume));
    SetOpacityFor(*opacity, kOpacityThroughObject, shown.y * thickness);
}
} // namespace

bool FirstLook::Step(VoxelProject* voxels)
{
    OctreeDriver* octree = voxels->GetOctree();
    while (m_next < m_kinds.size())
    {
        const Kind kind = m_kinds[m_next];
        const bool pending = Pending(octree, kind);
        if (m_asked && !pending)
        {
            if (kind == AutomaticWindow && m_axis >= 0)
                ScaleOpacityToWindow(voxels, m_frame, m_axis);
            ++m_next;
            m_asked = false;
            continue;
        }
        if (!m_asked)
        {
            // Another statistics request may hold the driver: asked again
            // next frame.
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

bool FirstLook::Settled(VoxelProject* voxels)
{
    const size_t served = m_next;
    const bool done = Step(voxels);
    m_loadedFrames = voxels->IsBusy() || m_next != served ? 0 : m_loadedFrames + 1;
    return done || m_loadedFrames > kLoadedFrames;
}

std::string PrepareLook(VoxelProject* voxels, const LookRequest& look, FirstLook& first)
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
            return "option " + option + ": the render " + renderName + " has no such option; its options: " +
                   (listed.empty() ? "none" : listed);
        render->EnableOption(option, true, true);
        if (!render->IsOptionEnabled(option))
            return "option " + option + ": the render " + renderName +
                   " cannot switch it on with the options that are on";
    }
    if (look.autoWindow || !StoreHoldsWindow(voxels))
        first.Ask(FirstLook::AutomaticWindow);
    if (look.autoThreshold)
        first.Ask(FirstLook::AutomaticThreshold);
    return std::string();
}

void ScaleOpacityToDepth(VoxelProject* voxels, const VolumeFrame& frame, int axis, FirstLook& first)
{
    if (axis < 0 || axis > 2)
        return;
    if (RenderSchemes::Render::FloatParameter* opacity = FirstLookOpacity(voxels))
    {
        SetOpacityFor(*opacity, kOpacityThroughDepth, 2.0f * frame.half[axis]);
        first.ScaleOpacityAlong(frame, axis);
    }
}

PlainBackground::PlainBackground(std::optional<uint32_t> colour)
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

PlainBackground::~PlainBackground()
{
    if (!m_active || ConfigManager::GetIntVariable("skyboxID") != kFlatColour ||
        ConfigManager::GetIntVariable("greenScreenColorARGB") != m_colour)
        return;
    ConfigManager::SetIntVariableInMemory("skyboxID", m_savedSkybox);
    ConfigManager::SetIntVariableInMemory("greenScreenColorARGB", m_savedColour);
}

Result Draw(ExecutionDriver& driver, const std::string& project, const Request& request,
            const std::function<void()>& beforeFrames)
{
    ovApplication* app = driver.GetApp();
    Core* core = app ? app->GetCore() : nullptr;
    if (!core || request.size.x < 1 || request.size.y < 1)
        return Ended(Outcome::NotDrawn);
    const ViewSide* side = nullptr;
    if (!request.side.empty() && !(side = FindSide(request.side)))
        return Refused("view " + request.side + " is not a side (front, back, left, right, top or bottom)");
    const PlainBackground plain(request.background);
    // A picture of the data: the meeting room is left out whatever the sky.
    struct RoomHidden
    {
        explicit RoomHidden(RoomManager* room) : room(room), wasOn(room && room->GetRoomVisibilityState())
        {
            if (room)
                room->SetRoomVisibleState(false);
        }
        ~RoomHidden()
        {
            if (room)
                room->SetRoomVisibleState(wasOn);
        }
        RoomManager* room;
        bool wasOn;
    } roomHidden(core->GetRoom());
    const ScaleBarSetting scaleBarSetting(request.scaleBar);
    const BarObjectOff barObjectOff;
    VoxelProject* voxels = OpenForDrawing(core, project);
    if (!voxels)
        return Ended(Outcome::NotOpened);
    // Without a side asked for: an image face on, a volume from the front,
    // as the view first shows them, framed.
    if (side == nullptr && request.side.empty())
        side = IsOnePlane(voxels) ? &kImageFace : FindSide("front");
    if (request.scheme >= 0)
    {
        RenderSchemes* schemes = voxels->GetRenderSchemes();
        const int count = schemes ? schemes->GetRenderCount() : 0;
        if (request.scheme >= count)
            return Refused("scheme " + std::to_string(request.scheme) + " is not a render scheme (there are " +
                           std::to_string(count) + ", from 0)");
        schemes->ActivateRender(request.scheme);
    }
    if (request.level >= 0)
    {
        // The blocking mode: each frame holds every block of the level.
        OctreeDriver* octree = voxels->GetOctree();
        const int height = octree->GetMaxFixedLevel();
        if (request.level > height)
            return Refused("level " + std::to_string(request.level) + " is not a level of " + project + " (levels 0 to " +
                           std::to_string(height) + ")");
        octree->SetForceHighRes(true);
        octree->UpdateFixedLevel(request.level, true);
    }
    FirstLook first;
    const std::string refused = PrepareLook(voxels, request.look, first);
    if (!refused.empty())
        return Refused(refused);

    QX::Camera* camera = core->GetCamera();
    const glm::ivec2 full = request.size;
    const float aspect = static_cast<float>(full.x) / static_cast<float>(full.y);
    if (const ITransformation* transformation = voxels->GetTransformation())
        ScaleOpacityToDepth(voxels, FrameOf(*transformation, voxels->GetOctree()->GetDataShare()),
                            side != nullptr ? side->axis : 1, first);
    if (beforeFrames)
        beforeFrames();
    // Frames before the last are seen by no one: they load the blocks and
    // serve the passes of the look, so they are ray cast at an eighth of the
    // size but choose their blocks as the full picture does.
    const glm::ivec2 preview = glm::max(full / kPreviewDivisor, glm::ivec2(1));
    app->SetOffScreenDetailHeight(full.y);
    const uint64_t start = QX::GetTimeMilliseconds();
    Result result;
    result.outcome = Outcome::Drawn;
    // Each frame draws off screen after it: the hidden window's idle wait
    // would only lengthen the picture.
    struct IdleWaitOff
    {
        ExecutionDriver& driver;
        bool saved;
        explicit IdleWaitOff(ExecutionDriver& driver) : driver(driver), saved(driver.GetIdleWait())
        {
            driver.SetIdleWait(false);
        }
        ~IdleWaitOff() { driver.SetIdleWait(saved); }
    } idleWaitOff(driver);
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
        if (request.frames > 0)
            last = frame >= request.frames;
        else if (complete && frame > 1)
            last = true;
        else if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(request.waitSeconds) * 1000u)
            last = result.timedOut = true;
        else if (givenUp > 0 && octree->GetCountOfMissingBlock() <= givenUp)
        {
            last = true;
            result.unreadable = givenUp;
        }
        float fieldOfView = 60.0f;
        if (side != nullptr && voxels->GetTransformation())
        {
            const SideCamera place =
                CameraOnSide(*voxels->GetTransformation(), voxels->GetOctree()->GetDataShare(), *side, aspect);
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
            {
                app->SetOffScreenDetailHeight(0);
                return Ended(Outcome::NotDrawn);
            }
        // The plain histogram that follows the automatic window would only
        // slow the last picture down: nothing reads it after.
        if (last)
            voxels->GetOctree()->DropPlainHistogramRequest();
        result.picture = app->OffScreenRender(last ? full : preview, false, fieldOfView, false);
        if (!result.picture.GetData())
        {
            app->SetOffScreenDetailHeight(0);
            return Ended(Outcome::NotDrawn);
        }
        if (last)
            break;
    }
    app->SetOffScreenDetailHeight(0);
    if (result.timedOut)
        result.missing = voxels->GetOctree()->GetCountOfMissingBlock();
    return result;
}
} // namespace StillPicture
