#include "menustates/densevoxelactionmenustate.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/meshreviewmenustate.h"
#include "menustates/panelaccess.h"
#include "menustates/thumbnaildecoder.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kDenseVoxelActionMenuStateSourceName = "sources/menustates/densevoxelactionmenustate";

// The slider focus is one for the process: the last focus flag and the
// visibility of views 1 to 13 it found (index 0 unused).
bool g_lastFocus = false;
bool g_savedViewVisibility[VirtualDisplay::k_viewCount] = {};

glm::vec4 StoredColour(GUIElement* element)
{
    return element ? Unlinearised(element->GetRenderProxy().GetColor()) : glm::vec4(0.0f);
}
} // namespace

DenseVoxelActionMenuState::DenseVoxelActionMenuState(MenuStateMachine* machine) : IState(machine)
{
    m_dividerTemplate = Load("DividerTemplate.xml");
    GUILoader::KeepOwnPosition(m_dividerTemplate.get());
    if (std::unique_ptr<GUIElement> palette = Load("PaletteItemTemplate.xml"))
        m_paletteItemTemplate.reset(palette->DetachElementByName("Palette"));
    m_sliderTemplate = Load("SliderTemplate.xml");
    m_doubleSliderTemplate = Load("DoubleSliderTemplate.xml");
    m_channelControlsTemplate = Load("ChannelControls.xml");
}

DenseVoxelActionMenuState::~DenseVoxelActionMenuState()
{
    m_actions.clear();
    m_valueLabels.clear();
    if (QX::EventManager* events = IState::GetEventManager())
        events->RemoveListener<QX::BasicEvents::GUIAction>(this);
}

void DenseVoxelActionMenuState::OnEnter()
{
    VoxelProject* project = GetCurrentProject();
    if (!project)
        return;
    m_project = project;
    // A review under way keeps its list in front; this menu is still built
    // underneath, paused, for when the review ends.
    const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
    if (meshes && meshes->GetReviewMode())
        m_machine->PushState<MeshReviewMenuState>();
    m_root = Load("VolumeActionMenu.xml");
    if (!m_root)
        return;
    if (QX::EventManager* events = IState::GetEventManager())
        events->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);

    if (GUIValueSlider* hz = FindAs<GUIValueSlider>(m_root.get(), "FrameHzSlider"))
    {
        hz->SetValue(1.0f);
        hz->SetRange(0.0f, static_cast<float>(project->GetFrameHzIndexEnd()) - 0.5f);
        hz->SetValue(static_cast<float>(project->GetFrameHzIndex()));
    }
    m_frameSliderHeld = false;
    m_frameSlider = Find(m_root.get(), "FrameSlider");
    m_frameLabel = Find(m_root.get(), "Framelabel");
    m_altFrameSlider = Find(m_root.get(), "AltFrameSlider");
    m_altFrameLabel = Find(m_root.get(), "AltFrameLabel");
    const float lastFrame = static_cast<float>(project->GetFrameCount() - 1);
    for (GUIElement* element : {m_frameSlider, m_altFrameSlider})
        if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(element))
            slider->SetRange(0.0f, lastFrame);
    m_timeSeriesTab = project->GetFrameCount() > 1;

    m_checkBoxTemplate.reset(m_root->DetachElementByName("CheckBoxTemplate"));
    if (m_checkBoxTemplate)
        m_checkBoxTemplate->UnregisterEvents();
    Core* core = GetCore();
    if (core->GetAttachedProject())
        SetColour(Find(m_root.get(), "ThumbnailBackground"), Colour("Accent"));

    UpdateFrameLabel(static_cast<unsigned>(project->GetCurrentFrameId()), true);
    UpdateAltFrameLabel(static_cast<unsigned>(project->GetAltFrameId()), true);
    BuildMaskAndSliderPanels();

    m_backgroundColour = StoredColour(Find(m_root.get(), "Background"));
    m_sliderPanelColour = StoredColour(Find(m_root.get(), "SliderPanel"));
    m_sliderBoxColour = StoredColour(Find(m_root.get(), "SliderBox"));

    m_writer = Json::StreamWriterBuilder();
    m_writer["indentation"] = "";
    m_uniformShares = 0;
    m_releaseRecomputes = 0;
    FillActionTable();
    // Paused before its panel and receiver existed (a review menu came on
    // top): hear only what a paused visualisation menu hears.
    if (m_machine->GetFrontState() != this)
        OnPause();
}

void DenseVoxelActionMenuState::OnExit()
{
    EndSliderFocus(m_machine->GetVirtualDisplay());
}

void DenseVoxelActionMenuState::OnTick(float dt)
{
    VoxelProject* project = GetCurrentProject();
    if (!project || !m_root)
        return;
    if (m_rebuildRequested)
    {
        m_rebuildRequested = false;
        BuildMaskAndSliderPanels();
    }
    else if (project->AreMovieControlsDirty())
    {
        project->SetAreMovieControlsDirty(false);
        RefreshMovieControls();
    }
    if (!m_frameSliderHeld)
        UpdateFrameLabel(static_cast<unsigned>(project->GetCurrentFrameId()), true);
    RefreshOptionCheckBoxes();
    RefreshChannelButtons();
    if (project->GetFrameCount() > 1)
    {
        const bool series = m_timeSeriesTab;
        Show(Find(m_root.get(), "TimeSeriesSettings"), series);
        Show(Find(m_root.get(), "SegmentationSettings"), !series);
        SetColour(Find(m_root.get(), "TimeSeriesTabButton"), Colour(series ? "Background" : "Transparent"));
        SetColour(Find(m_root.get(), "SegmentationTabButton"), Colour(series ? "Transparent" : "Background"));
    }
    // A project whose renderer went has no mask box to follow.
    if (std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock())
        if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), "MaskColorsCheckbox"))
        {
            box->SetChecked(renderer->GetShowMaskColors());
            box->SetEnabled(renderer->GetMasksEnabled());
        }
    m_sendTimer += dt;
}

void DenseVoxelActionMenuState::OnEvent(const QX::BasicEvents::GUIAction& action)
{
    const auto entry = m_actions.find(action.m_action);
    if (entry != m_actions.end())
    {
        entry->second(action);
        return;
    }
    Print(PRINT_WARNING, "Unknown event: %s", action.m_action.c_str());
    PrintFunc("File:%s\nline:%d\n", kDenseVoxelActionMenuStateSourceName, __LINE__);
}

void DenseVoxelActionMenuState::OnPause()
{
    // The base pause would block the receiver; the wrist menu must still
    // reach it.
    if (m_root)
        m_root->UnregisterEvents();
    EndSliderFocus(m_machine->GetVirtualDisplay());
    if (QX::EventManager* events = IState::GetEventManager())
    {
        events->RemoveListener<QX::BasicEvents::GUIAction>(this);
        if (m_root)
            events->Register<QX::BasicEvents::GUIAction>(this, kWristMask);
    }
}

void DenseVoxelActionMenuState::OnResume()
{
    IState::OnResume();
    if (QX::EventManager* events = IState::GetEventManager())
        if (m_root)
            events->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
    m_rebuildRequested = true;
}

GUILabel* DenseVoxelActionMenuState::GetValueLabel(const std::string& key) const
{
    const auto entry = m_valueLabels.find(key);
    return entry == m_valueLabels.end() ? nullptr : entry->second;
}

// --- the rebuild --------------------------------------------------------------

void DenseVoxelActionMenuState::BuildMaskAndSliderPanels()
{
    m_project = GetCurrentProject();
    GUIElement* root = m_root.get();
    if (!m_project || !root)
        return;
    Core* core = GetCore();
    RenderSchemes* schemes = m_project->GetRenderSchemes();
    RefreshMovieControls();
    RefreshShaderPresetButtons();

    // Mask tab, when the project still has its renderer.
    if (std::shared_ptr<DenseVoxelRenderer> renderer = m_project->GetDVR().lock())
    {
        const bool enabled = renderer->GetMasksEnabled();
        const std::pair<const char*, bool> boxes[] = {
            {"MaskColorsCheckbox", renderer->GetShowMaskColors()},
            {"MaskedVoxelsCheckbox", renderer->GetShowMaskedVoxels()},
            {"InvisiblyMaskedVoxelsCheckbox", renderer->GetShowInvisiblyMaskedVoxels()},
            {"UnmaskedVoxelsCheckbox", renderer->GetShowUnmaskedVoxels()},
            {"ThresholdedMasksCheckbox", ConfigManager::GetBoolVariable("showThresholdedMasks")},
        };
        for (const auto& box : boxes)
            if (GUICheckBox* element = FindAs<GUICheckBox>(root, box.first))
            {
                element->SetChecked(box.second);
                element->SetEnabled(enabled);
            }
        SetChecked(Find(root, "MaskOctreePreviewCheckbox"), enabled);
    }

    // The slider panel is made anew; its labels go with it.
    if (GUIElement* old = root->DetachElementByName("RootAutoGeneratedSliders"))
    {
        old->UnregisterEvents();
        delete old;
    }
    m_valueLabels.clear();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (render)
        if (GUIElement* box = Find(root, "SliderBox"))
            box->AddChild(BuildRenderSchemeSliders(*render));

    const bool series = m_project->GetFrameCount() > 1;
    const bool showSeries = series && m_timeSeriesTab;
    Show(Find(root, "TimeSeriesSettings"), showSeries);
    Show(Find(root, "SegmentationSettings"), !showSeries);
    const std::pair<const char*, float> tops[] = {
        {"ViewMaskDataLabel", series ? 35.0f : 25.0f},
        {"MaskOctreePreviewCheckbox", series ? 50.0f : 40.0f},
        {"ViewMaskDataDesc", series ? 75.0f : 65.0f},
    };
    for (const auto& top : tops)
        if (GUIElement* element = Find(root, top.first))
            element->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, top.second);
    Show(Find(root, "TimeSeriesSegmentationToggle"), series);

    // Thumbnails and the two projects' backgrounds.
    VoxelProject* attached = core->GetAttachedProject();
    if (GUIElement* thumbnail = Find(root, "FirstProjectThumbnail"))
    {
        if (const std::shared_ptr<QX::Material>& material = thumbnail->GetRenderProxy().GetMaterial())
        {
            material->GetTextures().assign(1, GetProjectThumbnail(false));
            GUIElement::SetMaterialFloat(material.get(), "u_textured", 1.0f);
        }
        if (GUIActor* actor = thumbnail->GetActor())
            actor->SetEnabled(attached != nullptr);
        thumbnail->SetActive(attached != nullptr);
    }
    GUIElement* first = Find(root, "ThumbnailBackground");
    GUIElement* second = Find(root, "SecondThumbnailBackground");
    if (attached && core->GetCurrentProject() == attached)
    {
        SetColour(second, Colour("Accent"));
        SetColour(first, Colour("Line"));
    }
    else if (attached)
    {
        SetColour(first, Colour("Accent"));
        SetColour(second, Colour("Line"));
    }
    else
        SetColour(first, Colour("Line"));
    Show(second, attached != nullptr);

    TextEngine* text = TextEngine::GetInstance();
    const int large = text->GetFontStyleIndex("Large");
    GUILabel* name = FindAs<GUILabel>(root, "ProjectNameLabel");
    if (attached)
    {
        if (name)
            name->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 155.0f);
        if (GUIElement* thumbnail = Find(root, "SecondProjectThumbnail"))
            if (const std::shared_ptr<QX::Material>& material = thumbnail->GetRenderProxy().GetMaterial())
            {
                material->GetTextures().assign(1, GetProjectThumbnail(true));
                GUIElement::SetMaterialFloat(material.get(), "u_textured", 1.0f);
            }
    }
    if (name)
        name->SetTextAndFont(text->GetWordWrappedString(m_project->GetProjectName(), attached ? 850 : 1000, large),
                             large, true);

    BuildOptionStrip();
    BuildPaletteList(schemes);
    if (GUIElement* panel = Find(root, "CheckBoxPanel"))
        if (QX::EventManager* events = IState::GetEventManager())
            panel->RegisterEvents(events, kFrontStateMask);
    RefreshOptionCheckBoxes();
}

void DenseVoxelActionMenuState::BuildPaletteList(RenderSchemes* schemes)
{
    GUIElement* root = m_root.get();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    const bool colormap = render && render->IsOptionEnabled("COLORMAP");
    for (const char* name : {"SliderBox", "SliderTitlePanel"})
        if (GUIElement* element = Find(root, name))
            element->SetConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, colormap ? 10.0f : 0.0f);
    Show(Find(root, "LUTPanel"), colormap);
    if (!colormap)
        return;
    GUIScrollWindow* list = FindAs<GUIScrollWindow>(root, "LUTList");
    if (!list)
        return;
    list->UnregisterEvents();
    list->DeleteChildren();
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("HighLightFadeCheckBox.fs", "HighLightCheckBox.vs", "");
    std::shared_ptr<QX::MaterialTemplate> paletteMaterial =
        QX::MaterialManager::GetInstance()->CreateTemplate("PaletteMaterial", program);
    int index = 0;
    for (const auto& palette : GetPalettes())
    {
        if (!m_paletteItemTemplate)
            break;
        GUIElement* item = m_paletteItemTemplate->Clone();
        item->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 20.0f);
        item->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(index) * 85.0f);
        std::shared_ptr<QX::Material> material = paletteMaterial->CreateMaterial("PaletteMaterial");
        material->GetTextures().assign(1, palette.second);
        QX::RenderProxy proxy = item->GetRenderProxy();
        proxy.SetMaterial(material);
        item->SetRenderProxy(proxy);
        SetColour(item, Colour("Button"));
        if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(item))
        {
            box->SetArgument(palette.first);
            box->SetChecked(palette.first == schemes->GetCurrentPaletteID());
        }
        list->AddChild(item);
        ++index;
    }
    list->SetSnapSpacing(85.0f);
    list->SetInternalLength(85.0f * static_cast<float>(GetPalettes().size()));
    if (QX::EventManager* events = IState::GetEventManager())
        list->RegisterEvents(events, kFrontStateMask);
    SetChecked(Find(root, "TFCheckBox"), schemes->GetCurrentPaletteID() == RenderSchemes::k_transferFunctionPaletteID);
}

std::shared_ptr<QX::Texture> DenseVoxelActionMenuState::GetProjectThumbnail(bool second)
{
    std::shared_ptr<QX::Texture> result =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    Core* core = GetCore();
    BaseProject* project = second ? static_cast<BaseProject*>(core->GetAttachedProject()) : core->GetProject();
    VolumeLibrary* library = core->GetVolumeLibrary();
    if (!project || !library || !library->HasEntry(project->GetProjectName()))
        return result;
    const std::string thumbnail = library->GetEntry(project->GetProjectName()).thumbnail;
    if (thumbnail.empty())
        return result;
    if (std::shared_ptr<QX::Texture> decoded = ThumbnailDecoder::TextureFromBase64(thumbnail))
        return decoded;
    return result;
}

// --- slider focus ---------------------------------------------------------------

void DenseVoxelActionMenuState::FocusSlider(const std::string& name, bool focus)
{
    GUIElement* root = m_root.get();
    if (!root)
        return;
    const struct
    {
        const char* parent;
        const char* kept;
        glm::vec4 colour;
    } layers[] = {
        {"Background", "body", m_backgroundColour},
        {"body", "SliderPanel", glm::vec4(0.0f)},
        {"SliderPanel", "SliderBox", m_sliderPanelColour},
        {"SliderBox", "RootAutoGeneratedSliders", m_sliderBoxColour},
    };
    for (const auto& layer : layers)
    {
        GUIElement* parent = Find(root, layer.parent);
        if (!parent)
            continue;
        for (const std::unique_ptr<GUIElement>& child : parent->GetChildren())
            if (child->GetName() != layer.kept)
                child->m_visible = !focus;
        SetColour(parent, focus ? glm::vec4(0.0f) : layer.colour);
    }
    const auto isolateRows = [&](GUIElement* rows, bool skipChannelControls)
    {
        if (!rows)
            return;
        for (const std::unique_ptr<GUIElement>& row : rows->GetChildren())
        {
            if (skipChannelControls && row->GetName() == "ChannelControls")
                continue;
            GUILabel* title = FindAs<GUILabel>(row.get(), "Title");
            if (!title || title->m_text != name)
                row->m_visible = !focus;
            else if (GUIElement* histogram = row->FindElement("SliderHistogram"))
                histogram->m_visible = focus;
        }
    };
    isolateRows(Find(root, "RootAutoGeneratedSliders"), true);
    VoxelProject* project = GetCurrentProject();
    if (project && project->GetChannelCount() > 1)
    {
        for (const char* name2 : {"ChannelButtonBackground", "ChannelButtonsAnchor"})
            if (GUIElement* element = Find(root, name2))
                element->m_visible = !focus;
        if (GUIElement* divider = Find(root, "ChannelSelectorDivider"))
        {
            for (const std::unique_ptr<GUIElement>& child : divider->GetChildren())
                if (child->GetName() != "ChannelSliders")
                    child->m_visible = !focus;
            SetColour(divider, glm::vec4(0.0f));
        }
        isolateRows(Find(root, "ChannelSliders"), false);
    }
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (GUIElement* lut = Find(root, "LUTPanel"))
        lut->m_visible = render && render->IsOptionEnabled("COLORMAP") && !focus;
    Show(Find(root, "TimeSeriesSegmentationToggle"), project && project->GetFrameCount() > 1 && !focus);

    if (focus == g_lastFocus)
        return;
    VirtualDisplay* display = GetCore() ? GetCore()->GetVirtualDisplay() : nullptr;
    if (!focus)
    {
        EndSliderFocus(display);
        return;
    }
    g_lastFocus = true;
    if (!display)
        return;
    for (int view = 1; view < VirtualDisplay::k_viewCount; ++view)
    {
        g_savedViewVisibility[view] = display->IsViewVisible(view);
        display->SetViewVisible(view, false);
    }
}

void DenseVoxelActionMenuState::EndSliderFocus(VirtualDisplay* display)
{
    if (!g_lastFocus)
        return;
    g_lastFocus = false;
    if (!display)
        return;
    for (int view = 1; view < VirtualDisplay::k_viewCount; ++view)
        display->SetViewVisible(view, g_savedViewVisibility[view]);
}

// --- time series ----------------------------------------------------------------

namespace
{
// A frame label's text in the label's style; the slider moved along when
// asked.
void ShowFrame(GUIElement* labelElement, GUIElement* sliderElement, const char* format, unsigned frame,
               bool moveSlider)
{
    GUILabel* label = dynamic_cast<GUILabel*>(labelElement);
    if (!label)
        return;
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(frame));
    label->SetTextAndFont(text, DenseVoxelActionMenuState::k_labelFontStyle, true);
    if (moveSlider)
        if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(sliderElement))
            slider->SetValue(static_cast<float>(frame));
}
} // namespace

void DenseVoxelActionMenuState::UpdateFrameLabel(unsigned frame, bool moveSlider)
{
    ShowFrame(m_frameLabel, m_frameSlider, "<b>Frame:</b> %d ", frame, moveSlider);
}

void DenseVoxelActionMenuState::UpdateAltFrameLabel(unsigned frame, bool moveSlider)
{
    ShowFrame(m_altFrameLabel, m_altFrameSlider, "<b>Alt.:</b> %d ", frame, moveSlider);
}

void DenseVoxelActionMenuState::RefreshMovieControls()
{
    VoxelProject* project = m_project;
    GUIElement* root = m_root.get();
    if (!project || !root)
        return;
    UpdateFrameLabel(static_cast<unsigned>(project->GetCurrentFrameId()), true);
    UpdateAltFrameLabel(static_cast<unsigned>(project->GetAltFrameId()), true);
    SetChecked(Find(root, "PlayPauseCheckBox"), project->GetPlayState());
    SetChecked(Find(root, "LoopCheckBox"), !project->IsLooping());
    char text[64];
    std::snprintf(text, sizeof text, "%.1f <b>Hz</b>", static_cast<double>(project->GetFrameHzValue()));
    SetText(Find(root, "FrameHzLabel"), text, k_labelFontStyle);
    if (GUIValueSlider* hz = FindAs<GUIValueSlider>(root, "FrameHzSlider"))
        hz->SetValue(static_cast<float>(project->GetFrameHzIndex()));
}
