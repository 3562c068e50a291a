#include "menustates/transferfunctionmenustate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/renderschemes/transferfunction.h"
#include "foundation/voxels/renderschemes/transferfunctionpresets.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guimultislider.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshader.h"
#include "virtualdisplay/virtualdisplay.h"

const char* const TransferFunctionMenuState::k_userPresetsFile = "transferFunctionPresets.json";
const char* const TransferFunctionMenuState::k_defaultPresetsFile = "transferFunctionDefaultPresets.json";

namespace
{
using namespace PanelAccess;
using GUIAction = QX::BasicEvents::GUIAction;

constexpr const char* kTransferFunctionMenuStateSourceName = "sources/menustates/transferfunctionmenustate";
constexpr float kPickerMargin = 0.02f;
constexpr float kNearAnchor = 0.1f;
constexpr int32_t kNoticeMs = 3000;
// How far (of the colour bar's length) a colour anchor must move before its
// press is a drag: a pointer held still still wavers by a pixel or two.
constexpr float kClickSlack = 0.005f;

void SetVisible(GUIElement* element, bool visible)
{
    if (element)
        element->m_visible = visible;
}

void ForChildren(GUIElement* element, const std::function<void(GUIElement*)>& function)
{
    if (element)
        element->ForEachChild(function);
}

// "SliderButton" of every anchor of the colour bar takes input or not.
void SetAnchorButtonsActive(GUIElement* colourBar, bool active)
{
    ForChildren(colourBar, [active](GUIElement* anchor) { SetActive(anchor->FindElement("SliderButton"), active); });
}

// The element's material and program, when both exist and the program is
// made current.
QX::Material* CurrentMaterial(GUIElement* element, Shader*& program)
{
    QX::Material* material = element ? element->GetRenderProxy().GetMaterial().get() : nullptr;
    program = material ? material->GetShader() : nullptr;
    return program && program->Use() ? material : nullptr;
}

const QX::Parameter* Parameter(QX::Material* material, const std::string& name)
{
    return material && material->GetTemplate() ? material->GetTemplate()->GetParameter(name) : nullptr;
}

// An array uniform from its first element's name: never more elements than
// the program's array holds. The material re-uploads element 0 from its
// parameter on every draw, so the parameter gets it too.
int UploadVec4Array(QX::Material* material, Shader* program, const char* name, const std::vector<glm::vec4>& values)
{
    const Shader::UniformInfo uniform = program->GetUniform(name);
    if (uniform.location == -1 || values.empty())
        return 0;
    const int count = std::min(static_cast<int>(values.size()), uniform.size);
    glUniform4fv(uniform.location, count, glm::value_ptr(values[0]));
    if (const QX::Parameter* parameter = Parameter(material, name))
        parameter->SetVec4(material->values.data(), values[0]);
    return count;
}

// Numbers of an argument: the decimal integer at its start, 0 otherwise.
int ArgumentIndex(const std::string& argument)
{
    return std::atoi(argument.c_str());
}

glm::vec3 Raised(const glm::vec3& colour)
{
    return glm::vec3(std::pow(colour.r, 2.2f), std::pow(colour.g, 2.2f), std::pow(colour.b, 2.2f));
}
} // namespace

TransferFunctionMenuState::TransferFunctionMenuState(MenuStateMachine* machine)
    : IState(machine), m_presets(Json::objectValue), m_colorTable(k_colorTableSize, glm::vec4(0.0f))
{
    m_anchorTemplate = Load("MultiSliderAnchorTemplate.xml");
    m_presetButtonTemplate = Load("PresetMenuButtonTemplate.xml");
    m_project = GetCurrentProject();
    RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
    m_transferFunction = schemes ? schemes->GetTransferFunction() : nullptr;
}

TransferFunctionMenuState::~TransferFunctionMenuState()
{
    Release();
    m_actions.clear();
    if (QX::EventManager* events = IState::GetEventManager())
        events->RemoveListener<GUIAction>(this);
    // Still in the tree: they go with the root.
    m_pendingRemovals.clear();
}

TransferFunction* TransferFunctionMenuState::LiveTransferFunction() const
{
    Core* core = GetCore();
    if (!core || !m_transferFunction)
        return nullptr;
    for (VoxelProject* project : {BaseProject::ToVoxelProject(core->GetProject()), core->GetAttachedProject()})
        if (project && project == m_project && project->GetRenderSchemes() &&
            project->GetRenderSchemes()->GetTransferFunction() == m_transferFunction)
            return m_transferFunction;
    return nullptr;
}

void TransferFunctionMenuState::Release()
{
    if (m_released || !m_transferFunction)
        return;
    m_released = true;
    if (TransferFunction* transfer = LiveTransferFunction())
        transfer->SetLocked(false);
    SetHistogramFocus(false);
}

void TransferFunctionMenuState::OnExit()
{
    Release();
}

GUIElement* TransferFunctionMenuState::Element(const std::string& name) const
{
    return Find(m_root.get(), name);
}

void TransferFunctionMenuState::Remove(GUIElement* element)
{
    if (!element)
        return;
    // Its name goes at once: a later element may take it before the tick.
    element->SetName(std::string());
    m_pendingRemovals.push_back(element);
}

// --- entry, tick, close ------------------------------------------------------

void TransferFunctionMenuState::OnEnter()
{
    if (!m_transferFunction)
        return;
    if (QX::EventManager* events = IState::GetEventManager())
        events->Register<GUIAction>(this, QX::k_allEventsMask);
    m_root = Load("TransferFunctionMenu.xml");
    if (!m_root)
        return;
    SetVisible(Element("RemoveOpacityAnchorLabel"), m_removeMode);
    // The square's u_color is its hue (a vec3 of the material); the proxy's
    // own colour would go to the same uniform.
    if (GUIElement* picker = Element("ColorPicker"))
        picker->GetRenderProxy().ClearColors();

    ReadPresets();
    RebuildColorAnchors();
    ShowPresetPage(0);
    ShowColorMenu(false, false);
    ShowPresetMenu(false);
    ShowPresetOptions(!m_currentPreset.empty());

    std::vector<glm::vec4> bins = m_project->GetOctree()->GetHistogram();
    m_histogramPending = bins.empty();
    if (m_histogramPending)
    {
        bins.assign(1, glm::vec4(0.0f));
        m_project->CreateHistogram();
    }
    UploadHistogram(bins);
    Shader* program = nullptr;
    if (QX::Material* material = CurrentMaterial(Element("TransferFunctionHistogram"), program))
    {
        const glm::vec4 accent = Colour("AccentSolid");
        const Shader::UniformInfo colour = program->GetUniform("u_opacityColor");
        if (colour.location != -1)
            glUniform4fv(colour.location, 1, glm::value_ptr(accent));
        if (const QX::Parameter* parameter = Parameter(material, "u_opacityColor"))
            parameter->SetVec4(material->values.data(), accent);
    }
    FillActionTable();
    UploadTransferFunction(true);
}

void TransferFunctionMenuState::UploadHistogram(const std::vector<glm::vec4>& bins)
{
    Shader* program = nullptr;
    if (QX::Material* material = CurrentMaterial(Element("TransferFunctionHistogram"), program))
        UploadVec4Array(material, program, "u_histogram[0]", bins);
}

void TransferFunctionMenuState::OnTick(float)
{
    for (GUIElement* element : m_pendingRemovals)
    {
        element->UnregisterEvents();
        if (m_root && m_root->DetachElement(element))
            delete element;
    }
    m_pendingRemovals.clear();
    if (!m_histogramPending || !m_root || !LiveTransferFunction())
        return;
    const std::vector<glm::vec4>& bins = m_project->GetOctree()->GetHistogram();
    if (bins.empty())
        return;
    m_histogramPending = false;
    UploadHistogram(bins);
    UploadTransferFunction(true);
}

void TransferFunctionMenuState::Close()
{
    m_anchorTemplate.reset();
    m_presetButtonTemplate.reset();
    m_machine->PopState();
}

// --- events -------------------------------------------------------------------

void TransferFunctionMenuState::OnEvent(const GUIAction& action)
{
    if (!m_root || !m_transferFunction)
        return;
    const auto entry = m_actions.find(action.m_action);
    if (entry != m_actions.end())
        entry->second(action);
}

void TransferFunctionMenuState::FillActionTable()
{
    m_actions.clear();
    m_actions["transferFunction_exit"] = [this](const GUIAction&) {
        const GUIElement* main = Element("TransferFunctionMenu");
        if (main && main->m_visible)
        {
            Close();
            return;
        }
        ShowColorMenu(false, false);
        ShowPresetMenu(false);
    };
    m_actions["dragHistogram"] = [this](const GUIAction& a) {
        GUIElement* histogram = Element("TransferFunctionHistogram");
        if (!histogram)
            return;
        const glm::vec2 c = histogram->m_center;
        const glm::vec2 h = histogram->m_halfSize;
        const glm::vec2 p((a.m_value - c.x + h.x) / (2.0f * h.x), (a.m_value2 - c.y + h.y) / (2.0f * h.y));
        DragOpacityAnchor(p, a.m_isOngoing);
        m_transferFunction->SetLocked(a.m_isOngoing);
        GUIElement* presets = Element("PresetWindow");
        SetActive(presets, false);
        ForChildren(presets, [](GUIElement* child) { child->SetActive(false); });
    };
    m_actions["dragColor"] = [this](const GUIAction& a) {
        GUIElement* picker = Element("ColorPicker");
        if (!picker)
            return;
        const glm::vec2 low = picker->m_center - picker->m_halfSize + glm::vec2(kPickerMargin);
        const glm::vec2 high = picker->m_center + picker->m_halfSize - glm::vec2(kPickerMargin);
        const glm::vec2 p(std::clamp(a.m_value, low.x, std::max(low.x, high.x)),
                          std::clamp(a.m_value2, low.y, std::max(low.y, high.y)));
        if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
            display->HideCursor(a.m_hand);
        if (GUIDraggable* cursor = dynamic_cast<GUIDraggable*>(Element("ColorPickerCursor")))
            cursor->SetOffset(p);
        PickColor(p);
    };
    m_actions["openColorMenu"] = [this](const GUIAction&) { ShowColorMenu(true, false); };
    m_actions["openEditColorMenu"] = [this](const GUIAction& a) {
        if (m_colorDragging)
            return;
        m_editIndex = ArgumentIndex(a.m_argument);
        ShowColorMenu(true, true);
    };
    m_actions["removeOpacityAnchor"] = [this](const GUIAction&) {
        if (m_transferFunction->GetOpacityPoints().empty())
            return;
        m_removeMode = !m_removeMode;
        SetVisible(Element("RemoveOpacityAnchorLabel"), m_removeMode);
    };
    m_actions["closeMenu"] = [this](const GUIAction&) {
        ShowColorMenu(false, false);
        ShowPresetMenu(false);
    };
    m_actions["openPresetMenu"] = [this](const GUIAction&) { ShowPresetMenu(true); };
    m_actions["slide_hue"] = [this](const GUIAction& a) {
        GUIElement* picker = Element("ColorPicker");
        if (QX::Material* material = picker ? picker->GetRenderProxy().GetMaterial().get() : nullptr)
            material->SetVec3("u_color", HueToColor(a.m_value));
        if (GUIDraggable* cursor = dynamic_cast<GUIDraggable*>(Element("ColorPickerCursor")))
            PickColor(cursor->GetOffset());
    };
    m_actions["addColor"] = [this](const GUIAction&) {
        ShowColorMenu(false, false);
        m_transferFunction->AddColorPoint(Raised(m_pickedColor));
        AddColorAnchor(m_pickedColor, 1.0f);
        UploadTransferFunction(true);
    };
    m_actions["editColor"] = [this](const GUIAction&) {
        ShowColorMenu(false, false);
        m_transferFunction->SetColorPointColor(m_editIndex, Raised(m_pickedColor));
        GUIElement* anchor = Find(Element("ColorSlider"), std::to_string(m_editIndex));
        SetColour(Find(anchor, "SliderButtonBackground"), glm::vec4(m_pickedColor, 1.0f));
        UploadTransferFunction(true);
    };
    m_actions["removeColor"] = [this](const GUIAction&) {
        ShowColorMenu(false, false);
        m_transferFunction->RemoveColorPoint(m_editIndex);
        GUIElement* colourBar = Element("ColorSlider");
        GUIElement* anchor = Find(colourBar, std::to_string(m_editIndex));
        if (anchor && m_editIndex >= 0 && m_editIndex < m_anchorCount)
        {
            Remove(anchor);
            if (GUIMultiSlider* slider = dynamic_cast<GUIMultiSlider*>(colourBar))
                slider->RemoveHandle(m_editIndex);
            for (int k = m_editIndex; k + 1 < m_anchorCount; ++k)
                if (GUIElement* later = Find(colourBar, std::to_string(k + 1)))
                {
                    later->SetName(std::to_string(k));
                    if (GUIButton* button = dynamic_cast<GUIButton*>(later->FindElement("SliderButton")))
                        button->SetArgument(std::to_string(k));
                }
            --m_anchorCount;
        }
        UploadTransferFunction(true);
    };
    m_actions["colorSliderChange"] = [this](const GUIAction& a) {
        // The anchor's button hears a release before the colour bar does: a
        // click (no move) is left to the button's edit form, which the
        // focus's end would hide again; a drag's release opens no form.
        const int index = ArgumentIndex(a.m_argument);
        const std::vector<TransferFunction::ColorPoint> points = m_transferFunction->GetColorPoints();
        if (a.m_isOngoing && index >= 0 && static_cast<size_t>(index) < points.size() &&
            std::fabs(points[static_cast<size_t>(index)].first - a.m_value) > kClickSlack)
            m_colorDragging = true;
        if (!m_colorDragging)
            return;
        SetHistogramFocus(a.m_isOngoing);
        m_transferFunction->SetColorPointPosition(index, a.m_value);
        UploadTransferFunction(true);
        m_colorDragging = a.m_isOngoing;
    };
    m_actions["savePreset"] = [this](const GUIAction&) { SavePreset(m_currentPreset); };
    m_actions["applyPreset"] = [this](const GUIAction& a) {
        ApplyPreset(a.m_argument, false);
        m_currentPreset = a.m_argument;
        RebuildColorAnchors();
        UploadTransferFunction(true);
        ShowPresetMenu(false);
        ShowPresetOptions(true);
    };
    m_actions["applyDefaultPreset"] = [this](const GUIAction&) {
        ApplyPreset(m_currentPreset, true);
        RebuildColorAnchors();
        UploadTransferFunction(true);
    };
    m_actions["clearPreset"] = [this](const GUIAction&) {
        m_currentPreset.clear();
        m_transferFunction->SetPoints({}, {});
        RebuildColorAnchors();
        UploadTransferFunction(true);
        ShowPresetOptions(false);
    };
    m_actions["previousPresetPage"] = [this](const GUIAction&) {
        if (m_presetPage > 0)
            ShowPresetPage(--m_presetPage);
    };
    m_actions["nextPresetPage"] = [this](const GUIAction&) {
        if (m_presetPage < TransferFunctionPresets::LastPage(m_presets, k_presetPageSize))
            ShowPresetPage(++m_presetPage);
    };
}

void TransferFunctionMenuState::ShowPresetOptions(bool shown)
{
    GUIElement* options = Element("PresetOptions");
    SetVisible(options, shown);
    ForChildren(options, [shown](GUIElement* child) { child->SetActive(shown); });
}

// --- colour -------------------------------------------------------------------

glm::vec3 TransferFunctionMenuState::HueToColor(float hue)
{
    const float x = 1.0f - std::fabs(std::fmod(hue / 60.0f, 2.0f) - 1.0f);
    int sector = 5;
    for (int s = 0; s < 5; ++s)
        if (hue <= 60.0f * static_cast<float>(s + 1))
        {
            sector = s;
            break;
        }
    glm::vec3 colour(0.0f);
    const int full = ((sector + 1) / 2) % 3;
    colour[full] = 1.0f;
    colour[(full + 1 + sector % 2) % 3] = x;
    return colour;
}

void TransferFunctionMenuState::PickColor(const glm::vec2& position)
{
    VirtualDisplay* display = m_machine->GetVirtualDisplay();
    QX::FrameBuffer* target = display ? display->GetFrameBuffer(0) : nullptr;
    if (!m_root || !target)
        return;
    const glm::vec2 half = m_root->m_halfSize;
    const float u = (position.x + half.x) / (2.0f * half.x);
    const float v = (position.y + half.y) / (2.0f * half.y);
    const GUILayoutContext surface = display->GetSurface(0);
    if (surface.widthPixels <= 0 || surface.heightPixels <= 0 || !std::isfinite(u) || !std::isfinite(v))
        return;
    // A point on the edge (or a cursor outside) reads the nearest pixel of
    // the surface, never one beyond it.
    const int x = std::clamp(static_cast<int>(static_cast<float>(surface.widthPixels) * std::clamp(u, 0.0f, 1.0f)), 0,
                             surface.widthPixels - 1);
    const int y = std::clamp(static_cast<int>(static_cast<float>(surface.heightPixels) * std::clamp(v, 0.0f, 1.0f)),
                             0, surface.heightPixels - 1);
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    // The stored bytes are the shown colour; a conversion to linear would
    // give another.
    const GLboolean sRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_FRAMEBUFFER_SRGB);
    target->BindForRead();
    float pixel[3] = {0.0f, 0.0f, 0.0f};
    glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, pixel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (sRGB)
        glEnable(GL_FRAMEBUFFER_SRGB);
    m_pickedColor = glm::vec3(pixel[0], pixel[1], pixel[2]);
    SetColour(Element("ColorPreview"), glm::vec4(m_pickedColor, 1.0f));
}

void TransferFunctionMenuState::ShowColorMenu(bool open, bool edit)
{
    SetVisible(Element("TransferFunctionColorMenu"), open);
    ForChildren(Element("ColorMenuBackground"), [open](GUIElement* child) { child->SetActive(open); });
    ForChildren(Element("EditSliderButtons"), [open](GUIElement* child) { child->SetActive(open); });
    GUIElement* main = Element("TransferFunctionMenu");
    SetVisible(main, !open);
    ForChildren(main, [open](GUIElement* child) { child->SetActive(!open); });
    SetAnchorButtonsActive(Element("ColorSlider"), !open);
    if (!open)
        return;

    m_pickedColor = glm::vec3(1.0f, 0.0f, 0.0f);
    GUIElement* picker = Element("ColorPicker");
    if (QX::Material* material = picker ? picker->GetRenderProxy().GetMaterial().get() : nullptr)
        material->SetVec3("u_color", m_pickedColor);
    if (GUIDraggable* cursor = dynamic_cast<GUIDraggable*>(Element("ColorPickerCursor")))
    {
        if (picker)
            cursor->SetOffset(picker->m_center + picker->m_halfSize - glm::vec2(kPickerMargin));
        cursor->SetActive(false);
    }
    if (GUIValueSlider* hue = dynamic_cast<GUIValueSlider*>(Element("HueSlider")))
        hue->SetValue(0.0f);
    SetColour(Element("ColorPreview"), glm::vec4(m_pickedColor, 1.0f));

    SetVisible(Element("EditColorPreview"), edit);
    SetVisible(Element("EditColorLabels"), edit);
    GUIElement* editButtons = Element("EditSliderButtons");
    SetVisible(editButtons, edit);
    ForChildren(editButtons, [edit](GUIElement* child) { child->SetActive(edit); });
    GUIElement* add = Element("AddButton");
    SetVisible(add, !edit);
    SetActive(add, !edit);
    if (!edit)
        return;
    GUIElement* anchor = Find(Element("ColorSlider"), std::to_string(m_editIndex));
    // The colour as the anchor shows it: SetColor raises what it is given,
    // so the stored colour goes back first.
    if (GUIElement* background = Find(anchor, "SliderButtonBackground"))
        SetColour(Element("EditColorPreview"), Unlinearised(background->GetRenderProxy().GetColor()));
}

void TransferFunctionMenuState::AddColorAnchor(const glm::vec3& colour, float position)
{
    GUIMultiSlider* colourBar = dynamic_cast<GUIMultiSlider*>(Element("ColorSlider"));
    if (!colourBar || !m_anchorTemplate)
        return;
    std::unique_ptr<GUIElement> copy(m_anchorTemplate->Clone());
    GUIElement* anchor = copy->DetachElementByName("SliderAnchor");
    if (!anchor)
        return;
    const std::string index = std::to_string(m_anchorCount);
    anchor->SetName(index);
    delete anchor->DetachElementByName("SliderValue");
    if (GUIButton* button = dynamic_cast<GUIButton*>(anchor->FindElement("SliderButton")))
    {
        button->SetAction("openEditColorMenu");
        button->SetArgument(index);
    }
    SetColour(anchor->FindElement("SliderButtonBackground"), glm::vec4(colour, 1.0f));
    colourBar->AddHandle(anchor, position);
    if (QX::EventManager* events = IState::GetEventManager())
        anchor->RegisterEvents(events, kFrontStateMask);
    ++m_anchorCount;
}

void TransferFunctionMenuState::RebuildColorAnchors()
{
    GUIElement* colourBar = Element("ColorSlider");
    GUIMultiSlider* slider = dynamic_cast<GUIMultiSlider*>(colourBar);
    for (int n = m_anchorCount - 1; n >= 0; --n)
    {
        Remove(Find(colourBar, std::to_string(n)));
        if (slider)
            slider->RemoveHandle(n);
        --m_anchorCount;
    }
    for (const TransferFunction::ColorPoint& point : m_transferFunction->GetColorPoints())
        AddColorAnchor(point.second, point.first);
}

// --- opacity ------------------------------------------------------------------

void TransferFunctionMenuState::SetHistogramFocus(bool focus)
{
    if (!m_root)
        return;
    GUIElement* background = Element("Background");
    ForChildren(background, [focus](GUIElement* child) {
        if (child->GetName() != "body")
            child->m_visible = !focus;
    });
    SetColour(background, focus ? glm::vec4(0.0f) : Colour("Background"));
    GUIElement* body = Element("body");
    ForChildren(body, [focus](GUIElement* child) {
        if (child->GetName() != "TransferFunctionMenu")
            child->m_visible = !focus;
    });
    SetColour(body, glm::vec4(0.0f));
    SetVisible(Element("TransferFunctionColorMenu"), false);
    SetVisible(Element("TransferFunctionPresetMenu"), false);
    const bool applied = !m_currentPreset.empty();
    ForChildren(Element("PresetOptions"), [applied](GUIElement* child) { child->m_visible = applied; });
    GUIElement* main = Element("TransferFunctionMenu");
    ForChildren(main, [focus](GUIElement* child) {
        if (child->GetName() != "TransferFunctionHistogram")
            child->m_visible = !focus;
    });
    SetColour(main, glm::vec4(0.0f));
    const GUIElement* histogram = Element("TransferFunctionHistogram");
    SetVisible(Element("ColorSlider"), histogram && histogram->m_visible);
    SetVisible(Element("RemoveOpacityAnchorLabel"), m_removeMode);
    if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
        for (int view : {1, 4})
            display->SetViewVisible(view, !focus);
}

void TransferFunctionMenuState::DragOpacityAnchor(const glm::vec2& position, bool inProgress)
{
    const glm::vec2 p = glm::clamp(position, glm::vec2(0.0f), glm::vec2(1.0f));
    const std::vector<TransferFunction::OpacityPoint> points = m_transferFunction->GetOpacityPoints();
    int index = -1;
    float best = 1000.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const float distance = glm::length(glm::vec2(points[i].first, points[i].second) - p);
        if (distance < best)
        {
            best = distance;
            index = static_cast<int>(i);
        }
    }
    if (best < kNearAnchor)
    {
        if (!m_removeMode)
        {
            SetHistogramFocus(inProgress);
            m_transferFunction->SetOpacityPointPosition(index, p.x);
            m_transferFunction->SetOpacityPointOpacity(index, p.y);
            UploadTransferFunction(!inProgress);
        }
        else if (inProgress)
            UploadTransferFunction(false);
        else
        {
            m_transferFunction->RemoveOpacityPoint(index);
            m_removeMode = false;
            SetVisible(Element("RemoveOpacityAnchorLabel"), false);
            UploadTransferFunction(true);
        }
    }
    else if (inProgress)
    {
        // In remove mode a press only chooses; nothing is carried along.
        if (m_dragging && !m_removeMode)
        {
            SetHistogramFocus(true);
            m_transferFunction->SetOpacityPointPosition(index, p.x);
            m_transferFunction->SetOpacityPointOpacity(index, p.y);
        }
        else if (!m_removeMode)
            m_transferFunction->AddOpacityPoint(p.y, p.x);
    }
    m_dragging = inProgress;
}

// --- upload -------------------------------------------------------------------

void TransferFunctionMenuState::UploadTransferFunction(bool share)
{
    Core* core = GetCore();
    UpdateCurrentKeyFrame(core);

    const Raster table = m_transferFunction->GetRaster();
    const bool white = m_transferFunction->GetColorPoints().empty();
    for (int k = 0; k < TransferFunction::k_tableSize; ++k)
    {
        const uint8_t* texel = table.GetScanLinePtr(TransferFunction::k_tableSize - 1 - k, 0);
        const glm::vec4 bytes(white ? 255.0f : texel[0], white ? 255.0f : texel[1], white ? 255.0f : texel[2],
                              texel[3]);
        m_colorTable[static_cast<size_t>(k)] = bytes / 255.0f;
    }
    m_colorTable[k_colorTableSize - 1] = m_colorTable[k_colorTableSize - 2];

    Shader* program = nullptr;
    if (QX::Material* material = CurrentMaterial(Element("TransferFunctionHistogram"), program))
    {
        UploadVec4Array(material, program, "u_colors[0]", m_colorTable);
        const std::vector<TransferFunction::OpacityPoint> points = m_transferFunction->GetOpacityPoints();
        const Shader::UniformInfo anchors = program->GetUniform("u_opacityAnchors[0]");
        int count = std::min(static_cast<int>(points.size()), k_maxOpacityAnchors);
        if (anchors.location != -1)
            count = std::min(count, anchors.size);
        const Shader::UniformInfo number = program->GetUniform("u_numOpacityAnchors");
        if (number.location != -1)
            glUniform1i(number.location, count);
        if (const QX::Parameter* parameter = Parameter(material, "u_numOpacityAnchors"))
            parameter->SetInt(material->values.data(), count);
        if (count > 0)
        {
            std::vector<glm::vec2> pairs;
            pairs.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                pairs.emplace_back(points[static_cast<size_t>(i)].first, points[static_cast<size_t>(i)].second);
            if (anchors.location != -1)
                glUniform2fv(anchors.location, count, glm::value_ptr(pairs[0]));
            if (const QX::Parameter* parameter = Parameter(material, "u_opacityAnchors[0]"))
                parameter->SetVec2(material->values.data(), pairs[0]);
        }
    }
    if (QX::Material* material = CurrentMaterial(Element("ColorSlider"), program))
        UploadVec4Array(material, program, "u_colors[0]", m_colorTable);

    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    const bool recording = narration && narration->GetState() == 1;
    if (client && ((share && client->GetState() == MultiplayerClient::Connected && !Narrating(narration)) || recording))
    {
        client->UpdateTransferFunctionColors(m_transferFunction->GetColorPoints());
        client->UpdateTransferFunctionOpacity(m_transferFunction->GetOpacityPoints());
    }
}

// --- presets ------------------------------------------------------------------

boost::filesystem::path TransferFunctionMenuState::UserPresetsPath()
{
    return QX::FileSystem::GetWritePath(k_userPresetsFile, QX::Location::ProgramData);
}

void TransferFunctionMenuState::ReadPresets()
{
    m_presets = Json::Value(Json::objectValue);
    m_presetsDamaged = false;
    m_damagedPresets.clear();
    if (!QX::FileSystem::IsFile(k_userPresetsFile, QX::Location::ProgramData))
        QX::FileSystem::Copy(k_defaultPresetsFile, QX::Location::Resources, k_userPresetsFile,
                             QX::Location::ProgramData);
    if (!QX::FileSystem::IsFile(k_userPresetsFile, QX::Location::ProgramData))
        return;
    std::string text;
    QX::FileHandle file = QX::FileSystem::OpenFile(k_userPresetsFile, QX::IFile::FILE_READ, QX::Location::ProgramData);
    std::string errors;
    if (file.ReadAll(text) && TransferFunctionPresets::ParseDocument(text, m_presets, errors))
        return;
    Print(PRINT_WARNING, "The transfer-function presets \"%s\" do not read (%s); they are kept aside at the next save",
          UserPresetsPath().string().c_str(), errors.c_str());
    PrintFunc("File:%s\nline:%d\n", kTransferFunctionMenuStateSourceName, __LINE__);
    m_presetsDamaged = true;
    m_damagedPresets = text;
}

void TransferFunctionMenuState::ShowPresetPage(int page)
{
    GUIElement* window = Element("PresetWindow");
    if (!window)
        return;
    window->ForEachChild([this](GUIElement* child) { Remove(child); });
    const std::vector<std::string> names = TransferFunctionPresets::PageNames(m_presets, page, k_presetPageSize);
    for (size_t k = 0; k < names.size(); ++k)
        AddPresetButton(names[k], k_presetRowStep * static_cast<float>(k));
    if (QX::EventManager* events = IState::GetEventManager())
        window->RegisterEvents(events, kFrontStateMask);
}

void TransferFunctionMenuState::AddPresetButton(const std::string& name, float top)
{
    GUIElement* window = Element("PresetWindow");
    if (!window || !m_presetButtonTemplate)
        return;
    std::unique_ptr<GUIElement> copy(m_presetButtonTemplate->Clone());
    GUIElement* button = copy->DetachElementByName("Button");
    if (!button)
        return;
    button->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, top);
    button->SetName(name);
    if (GUIButton* acting = dynamic_cast<GUIButton*>(button))
    {
        acting->SetAction("applyPreset");
        acting->SetArgument(name);
    }
    if (GUILabel* label = dynamic_cast<GUILabel*>(button->FindElement("ButtonLabel")))
        label->SetTextAndFlag(name, true);
    window->AddChild(button);
    if (QX::EventManager* events = IState::GetEventManager())
        button->RegisterEvents(events, kFrontStateMask);
}

void TransferFunctionMenuState::ShowPresetMenu(bool open)
{
    GUIElement* window = Element("PresetWindow");
    SetActive(window, open);
    SetVisible(Element("TransferFunctionPresetMenu"), open);
    GUIElement* main = Element("TransferFunctionMenu");
    SetVisible(main, !open);
    ForChildren(main, [open](GUIElement* child) { child->SetActive(!open); });
    SetAnchorButtonsActive(Element("ColorSlider"), !open);
    if (!open)
    {
        const bool applied = !m_currentPreset.empty();
        ForChildren(Element("PresetOptions"), [applied](GUIElement* child) { child->m_visible = applied; });
    }
}

bool TransferFunctionMenuState::ApplyPreset(const std::string& name, bool fromDefaults)
{
    Json::Value defaults;
    if (fromDefaults)
    {
        std::string text;
        std::string errors;
        QX::FileSystem::OpenFile(k_defaultPresetsFile, QX::IFile::FILE_READ, QX::Location::Resources).ReadAll(text);
        TransferFunctionPresets::ParseDocument(text, defaults, errors);
    }
    std::vector<TransferFunction::ColorPoint> colours;
    std::vector<TransferFunction::OpacityPoint> opacity;
    std::string error;
    if (!TransferFunctionPresets::ReadPreset(fromDefaults ? defaults : m_presets, name, colours, opacity, error))
    {
        Print(PRINT_WARNING, "The transfer-function preset \"%s\" is left unapplied: %s", name.c_str(), error.c_str());
        PrintFunc("File:%s\nline:%d\n", kTransferFunctionMenuStateSourceName, __LINE__);
        return false;
    }
    m_transferFunction->SetPoints(colours, opacity);
    return true;
}

bool TransferFunctionMenuState::SavePreset(const std::string& name)
{
    m_presets[name] = TransferFunctionPresets::MakePreset(m_transferFunction->GetColorPoints(),
                                                          m_transferFunction->GetOpacityPoints());
    const boost::filesystem::path path = UserPresetsPath();
    std::string error = path.empty() ? "the program-data folder cannot be had" : std::string();
    std::string kept;
    bool saved = !path.empty() &&
                 (!m_presetsDamaged || LibraryFiles::KeepCopy(path, m_damagedPresets, kept, error)) &&
                 LibraryFiles::WriteWholeFile(path, TransferFunctionPresets::WriteDocument(m_presets), true, error);
    if (saved)
    {
        m_presetsDamaged = false;
        m_damagedPresets.clear();
        return true;
    }
    Print(PRINT_WARNING, "The transfer-function preset \"%s\" could not be saved to \"%s\": %s", name.c_str(),
          path.string().c_str(), error.c_str());
    PrintFunc("File:%s\nline:%d\n", kTransferFunctionMenuStateSourceName, __LINE__);
    if (HUD* hud = GetCore() ? GetCore()->GetHUD() : nullptr)
        hud->ShowText("Preset could not be saved", kNoticeMs, 1);
    return false;
}
