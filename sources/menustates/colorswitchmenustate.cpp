/*
 * Lets the user recolour channels by dragging wire ends onto colour patches. OnEnter loads the
 * layout, caches its elements and reads the project's colours; OnTick then follows the drags,
 * hands a finished one to Commit and bends the wires to match. m_colorIds is the menu's own copy
 * of the project's colours, and resting end points are placed from it on each tick, so changing an
 * entry is enough to move its point. GUI actions refresh or replace that copy, and colour changes
 * made here are also stored through UpdateWorldStateKeyFrame.
 */
#include "menustates/colorswitchmenustate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "configsettings/configmanager.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kBlindSetting = "useColorBlindMode";
constexpr const char* kBlindBox = "colorblind_checkbox";
// How far past the band between the two blocks a drag may go before the end
// point is dropped back.
constexpr float kBandMargin = 0.1f;
// Highest patch index; ColorAt clamps to it.
constexpr int kLastColor = 9;
// Indexed by row. OnEvent copies k_rows entries from either set, so both must hold at least that
// many.
const int kNormalColors[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
const int kBlindColors[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};

float Left(const GUIElement& e) { return e.m_center.x - e.m_halfSize.x; }
float Right(const GUIElement& e) { return e.m_center.x + e.m_halfSize.x; }
float Bottom(const GUIElement& e) { return e.m_center.y - e.m_halfSize.y; }
float Top(const GUIElement& e) { return e.m_center.y + e.m_halfSize.y; }

// Rows count from 0 in code and from 1 in the layout: row 0 with "Channel#" and "Background" gives
// "Channel#1Background".
std::string RowName(const char* prefix, int row, const char* suffix = "")
{
    return prefix + std::to_string(row + 1) + suffix;
}
} // namespace

ColorSwitchMenuState::ColorSwitchMenuState(MenuStateMachine* machine) : IState(machine) {}

ColorSwitchMenuState::~ColorSwitchMenuState()
{
    // The receiver's own manager: null once that manager is gone.
    if (QX::EventManager* events = QX::EventReceiver<QX::BasicEvents::GUIAction>::GetEventManager())
        events->RemoveListener<QX::BasicEvents::GUIAction>(this);
}

glm::vec2 ColorSwitchMenuState::RestPosition(const GUIElement& endPoint, const GUIElement& colorsBlock,
                                             const GUIElement& channelBlock, int color, float step)
{
    // The point's right edge touches the left edge of the colour block. Patches lie two steps
    // apart, the first half a step below the top: with a half height of 10, a step of 1 and the
    // channel block centred at 0, colour 0 rests at 9.5, colour 3 at 3.5 and colour 9 at -8.5.
    return glm::vec2(Left(colorsBlock) - endPoint.m_halfSize.x,
                     channelBlock.m_center.y + colorsBlock.m_halfSize.y - step / 2.0f -
                         2.0f * static_cast<float>(color) * step);
}

int ColorSwitchMenuState::ColorAt(float y, const GUIElement& colorsBlock, const GUIElement& channelBlock)
{
    // Must stay the same step as in OnTick, or a point dropped at a rest position could be read as
    // another colour.
    const float step = 0.05f * 2.0f * colorsBlock.m_halfSize.y;
    if (!(step > 0.0f))
        return 0;
    // Solves RestPosition for the colour. With the numbers there, a drop at 4.6 gives 2.45 and so
    // colour 2, while 4.5 gives 2.5 and rounds to colour 3.
    const float k = std::round((channelBlock.m_center.y + colorsBlock.m_halfSize.y - step / 2.0f - y) / (2.0f * step));
    // Written as a negated test so that NaN also ends here. Together with the upper clamp it keeps
    // the conversion to int within range.
    if (!(k > 0.0f))
        return 0;
    return k >= static_cast<float>(kLastColor) ? kLastColor : static_cast<int>(k);
}

void ColorSwitchMenuState::OnEnter()
{
    VoxelProject* project = GetCurrentProject();
    if (!project)
        return;
    if (QX::EventManager* events = IState::GetEventManager())
        events->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
    m_root.reset(GUILoader::GetInstance()->LoadDOC("ColorSwitchMenu.xml"));
    m_channelCount = project->GetChannelCount();
    FindRows();
    m_colorsBlock = Find(m_root.get(), "ColorsBlock");
    m_channelBlock = Find(m_root.get(), "ChannelBlock");
    // The project may have more channels than the menu has rows, so the loop stops at whichever is
    // smaller. Rows past the channel count keep their initial colours.
    for (int i = 0; i < std::min(m_channelCount, k_rows); ++i)
        m_colorIds[i] = project->GetColorIdForChannel(static_cast<unsigned>(i));
    SetBoxChecked(ConfigManager::GetBoolVariable(kBlindSetting));
}

void ColorSwitchMenuState::FindRows()
{
    // Goes through all rows, not just those in use, so that rows shown earlier are hidden when the
    // channel count has dropped.
    for (int i = 0; i < k_rows; ++i)
    {
        const bool shown = i < m_channelCount;
        m_wires[i] = Find(m_root.get(), RowName("wire", i));
        m_channelLabels[i] = Find(m_root.get(), RowName("Channel#", i));
        m_endPoints[i] = FindAs<GUIDraggable>(m_root.get(), RowName("EndPoint", i));
        Show(m_wires[i], shown);
        Show(m_channelLabels[i], shown);
        Show(Find(m_root.get(), RowName("Channel#", i, "Background")), shown);
        Show(m_endPoints[i], shown);
    }
}

void ColorSwitchMenuState::SetBoxChecked(bool checked)
{
    if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), kBlindBox))
        box->SetChecked(checked);
}

void ColorSwitchMenuState::OnTick(float)
{
    const int channels = std::min(m_channelCount, k_rows);
    // A file without the blocks or the first wire has nothing to measure by.
    GUIElement* reference = m_wires[0];
    if (channels <= 0 || !reference || !m_colorsBlock || !m_channelBlock)
        return;
    const GUIElement& r = *reference;
    const GUIElement& colors = *m_colorsBlock;
    const GUIElement& labels = *m_channelBlock;
    const float width = 2.0f * r.m_halfSize.x;
    const float height = 2.0f * r.m_halfSize.y;
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    const float step = 0.05f * 2.0f * colors.m_halfSize.y;

    // Flipped against the layout's upward y: a label level with the top of "wire1" gives 0, one at
    // its bottom gives 1. With the bottom at -10 and a height of 20, a label at 5 gives 0.25.
    for (int i = 0; i < channels; ++i)
        if (m_channelLabels[i])
            m_wireStartV[i] = 1.0f - (m_channelLabels[i]->m_center.y - Bottom(r)) / height;

    for (int j = 0; j < channels; ++j)
    {
        GUIDraggable* point = m_endPoints[j];
        if (!point)
            continue;
        const glm::vec2 offset = point->GetOffset();
        // The margin lies outside the band on three sides but inside it next to the labels. With
        // the labels ending at -5 and the colours starting at 5, x may run from -4.9 to 5.1.
        if (offset.x - kBandMargin > Left(colors) || offset.x < Right(labels) + kBandMargin ||
            offset.y - kBandMargin > Top(colors) || offset.y + kBandMargin < Bottom(colors))
        {
            point->StopDragging();
            // Forgetting the drag means the code below commits nothing, so the point returns to
            // its old colour.
            m_dragging[j] = false;
        }
        if (point->IsDragging())
        {
            // Remembered across ticks: a drop is recognised on the first tick where the flag is
            // set but the point is no longer dragged. Skipping the rest leaves a dragged point
            // where the user holds it.
            m_dragging[j] = true;
            continue;
        }
        // Has to come before the rest position is set, because Commit updates the colour that
        // position is computed from.
        if (m_dragging[j])
            Commit(j, ColorAt(offset.y, colors, labels));
        point->SetOffset(RestPosition(*point, colors, labels, m_colorIds[j], step));
    }

    // A second pass, after the points have been placed, so the wires end at this tick's positions,
    // including those of points still being dragged.
    for (int j = 0; j < channels; ++j)
    {
        if (!m_endPoints[j])
            continue;
        const glm::vec2 offset = m_endPoints[j]->GetOffset();
        m_wireEnds[j] = glm::vec2((offset.x - Left(r)) / width, 1.0f - (offset.y - Bottom(r)) / height);
        if (!m_wires[j])
            continue;
        const std::shared_ptr<QX::Material>& material = m_wires[j]->GetRenderProxy().GetMaterial();
        // Packed as start height, end height, end x, all relative to "wire1". Materials without
        // the parameter are left alone.
        if (material && material->GetParameterIndex("u_splineParam") >= 0)
            material->SetVec3("u_splineParam", glm::vec3(m_wireStartV[j], m_wireEnds[j].y, m_wireEnds[j].x));
    }
}

void ColorSwitchMenuState::Commit(int row, int color)
{
    m_colorIds[row] = color;
    if (VoxelProject* project = GetCurrentProject())
        project->SetColorIdForChannel(static_cast<unsigned>(row), color);
    m_dragging[row] = false;
    // A hand-picked colour leaves the colour-blind set, so both the setting and its box are
    // switched off.
    ConfigManager::SetBoolVariable(kBlindSetting, false);
    SetBoxChecked(false);
    // Comes after the project has the new colour, so that the key frame stores the changed state.
    UpdateWorldStateKeyFrame(this);
}

void ColorSwitchMenuState::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    VoxelProject* project = GetCurrentProject();
    const std::string& action = event.m_action;
    if (action == "colorSwitch_exit")
    {
        // Handled before the project check, so the menu can still be closed when no project is
        // left. It returns at once and uses nothing of this state after the pop.
        m_machine->PopState();
        return;
    }
    if (!project)
        return;
    if (action == "color_blind")
    {
        const bool blind = !ConfigManager::GetBoolVariable(kBlindSetting);
        ConfigManager::SetBoolVariable(kBlindSetting, blind);
        // Asks the project again instead of using m_channelCount, which may date from OnEnter.
        const int channels = project->GetChannelCount();
        if (!blind && channels > 1)
            std::copy(kNormalColors, kNormalColors + k_rows, m_colorIds);
        else if (blind && channels < 2)
            m_colorIds[0] = VoxelProject::White;
        else if (blind)
            std::copy(kBlindColors, kBlindColors + k_rows, m_colorIds);
        // A single channel keeps its colour when the mode goes off.
        const int changed = blind ? (channels < 2 ? 1 : k_rows) : (channels > 1 ? k_rows : 0);
        for (int i = 0; i < changed; ++i)
            project->SetColorIdForChannel(static_cast<unsigned>(i), m_colorIds[i]);
        UpdateWorldStateKeyFrame(this);
    }
    else if (action == "wrist_selection_action")
    {
        // Reads count and colours again before FindRows, which decides from the count which rows
        // to show.
        m_channelCount = project->GetChannelCount();
        for (int i = 0; i < std::min(m_channelCount, k_rows); ++i)
            m_colorIds[i] = project->GetColorIdForChannel(static_cast<unsigned>(i));
        FindRows();
    }
    else if (action == "update_shader_settings")
    {
        if (!m_colorsBlock || !m_channelBlock)
            return;
        // One nineteenth here: the next tick puts the point at its rest.
        const float step = 2.0f * m_colorsBlock->m_halfSize.y / 19.0f;
        for (int j = 0; j < std::min(m_channelCount, k_rows); ++j)
        {
            m_colorIds[j] = project->GetColorIdForChannel(static_cast<unsigned>(j));
            if (m_endPoints[j])
                m_endPoints[j]->SetOffset(
                    RestPosition(*m_endPoints[j], *m_colorsBlock, *m_channelBlock, m_colorIds[j], step));
        }
    }
}

void ColorSwitchMenuState::OnCloseRequested()
{
    m_machine->PopState();
}

void UpdateWorldStateKeyFrame(IState* state)
{
    if (state)
        UpdateCurrentKeyFrame(state->GetCore());
}
