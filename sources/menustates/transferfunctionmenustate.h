#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/value.h>

#include "menustates/istate.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class GUIElement;
class TransferFunction;
class VoxelProject;

// The transfer-function editor of the open volume ("TransferFunctionMenu.xml"
// in view 0): the volume's histogram with the opacity curve, where a press
// adds or grabs an opacity point; the colour bar with one anchor per colour
// point; a colour picker (saturation and value square, hue slider) to add
// and edit colour points; and named presets kept in the program-data file
// "transferFunctionPresets.json" (first copied from the shipped
// "transferFunctionDefaultPresets.json"). Every edit goes to the current
// project's transfer function at once and is redrawn through the menu's own
// shader uniforms. Main thread only.
class ORV_API TransferFunctionMenuState : public IState, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    using Action = std::function<void(const QX::BasicEvents::GUIAction&)>;

    // The length of the histogram shader's u_opacityAnchors array: anchors
    // beyond it are not drawn (the curve still is).
    static constexpr int k_maxOpacityAnchors = 128;
    static constexpr int k_colorTableSize = 256;
    static constexpr int k_presetPageSize = 6;
    static constexpr float k_presetRowStep = 0.17f;
    static const char* const k_userPresetsFile;
    static const char* const k_defaultPresetsFile;

    // Loads both templates and binds the current project's transfer
    // function (none without a current project: the state then does
    // nothing at all).
    explicit TransferFunctionMenuState(MenuStateMachine* machine);
    // Unlocks the transfer function and ends the histogram focus while the
    // project is still open.
    ~TransferFunctionMenuState() override;

    void OnEnter() override;
    // The same as the destructor's, done at the pop already: the project may
    // close before the state is deleted.
    void OnExit() override;
    // Detaches the elements that left the menu, and takes up a histogram
    // that was still being computed at entry.
    void OnTick(float dt) override;
    void OnCloseRequested() override { Close(); }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return TRANSFER_FUNCTION; }
    // Runs the action of that name; other names are ignored.
    void OnEvent(const QX::BasicEvents::GUIAction& action) override;

    // Lets go of the templates and pops the state.
    void Close();

    void AddColorAnchor(const glm::vec3& colour, float position);
    void RebuildColorAnchors();
    void ShowColorMenu(bool open, bool edit);
    // Only the histogram and the colour bar stay on screen while focused.
    void SetHistogramFocus(bool focus);
    // The colour the menu shows at a point (menu units), from view 0's frame
    // buffer as last drawn.
    void PickColor(const glm::vec2& position);
    // p in the histogram's unit square (position, opacity).
    void DragOpacityAnchor(const glm::vec2& p, bool inProgress);
    void UploadTransferFunction(bool share);

    void ShowPresetMenu(bool open);
    void ShowPresetPage(int page);
    void AddPresetButton(const std::string& name, float top);
    // False, with a warning and the transfer function unchanged, when an
    // element of the preset does not read as a number.
    bool ApplyPreset(const std::string& name, bool fromDefaults);
    // False (logged and shown) when the user file could not be written; the
    // presets in memory keep the save.
    bool SavePreset(const std::string& name);

    // The fully saturated, full-value colour of a hue in degrees.
    static glm::vec3 HueToColor(float hue);
    // Where the user's presets file lives.
    static boost::filesystem::path UserPresetsPath();

    TransferFunction* GetTransferFunction() const { return m_transferFunction; }
    bool IsRemoveMode() const { return m_removeMode; }
    bool IsDragging() const { return m_dragging; }
    bool IsHistogramPending() const { return m_histogramPending; }
    int GetEditIndex() const { return m_editIndex; }
    int GetAnchorCount() const { return m_anchorCount; }
    int GetPresetPage() const { return m_presetPage; }
    const glm::vec3& GetPickedColor() const { return m_pickedColor; }
    const std::string& GetCurrentPreset() const { return m_currentPreset; }
    const Json::Value& GetPresets() const { return m_presets; }
    const std::vector<glm::vec4>& GetColorTable() const { return m_colorTable; }
    const std::map<std::string, Action>& GetActionTable() const { return m_actions; }

private:
    void FillActionTable();
    // The transfer function while its project is still open, else null.
    TransferFunction* LiveTransferFunction() const;
    // Unlocks and ends the focus once.
    void Release();
    void Remove(GUIElement* element);
    GUIElement* Element(const std::string& name) const;
    // Step 3 of the entry: the user file made from the shipped one when
    // missing, then read.
    void ReadPresets();
    void UploadHistogram(const std::vector<glm::vec4>& bins);
    void ShowPresetOptions(bool shown);

    std::unique_ptr<GUIElement> m_anchorTemplate;
    std::unique_ptr<GUIElement> m_presetButtonTemplate;
    VoxelProject* m_project = nullptr;
    TransferFunction* m_transferFunction = nullptr;
    bool m_removeMode = false;
    bool m_dragging = false;
    // A colour anchor is being dragged (not only clicked).
    bool m_colorDragging = false;
    bool m_histogramPending = false;
    bool m_released = false;
    int m_editIndex = 0;
    int m_anchorCount = 0;
    int m_presetPage = 0;
    glm::vec3 m_pickedColor{0.0f};
    Json::Value m_presets;
    // The user file did not parse: its bytes are kept aside before the first
    // save replaces it.
    bool m_presetsDamaged = false;
    std::string m_damagedPresets;
    std::string m_currentPreset;
    std::vector<glm::vec4> m_colorTable;
    std::vector<GUIElement*> m_pendingRemovals;
    std::map<std::string, Action> m_actions;
};
