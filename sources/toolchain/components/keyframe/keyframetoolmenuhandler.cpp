/*
 * Builds the key frame tool's menu, keeps it in step with the key frame manager and turns the
 * menu's actions into calls on that manager. CreateMenu loads the layout and caches pointers into
 * it; from then on Update runs Refresh, which reads the clock and the world-state track and
 * redraws through RebuildTimeline. Edits go the other way: OnEvent, the timeline's seek callback
 * and the delete prompts change the manager or track, and many of them mark both hands' menus
 * dirty so that the next Refresh rebuilds the markers. Each handler clears only its own hand's
 * dirty flag.
 */
#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/guitimeline.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/keyframe/keyframetoollogic.h"
#include "toolchain/components/toolkeyframes.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace
{
constexpr int kTrack = ToolKeyFrames::kWorldStateTrack;
// Milliseconds: how far beyond the last key frame a scrub may carry the clock.
constexpr int32_t kScrubReach = 100000;
// Configuration keys. Each hand keeps its own zoom, so SetZoom and CreateMenu must pick the key by
// the same primary flag.
const char* const kZoomPrimary = "timelineZoomR";
const char* const kZoomSecondary = "timelineZoomL";
const char* const kPlaceWithController = "placeFramesWithControllerTransform";
// Same order as the axes in RotationButtonName, which indexes both arrays with one counter.
// Refresh compares these names with the names of the button elements, and ApplyRotation parses the
// same pattern of axis letter, underscore and sign.
const char* const kRotationNames[] = {"x_pos", "x_neg", "y_pos", "y_neg", "z_pos", "z_neg"};

// An element that is missing or of another class gives null and a warning instead of a bad cast. A
// null root gives null silently. Callers store the null and test it before use, so a layout
// lacking one button still yields a working menu.
template <typename T>
T* Find(GUIElement* root, const char* name)
{
    T* element = root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
    if (root && !element)
        Print(PRINT_WARNING, "The key frame menu has no element \"%s\" of its kind: it is skipped.", name);
    return element;
}

// With GPU object creation off, no shader is requested and the template gets a null one, so the
// menu can still be built. The template and the material made from it share the name.
std::shared_ptr<QX::Material> SpriteMaterial(const char* name, const char* program)
{
    const bool gpu = GUILoader::GetInstance()->GetCreateGPUObjects();
    const std::string file(program);
    Shader* shader = gpu ? QX::ShaderManager::GetInstance()->GetShader(file + ".fs", file + ".vs", "") : nullptr;
    return QX::MaterialManager::GetInstance()->CreateTemplate(name, shader)->CreateMaterial(name);
}

// Switches input and colour together, so that a disabled button also looks disabled. Null elements
// are skipped, as Find may have returned none.
void Enable(GUIElement* element, bool enabled, const glm::vec4& on, const glm::vec4& off)
{
    if (!element)
        return;
    element->SetActive(enabled);
    element->GetRenderProxy().SetColor(enabled ? on : off);
}

// Refresh calls this on every update, so a value the slider already shows is not set again.
void SetSlider(GUISlider* slider, float value)
{
    if (slider && slider->GetValue() != value)
        slider->SetValue(value);
}

void SetChecked(GUICheckBox* box, bool checked)
{
    if (box && box->IsChecked() != checked)
        box->SetChecked(checked);
}
} // namespace

KeyFrameToolMenuHandler::KeyFrameToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC("RotationKeyframeTemplate.xml"));
    // Either way the template ends up owned by this handler. If the document's root is itself the
    // bar, root gives it up whole; otherwise the bar is detached from its tree and the rest is
    // destroyed with root when the constructor ends.
    if (root)
        m_rotationTemplate.reset(root->FindElement("keyframe_rotation") == root.get()
                                     ? root.release()
                                     : root->DetachElementByName("keyframe_rotation"));
    if (!m_rotationTemplate)
        Print(PRINT_WARNING, "RotationKeyframeTemplate.xml has no \"keyframe_rotation\": no rotation bars.");
}

KeyFrameToolMenuHandler::~KeyFrameToolMenuHandler() = default;

KeyFrameManager* KeyFrameToolMenuHandler::Manager() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetKeyFrameManager() : nullptr;
}

// The first flag of the pair belongs to the primary hand, the second to the other. A handler
// without a tool reads the second, and ClearHandDirty makes the same choice.
bool KeyFrameToolMenuHandler::HandDirty(const KeyFrameManager& manager) const
{
    const std::pair<bool, bool> dirty = manager.GetAreMenusDirty();
    return m_tool && m_tool->IsPrimary() ? dirty.first : dirty.second;
}

// Writes the other hand's flag back as it was read, so that hand's menu still gets its rebuild.
// From (true, true) the primary hand leaves (false, true).
void KeyFrameToolMenuHandler::ClearHandDirty(KeyFrameManager& manager) const
{
    const std::pair<bool, bool> dirty = manager.GetAreMenusDirty();
    if (m_tool && m_tool->IsPrimary())
        manager.SetAreMenusDirty(false, dirty.second);
    else
        manager.SetAreMenusDirty(dirty.first, false);
}

void KeyFrameToolMenuHandler::ReadParameters(const pugi::xml_node&)
{
}

void KeyFrameToolMenuHandler::Update(float)
{
    Refresh();
}

// Returns null if the layout can't be loaded. Without a tool, a controller or a manager the menu
// is still returned, but with no stored zoom applied, no seek callback and no markers.
GUIElement* KeyFrameToolMenuHandler::CreateMenu()
{
    GUILoader* loader = GUILoader::GetInstance();
    m_menuRoot = loader->LoadDOC("KeyFrameToolMenu.xml");
    // Cleared before the load is checked, because RebuildTimeline and SetCursorMaterial test these
    // pointers and not the menu root.
    m_timeline = nullptr;
    m_cursor = nullptr;
    if (!m_menuRoot)
        return nullptr;
    // One material serves all event markers; their colours are set on each marker's own render
    // proxy.
    m_eventMaterial = SpriteMaterial("timeline_event", "Sprite");
    // Both looks of the cursor are made once; Refresh swaps them.
    m_cursorStatic = SpriteMaterial("keyframe_cursor_static", "Sprite");
    m_cursorPulsing = SpriteMaterial("keyframe_cursor_pulsing", "SpritePulsing");
    // Matches neither 0 nor 1, so the first SetCursorMaterial call on the new cursor always
    // applies a material.
    m_cursorShown = -1;
    // The values fill the fields of Colours in their order of declaration. All are of the same
    // type, so a swapped pair would compile and just show the wrong colours.
    m_colours = {loader->GetColorVariable("AccentSolid"),      loader->GetColorVariable("AccentBrightSolid"),
                 loader->GetColorVariable("ContrastAccent"),   loader->GetColorVariable("Button"),
                 loader->GetColorVariable("InactiveButton"),   loader->GetColorVariable("InactiveLightGray"),
                 loader->GetColorVariable("AccentDark"),       loader->GetColorVariable("AccentDarker")};

    m_timeline = Find<GUITimeline>(m_menuRoot, "keyframe_timeline");
    m_cursor = Find<GUIElement>(m_menuRoot, "keyframe_timeline_cursor");
    m_scrollWindow = Find<GUIScrollWindow>(m_menuRoot, "keyframe_timeline_scrollwindow");
    m_zoomSlider = Find<GUISlider>(m_menuRoot, "keyframe_timeline_zoom_slider");
    m_holdSlider = Find<GUISlider>(m_menuRoot, "keyframe_hold_slider");
    m_moveBox = Find<GUICheckBox>(m_menuRoot, "move_keyframe_checkbox");
    m_controllerBox = Find<GUICheckBox>(m_menuRoot, "place_with_controller_checkbox");
    m_frameLabel = Find<GUILabel>(m_menuRoot, "current_keyframe_label");
    m_captureLabel = Find<GUILabel>(m_menuRoot, "capture_button_label");
    m_playLabel = Find<GUILabel>(m_menuRoot, "pause_play_button_label");
    m_deleteButton = Find<GUIElement>(m_menuRoot, "delete_keyframe_button");
    m_previousButton = Find<GUIElement>(m_menuRoot, "prev_keyframe_button");
    m_nextButton = Find<GUIElement>(m_menuRoot, "next_keyframe_button");
    m_deleteAllButton = Find<GUIElement>(m_menuRoot, "delete_all_keyframes_button");
    m_playButton = Find<GUIElement>(m_menuRoot, "pause_play_button");
    m_exportButton = Find<GUIElement>(m_menuRoot, "export_button");
    m_rotationRoot = Find<GUIElement>(m_menuRoot, "360_buttons_root");

    // No snapping to speak of: the window keeps any scroll position.
    if (m_scrollWindow)
        m_scrollWindow->SetSnapSpacing(std::numeric_limits<float>::min());

    KeyFrameManager* manager = Manager();
    if (m_tool && m_tool->GetController() && manager)
    {
        const bool primary = m_tool->IsPrimary();
        // Puts the stored zoom on the new slider, timeline and scroll window; the setting is
        // written back with the same value.
        SetZoom(ConfigManager::GetFloatVariable(primary ? kZoomPrimary : kZoomSecondary), primary);
        Refresh();
        if (m_timeline)
        {
            // The scrub runs after the GUI's event, on the main thread; the
            // tool in the hand then is asked, this one may be gone.
            const std::weak_ptr<Toolchain> chain = m_tool->GetToolchain();
            // The weak pointer keeps this callback from holding the toolchain alive. If the
            // toolchain is gone, the hand is empty or its tool has no such menu by the time the
            // task runs, the seek is dropped.
            m_timeline->SetSeekCallback([chain, primary](int32_t time) {
                TaskManager::GetInstance()->AddCallback(new std::function<void()>([chain, primary, time] {
                    const std::shared_ptr<Toolchain> tools = chain.lock();
                    const std::shared_ptr<Tool> tool = tools ? tools->GetActiveTool(primary) : nullptr;
                    if (KeyFrameToolMenuHandler* menu = tool ? tool->GetComponent<KeyFrameToolMenuHandler>() : nullptr)
                        menu->ScrubTo(time);
                }));
            });
        }
        // Forced, because the timeline is new and has no markers, while the Refresh above rebuilds
        // only if the time moved, the ticks changed or this hand was dirty.
        RebuildTimeline(manager->GetTotalTime(), true);
    }
    return m_menuRoot;
}

// Leaves an unchanged text alone, since Refresh and RebuildTimeline pass the same strings on every
// update.
void KeyFrameToolMenuHandler::SetLabel(GUILabel* label, const char* text)
{
    if (label && label->m_text != text)
        label->SetTextAndFlag(text, true);
}

void KeyFrameToolMenuHandler::SetCursorMaterial(bool pulsing)
{
    // m_cursorShown holds 0 for static, 1 for pulsing and -1 for nothing applied yet, so the proxy
    // is replaced only when the look changes.
    if (!m_cursor || m_cursorShown == static_cast<int>(pulsing))
        return;
    // Works on a copy of the current proxy, so that its other settings survive the change of
    // material.
    QX::RenderProxy proxy = m_cursor->GetRenderProxy();
    proxy.SetMaterial(pulsing ? m_cursorPulsing : m_cursorStatic);
    m_cursor->SetRenderProxy(proxy);
    m_cursorShown = static_cast<int>(pulsing);
}

// Compares exactly, which works for the directions ApplyRotation builds, as their parts are 0, 1
// or -1. For example (0, -1, 0) matches index 3 and gives "y_neg", while a tilted direction such
// as (0, 0.7, 0.7) gives "custom".
const char* KeyFrameToolMenuHandler::RotationButtonName(const glm::vec3& d)
{
    const glm::vec3 axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
        if (d == axes[i])
            return kRotationNames[i];
    return d == glm::vec3(0.0f) ? "" : "custom";
}

// Safe to call at any time: without a manager, a menu or the world-state track it does nothing.
// The timeline comes first because RebuildTimeline sets the duration that the cursor's position is
// divided by.
void KeyFrameToolMenuHandler::Refresh()
{
    KeyFrameManager* manager = Manager();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!manager || !m_menuRoot)
        return;
    const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(kTrack);
    if (!track)
        return;
    const int32_t t = manager->GetTime();
    // A moved clock forces a rebuild because it can change which marker is drawn as selected.
    RebuildTimeline(manager->GetTotalTime(), HandDirty(*manager) || t != manager->GetLastTime());

    // The cursor sits at a percentage of the timeline: a clock at 2500 with a duration of 10000
    // gives 25. The check on the duration prevents a division by zero.
    if (m_cursor && m_timeline && m_timeline->GetDuration() > 0)
        m_cursor->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL,
                                static_cast<float>(t) / static_cast<float>(m_timeline->GetDuration()) * 100.0f);

    // The pair is the key frame's time and its hold, both in milliseconds; (-1, -1) means that
    // there is no key frame at the clock's time.
    const std::pair<int32_t, int32_t> key = track->GetKeyFrameTime(t);
    const bool selected = key != std::make_pair(-1, -1);
    // Delete, move and hold act on the key frame at the clock, so they need one there. Stepping,
    // playing, exporting and deleting all need just one key frame somewhere on the track.
    const bool any = track->GetKeyFrameCount() > 0;
    const Colours& c = m_colours;
    Enable(m_deleteButton, selected, c.accentDark, c.inactiveButton);
    Enable(m_moveBox, selected, c.accentSolid, c.inactiveLightGray);
    Enable(m_previousButton, any, c.button, c.inactiveButton);
    Enable(m_nextButton, any, c.button, c.inactiveButton);
    Enable(m_holdSlider, selected, c.accentDark, c.inactiveLightGray);
    Enable(m_deleteAllButton, any, c.accentDark, c.inactiveButton);
    Enable(m_playButton, any, c.accentDark, c.inactiveButton);
    Enable(m_exportButton, any, c.accentDark, c.inactiveButton);
    SetChecked(m_controllerBox, ConfigManager::GetBoolVariable(kPlaceWithController));

    // A rotation belongs to the transition that leads into a key frame. The first one has no
    // transition before it, so it offers none, and RebuildTimeline likewise starts its bars at the
    // second.
    const bool rotation = selected && track->GetFirstKeyFrameTime() != key.first;
    if (m_rotationRoot)
    {
        m_rotationRoot->SetActive(rotation);
        // A base colour for all the buttons; if a rotation can be set, the loop at the end of this
        // method colours them again.
        for (const std::unique_ptr<GUIElement>& child : m_rotationRoot->GetChildren())
            child->GetRenderProxy().SetColor(selected ? c.button : c.inactiveButton);
    }
    manager->SetShowRotationHandle(rotation);

    if (selected)
    {
        // Milliseconds to seconds: a hold of 1500 shows as 1.5.
        SetSlider(m_holdSlider, static_cast<float>(key.second) * 0.001f);
        SetCursorMaterial(false);
        // Large enough for any 32-bit number: 9 characters before it, at most 11 for it, 4 after
        // it and the terminator make 25.
        char text[40];
        std::snprintf(text, sizeof(text), "<b>Frame %d</b>", track->GetKeyFrameNumber(key.first));
        SetLabel(m_frameLabel, text);
    }
    else
    {
        // With no key frame at the clock, the hold shows 0 and the cursor pulses.
        SetSlider(m_holdSlider, 0.0f);
        SetCursorMaterial(true);
        SetLabel(m_frameLabel, "<b>No Frame</b>");
    }

    if (rotation && m_rotationRoot)
    {
        const StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
        const StateSync::WorldState::GlobalRecord* record = world ? world->GetGlobalRecord() : nullptr;
        // The button whose name equals this one gets the darker colour: a direction of (0, 0, 1)
        // marks "z_pos". Without a record or with a zero direction the name is empty, so no axis
        // button is marked.
        const char* name = record ? RotationButtonName(record->RotationDirection) : "";
        for (const std::unique_ptr<GUIElement>& child : m_rotationRoot->GetChildren())
            child->GetRenderProxy().SetColor(child->GetName() == name ? c.accentDarker : c.button);
    }
}

// Replaces the markers only if the ticks were rebuilt, this hand is dirty or the caller forces it.
// The labels, the move box and the duration are updated on each call that has a manager and a
// timeline.
void KeyFrameToolMenuHandler::RebuildTimeline(int32_t length, bool force)
{
    KeyFrameManager* manager = Manager();
    if (!manager || !m_timeline)
        return;
    const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(kTrack);
    if (track && (m_timeline->GetTicksRebuilt() || HandDirty(*manager) || force))
    {
        ++m_rebuilds;
        // Must be set before the markers are added, because AddEventMarker and AddRotationMarker
        // scale by it.
        m_markerLength = length;
        // The old markers go before new ones are added, since both carry the same name prefixes
        // and a later sweep would take the new ones too.
        m_timeline->ForEachChild([this](GUIElement* child) { RemoveTimelineMarker(m_timeline, child); });
        const std::map<int32_t, int32_t> keys = track->GetKeyFrames();
        const WorldStateTrack* states = dynamic_cast<const WorldStateTrack*>(track.get());
        const std::pair<int32_t, int32_t> current = track->GetKeyFrameTime(manager->GetTime());
        // Walks neighbouring pairs in time order; with no key frame or just one the loop doesn't
        // run. A bar spans from the end of the earlier hold to the later key frame: for key frames
        // at 0 with hold 500 and at 2000 with a rotation, it runs from 500 to 2000.
        for (auto previous = keys.begin(), key = std::next(previous, keys.empty() ? 0 : 1); key != keys.end();
             previous = key++)
            if (states && states->HasRotation(key->first))
                AddRotationMarker(m_timeline, previous->first + previous->second, key->first);
        // Numbers start at 1 and follow time order, since the map is sorted by time.
        int frame = 1;
        for (const auto& key : keys)
        {
            AddEventMarker(m_timeline, key.first, key.second, key.first == current.first && key.second == current.second, frame);
            ++frame;
        }
        // Cleared once the markers are in place. If this flag or the tick flag stayed set, each
        // following update would rebuild everything again.
        ClearHandDirty(*manager);
        m_timeline->SetTicksRebuilt(false);
    }
    // Every time, not only on a rebuild: an export starts a frame after its
    // action, and the button would go on offering it.
    const KeyFrameToolLogic* logic = m_tool ? m_tool->GetComponent<KeyFrameToolLogic>() : nullptr;
    SetChecked(m_moveBox, logic && logic->GetMoveKeyFrame());
    SetLabel(m_captureLabel, manager->GetIsCapturing() ? "Cancel export" : "Export video");
    SetLabel(m_playLabel, manager->GetPlayKeyFrameSequence() ? "Pause key frames" : "Preview key frames");
    m_timeline->SetDuration(length);
}

// Places are percentages of m_markerLength. With a length of 10000, a key frame at 2500 with hold
// 1000 starts at 25 and is 10 wide. A hold of 0 has no width to show, so the marker gets a fixed
// width in points instead.
void KeyFrameToolMenuHandler::AddEventMarker(GUIElement* timeline, int32_t time, int32_t hold, bool selected,
                                             int frameNumber)
{
    if (!timeline)
        return;
    // At least 1, so an empty timeline causes no division by zero.
    const float total = static_cast<float>(std::max(m_markerLength, 1));
    const bool gpu = GUILoader::GetInstance()->GetCreateGPUObjects();
    // RemoveTimelineMarker recognises markers by this prefix; change both together, or old markers
    // will pile up with every rebuild.
    const std::string name = "keyframe_event_" + std::to_string(time);
    // The mesh gets its rectangle only when GPU objects may be created. The colour's alpha is
    // replaced by 1, so markers are opaque even if the theme colour isn't.
    const auto quad = [&](const glm::vec4& colour) {
        std::shared_ptr<QX::Quad2D> mesh = std::make_shared<QX::Quad2D>();
        if (gpu)
            mesh->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
        QX::RenderProxy proxy;
        proxy.SetMesh(mesh);
        proxy.SetMaterial(m_eventMaterial);
        proxy.SetColor(glm::vec4(glm::vec3(colour), 1.0f));
        return proxy;
    };
    const float left = 100.0f / total * static_cast<float>(time);
    const float span = static_cast<float>(hold) / total * 100.0f;
    if (selected)
    {
        // The highlight reaches past the marker on every side when there is a hold: it is 0.5
        // wider and starts 0.25 earlier, and it covers 28 to 72 percent of the height against 30
        // to 70. Its name keeps the event prefix, so it is removed along with the markers.
        GUIElement* background = new GUIElement();
        if (hold > 0)
            background->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, span + 0.5f);
        else
            background->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, 10.0f);
        background->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_REL, 44.0f);
        background->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 28.0f);
        background->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, left - 0.25f);
        background->SetRenderProxy(quad(m_colours.contrastAccent));
        background->SetNameAndActor(name + "_background", nullptr);
        timeline->AddChild(background);
    }
    GUIElement* marker = new GUIElement();
    if (hold > 0)
        marker->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, span);
    else
        marker->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, 5.0f);
    marker->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_REL, 40.0f);
    marker->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 30.0f);
    marker->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, left);
    // Odd and even frames alternate between two colours, which keeps touching neighbours apart.
    marker->SetRenderProxy(quad(frameNumber % 2 == 1 ? m_colours.accentSolid : m_colours.accentBrightSolid));
    marker->SetNameAndActor(name, nullptr);

    GUILabel* label = new GUILabel();
    label->SetTextAndFont(" F" + std::to_string(frameNumber) + " ",
                          TextEngine::GetInstance()->GetFontStyleIndex("Minimum"), true);
    label->m_alignment = TextEngine::ALIGN_BOTTOM;
    label->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, -10.0f);
    label->AddConstraint(GUI_CONSTRAINT_BOTTOM, GUI_UNIT_REL, -45.0f);
    label->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, 0.0f);
    label->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.0f);
    label->SetNameAndActor(name + "_label", nullptr);
    // The label hangs on the marker, not on the timeline, so it goes when the marker is deleted.
    marker->AddChild(label);
    timeline->AddChild(marker);
}

// Start and end are milliseconds. With a marker length of 10000, a bar from 500 to 2000 starts at
// 5 percent and is 15 wide. Without a template no bars are drawn.
void KeyFrameToolMenuHandler::AddRotationMarker(GUIElement* timeline, int32_t start, int32_t end)
{
    if (!timeline || !m_rotationTemplate)
        return;
    const float total = static_cast<float>(std::max(m_markerLength, 1));
    // A copy, because the template is needed again for the next bar and the next rebuild.
    GUIElement* bar = m_rotationTemplate->Clone();
    bar->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 100.0f / total * static_cast<float>(start));
    bar->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, static_cast<float>(end - start) * 100.0f / total);
    bar->GetRenderProxy().SetColor(glm::vec4(glm::vec3(m_colours.contrastAccent), 1.0f));
    bar->SetName("keyframe_rotation_" + std::to_string(start));
    timeline->AddChild(bar);
}

// Filters by name, as it is called for every child of the timeline: other elements, such as one
// named "keyframe_timeline_cursor", stay.
void KeyFrameToolMenuHandler::RemoveTimelineMarker(GUIElement* timeline, GUIElement* child)
{
    if (!timeline || !child)
        return;
    const std::string& name = child->GetName();
    if (name.find("keyframe_event") == std::string::npos && name.find("keyframe_rotation") == std::string::npos)
        return;
    // Detached first, so that the timeline no longer owns the element when it is deleted.
    delete timeline->DetachElement(child);
}

void KeyFrameToolMenuHandler::SetZoom(float zoom, bool primary)
{
    ConfigManager::SetFloatVariable(primary ? kZoomPrimary : kZoomSecondary, zoom);
    SetSlider(m_zoomSlider, zoom);
    if (m_timeline)
        m_timeline->SetZoom(zoom);
    // The scrollable length grows with the zoom: a zoom of 3 on a timeline 200 wide gives 600.
    if (m_scrollWindow && m_timeline)
        m_scrollWindow->SetInternalLength(zoom * m_timeline->GetWidth());
}

// Rounds down to 100 ms, then limits: 12345 becomes 12300, and 150000 with the last key frame at
// 5000 becomes 105000. A negative lastKeyFrame means that there are none.
int32_t KeyFrameToolMenuHandler::ScrubbedTime(int32_t time, int32_t lastKeyFrame)
{
    const int32_t whole = time - time % 100;
    const int32_t limit = lastKeyFrame < 0 ? kScrubReach : lastKeyFrame + kScrubReach;
    return std::min(whole, limit);
}

// A value that isn't finite becomes 0 before the clamp, which would let NaN through to the integer
// conversion. The upper bound of 2.0e6 seconds is 2,000,000,000 ms, still below the largest
// int32_t.
int32_t KeyFrameToolMenuHandler::HoldFromSeconds(float seconds)
{
    // A slider sends what it likes: no hold below 0 or past what an int keeps.
    const float clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0f, 2.0e6f) : 0.0f;
    // The integer division drops the part below 100 ms: 1.27 s is about 1270 ms, then 12, then
    // 1200.
    return static_cast<int32_t>(clamped * 1000.0f) / 100 * 100;
}

void KeyFrameToolMenuHandler::ScrubTo(int32_t time)
{
    KeyFrameManager* manager = Manager();
    const std::shared_ptr<ITrack> track = manager ? manager->GetKeyFrameTrack(kTrack) : nullptr;
    if (!track)
        return;
    const std::map<int32_t, int32_t> keys = track->GetKeyFrames();
    const int32_t t = ScrubbedTime(time, keys.empty() ? -1 : keys.rbegin()->first);
    const KeyFrameToolLogic* logic = m_tool ? m_tool->GetComponent<KeyFrameToolLogic>() : nullptr;
    // In move mode the key frame travels with the clock; otherwise only the clock moves.
    if (logic && logic->GetMoveKeyFrame())
        manager->SetTimeAndMoveKeyFrame(kTrack, t);
    else
        manager->SetTime(t, false);
    Refresh();
}

void KeyFrameToolMenuHandler::SetHold(float seconds)
{
    // The slider is set even if there is no key frame to change; the next Refresh then puts it
    // back to 0.
    SetSlider(m_holdSlider, seconds);
    KeyFrameManager* manager = Manager();
    const std::shared_ptr<ITrack> track = manager ? manager->GetKeyFrameTrack(kTrack) : nullptr;
    if (!track)
        return;
    const std::pair<int32_t, int32_t> key = manager->GetKeyFrameTime(kTrack);
    if (key == std::make_pair(-1, -1))
        return;
    // Puts the clock at the key frame's own start, which still belongs to it however short the new
    // hold is.
    manager->SetTime(key.first, false);
    // Source and target time are the same, so only the hold changes.
    track->MoveKeyFrame(key.first, key.first, HoldFromSeconds(seconds));
    manager->SetAreMenusDirty(true, true);
}

// Only asks; the deletion happens in the prompt's confirm callback, and cancelling does nothing.
// Relies on m_tool being set, which OnEvent has checked.
void KeyFrameToolMenuHandler::AskToDelete(bool all)
{
    Core* core = m_tool->GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus || (all && !core->GetProject()))
        return;
    // The answer comes later: the hand's tool then is asked.
    const std::weak_ptr<Toolchain> chain = m_tool->GetToolchain();
    const bool primary = m_tool->IsPrimary();
    // Does not capture this handler, which may be gone by then. The manager is fetched again on
    // confirmation, and the single delete acts on the key frame current at that moment, not on the
    // one current when the question was asked.
    const auto confirmed = [core, chain, primary, all] {
        KeyFrameManager* manager = core->GetKeyFrameManager();
        if (!manager)
            return;
        if (all)
            manager->DeleteAllKeyFrames();
        else
        {
            manager->DeleteCurrentKeyFrame(kTrack);
            // Steps back to an earlier key frame after the deletion; false is the direction that
            // the "jump_previous" action uses.
            manager->JumpTimeToKeyFrame(kTrack, false);
            manager->SetAreMenusDirty(true, true);
        }
        const std::shared_ptr<Toolchain> tools = chain.lock();
        const std::shared_ptr<Tool> tool = tools ? tools->GetActiveTool(primary) : nullptr;
        if (KeyFrameToolMenuHandler* menu = tool ? tool->GetComponent<KeyFrameToolMenuHandler>() : nullptr)
        {
            // This case sets no dirty flags here, so the rebuild is forced.
            if (all)
                menu->RebuildTimeline(manager->GetTotalTime(), true);
            menu->Refresh();
        }
    };
    if (all)
        menus->ShowPrompt("All frames will be permanently deleted.", "Delete all key frames?", "Cancel", "Delete", "",
                          [] {}, confirmed, nullptr);
    else
        menus->ShowPrompt("The selected frame will be permanently deleted.", "Delete selected key frame?", "Cancel",
                          "Delete", "", [] {}, confirmed, nullptr);
}

// Unchecking clears the rotation, checking without an argument takes the manager's own direction,
// and checking with one names an axis. In each of these cases a key frame is then added at the
// clock's time, after the client has been given the new rotation.
void KeyFrameToolMenuHandler::ApplyRotation(const QX::BasicEvents::GUIAction& event)
{
    KeyFrameManager* manager = Manager();
    Core* core = m_tool->GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    const std::shared_ptr<ITrack> track = manager ? manager->GetKeyFrameTrack(kTrack) : nullptr;
    if (!track || !client)
        return;
    const std::string& argument = event.m_argument;
    if (!event.m_isChecked)
    {
        client->UpdateRotationCount(0);
        client->UpdateRotationDirection(glm::vec3(0.0f));
    }
    else if (argument.empty())
    {
        client->UpdateRotationCount(1);
        client->UpdateRotationDirection(manager->GetRotationDirection());
    }
    else
    {
        // An axis and a sign ("x_pos"): anything shorter names no sign.
        if (argument.size() < 5)
        {
            Print(PRINT_WARNING, "A rotation button sent \"%s\", which names no axis and sign: ignored.",
                  argument.c_str());
            return;
        }
        client->UpdateRotationCount(1);
        // For "y_neg" the three characters from index 2 are "neg", so the sign is -1; the first
        // letter gives axis 1, and the direction becomes (0, -1, 0). The length check above keeps
        // these positions within the string.
        const float sign = argument.compare(2, 3, "pos") == 0 ? 1.0f : -1.0f;
        const size_t axis = std::string("xyz").find(argument[0]);
        if (axis != std::string::npos)
        {
            glm::vec3 direction(0.0f);
            direction[static_cast<int>(axis)] = sign;
            client->UpdateRotationDirection(direction);
        }
    }
    track->AddKeyFrame(manager->GetTime(), 0, false);
    manager->SetAreMenusDirty(true, true);
    Refresh();
}

void KeyFrameToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    // The handlers called below use m_tool without checking it again, so this test must stay ahead
    // of them.
    if (IsBlocked() || !m_tool || !m_tool->GetController())
        return;
    KeyFrameManager* manager = Manager();
    Core* core = m_tool->GetCore();
    if (!manager || !core)
        return;
    const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(kTrack);
    // Playing and exporting are checked here as well as through their disabled buttons.
    const bool any = track && track->GetKeyFrameCount() > 0;
    KeyFrameToolLogic* logic = m_tool->GetComponent<KeyFrameToolLogic>();
    const std::string& action = event.m_action;
    if (action == "keyframe_timeline_zoom")
        SetZoom(event.m_value, m_tool->IsPrimary());
    else if (action == "keyframe_hold")
        SetHold(event.m_value);
    else if (action == "keyframe_pause_play")
    {
        if (!any)
            return;
        // Move mode must end before playback: KeyFrameToolScene::Update would otherwise move the
        // key frame to the running clock's time on every update.
        if (logic)
            logic->SetMoveKeyFrame(false);
        manager->SetPlayKeyFrameSequence(!manager->GetPlayKeyFrameSequence());
        manager->SetAreMenusDirty(true, true);
    }
    else if (action == "jump_next" || action == "jump_previous")
    {
        manager->JumpTimeToKeyFrame(kTrack, action == "jump_next");
        Refresh();
    }
    else if (action == "move_keyframe")
    {
        if (logic)
            logic->SetMoveKeyFrame(event.m_isChecked);
        manager->SetAreMenusDirty(true, true);
    }
    else if (action == "delete_keyframe")
        AskToDelete(false);
    else if (action == "delete_all_keyframes")
        AskToDelete(true);
    else if (action == "360")
        ApplyRotation(event);
    else if (action == "keyframe_capture")
    {
        if (!any)
            return;
        // The same button starts and cancels an export. Cancelling removes the capture's receiver
        // before the flag is cleared, then closes the progress bar if one is open.
        if (manager->GetIsCapturing())
        {
            if (CaptureManager* capture = core->GetCaptureManager())
                capture->SetReciever(nullptr);
            manager->SetIsCapturing(false);
            RoomManager* room = core->GetRoom();
            if (room && room->HasProgressBar())
                room->CloseProgressBar();
        }
        else
            manager->RecordMP4();
        manager->SetAreMenusDirty(true, true);
    }
    else if (action == "use_controller")
        ConfigManager::SetBoolVariable(kPlaceWithController, event.m_isChecked);
}
