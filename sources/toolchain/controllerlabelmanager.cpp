/*
 * Draws text labels, panels and icons beside a controller's buttons, chosen by hardware, hand and
 * the tool's label state. Load reads an XML file into maps whose keys are joined from names,
 * suffixes, states and sides, and the draw methods must build exactly the same keys to find their
 * entries. Update picks what to draw; DrawLabel, DrawPanel and DrawIcon then place points in
 * tracking space, convert them to world space and pass them to the GeometryRenderer. RenderPanel
 * draws a panel's text into a texture, which is cached per hand until that hand's tool changes.
 */
#include "toolchain/controllerlabelmanager.h"

#include <sstream>

#include <epoxy/gl.h>
#include <glm/mat4x4.hpp>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/vrdevice.h"
#include "screensaver/screensaver.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kConstantsFile = "ControllerConstants.xml";
constexpr const char* kTemplateFile = "buttonLabelTemplate.xml";
constexpr int kPanelWidth = 400;
constexpr int kPanelHeight = 88;
constexpr int kIconPixels = 96;
// How far the panels and icons sit below the buttons' surface where the
// model is raised.
constexpr float kRaise = 0.001819f;
constexpr float kLabelSize = 0.00065f;
constexpr float kLeaderSize = 0.0005f;
constexpr float kPanelCorner = 0.5f;
// Half of a 12 mm square tilted 50 degrees about x.
constexpr float kIconHalfWidth = 0.006f;
// This is 0.006 * cos 50° and the rise below is 0.006 * sin 50°. Together they span the 6 mm half
// edge, so a new tilt or size must change both.
constexpr float kIconHalfDepth = 0.0038567258f;
constexpr float kIconHalfRise = 0.004596267f;
// Added to y and taken from z at each corner, which moves the icon about 0.14 mm, almost straight
// off its own tilted plane.
constexpr float kIconNudge = 0.0001f;
// Texts are measured and drawn at one point per pixel.
constexpr int kLabelDpi = 72;

// RadialDirectionFromSuffix must know each of these: DrawLabel looks up a suffix that maps to None
// among the physical buttons' constants.
const char* const kRadialSuffixes[] = {"_up",      "_down",      "_left",      "_right",  "_upRight",
                                       "_upLeft", "_downRight", "_downLeft", "_center"};

// Compared directly with VRDevice::GetHardwareType, so the numbers must agree with what it
// returns.
enum Hardware
{
    HTC = 0,
    OCULUS = 1,
    WMR = 2,
    REVERB = 3,
    OTHER = 4,
};

// Four decimal numbers separated by white space; missing ones read as 0.
glm::vec4 ParseVec4(const std::string& text)
{
    std::istringstream stream(text);
    // The classic locale keeps the point as decimal separator, whatever global locale the process
    // has set.
    stream.imbue(std::locale::classic());
    glm::vec4 value(0.0f);
    for (int i = 0; i < 4; ++i)
    {
        float component = 0.0f;
        // The first unreadable number ends the parse, so "1 2 x 4" gives (1, 2, 0, 0).
        if (!(stream >> component))
            break;
        value[i] = component;
    }
    return value;
}

std::string StateText(const char* state)
{
    // A string without a state attribute arrives here as empty text and is filed under state 0,
    // where the state-independent buttons are looked up.
    return *state ? std::string(state) : std::string("0");
}

// The panels carry a side digit for the buttons that have one on each side.
bool HasSides(const std::string& suffix)
{
    return suffix == "_dial" || suffix == "_grip" || suffix == "_menu" || suffix == "_trigger";
}

std::string PanelKey(const std::string& tool, const std::string& suffix, int state, int side)
{
    // The side digit comes before the state digit: for a tool T, grip side 1 in state 0 gives
    // T_grip_str_10, while the face button gives T_face_str0. ReadConstants must store its panels
    // under the same form.
    if (HasSides(suffix))
        return tool + suffix + "_str_" + std::to_string(side) + std::to_string(state);
    return tool + suffix + "_str" + std::to_string(state);
}

Core* CoreOf(const Tool* tool)
{
    return tool ? tool->GetCore() : nullptr;
}

int HardwareType(Core* core)
{
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    // With no device this is VR_HARDWARE_NONE, for which DeviceName returns the caller's fallback.
    return device ? device->GetHardwareType() : VR_HARDWARE_NONE;
}

// The controller model's name in the offsets' keys; other hardware takes
// the fallback.
std::string DeviceName(int hardware, const char* fallback)
{
    switch (hardware)
    {
        case HTC: return "vive";
        case OCULUS: return "oculus";
        case WMR: return "win";
        case REVERB: return "reverb";
        default: return fallback;
    }
}

int VRState(Core* core)
{
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    return selector ? selector->GetCurrentState() : VRSelector::VR_STATE_OFF;
}

bool HasTraceModel(Tool* tool)
{
    DefaultToolScene* scene = tool ? tool->GetComponent<DefaultToolScene>() : nullptr;
    return scene && scene->HasTraceModel();
}

// A tracking-space point in the world.
glm::vec3 ToWorld(Core* core, const glm::vec3& local)
{
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    return world ? world->LocalToWorld(local) : local;
}

glm::vec3 Place(const glm::vec3& p, const glm::mat4& r, const glm::vec3& offset)
{
    // The zero fourth component drops any translation in r, so the offset is only rotated and p
    // alone supplies the position.
    return p + glm::vec3(r * glm::vec4(offset, 0.0f));
}

// A hand that cannot teleport now draws no teleport hint.
bool TeleportHidden(Core* core, bool primary)
{
    // Exhibit mode and demo mode hide the hint for both hands; otherwise the setting of the given
    // hand decides.
    ScreenSaver* saver = core ? core->GetScreenSaver() : nullptr;
    return (saver && saver->GetIsExhibitMode()) || ConfigManager::GetBoolVariable("demoMode") ||
           !ConfigManager::GetBoolVariable(primary ? "primaryTeleport" : "secondaryTeleport");
}

// The text engine at one point per pixel for the measurement or drawing
// that follows; the previous density comes back with the scope.
class LabelDensity
{
public:
    LabelDensity() : m_engine(TextEngine::GetInstance())
    {
        if (!m_engine)
            return;
        m_saved = m_engine->GetDPI();
        m_engine->SetDPI(kLabelDpi, kLabelDpi);
    }
    ~LabelDensity()
    {
        if (m_engine)
            m_engine->SetDPI(m_saved.x, m_saved.y);
    }
    // A copy would restore the saved density a second time, at the end of its own scope.
    LabelDensity(const LabelDensity&) = delete;
    LabelDensity& operator=(const LabelDensity&) = delete;

private:
    TextEngine* m_engine;
    glm::ivec2 m_saved = glm::ivec2(kLabelDpi);
};
} // namespace

ControllerLabelManager::ControllerLabelManager()
{
    // The style index is looked up once, here, so the text engine has to exist before the manager
    // is constructed.
    if (TextEngine* engine = TextEngine::GetInstance())
        m_fontStyle = engine->GetFontStyleIndex("ControllerLabel");
}

ControllerLabelManager::~ControllerLabelManager() = default;

void ControllerLabelManager::Load()
{
    // The template and the frame buffer are set up before the constants are opened, so they are
    // ready even when that file cannot be read and the method returns early.
    m_template.reset(GUILoader::GetInstance()->LoadDOC(kTemplateFile));
    m_frameBuffer.reset(new QX::FrameBuffer());
    m_frameBuffer->Create(kPanelWidth, kPanelHeight, false, true, true, false);
    QX::FileHandle file = QX::FileSystem::OpenFile(std::string(kConstantsFile));
    if (!file.Valid())
        return;
    const std::string text = file.ReadAll();
    ReadConstants(text.data(), text.size());
}

glm::ivec2 ControllerLabelManager::MeasureText(const std::string& text) const
{
    TextEngine* engine = TextEngine::GetInstance();
    if (!engine || text.empty())
        return glm::ivec2(0);
    // Measuring at the density that DrawLabel also uses for drawing makes the returned pixel size
    // fit the texture. An empty text or a missing engine measures as (0, 0).
    LabelDensity density;
    return engine->GetTextSize(text, glm::ivec4(Vector("font_color")), m_fontStyle);
}

glm::vec4 ControllerLabelManager::Vector(const std::string& key) const
{
    const auto found = m_vectors.find(key);
    // A missing key reads as zero, which puts a label at the controller's origin. DrawPanel and
    // DrawIcon search m_vectors themselves because they skip drawing when a key is missing.
    return found == m_vectors.end() ? glm::vec4(0.0f) : found->second;
}

void ControllerLabelManager::ReadConstants(const char* data, size_t size)
{
    // Emptying the maps before parsing means a second call replaces the old constants instead of
    // merging with them, and a malformed file leaves none behind.
    m_vectors.clear();
    m_labelSizes.clear();
    m_labelTexts.clear();
    m_icons.clear();
    m_panels.clear();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(data, size);
    if (!parsed)
    {
        Print(PRINT_WARNING, "%s: %s at offset %d", kConstantsFile, parsed.description(),
              static_cast<int>(parsed.offset));
        return;
    }
    // A missing section yields a null node, whose children are an empty range, so the loops below
    // simply add nothing for it.
    const pugi::xml_node constants = document.child("constants");
    for (pugi::xml_node vec : constants.child("colors").children("vec4"))
        m_vectors[vec.attribute("name").as_string()] = ParseVec4(vec.attribute("value").as_string());
    for (const char* group : {"device", "component"})
        for (pugi::xml_node owner : constants.child("offsets").children(group))
        {
            // Owner and vector names are joined without a separator, so the file must supply the
            // underscores in keys such as oculus_r_grip_ref_offset. Colours and offsets share one
            // map, where the last value for a name wins.
            const std::string prefix = owner.attribute("name").as_string();
            for (pugi::xml_node vec : owner.children("vec4"))
                m_vectors[prefix + vec.attribute("name").as_string()] = ParseVec4(vec.attribute("value").as_string());
        }
    // Sizes are measured in the text colour, which the colours above give.
    for (pugi::xml_node tool : constants.child("strings").children("tool"))
    {
        const std::string prefix = tool.attribute("name").as_string();
        for (pugi::xml_node string : tool.children("string"))
        {
            // DrawLabel asks for tool name, suffix, "_str" and state, so the name in the file has
            // to end in "_str" for the text to be found.
            const std::string key =
                prefix + string.attribute("name").as_string() + StateText(string.attribute("state").as_string());
            const std::string value = string.attribute("value").as_string();
            m_labelTexts[key] = value;
            // Text and size share a key, which lets DrawLabel fetch the size of a physical
            // button's label without measuring it again.
            m_labelSizes[key] = MeasureText(value);
        }
    }
    for (pugi::xml_node tool : constants.child("newStrings").children("tool"))
    {
        const std::string prefix = tool.attribute("name").as_string();
        for (pugi::xml_node string : tool.children("string"))
        {
            const std::string action = string.attribute("action").as_string();
            if (action.empty())
                continue;
            const std::string key =
                prefix + string.attribute("name").as_string() + StateText(string.attribute("state").as_string());
            m_panels[key] = PanelText(action, string.attribute("description").as_string());
        }
        // The engine's fixed bindings: the face button (or the grip) cycles
        // tools, the microphone or a held menu button records a command.
        m_panels[prefix + "_menu_str_00"] = PanelText("Press", "Menu");
        // Like the menu entry above, these are assigned after the tool's own strings and replace
        // any that have the same key. Both the face and the grip entry are stored because the tool
        // does not know the device; Update draws whichever fits.
        m_panels[prefix + "_face_str0"] = PanelText("Press", "Switch Tool");
        m_panels[prefix + "_grip_str_00"] = PanelText("Press", "Switch Tool");
        m_panels[prefix + "_mic_str0"] = PanelText("Hold", "Voice Command");
        // Side 1, state 0 of the menu button. Update draws it under VR_STATE_OPENVR, and the
        // microphone entry on the non-primary hand under VR_STATE_OCULUS.
        m_panels[prefix + "_menu_str_10"] = PanelText("Hold", "Voice Command");
    }
    // DrawIcon appends "_icon" to the name it is given, so the file has to use names such as
    // menu_icon.
    for (pugi::xml_node icon : constants.child("icons").children("icon"))
        m_icons[icon.attribute("name").as_string()] = icon.attribute("value").as_string();
}

// The controller and the tool must belong to the same hand: the tool's hand selects the cache to
// clear, the controller's hand the cache that DrawPanel fills.
void ControllerLabelManager::Update(const VRHandControllerPtr& controller, const std::shared_ptr<Tool>& tool)
{
    if (!controller || !tool)
        return;
    Tool*& last = tool->IsPrimary() ? m_lastPrimaryTool : m_lastSecondaryTool;
    // Cache keys do not contain the tool, so without this clearing a new tool would show its
    // predecessor's panels. The stored pointer is only compared, never dereferenced.
    if (last != tool.get())
    {
        last = tool.get();
        (tool->IsPrimary() ? m_primaryCache : m_secondaryCache).clear();
    }
    Core* core = CoreOf(tool.get());
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    // Captured frames and previews carry no labels or icons. The check follows the tool comparison
    // so that a tool change during a capture still empties the cache.
    if (keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview()))
        return;
    const bool primary = controller->IsPrimary();
    const int hardware = HardwareType(core);
    const int vrState = VRState(core);
    if (ConfigManager::GetBoolVariable("showButtonLabels"))
    {
        VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
        // A visible radial menu takes the place of the button labels: its nine directions are
        // tried, without leader lines.
        if (display && display->IsViewVisible(primary ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary))
        {
            for (const char* suffix : kRadialSuffixes)
                DrawLabel(controller, tool.get(), suffix, false, 0);
        }
        else if (hardware == OCULUS)
        {
            // Only the trigger and the dial follow the tool's label state; the other panels are
            // requested with state 0.
            const int state = tool->GetLabelState();
            DrawPanel(controller, tool.get(), "_menu", 0, 0);
            DrawPanel(controller, tool.get(), "_grip", 0, 1);
            VRSelector* selector = core ? core->GetVRSelector() : nullptr;
            const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
            // Switch Tool appears once per controller: on the face button where the device has an
            // A button, otherwise on side 0 of the grip.
            if (device && device->HasAButton())
                DrawPanel(controller, tool.get(), "_face", 0, 0);
            else
                DrawPanel(controller, tool.get(), "_grip", 0, 0);
            DrawPanel(controller, tool.get(), "_trigger", state, 0);
            DrawPanel(controller, tool.get(), "_trigger", state, 1);
            DrawPanel(controller, tool.get(), "_dial", state, 0);
            DrawPanel(controller, tool.get(), "_dial", state, 1);
            // At most one voice command panel is drawn. The primary hand gets none under
            // VR_STATE_OCULUS.
            if (vrState == VRSelector::VR_STATE_OCULUS && !primary)
                DrawPanel(controller, tool.get(), "_mic", 0, 0);
            else if (vrState == VRSelector::VR_STATE_OPENVR)
                DrawPanel(controller, tool.get(), "_menu", 0, 1);
        }
        else
        {
            // Remaining hardware gets text labels with leader lines. Their keys have no side
            // digit, so each button has one label.
            const int state = tool->GetLabelState();
            DrawLabel(controller, tool.get(), "_menu", true, 0);
            DrawLabel(controller, tool.get(), "_grip", true, 0);
            DrawLabel(controller, tool.get(), "_trigger", true, state);
            DrawLabel(controller, tool.get(), "_dial", true, state);
            if (hardware == REVERB)
                DrawLabel(controller, tool.get(), "_face", true, 0);
        }
    }
    // The icons are outside the showButtonLabels test and stay visible when the labels are
    // switched off.
    if (!primary && vrState == VRSelector::VR_STATE_OCULUS)
        DrawIcon(controller, tool.get(), "mic");
    DrawIcon(controller, tool.get(), "menu");
    // OTHER has no offsets of its own name and takes the oculus ones, DrawIcon's fallback.
    if (hardware == OCULUS || hardware == REVERB || hardware == OTHER)
        DrawIcon(controller, tool.get(), "face");
}

void ControllerLabelManager::DrawLabel(const VRHandControllerPtr& controller, Tool* tool, const std::string& suffix,
                                       bool physical, int state)
{
    Core* core = CoreOf(tool);
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    LabelTextureFactory* factory = core ? core->GetLabelTextureFactory() : nullptr;
    if (!controller || !renderer || !factory)
        return;
    const std::string key = tool->GetName() + suffix + "_str" + std::to_string(state);
    const auto found = m_labelTexts.find(key);
    // An unknown key is not an error: the text stays empty, and the method returns below unless a
    // radial menu supplies one.
    std::string text = found == m_labelTexts.end() ? std::string() : found->second;
    const int hardware = HardwareType(core);
    // Unknown hardware falls back to vive here but to oculus for panels and icons, in line with
    // Update, which sends it to the labels.
    std::string device = DeviceName(hardware, "vive");
    const int direction = RadialDirectionFromSuffix(suffix);
    const bool radial = direction != RadialDirection::None;
    if (radial)
    {
        device = "radialMenu";
        // Radial captions come from the tool's menu component at draw time and replace the text
        // looked up above. With neither component present, the looked-up text stays.
        if (RadialMenuComponent* menu = tool->GetComponent<RadialMenuComponent>())
            text = menu->GetLabel(direction);
        else if (HexaRadialMenuComponent* hexa = tool->GetComponent<HexaRadialMenuComponent>())
            text = hexa->GetLabel(direction);
    }
    const bool primary = controller->IsPrimary();
    // The search is case-sensitive and matches anywhere in the text. It runs after the radial
    // override so that radial captions are filtered as well.
    if (text.empty() || (text.find("Teleport") != std::string::npos && TeleportHidden(core, primary)))
        return;
    const std::string hand = primary ? "_r" : "_l";
    std::string offsetKey;
    std::string referenceKey;
    glm::ivec2 size(0);
    if (radial)
    {
        offsetKey = "radialMenu" + suffix + "_offset";
        // A radial caption belongs to the component and has no stored size, so it is measured for
        // each draw.
        size = MeasureText(text);
    }
    else
    {
        // The vive keys carry no hand, so both hands share vive_trigger_offset, while win uses
        // win_r_trigger_offset and win_l_trigger_offset.
        const std::string base = device == "vive" ? device + suffix : device + hand + suffix;
        offsetKey = base + "_offset";
        referenceKey = base + "_ref_offset";
        const auto measured = m_labelSizes.find(key);
        size = measured == m_labelSizes.end() ? glm::ivec2(0) : measured->second;
    }
    glm::vec3 p = controller->GetPosition();
    glm::mat4 r = controller->GetOrientation();
    if (radial)
    {
        VirtualDisplay* display = core->GetVirtualDisplay();
        const QX::VRWorldTransform* world = core->GetVRWorldTransform();
        if (!display || !world)
            return;
        // The display gives this transform in world space. It is brought into tracking space here
        // because ToWorld below converts the final points back.
        glm::mat4 transform = display->GetRadialTransform(primary);
        p = world->WorldToLocal(glm::vec3(transform[3]));
        // The translation has already gone into p; resetting the column leaves pure rotation for
        // RotateToLocal.
        transform[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        r = world->RotateToLocal(transform);
    }
    const glm::vec3 point = ToWorld(core, Place(p, r, glm::vec3(Vector(offsetKey))));
    std::shared_ptr<QX::Texture> texture;
    {
        // The scope confines the changed text density to the creation of the texture.
        LabelDensity density;
        texture = factory->GetLabelTexture(text, Vector("font_color"), Vector("bg_color"), m_fontStyle, size, true);
    }
    renderer->AddVertex(point, kLabelSize, glm::ivec4(255, 255, 255, 255));
    renderer->SetQuadTexture(texture, size, size / 2);
    renderer->EndBillboards();
    // A radial label has no reference key to run a line to, so only physical buttons get the faint
    // leader that follows.
    if (!physical || radial)
        return;
    renderer->AddVertex(point, kLeaderSize, glm::ivec4(255, 255, 255, 10));
    renderer->AddVertex(ToWorld(core, Place(p, r, glm::vec3(Vector(referenceKey)))), kLeaderSize,
                        glm::ivec4(255, 255, 255, 10));
    renderer->EndLineStrip();
}

void ControllerLabelManager::DrawPanel(const VRHandControllerPtr& controller, Tool* tool, const std::string& suffix,
                                       int state, int side)
{
    Core* core = CoreOf(tool);
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!controller || !renderer)
        return;
    const auto found = m_panels.find(PanelKey(tool->GetName(), suffix, state, side));
    // An empty description suppresses the panel, which gives the file a way to switch one off.
    if (found == m_panels.end() || found->second.second.empty())
        return;
    const bool primary = controller->IsPrimary();
    const int hardware = HardwareType(core);
    const std::string device = DeviceName(hardware, "oculus");
    const std::string base = device + (primary ? "_r" : "_l") + suffix + "_offset";
    // Here the side comes last, after the corner: oculus_r_grip_offset_bl_1, but
    // oculus_l_face_offset_br for a button without sides. All three corners must be present, or
    // the panel is skipped.
    const std::string sideText = HasSides(suffix) ? "_" + std::to_string(side) : std::string();
    glm::vec3 corners[3];
    const char* const names[3] = {"_bl", "_br", "_tl"};
    for (int i = 0; i < 3; ++i)
    {
        const auto corner = m_vectors.find(base + names[i] + sideText);
        if (corner == m_vectors.end())
            return;
        corners[i] = glm::vec3(corner->second);
    }
    // The primary hand's panels are lowered on all hardware, the other hand's only when the oculus
    // offsets meet a trace model.
    if (primary || (device == "oculus" && HasTraceModel(tool)))
        for (glm::vec3& corner : corners)
            corner.z -= kRaise;
    std::map<std::string, std::shared_ptr<QX::Texture>>& cache = primary ? m_primaryCache : m_secondaryCache;
    // The side is a single last digit, so the key stays unambiguous for longer states: _trigger120
    // is state 12, side 0.
    const std::string cacheKey = suffix + std::to_string(state) + std::to_string(side);
    // The lookup creates an empty entry if there is none, and the reference lets the assignment
    // below fill it in place. A failed render leaves it null and is tried again on the next draw.
    std::shared_ptr<QX::Texture>& texture = cache[cacheKey];
    if (!texture)
        texture = RenderPanel(controller, suffix, found->second);
    if (!texture)
        return;
    const glm::vec3 p = controller->GetPosition();
    const glm::mat4 r = controller->GetOrientation();
    for (const glm::vec3& corner : corners)
        renderer->AddVertex(ToWorld(core, Place(p, r, corner)), kPanelCorner, glm::ivec4(255, 255, 255, 255));
    renderer->SetQuadTexture(texture, glm::ivec2(texture->width, texture->height), glm::ivec2(0));
    renderer->EndRoundedPlanes();
}

// Needs a current OpenGL context. DrawPanel calls this on a cache miss and keeps the result, so
// the cost is not paid on each draw.
std::shared_ptr<QX::Texture> ControllerLabelManager::RenderPanel(const VRHandControllerPtr& controller,
                                                                 const std::string& suffix, const PanelText& text)
{
    if (!m_frameBuffer)
        return nullptr;
    // Working on a clone keeps the template unchanged for the next panel. Without a template the
    // result is still a texture, cleared to transparent, and so it is cached too.
    std::unique_ptr<GUIElement> panel(m_template ? m_template->Clone() : nullptr);
    GUILabel* action = panel ? dynamic_cast<GUILabel*>(panel->FindElement("Action")) : nullptr;
    GUILabel* description = panel ? dynamic_cast<GUILabel*>(panel->FindElement("Description")) : nullptr;
    if (action)
        action->SetTextAndFlag("<b><c#E1E0E0FF>[" + text.first + "]</c></b>", true);
    if (description)
        description->SetTextAndFlag("<c#C1C3C7FF>" + text.second + "</c>", true);
    // The lines sit against the edge facing away from the hand.
    const bool left = !controller->IsPrimary() == (suffix == "_dial" || suffix == "_mic");
    // For the primary hand left holds for suffixes other than _dial and _mic; for the other hand
    // it holds for just those two. A grip panel is thus left-aligned on the primary hand and
    // right-aligned on the other.
    for (GUILabel* label : {action, description})
    {
        if (!label)
            continue;
        // The template's own constraints have to go first, or they would remain beside the ones
        // for the chosen side.
        label->ClearConstraints();
        label->AddConstraint(left ? GUI_CONSTRAINT_LEFT : GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, 10.0f);
        label->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, 0.0f);
        label->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.0f);
    }
    if (action)
    {
        action->m_alignment = left ? TextEngine::ALIGN_LEFT | TextEngine::ALIGN_BOTTOM
                                   : TextEngine::ALIGN_RIGHT | TextEngine::ALIGN_BOTTOM;
        action->AddConstraint(GUI_CONSTRAINT_BOTTOM, GUI_UNIT_REL, 58.0f);
    }
    if (description)
    {
        description->m_alignment =
            left ? TextEngine::ALIGN_LEFT | TextEngine::ALIGN_TOP : TextEngine::ALIGN_RIGHT | TextEngine::ALIGN_TOP;
        description->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 55.0f);
    }
    std::shared_ptr<QX::Texture> texture = QX::Texture::CreateDrawTarget(kPanelWidth, kPanelHeight, GL_RGBA8);
    texture->width = kPanelWidth;
    texture->height = kPanelHeight;
    // OpenGL stores a rendered image from the bottom row up, and this tells users of the texture
    // so.
    texture->bottomRowFirst = true;
    ++m_panelRenders;

    GLint viewport[4] = {0, 0, 0, 0};
    GLint savedFrameBuffer = 0;
    // The panel is rendered in the middle of other drawing, so the viewport and the draw binding
    // are remembered here and put back before returning.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedFrameBuffer);
    m_frameBuffer->AttachTexture(texture);
    glDisable(GL_CULL_FACE);
    if (panel)
    {
        GUILayoutContext context;
        context.aspect = static_cast<float>(kPanelWidth) / static_cast<float>(kPanelHeight);
        context.widthPixels = kPanelWidth;
        context.heightPixels = kPanelHeight;
        panel->Layout(context, 0.0f, true);
    }
    m_frameBuffer->Bind();
    glViewport(0, 0, kPanelWidth, kPanelHeight);
    // Zero alpha leaves the texture transparent wherever the panel draws nothing.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (panel)
    {
        TextEngine* engine = TextEngine::GetInstance();
        LabelDensity density;
        if (engine)
            engine->SetScreenSize(kPanelWidth, kPanelHeight);
        glm::mat4 projection(1.0f);
        // Scaling x by 88 / 400 = 0.22 maps a width of about 4.55 either side of the centre onto
        // the target, matching the aspect of 400 / 88 given to the layout. Without it the text
        // would be stretched sideways.
        projection[0][0] = static_cast<float>(kPanelHeight) / static_cast<float>(kPanelWidth);
        panel->Draw(projection, true);
        // Text batched by the engine must be drawn while the panel's buffer is still bound and the
        // label density still applies.
        if (engine)
            engine->Flush();
    }
    m_frameBuffer->Unbind();
    // Unbind need not return to the buffer that was bound on entry, so the saved one is bound
    // explicitly.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return texture;
}

void ControllerLabelManager::DrawIcon(const VRHandControllerPtr& controller, Tool* tool, const std::string& name)
{
    Core* core = CoreOf(tool);
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!controller || !renderer)
        return;
    const int hardware = HardwareType(core);
    const std::string device = DeviceName(hardware, "oculus");
    const bool primary = controller->IsPrimary();
    // Gives vive_menu_ref_offset for both hands, but oculus_l_mic_ref_offset for one. Hardware
    // whose constants lack the key gets no icon.
    const std::string referenceKey = device == "vive" ? "vive_" + name + "_ref_offset"
                                                      : device + (primary ? "_r_" : "_l_") + name + "_ref_offset";
    const auto reference = m_vectors.find(referenceKey);
    if (reference == m_vectors.end())
        return;
    std::string file;
    if (name == "face")
    {
        std::string displayName;
        std::string description;
        // The face button shows the current tool's own icon; the two other texts are required by
        // the call and not used.
        tool->GetInfo(file, displayName, description);
    }
    else
    {
        const auto icon = m_icons.find(name + "_icon");
        if (icon != m_icons.end())
            file = icon->second;
    }
    if (file.empty())
        return;
    const glm::vec3 r(reference->second);
    // Lowers the non-primary icon by the same amount as its panels when a trace model is present.
    const float z = r.z - (device == "oculus" && HasTraceModel(tool) && !primary ? kRaise : 0.0f);
    // Three corners span the square: a to b runs along x, a to c up the tilt. For a reference at
    // the origin, a is about (-0.006, -0.00376, -0.00470) and c about (-0.006, 0.00396, 0.00450),
    // which are 12 mm apart.
    const glm::vec3 a(r.x - kIconHalfWidth, r.y - kIconHalfDepth + kIconNudge, z - kIconHalfRise - kIconNudge);
    const glm::vec3 b(r.x + kIconHalfWidth, a.y, a.z);
    const glm::vec3 c(r.x - kIconHalfWidth, r.y + kIconHalfDepth + kIconNudge, z + kIconHalfRise - kIconNudge);
    const glm::vec3 p = controller->GetPosition();
    const glm::mat4 m = controller->GetOrientation();
    for (const glm::vec3& corner : {a, b, c})
        renderer->AddVertex(ToWorld(core, Place(p, m, corner)), 0.0f, glm::ivec4(0, 0, 0, 255));
    renderer->SetQuadTexture(QX::TextureManager::GetInstance()->GetTexture(file, false), glm::ivec2(kIconPixels),
                             glm::ivec2(0));
    renderer->EndAlphaPlanes(false);
}
