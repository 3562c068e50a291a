#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <json/json.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/istate.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class DenseVoxelRenderer;
class GUIDoubleSlider;
class GUIElement;
class GUILabel;
class VirtualDisplay;
class VoxelProject;
namespace QX
{
class Texture;
}

// The visualisation menu of the open volume ("VolumeActionMenu.xml" in view
// 0): the render's parameters as generated sliders with histograms, the
// channel controls of a multichannel volume, the mask and time-series tabs,
// the strip of render options with the shader presets, the palettes and the
// project thumbnails. It sits on the project viewer while a project is
// open. What depends on the project is made again by
// BuildMaskAndSliderPanels; actions ask for that through the rebuild flag,
// which the next tick serves once. Main thread only.
class ORV_API DenseVoxelActionMenuState : public IState, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    using Action = std::function<void(const QX::BasicEvents::GUIAction&)>;
    using FloatParameter = RenderSchemes::Render::FloatParameter;
    using Vec2Parameter = RenderSchemes::Render::Vec2Parameter;

    // Loads the template documents.
    explicit DenseVoxelActionMenuState(MenuStateMachine* machine);
    ~DenseVoxelActionMenuState() override;

    // Without a current project nothing happens: no document, no receiver.
    // With the project's meshes in review mode the mesh review menu is
    // pushed first and this menu is built paused under it.
    void OnEnter() override;
    // Ends a slider focus that is still on.
    void OnExit() override;
    void OnTick(float dt) override;
    // Keeps hearing the wrist menu (mask 32) while another menu lies on top.
    void OnPause() override;
    // Hears every surface again and rebuilds at the next tick.
    void OnResume() override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return DENSE_VOXEL_ACTION; }
    // Looks the action up by name; an unknown name is reported.
    void OnEvent(const QX::BasicEvents::GUIAction& action) override;

    // Everything in the menu that depends on the current project: movie
    // controls, presets, mask tab, slider panel, option strip, tabs,
    // thumbnails, name and palettes.
    void BuildMaskAndSliderPanels();
    // The thumbnail of the bound (or, with second, the attached) project's
    // library entry; the default thumbnail when it has none or it does not
    // decode.
    std::shared_ptr<QX::Texture> GetProjectThumbnail(bool second);
    // While a slider is dragged only it (and its histogram) stays visible,
    // with views 1 to 13 of the main display hidden; release shows all again.
    void FocusSlider(const std::string& name, bool focus);
    // Ends a focus that is on, wherever it was started: views 1 to 13 come
    // back as they were.
    static void EndSliderFocus(VirtualDisplay* display);

    // Time series.
    void UpdateFrameLabel(unsigned frame, bool moveSlider);
    void UpdateAltFrameLabel(unsigned frame, bool moveSlider);
    void RefreshMovieControls();

    // Render options and presets.
    void RefreshOptionCheckBoxes();
    void RefreshShaderPresetButtons();

    // The generated sliders (each result owned by the caller).
    GUIElement* BuildRenderSchemeSliders(RenderSchemes::Render& render);
    GUIElement* BuildSlider(const FloatParameter& parameter, float top);
    GUIElement* BuildInvertedSlider(const FloatParameter& parameter, float top);
    GUIElement* BuildDoubleSlider(const Vec2Parameter& parameter, float top);
    // The four step limits that move the shown value by one intensity unit;
    // a limit that is not a finite number becomes -1 (the widget's 1 %).
    void SetDoubleSliderSteps(GUIDoubleSlider* slider, const Vec2Parameter& parameter);
    void RefreshBrightnessSlider(int channel);
    void RefreshThresholdSlider(int channel);
    void RefreshChannelButtons();

    // "%.3f " cut to five characters, but never inside the integer digits.
    static std::string ValueText(float value);
    // 2^(8t + 8) - 1 for the data type t.
    static double MaximumIntensity(int dataType);
    // The font style of the value and frame labels.
    static constexpr int k_labelFontStyle = 3;

    void RequestRebuild() { m_rebuildRequested = true; }
    bool IsRebuildRequested() const { return m_rebuildRequested; }
    VoxelProject* GetProject() const { return m_project; }
    const std::map<std::string, Action>& GetActionTable() const { return m_actions; }
    // The table's names in the order they were entered.
    const std::vector<std::string>& GetActionNames() const { return m_actionOrder; }
    // The label that shows a parameter's value; null for a key no slider of
    // the current panel entered.
    GUILabel* GetValueLabel(const std::string& key) const;
    bool IsTimeSeriesTabShown() const { return m_timeSeriesTab; }
    void SetTimeSeriesTabShown(bool shown) { m_timeSeriesTab = shown; }
    bool IsFrameSliderHeld() const { return m_frameSliderHeld; }

    // How often the slider actions shared the render's values and ran the
    // release recompute (histogram and colocalisation) since entry: the
    // throttle's and the release rule's evidence for tests and benchmarks.
    int GetUniformShareCount() const { return m_uniformShares; }
    int GetReleaseRecomputeCount() const { return m_releaseRecomputes; }

private:
    // The action table in its fixed order (densevoxelactions.cpp).
    void FillActionTable();
    // The entries' shared steps.
    void MarkUnsaved();
    void ShareUniforms(const Json::StreamWriterBuilder& writer, bool throttled, bool ongoing);
    void ReleaseRecompute();
    void WristNotice(const QX::BasicEvents::GUIAction& notice);
    void WristChannelNotice(int channel, bool off);
    void FrameChangeGuard(bool frameChanges);
    void SaveSettingsNow();
    RenderSchemes::Render* ProjectRender() const;
    RenderSchemes::Render* CurrentProjectRender() const;
    int ChannelState() const;
    // What every slider entry starts with (the project is there): the
    // project marked unsaved, the slider focused while it moves and the
    // uniforms shared, throttled; then the project's render, or null.
    RenderSchemes::Render* BeginSliderChange(const QX::BasicEvents::GUIAction& action,
                                             const Json::StreamWriterBuilder& writer);
    // The entries with bodies longer than a few lines.
    void SliderAction(const QX::BasicEvents::GUIAction& action, const Json::StreamWriterBuilder& writer);
    void InvertedSliderAction(const QX::BasicEvents::GUIAction& action, const Json::StreamWriterBuilder& writer);
    void DoubleSliderAction(const QX::BasicEvents::GUIAction& action, const Json::StreamWriterBuilder& writer);
    void WristSliderAction(const QX::BasicEvents::GUIAction& action, const Json::StreamWriterBuilder& writer);
    void StepSlider(const QX::BasicEvents::GUIAction& action, bool up);
    void StepDoubleSlider(const QX::BasicEvents::GUIAction& action, bool low, bool up);
    void ChannelCheckBoxAction(const QX::BasicEvents::GUIAction& action);
    void PaletteAction(const QX::BasicEvents::GUIAction& action);
    void TransferFunctionAction();
    void RenderModeAction(const QX::BasicEvents::GUIAction& action);
    void MaskViewAction(const QX::BasicEvents::GUIAction& action, void (DenseVoxelRenderer::*setter)(bool), bool shared);
    void SelectProject(bool second, const QX::BasicEvents::GUIAction& action);
    void ShowTablet(bool shown);
    void CloseProjectAction();
    // The label of a double slider's pair: integers of the data type's
    // range below 32-bit data, else the value texts (cut or not).
    void WriteDoubleSliderLabels(const std::string& name, const glm::vec2& userValue, bool cut);

    GUIElement* BuildSliderRow(const char* document, const FloatParameter& parameter, float top, const char* action,
                               float value, const std::string& text);
    // The histogram of the row: the project's bins and the render's overlay.
    void SetUpHistogram(GUIElement* row, bool registerSchemes);
    void BuildChannelControls(GUIElement* panel, RenderSchemes::Render& render, float top);
    void LabelChannelButtons(GUIElement* panel);
    // The min and max labels of a double slider from the pair's user value.
    void WriteRangeLabels(const std::string& name, const glm::vec2& userValue, int fontStyle);
    void BuildOptionStrip();
    void BuildPaletteList(RenderSchemes* schemes);
    std::string RangeText(float userValue) const;
    int DataType() const;

    VoxelProject* m_project = nullptr;
    GUIElement* m_frameLabel = nullptr;
    GUIElement* m_frameSlider = nullptr;
    GUIElement* m_altFrameLabel = nullptr;
    GUIElement* m_altFrameSlider = nullptr;
    std::unique_ptr<GUIElement> m_checkBoxTemplate;
    std::unique_ptr<GUIElement> m_dividerTemplate;
    std::unique_ptr<GUIElement> m_sliderTemplate;
    std::unique_ptr<GUIElement> m_doubleSliderTemplate;
    std::unique_ptr<GUIElement> m_channelControlsTemplate;
    std::unique_ptr<GUIElement> m_paletteItemTemplate;
    std::map<std::string, GUILabel*> m_valueLabels;
    std::map<std::string, Action> m_actions;
    std::vector<std::string> m_actionOrder;
    bool m_rebuildRequested = false;
    bool m_frameSliderHeld = false;
    bool m_timeSeriesTab = false;
    glm::vec4 m_backgroundColour{0.0f};
    glm::vec4 m_sliderPanelColour{0.0f};
    glm::vec4 m_sliderBoxColour{0.0f};
    float m_sendTimer = 0.0f;
    Json::StreamWriterBuilder m_writer;
    int m_uniformShares = 0;
    int m_releaseRecomputes = 0;
};
