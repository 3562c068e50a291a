#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class Core;
class ExecutionDriver;
class ITransformation;
class VoxelProject;

// A project drawn off screen into one picture, as `orvane render` and the
// bindings make it: the project's first look, the camera on a side of the
// volume (or where the engine puts it), frames run until every block the
// view needs is resident and the look's passes are served, then the picture
// at full size. The view command shares the first look.
namespace StillPicture
{
// Pictures nobody sees (they load blocks and serve passes) are ray cast at
// this fraction of the side of the one that is shown.
constexpr int kPreviewDivisor = 8;

// Opens the project as the current one with the calls a restored view makes;
// null when the file does not open.
ORV_API VoxelProject* OpenForDrawing(Core* core, const std::string& project);

// The volume in the room: its centre, its axes' directions and its half
// sizes along them (the tree's padding beyond the voxels left out).
struct VolumeFrame
{
    glm::vec3 centre{0.0f};
    glm::vec3 axes[3];
    float half[3] = {0.0f, 0.0f, 0.0f};
};
ORV_API VolumeFrame FrameOf(const ITransformation& transformation, const glm::vec3& dataShare);

// The camera of a first view: before the volume's near face, looking along
// one of its axes at its centre, near enough for the box to fill the view
// (its near face spans 1 / 1.15 of the view's height or width), never
// nearer to the face than nearest. Where nearest keeps it farther off than
// that, scale is how much larger the volume must be to fill the view from
// there (1 otherwise).
struct FirstCamera
{
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f, 1.0f, 0.0f};
    float scale = 1.0f;
};
ORV_API FirstCamera FrameVolume(const VolumeFrame& frame, int look, int up, float aspect, float tangentUp,
                                float nearest);

// The sides a camera can stand on: front, back, left, right, top, bottom.
ORV_API std::vector<std::string> SideNames();
ORV_API bool IsSide(const std::string& name);

// How the first picture looks: the automatic window and threshold forced,
// and render options switched on, for this run only.
struct ORV_API LookRequest
{
    bool autoWindow = false;
    bool autoThreshold = false;
    std::vector<std::string> options;
};

// The statistics passes that set the window and the threshold, asked for
// one after the other as the octree driver takes them; each is served by a
// draw over the drawn blocks.
class ORV_API FirstLook
{
public:
    enum Kind
    {
        AutomaticWindow = 1,
        AutomaticThreshold = 2
    };

    void Ask(Kind kind) { m_kinds.push_back(kind); }
    // Once the automatic window is set, the opacity suits what it shows of
    // the volume seen along axis (see ScaleOpacityToDepth).
    void ScaleOpacityAlong(const VolumeFrame& frame, int axis)
    {
        m_frame = frame;
        m_axis = axis;
    }
    // Asks for the next pass when the driver is free for it; true once every
    // pass has been served.
    bool Step(VoxelProject* voxels);
    // Step, or true as well when every block the view needs is there and a
    // few frames in a row served no pass: a view that draws no block has
    // nothing to measure. Called once a frame.
    bool Settled(VoxelProject* voxels);

private:
    std::vector<Kind> m_kinds;
    VolumeFrame m_frame;
    int m_axis = -1;
    size_t m_next = 0;
    bool m_asked = false;
    int m_loadedFrames = 0;
};

// Switches the asked options on in the current render and chooses the
// passes: the automatic window when asked or when the store holds no window,
// the threshold when asked. Empty, or why an option is refused ("option X:
// ...").
ORV_API std::string PrepareLook(VoxelProject* voxels, const LookRequest& look, FirstLook& first);

// Unless the store holds the render's opacity, the first look's opacity
// suits the volume seen along axis of its frame: a ray through its whole
// depth at full strength has a set optical depth; once the look's automatic
// window is set (first), a ray through the object at the mean strength the
// window gives its voxels has a smaller one, the object's thickness along
// the view being the side of a cube of the volume those voxels fill (at most
// the depth), so that a thick bright object does not saturate and a thin
// one is not faint. For this run only.
ORV_API void ScaleOpacityToDepth(VoxelProject* voxels, const VolumeFrame& frame, int axis, FirstLook& first);

// Pictures and views of a host are drawn on a plain background: the flat
// colour of the green-screen setting, black unless asked otherwise. A sky
// box the user chose in their settings stays when no colour is asked. For
// this run only: the user's values come back at the end, unless they changed
// them meanwhile.
class ORV_API PlainBackground
{
public:
    explicit PlainBackground(std::optional<uint32_t> colour);
    ~PlainBackground();
    PlainBackground(const PlainBackground&) = delete;
    PlainBackground& operator=(const PlainBackground&) = delete;

private:
    static constexpr int kFlatColour = -2;
    bool m_active = false;
    int m_savedSkybox = 0;
    int m_savedColour = 0;
    int m_colour = 0;
};

// Every driver of the engine's OpenGL version draws pictures this wide and
// high.
constexpr int kSureSide = 16384;
// The largest picture the graphics driver draws, as a window of its own
// (hidden, made and closed here, before any engine starts) finds it; zero
// when no window opens. Only sizes beyond kSureSide need to ask.
ORV_API glm::ivec2 DrawableLimit();

struct ORV_API Request
{
    glm::ivec2 size{800, 600};
    // A render scheme of the project; -1 keeps the current one.
    int scheme = -1;
    // Exactly this many frames; 0 waits for the blocks.
    long long frames = 0;
    // The longest wait for the blocks; 0 draws one frame.
    long long waitSeconds = 300;
    bool scaleBar = false;
    // Opaque ARGB; none keeps black, or the sky box the user chose.
    std::optional<uint32_t> background;
    // Every block of this tree level and nothing else; -1 for none.
    int level = -1;
    // One of SideNames, or empty for the first view: a volume from the
    // front, a project of one plane face on and upright, as image viewers
    // show it.
    std::string side;
    LookRequest look;
};

enum class Outcome
{
    Drawn = 0,
    // The request does not fit the project (scheme, level, option).
    Refused = 1,
    NotOpened = 2,
    NotDrawn = 3,
};

struct ORV_API Result
{
    Outcome outcome = Outcome::NotOpened;
    Raster picture;
    // Why, when refused.
    std::string message;
    // The wait ended before every block came.
    bool timedOut = false;
    // Blocks the project gave up reading, and blocks still missing.
    int unreadable = 0;
    int missing = 0;
};

// Opens the project in the driver's engine (initialised, manual mode) and
// draws it as asked; the settings it changes for the picture come back
// before it returns. beforeFrames runs once the project is open and its look
// prepared, before the first frame.
ORV_API Result Draw(ExecutionDriver& driver, const std::string& project, const Request& request,
                    const std::function<void()>& beforeFrames = {});
} // namespace StillPicture
