// The visualisation menu's generated sliders: a row per parameter of the
// current render, the channel controls of a multichannel volume, their
// histograms and the brightness and threshold refreshes.
#include <cmath>
#include <cstdio>

#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/panelaccess.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
using namespace PanelAccess;

constexpr float kSliderRowStep = 0.12f;
constexpr const char* kChannelNames[] = {"Brightness", "Contrast", "Window", "Threshold"};
constexpr const char* kChannelLabels[] = {"Global", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};

bool IsGeneralName(const std::string& name)
{
    return name == "Quality" || name == "Opacity";
}

bool IsChannelName(const std::string& name)
{
    for (const char* channel : kChannelNames)
        if (name == channel)
            return true;
    return false;
}

// The colour matrix that draws channel 1 in the accent colour, doubled.
glm::mat4 AccentMatrix()
{
    const glm::vec4 accent = Colour("AccentSolid");
    glm::mat4 matrix(0.0f);
    for (int c = 0; c < 4; ++c)
        matrix[0][c] = 2.0f * std::pow(accent[c], 2.2f);
    return matrix;
}

// Only column channel of the project's colour matrix.
glm::mat4 ChannelColumn(const glm::mat4& colours, int channel)
{
    glm::mat4 matrix(0.0f);
    matrix[channel] = colours[channel];
    return matrix;
}

glm::vec4 UnitVector(int component)
{
    glm::vec4 unit(0.0f);
    unit[component] = 1.0f;
    return unit;
}

void Hide(GUIElement* element)
{
    if (element)
        element->m_visible = false;
}
} // namespace

std::string DenseVoxelActionMenuState::ValueText(float value)
{
    const std::string printed = FixedText(value);
    // The integer digits stay whole: 123456.0 shows 123456, 12.3456 12.34.
    size_t integer = printed.find('.');
    if (integer == std::string::npos)
        integer = printed.find(' ');
    return printed.substr(0, std::max<size_t>(5, integer));
}

double DenseVoxelActionMenuState::MaximumIntensity(int dataType)
{
    return std::pow(2.0, 8.0 * dataType + 8.0) - 1.0;
}

int DenseVoxelActionMenuState::DataType() const
{
    if (!m_project)
        return 0;
    ProjectIO::Project file = m_project->GetProjectFile();
    return static_cast<int>(file.GetDataType());
}

std::string DenseVoxelActionMenuState::RangeText(float userValue) const
{
    const int type = DataType();
    if (type < 2)
        return std::to_string(std::lround(MaximumIntensity(type) * static_cast<double>(userValue)));
    return FixedText(userValue);
}

void DenseVoxelActionMenuState::WriteRangeLabels(const std::string& name, const glm::vec2& userValue, int fontStyle)
{
    if (GUILabel* label = GetValueLabel(name + "Min"))
        label->SetTextAndFont(RangeText(userValue.x), fontStyle, true);
    if (GUILabel* label = GetValueLabel(name + "Max"))
        label->SetTextAndFont(RangeText(userValue.y), fontStyle, true);
}

// --- rows ----------------------------------------------------------------------

// A single slider row from its document: placed at top, sending action with
// the parameter's name, its value label entered in the map with text.
GUIElement* DenseVoxelActionMenuState::BuildSliderRow(const char* document, const FloatParameter& parameter,
                                                      float top, const char* action, float value,
                                                      const std::string& text)
{
    GUIElement* row = GUILoader::GetInstance()->LoadDOC(document);
    if (!row)
        return nullptr;
    GUIValueSlider* slider = FindAs<GUIValueSlider>(row, "ScrubbingSlider");
    if (slider)
        slider->SetRange(parameter.min, parameter.max);
    row->ClearConstraints();
    row->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
    row->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, top);
    row->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, 100.0f);
    row->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.1f);
    if (slider)
    {
        slider->SetAction(action);
        slider->SetArgument(parameter.name);
        slider->SetName(parameter.name);
    }
    if (GUILabel* title = FindAs<GUILabel>(row, "Title"))
        title->SetTextAndFont(parameter.name, TextEngine::GetInstance()->GetFontStyleIndex("Medium"), true);
    if (GUILabel* label = FindAs<GUILabel>(row, "SliderValue"))
    {
        m_valueLabels[parameter.name] = label;
        label->SetTextAndFont(text, k_labelFontStyle, true);
    }
    if (slider)
        slider->SetValue(value);
    return row;
}

GUIElement* DenseVoxelActionMenuState::BuildSlider(const FloatParameter& parameter, float top)
{
    return BuildSliderRow("SliderTemplate.xml", parameter, top, "slider_action", parameter.value,
                          ValueText(parameter.GetValue()));
}

GUIElement* DenseVoxelActionMenuState::BuildInvertedSlider(const FloatParameter& parameter, float top)
{
    // Shown reversed, with its whole printed value.
    const float shown = parameter.min + parameter.max - parameter.value;
    return BuildSliderRow(parameter.name == "Quality" ? "DangerSliderTemplate.xml" : "SliderTemplate.xml", parameter,
                          top, "slider_action_inverted", shown, FixedText(shown));
}

GUIElement* DenseVoxelActionMenuState::BuildDoubleSlider(const Vec2Parameter& parameter, float top)
{
    GUIElement* row = GUILoader::GetInstance()->LoadDOC("DoubleSliderTemplate.xml");
    if (!row)
        return nullptr;
    GUIDoubleSlider* slider = FindAs<GUIDoubleSlider>(row, "DoubleScrubbingSlider");
    if (slider)
        slider->SetRange(parameter.min.x, parameter.max.x);
    row->ClearConstraints();
    row->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, top);
    row->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, 100.0f);
    row->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
    const bool window = parameter.name == "Window";
    const bool threshold = parameter.name == "Threshold";
    GUILabel* title = FindAs<GUILabel>(row, "Title");
    if (window || threshold)
    {
        const bool single = !m_project || m_project->GetChannelCount() < 2;
        if (slider)
            slider->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, single ? 250.0f : 0.0f);
        if (title)
            title->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, -205.0f);
    }
    Show(Find(row, "AutoWindowButton"), window);
    Show(Find(row, "AutoThresholdButton"), threshold);
    row->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.1f);
    const int medium = TextEngine::GetInstance()->GetFontStyleIndex("Medium");
    if (slider)
    {
        slider->SetAction("double_slider_action");
        slider->SetArgument(parameter.name);
        slider->SetName(parameter.name);
    }
    if (title)
        title->SetTextAndFont(parameter.name, medium, true);
    if (GUILabel* low = FindAs<GUILabel>(row, "SliderValueMin"))
        m_valueLabels[parameter.name + "Min"] = low;
    if (GUILabel* high = FindAs<GUILabel>(row, "SliderValueMax"))
        m_valueLabels[parameter.name + "Max"] = high;
    WriteRangeLabels(parameter.name, parameter.GetValue(), medium);
    if (slider)
    {
        SetDoubleSliderSteps(slider, parameter);
        slider->SetValueA(std::max(parameter.value.x, parameter.min.x));
        slider->SetValueB(std::min(parameter.value.y, parameter.max.y));
    }
    Hide(Find(row, "SliderHistogram"));
    return row;
}

void DenseVoxelActionMenuState::SetDoubleSliderSteps(GUIDoubleSlider* slider, const Vec2Parameter& parameter)
{
    if (!slider)
        return;
    const double h = 1.0 / MaximumIntensity(DataType());
    const glm::vec2 v = parameter.GetValue();
    const double f = std::exp(static_cast<double>(parameter.min.x));
    const double g = std::exp(static_cast<double>(parameter.max.x)) - f;
    const double f2 = std::exp(static_cast<double>(parameter.min.y));
    const double g2 = std::exp(static_cast<double>(parameter.max.y)) - f2;
    const auto step = [](double scale, double offset, double value, double delta)
    {
        const double limit = std::fabs(std::log((scale * (value + delta) + offset) / (scale * value + offset)));
        // A limit that is no number leaves the widget its 1 % step.
        return std::isfinite(limit) ? static_cast<float>(limit) : -1.0f;
    };
    slider->SetMinIncrement(step(g, f, v.x, h));
    slider->SetMinDecrement(step(g, f, v.x, -h));
    slider->SetMaxIncrement(step(g2, f2, v.y, h));
    slider->SetMaxDecrement(step(g2, f2, v.y, -h));
}

void DenseVoxelActionMenuState::SetUpHistogram(GUIElement* row, bool registerSchemes)
{
    GUIHistogram* histogram = FindAs<GUIHistogram>(row, "SliderHistogram");
    if (!histogram || !m_project)
        return;
    ProjectIO::Project file = m_project->GetProjectFile();
    histogram->SetBins(ProjectIO::DBGetVec4Vector(file.GetDBAccessor(), "estimatedHistogram",
                                                  std::vector<glm::vec4>(GUIHistogram::kDefaultBinCount,
                                                                         glm::vec4(0.0f))));
    histogram->SetUseRenderScheme(true);
    if (registerSchemes && !GUIHistogram::HasRenderSchemes())
        GUIHistogram::SetRenderSchemes(m_project->GetRenderSchemes());
}

// --- the panel -----------------------------------------------------------------

GUIElement* DenseVoxelActionMenuState::BuildRenderSchemeSliders(RenderSchemes::Render& render)
{
    GUIElement* panel = new GUIElement();
    panel->SetName("RootAutoGeneratedSliders");
    panel->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
    panel->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, 20.0f);
    panel->AddConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_ABS, 0.0f);
    panel->AddConstraint(GUI_CONSTRAINT_BOTTOM, GUI_UNIT_ABS, 0.0f);
    const int channels = m_project ? m_project->GetChannelCount() : 0;
    const bool single = channels < 2;
    float y = 0.04f;
    for (const FloatParameter& parameter : render.GetFloatVect())
    {
        if (!parameter.status || (!single && !IsGeneralName(parameter.name)))
            continue;
        GUIElement* row = parameter.name == "Quality" ? BuildInvertedSlider(parameter, y) : BuildSlider(parameter, y);
        y += kSliderRowStep;
        if (!row)
            continue;
        if (!IsGeneralName(parameter.name))
        {
            SetUpHistogram(row, false);
            Hide(Find(row, "SliderHistogram"));
            if (GUIHistogram* histogram = FindAs<GUIHistogram>(row, "SliderHistogram"))
                histogram->SetColorMatrix(AccentMatrix());
        }
        else
            delete row->DetachElementByName("SliderHistogram");
        panel->AddChild(row);
    }
    for (const Vec2Parameter& parameter : render.GetVect2())
    {
        if (!parameter.status || (!single && !IsGeneralName(parameter.name)))
            continue;
        GUIElement* row = BuildDoubleSlider(parameter, y);
        if (!row)
            continue;
        SetUpHistogram(row, true);
        if (GUIHistogram* histogram = FindAs<GUIHistogram>(row, "SliderHistogram"))
            histogram->SetColorMatrix(AccentMatrix());
        panel->AddChild(row);
        y += kSliderRowStep;
    }
    if (!single)
        BuildChannelControls(panel, render, y);
    if (channels > 1)
        LabelChannelButtons(panel);
    if (QX::EventManager* events = IState::GetEventManager())
        panel->RegisterEvents(events, 1);
    return panel;
}

void DenseVoxelActionMenuState::BuildChannelControls(GUIElement* panel, RenderSchemes::Render& render, float top)
{
    if (!m_channelControlsTemplate || !m_project)
        return;
    const int channels = m_project->GetChannelCount();
    const int s = static_cast<int>(m_project->GetChannelControlState());
    GUIElement* controls = m_channelControlsTemplate->Clone();
    if (GUIElement* anchor = Find(controls, "ChannelControlAnchor"))
        anchor->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, top);
    GUIElement* sliders = Find(controls, "ChannelSliders");

    const RenderSchemes::Render::Vec3Parameter* brightness = render.GetVec3Parameter("Brightness");
    const FloatParameter* brightness4 = render.FindFloatParameter(RenderSchemes::k_fourthBrightness);
    if (GUIElement* buttons = Find(controls, "ChannelButtonsAnchor"))
    {
        int k = 0;
        for (const std::unique_ptr<GUIElement>& child : buttons->GetChildren())
        {
            if (channels < k)
            {
                const glm::vec4 grey = Colour("InactiveGray");
                SetColour(child.get(), grey);
                SetColour(child->FindElement(child->GetName() + "Stripe"), grey);
                child->SetActive(false);
                child->m_visible = false;
            }
            const std::string box = "Channel" + std::to_string(k) + "CheckBox";
            if (k >= 1 && k <= 3)
            {
                const bool on = brightness && brightness->value[k - 1] != brightness->min[k - 1];
                if (GUICheckBox* check = FindAs<GUICheckBox>(child.get(), box))
                    check->SetChecked(channels >= k && on);
            }
            else if (k == 4)
            {
                const bool on = brightness4 && brightness4->value != brightness4->min;
                if (GUICheckBox* check = FindAs<GUICheckBox>(child.get(), box))
                    check->SetChecked(channels >= 4 && on);
            }
            ++k;
        }
    }

    const glm::mat4 colours = m_project->GetColorMatrix();
    float y = 0.21f;
    for (const FloatParameter& parameter : render.GetFloatVect())
    {
        if (!IsChannelName(parameter.name))
            continue;
        GUIElement* row = BuildSlider(parameter, y);
        y += kSliderRowStep;
        if (!row)
            continue;
        GUIValueSlider* slider = FindAs<GUIValueSlider>(row, parameter.name);
        GUILabel* value = FindAs<GUILabel>(row, "SliderValue");
        // A parameter the render lacks leaves the row as built.
        if (parameter.name == "Contrast" && s > 0)
        {
            if (const RenderSchemes::Render::Vec4Parameter* contrast = render.GetVec4Parameter("Contrast"))
            {
                if (slider)
                    slider->SetValue(contrast->value[s - 1]);
                if (value)
                {
                    value->SetTextAndFont(ValueText(contrast->GetValue()[s - 1]), k_labelFontStyle, true);
                    m_valueLabels["Contrast"] = value;
                }
            }
        }
        else if (parameter.name == "Brightness" && s == 4)
        {
            if (brightness4)
            {
                if (slider)
                    slider->SetValue(brightness4->value);
                if (value)
                {
                    value->SetTextAndFont(ValueText(brightness4->GetValue()), k_labelFontStyle, true);
                    m_valueLabels[RenderSchemes::k_fourthBrightness] = value;
                }
            }
        }
        else if (parameter.name == "Brightness" && s >= 1 && s <= 3)
        {
            if (brightness)
            {
                if (slider)
                    slider->SetValue(brightness->value[s - 1]);
                if (value)
                {
                    value->SetTextAndFont(ValueText(brightness->GetValue()[s - 1]), k_labelFontStyle, true);
                    m_valueLabels["Brightness"] = value;
                }
            }
        }
        SetUpHistogram(row, false);
        if (GUIHistogram* histogram = FindAs<GUIHistogram>(row, "SliderHistogram"))
        {
            histogram->m_visible = false;
            if (s > 0)
            {
                histogram->SetColorMatrix(ChannelColumn(colours, s - 1));
                histogram->SetChannelSwitch(UnitVector(s - 1));
            }
            else
                histogram->SetColorMatrix(colours);
        }
        if (slider)
            slider->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 0.0f);
        if (sliders)
            sliders->AddChild(row);
        else
            delete row;
    }
    for (const Vec2Parameter& parameter : render.GetVect2())
    {
        if (!parameter.status || !IsChannelName(parameter.name))
            continue;
        GUIElement* row = BuildDoubleSlider(parameter, y);
        y += kSliderRowStep;
        if (!row)
            continue;
        SetUpHistogram(row, true);
        GUIHistogram* histogram = FindAs<GUIHistogram>(row, "SliderHistogram");
        if (s > 0)
        {
            if (histogram)
            {
                histogram->SetColorMatrix(ChannelColumn(colours, s - 1));
                histogram->SetChannelSwitch(UnitVector(s - 1));
            }
            const RenderSchemes::Render::Vec4Parameter* low = render.GetVec4Parameter("RGBA " + parameter.name + " Low");
            const RenderSchemes::Render::Vec4Parameter* high =
                render.GetVec4Parameter("RGBA " + parameter.name + " High");
            if (low && high)
            {
                const float lo = low->value[s - 1];
                const float hi = high->value[s - 1];
                if (GUIDoubleSlider* slider = FindAs<GUIDoubleSlider>(row, parameter.name))
                {
                    slider->SetValueA(lo);
                    slider->SetValueB(hi);
                }
                Vec2Parameter copy = parameter;
                copy.value = glm::vec2(lo, hi);
                WriteRangeLabels(parameter.name, copy.GetValue(), k_labelFontStyle);
            }
        }
        else if (histogram)
            histogram->SetColorMatrix(colours);
        if (parameter.name != "Window" && parameter.name != "Threshold")
            if (GUIElement* slider = Find(row, parameter.name))
                slider->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 0.0f);
        if (sliders)
            sliders->AddChild(row);
        else
            delete row;
    }
    controls->SetName("ChannelControls");
    panel->AddChild(controls);
}

void DenseVoxelActionMenuState::LabelChannelButtons(GUIElement* panel)
{
    GUIElement* buttons = Find(panel, "ChannelButtonsAnchor");
    if (!buttons || !m_project)
        return;
    const int channels = m_project->GetChannelCount();
    const int s = static_cast<int>(m_project->GetChannelControlState());
    int k = 0;
    for (const std::unique_ptr<GUIElement>& child : buttons->GetChildren())
    {
        if (k > channels || k > 4)
            break;
        const std::string label = kChannelLabels[k];
        SetColour(child.get(), Colour(k == s ? "Button" : "DarkBackground"));
        if (GUILabel* text = FindAs<GUILabel>(child.get(), "ChannelLabel"))
            text->SetTextAndFont(k == s ? "<b>" + label + "</b>" : label, text->m_fontStyle, true);
        if (child->GetName() != "GlobalButton")
            SetColour(child->FindElement(child->GetName() + "Stripe"),
                      glm::vec4(m_project->GetColorForChannel(static_cast<unsigned>(k - 1)), 1.0f));
        ++k;
    }
}

void DenseVoxelActionMenuState::RefreshChannelButtons()
{
    GUIElement* root = m_root.get();
    if (!root || !m_project)
        return;
    const glm::vec4 button = Colour("Button");
    SetColour(Find(root, "GlobalButton"), button);
    for (int n = 1; n <= 4; ++n)
    {
        GUIElement* element = Find(root, "Channel" + std::to_string(n) + "Button");
        if (!element)
            break;
        SetColour(element, button);
    }
    const int s = static_cast<int>(m_project->GetChannelControlState());
    SetColour(Find(root, s == 0 ? std::string("GlobalButton") : "Channel" + std::to_string(s) + "Button"),
              Colour("Background"));
}

void DenseVoxelActionMenuState::RefreshBrightnessSlider(int channel)
{
    VoxelProject* project = GetCurrentProject();
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!render || channel < 0 || channel > 3)
        return;
    render->ToggleIntensityByChannel(channel, true, GetCore());
    GUIValueSlider* slider = FindAs<GUIValueSlider>(m_root.get(), "Brightness");
    const int s = static_cast<int>(project->GetChannelControlState());
    if (s == 4)
    {
        if (const FloatParameter* brightness4 = render->FindFloatParameter(RenderSchemes::k_fourthBrightness))
        {
            if (slider)
                slider->SetValue(brightness4->value);
            if (GUILabel* label = GetValueLabel(RenderSchemes::k_fourthBrightness))
                label->SetTextAndFont(ValueText(brightness4->GetValue()), k_labelFontStyle, true);
        }
    }
    else if (const RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness"))
    {
        if (channel > 2)
            return;
        if (slider)
            slider->SetValue(brightness->value[channel]);
        if (GUILabel* label = GetValueLabel("Brightness"))
            label->SetTextAndFont(ValueText(brightness->GetValue()[channel]), k_labelFontStyle, true);
    }
}

void DenseVoxelActionMenuState::RefreshThresholdSlider(int channel)
{
    VoxelProject* project = GetCurrentProject();
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!render || channel < 0 || channel > 3)
        return;
    render->ToggleThresholdByChannel(channel, true);
    const RenderSchemes::Render::Vec4Parameter* low = render->GetVec4Parameter("RGBA Threshold Low");
    const RenderSchemes::Render::Vec4Parameter* high = render->GetVec4Parameter("RGBA Threshold High");
    const Vec2Parameter* threshold = render->GetVec2Parameter("Threshold");
    if (!low || !high || !threshold)
        return;
    const float lo = low->value[channel];
    const float hi = high->value[channel];
    if (GUIDoubleSlider* slider = FindAs<GUIDoubleSlider>(m_root.get(), "Threshold"))
    {
        slider->SetValueA(lo);
        slider->SetValueB(hi);
    }
    Vec2Parameter copy = *threshold;
    copy.value = glm::vec2(lo, hi);
    WriteRangeLabels("Threshold", copy.GetValue(), k_labelFontStyle);
}
