#include "studio/podium.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "preview/presentationpreview.h"
#include "projects/baseproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/imesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "studio/imagearc.h"
#include "studio/imagerender.h"
#include "studio/podiumbutton.h"
#include "studio/studiogeometry.h"
#include "teleprompter/teleprompter.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kDeskModel = "models/Podium/HalfSquareTorus.bdae";
constexpr const char* kButtonModel = "models/Podium/Button.bdae";
constexpr const char* kPodiumSourceName = "sources/studio/podium";
constexpr const char* kButtonNodes[] = {"Sphere", "Cylinder", "Cylinder.001"};
constexpr const char* kLabels[] = {"Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move Podium"};
enum LabelIndex
{
    kScripts,
    kSlides,
    kMoveTeleprompter,
    kMoveStudioCamera,
    kMovePodium,
    kPreviousIcon,
    kNextIcon
};

// The buttons in creation order: name, arc placement, first label.
struct ButtonSpec
{
    const char* name;
    float angle;
    float radius;
    const char* label;
};
constexpr ButtonSpec kButtons[] = {
    {"prevSlide", 60, 0.6f, nullptr},
    {"nextSlide", 50, 0.6f, nullptr},
    {"autoScroll", 125, 0.7f, "Auto Scroll OFF"},
    {"prevScript", 130, 0.6f, nullptr},
    {"nextScript", 120, 0.6f, nullptr},
    {"record", 90, 0.5f, "Start Recording"},
    {"minimize", 130, 0.5f, "Minimize Podium"},
    {"fullScript", 120, 0.5f, "Display Full Script"},
    {"toggleTeleprompter", 105, 0.6f, "Toggle Teleprompter"},
    {"toggleDroneCamera", 105, 0.7f, "Toggle Studio Camera"},
    {"toggleFixedPosition", 50, 0.5f, "Toggle Fixed Location"},
    {"resetPosition", 0, 0.0f, "Reset Podium Position"},
    {"showPreview", 65, 0.5f, "Show Slides"},
    {"stateSwitch", 90, 0.7f, "Current Mode: Recorder"},
    {"togglePlay", 90, 0.5f, "Paused"},
    {"stop", 105, 0.5f, "Stop"},
    {"toggleFastForward", 80, 0.5f, "Fast Forward"},
    {"resetTeleprompterPosition", 70, 0.7f, "Reset Teleprompter"},
};

std::unique_ptr<QX::SceneNode> LoadModel(Core* core, const char* path, bool visible)
{
    QX::ModelLoader loader;
    loader.SetMaterialFactory(core ? core->GetMaterialFactory() : nullptr);
    std::unique_ptr<QX::SceneNode> model;
    try
    {
        model.reset(loader.Load(path, visible));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", path, error.what());
        PrintFunc("File:%s\nline:%d\n", kPodiumSourceName, __LINE__);
    }
    if (model)
        model->UploadMeshes(true);
    return model;
}

std::shared_ptr<InteractivePoint> Handle(float radius)
{
    std::shared_ptr<InteractivePoint> handle = std::make_shared<InteractivePoint>();
    handle->SetRadius(radius);
    handle->m_enabled = false;
    return handle;
}

int NarrationState(Core* core)
{
    const NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    return player ? player->GetState() : 0;
}

bool Capturing(Core* core)
{
    const KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing();
}

void SetPreviewActive(Core* core, bool active)
{
    if (Preview* preview = core ? core->GetPreview() : nullptr)
        preview->SetIsActive(active);
}

glm::vec3 Pivot(Core* core)
{
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    return world ? world->GetHeadInWorld() : glm::vec3(0.0f);
}
} // namespace

Podium::Podium(Core* core) : m_core(core)
{
    m_podiumOffset = ConfigManager::GetVec2Variable("podiumOffset");
    m_deskModel = LoadModel(core, kDeskModel, false);
    m_buttonModel = LoadModel(core, kButtonModel, true);
    CreateButtons();
    m_podiumHandle = Handle(0.03f);
    m_teleprompterHandle = Handle(0.1f);
    m_studioCameraHandle = Handle(0.1f);
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    m_labelTextures[kPreviousIcon] = textures->GetTexture("previous_icon.pvr", true);
    m_labelTextures[kNextIcon] = textures->GetTexture("next_icon.pvr", true);
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
    {
        for (const std::string& name : m_buttonOrder)
            scene->AddObject(m_buttons[name]->GetInteractiveObject(), "Default");
        for (const auto& handle : {m_podiumHandle, m_teleprompterHandle, m_studioCameraHandle})
            scene->AddObject(handle, "Default");
    }
    m_recorderPreview = core ? core->GetPreview() : nullptr;
    m_viewerPreview = new PresentationPreview();
    m_viewerPreview->SetCore(core);
    m_viewerPreview->Build();
}

Podium::~Podium()
{
    ConfigManager::SetVec2Variable("podiumOffset", m_podiumOffset);
    m_deskModel.reset();
    m_buttonModel.reset();
    const Preview* held = m_core ? m_core->GetPreview() : nullptr;
    if (held == m_recorderPreview)
        delete m_viewerPreview;
    else if (held == m_viewerPreview)
        delete m_recorderPreview;
    m_buttons.clear();
}

void Podium::MakeLabels()
{
    if (m_labelsMade)
        return;
    m_labelsMade = true;
    TextEngine* engine = TextEngine::GetInstance();
    const PointsAsPixels points(engine);
    const int style = engine->GetFontStyleIndex("Medium");
    LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    const glm::ivec4 white(255, 255, 255, 255);
    for (int i = 0; i < 5; ++i)
    {
        m_labelSizes[static_cast<size_t>(i)] = engine->GetTextSize(kLabels[i], white, style);
        if (labels)
            m_labelTextures[static_cast<size_t>(i)] = labels->GetLabelTexture(
                kLabels[i], glm::vec4(white), glm::vec4(0.0f), style, m_labelSizes[static_cast<size_t>(i)], true);
    }
}

void Podium::CreateButtons()
{
    for (const ButtonSpec& spec : kButtons)
    {
        std::unique_ptr<PodiumButton> button(new PodiumButton(m_core, m_buttonModel.get(), &m_buttonInstances));
        button->m_placement = glm::vec3(spec.angle, spec.radius, 0.0f);
        if (spec.label)
        {
            button->m_hasLabel = true;
            button->SetLabel(spec.label, std::string(spec.name) == "resetPosition" ? "ControllerLabel" : "Medium");
        }
        m_buttonOrder.push_back(spec.name);
        m_buttons[spec.name] = std::move(button);
    }
    PodiumButton* reset = m_buttons["resetPosition"].get();
    reset->m_sphereSize = 0.015f;
    reset->m_drawModel = false;

    Teleprompter* teleprompter = m_core ? m_core->GetTeleprompter() : nullptr;
    const auto on = [this](const char* name, std::function<void()> action) { m_buttons[name]->SetAction(action); };
    on("prevSlide", [this] {
        if (Preview* preview = m_core->GetPreview())
            preview->Previous();
    });
    on("nextSlide", [this] {
        if (Preview* preview = m_core->GetPreview())
            preview->Next();
    });
    on("autoScroll", [this, teleprompter] {
        if (!teleprompter)
            return;
        teleprompter->ToggleAutoScroll();
        m_buttons["autoScroll"]->SetLabel(teleprompter->GetIsAutoScrolling() ? "Auto Scroll ON" : "Auto Scroll OFF",
                                          "Medium");
    });
    on("prevScript", [this] { PreviousScript(); });
    on("nextScript", [this] { NextScript(); });
    on("record", [this] { Record(); });
    on("minimize", [this] { Minimize(); });
    on("fullScript", [teleprompter] {
        if (teleprompter)
            teleprompter->SetSingleScript(!teleprompter->GetSingleScript());
    });
    on("toggleTeleprompter", [teleprompter] {
        if (teleprompter)
            teleprompter->SetIsEnabled(!teleprompter->GetIsEnabled());
    });
    on("toggleDroneCamera", [this] {
        if (DroneCamera* drone = m_core->GetDroneCamera())
            drone->SetDroneEnabled(!drone->GetIsDroneEnabled());
    });
    on("toggleFixedPosition", [] {
        ConfigManager::SetBoolVariable("toggleFixedLocation", !ConfigManager::GetBoolVariable("toggleFixedLocation"));
    });
    on("resetPosition", [this] {
        const glm::vec3 h = Pivot(m_core);
        m_basePosition = glm::vec3(h.x, h.y + 0.5f, h.z - 0.15f);
        m_podiumHandle->SetTransform(m_basePosition, glm::mat4(1.0f));
    });
    on("showPreview", [this] {
        m_showPreview = !m_showPreview;
        if (ImageArc* arc = m_core->GetImageArc())
            arc->SetVisible(m_showPreview);
        SetPreviewActive(m_core, m_showPreview);
        if (ImageRender* render = m_core->GetImageRender())
            render->SetKindActive(m_mode == k_viewerMode ? 1 : 0, m_showPreview);
    });
    on("stateSwitch", [this] {
        if (m_mode == k_recorderMode)
            SetMode(k_viewerMode);
        else if (NarrationState(m_core) == 0)
            SetMode(k_recorderMode);
    });
    on("togglePlay", [this] { TogglePlay(); });
    on("stop", [this] { Stop(); });
    on("resetTeleprompterPosition", [this, teleprompter] {
        const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
        if (!teleprompter || !world)
            return;
        const glm::vec3 z(world->GetRotatedDeviceMatrix()[2]);
        if (glm::length(z) > 0.0f)
            teleprompter->SetPosition(world->GetHeadInWorld() - glm::normalize(z));
    });
}

PodiumButton* Podium::GetButton(const std::string& name) const
{
    const auto found = m_buttons.find(name);
    return found == m_buttons.end() ? nullptr : found->second.get();
}

void Podium::PreviousScript()
{
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    if (!teleprompter)
        return;
    const std::vector<std::string> names = teleprompter->GetScriptNames();
    const auto found = std::find(names.begin(), names.end(), teleprompter->GetScriptName());
    if (found == names.end())
        return;
    if (teleprompter->IsAtScrollLimit())
    {
        teleprompter->ResetScroll();
        return;
    }
    teleprompter->SetScript(found == names.begin() ? names.back() : *(found - 1));
}

void Podium::NextScript()
{
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    if (!teleprompter)
        return;
    const std::vector<std::string> names = teleprompter->GetScriptNames();
    const auto found = std::find(names.begin(), names.end(), teleprompter->GetScriptName());
    if (found == names.end())
        return;
    teleprompter->SetScript(found + 1 == names.end() ? names.front() : *(found + 1));
}

void Podium::Record()
{
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    if (!player)
        return;
    const int state = player->GetState();
    if (state == 1)
    {
        player->StopRecording();
        return;
    }
    if (state == 4)
    {
        if (HUD* hud = m_core->GetHUD())
            hud->ShowText("Select \"Save\" or \"Delete\"", 2000, 1);
        return;
    }
    const MultiplayerClient* client = m_core->GetMultiplayerClient();
    if (client && (client->GetState() == MultiplayerClient::Connected || client->GetState() == MultiplayerClient::Paused))
        return;
    const Teleprompter* teleprompter = m_core->GetTeleprompter();
    std::string name;
    if (teleprompter && teleprompter->GetIsEnabled() && !teleprompter->GetScriptNames().empty())
        name = teleprompter->GetScriptName();
    else if (const BaseProject* project = m_core->GetProject())
        name = project->GetProjectName();
    else
        name = player->GetTimeStampFilename();
    player->RecordWithCountdown(name);
}

void Podium::Minimize()
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return;
    m_enabled = !m_enabled;
    if (ImageArc* arc = m_core->GetImageArc())
        arc->SetVisible(m_enabled);
    SetPreviewActive(m_core, m_enabled);
    if (FlipMenu* flip = m_core->GetFlipMenu())
        flip->SetItemToggled("Podium", m_enabled);
}

void Podium::TogglePlay()
{
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    if (!player)
        return;
    switch (player->GetState())
    {
    case 3:
        player->ResumePlaying();
        break;
    case 2:
        player->PausePlaying();
        break;
    case 0:
        if (const NarrationLibrary* library = m_core->GetNarrationLibrary())
        {
            // The last listed narration by its library path: its name alone
            // plays the first file of that name, and a learning module is
            // nothing the player plays.
            const std::vector<boost::filesystem::path> files = library->GetFiles();
            const auto last = std::find_if(files.rbegin(), files.rend(), [](const boost::filesystem::path& file) {
                return file.extension() == ".ovn";
            });
            if (last != files.rend())
                player->Play(last->generic_string());
        }
        break;
    default:
        break;
    }
}

void Podium::Stop()
{
    PresentationManager* presentations = m_core->GetPresentationManager();
    const int presentationState = presentations ? presentations->GetState() : 0;
    if (NarrationPlayer* player = m_core->GetNarrationPlayer())
        player->StopPlaying();
    if (presentations && presentationState == 1)
        presentations->StopPlaying(false);
}

void Podium::SetMode(int mode)
{
    m_mode = mode;
    if (mode != k_recorderMode && mode != k_viewerMode)
        return;
    const bool recorder = mode == k_recorderMode;
    m_core->SetPreview(recorder ? m_recorderPreview : m_viewerPreview);
    if (ImageRender* render = m_core->GetImageRender())
    {
        render->SetKindActive(recorder ? 0 : 1, true);
        render->SetKindActive(recorder ? 1 : 0, false);
    }
    if (ImageArc* arc = m_core->GetImageArc())
        arc->ResetAngles();
}

void Podium::HideAll()
{
    if (m_deskModel)
        m_deskModel->SetVisible(false);
    for (const auto& handle : {m_podiumHandle, m_teleprompterHandle, m_studioCameraHandle})
        handle->m_enabled = false;
    if (ImageArc* arc = m_core->GetImageArc())
        arc->SetVisible(m_enabled);
    SetPreviewActive(m_core, m_enabled);
    for (auto& entry : m_buttons)
    {
        entry.second->m_visible = false;
        entry.second->GetInteractiveObject()->m_enabled = false;
    }
}

void Podium::Show(const char* name)
{
    PodiumButton* button = m_buttons[name].get();
    button->m_visible = true;
    button->GetInteractiveObject()->m_enabled = true;
}

void Podium::DrawArcLabel(const std::shared_ptr<QX::Texture>& texture, const glm::vec3& arc, const glm::ivec2& size)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    if (!geometry || !texture)
        return;
    geometry->AddVertex(Studio::ArcPoint(m_basePosition, m_frame, arc.x, arc.y, arc.z), 0.0005f, glm::ivec4(255));
    geometry->SetQuadTexture(texture, size, size / 2);
    geometry->EndBillboards();
}

void Podium::DrawArcHeading(const std::shared_ptr<QX::Texture>& texture, const glm::vec2& arc, const glm::ivec2& size)
{
    DrawArcLabel(texture, glm::vec3(arc, 0.05f), size);
}

void Podium::DrawArcIcon(const std::shared_ptr<QX::Texture>& texture, const glm::vec2& arc)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    if (!geometry || !texture)
        return;
    geometry->AddVertex(Studio::ArcPoint(m_basePosition, m_frame, arc.x, arc.y, 0.05f), 0.0001f, glm::ivec4(255));
    geometry->SetQuadTexture(texture, glm::ivec2(256), glm::ivec2(128));
    geometry->EndBillboards();
}

void Podium::PlaceFollowing(float dt)
{
    const glm::vec3 head = Pivot(m_core);
    const QX::Camera* camera = m_core->GetCamera();
    glm::vec3 view = camera ? camera->GetDirection() : glm::vec3(0.0f, 1.0f, 0.0f);
    view.z = 0.0f;
    view = glm::length(view) > 0.0f ? glm::normalize(view) : glm::vec3(0.0f, 1.0f, 0.0f);
    m_direction = Studio::FollowDirection(m_direction, view, dt);
    m_right = glm::normalize(glm::vec3(m_direction.y, -m_direction.x, 0.0f));
    if (m_podiumHandle->m_isGrabbed)
        m_podiumOffset = Studio::PodiumOffsetFromHandle(m_podiumHandle->m_position, head, view);
    m_basePosition = head + m_podiumOffset.x * m_direction + glm::vec3(0.0f, 0.0f, m_podiumOffset.y);
    m_frame = Studio::PodiumFrame(m_direction, m_right);
    m_frame[3] = glm::vec4(m_basePosition.x, m_basePosition.y, m_basePosition.z - 0.02f, 1.0f);
}

void Podium::PlaceFixed()
{
    const glm::vec3 q = m_podiumHandle->m_position;
    if (q != glm::vec3(0.0f))
        m_basePosition = q;
    else
        m_podiumHandle->SetTransform(m_basePosition, glm::mat4(1.0f));
    m_frame = m_podiumHandle->m_rotation;
    m_frame[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m_frame[3] = glm::vec4(m_basePosition + glm::vec3(m_frame * glm::vec4(0.0f, 0.05f, -0.02f, 0.0f)), 1.0f);
}

void Podium::DrawHandle(const std::shared_ptr<InteractivePoint>& handle, const glm::vec3& target, float dt,
                        bool teleprompter)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    glm::vec3 at = target;
    if (!handle->m_isGrabbed)
        handle->SetTransform(target, glm::mat4(1.0f));
    else
    {
        at = handle->m_position;
        const glm::vec3 delta = at - target;
        if (geometry)
        {
            geometry->AddOpaqueVertex(at, 0.0025f, glm::ivec3(255, 0, 0));
            geometry->AddOpaqueVertex(at + delta, 0.0025f, glm::ivec3(255, 0, 0));
            geometry->EndLineStrip();
        }
        if (teleprompter)
        {
            if (Teleprompter* prompter = m_core->GetTeleprompter())
                prompter->SetPosition(prompter->GetPosition() + delta * dt);
        }
        else if (DroneCamera* drone = m_core->GetDroneCamera())
            drone->SetDronePosition(drone->GetDronePosition() + delta * dt);
        handle->SetTransform(at, glm::mat4(1.0f));
    }
    if (geometry)
    {
        geometry->AddVertex(at, 0.03f, glm::ivec4(80, 80, 210, 255));
        geometry->EndSpheres();
    }
}

void Podium::Update(float dt)
{
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    if (!m_enabled || (player && player->InterfacesShouldHide()))
    {
        HideAll();
        return;
    }
    if (Capturing(m_core))
    {
        SetPreviewActive(m_core, false);
        return;
    }
    const int state = NarrationState(m_core);
    if (state == 2 && m_mode != k_viewerMode)
        SetMode(k_viewerMode);
    const GUILoader* loader = GUILoader::GetInstance();
    const glm::vec4 malibu = loader->GetColorVariable("Malibu");
    const glm::vec4 cerise = loader->GetColorVariable("Cerise");
    const glm::vec4 yellowSea = loader->GetColorVariable("YellowSea");
    const VRSelector* selector = m_core->GetVRSelector();
    const bool vr = selector && selector->ShouldUseVirtualDisplay();

    for (const char* name : {"showPreview", "stop", "prevSlide", "prevScript"})
        m_buttons[name]->m_colour = cerise;
    for (const char* name : {"nextSlide", "nextScript"})
        m_buttons[name]->m_colour = malibu;
    for (const char* name : {"toggleFixedPosition", "toggleFastForward", "togglePlay", "toggleDroneCamera",
                             "toggleTeleprompter", "resetPosition", "fullScript", "minimize", "stateSwitch",
                             "resetTeleprompterPosition"})
        m_buttons[name]->m_colour = yellowSea;

    if (m_deskModel)
        m_deskModel->SetVisible(vr);
    m_podiumHandle->m_enabled = vr;
    SetPreviewActive(m_core, vr);
    m_teleprompterHandle->m_enabled = false;
    m_studioCameraHandle->m_enabled = false;
    for (auto& entry : m_buttons)
    {
        entry.second->m_visible = false;
        entry.second->GetInteractiveObject()->m_enabled = false;
    }
    for (const char* name : {"toggleFixedPosition", "showPreview", "stateSwitch", "minimize"})
        Show(name);
    PodiumButton* minimize = m_buttons["minimize"].get();
    minimize->m_drawModel = true;
    minimize->m_absolute = false;
    if (minimize->m_labelText != "Minimize Podium")
        minimize->SetLabel("Minimize Podium", "Medium");
    minimize->m_colour = yellowSea;
    minimize->m_placement = glm::vec3(130.0f, 0.5f, 0.0f);

    const auto relabel = [this](const char* name, const char* text) {
        PodiumButton* button = m_buttons[name].get();
        if (button->m_labelText != text)
            button->SetLabel(text, "Medium");
    };
    m_buttons["stateSwitch"]->m_placement = glm::vec3(90.0f, 0.7f, 0.0f);
    if (m_mode == k_viewerMode)
    {
        relabel("stateSwitch", "Current Mode: Viewer");
        relabel("showPreview", "Show Scenes");
        for (const char* name : {"togglePlay", "toggleFastForward", "stop"})
            Show(name);
    }
    else if (m_mode == k_recorderMode)
    {
        relabel("stateSwitch", "Current Mode: Recorder");
        relabel("showPreview", "Show Slides");
        for (const char* name : {"toggleDroneCamera", "toggleTeleprompter", "prevSlide", "nextSlide", "autoScroll",
                                 "prevScript", "nextScript", "fullScript", "record"})
            Show(name);
        m_teleprompterHandle->m_enabled = true;
        m_studioCameraHandle->m_enabled = true;
    }
    if (!vr)
        return;
    // Drawn the first time the podium shows.
    MakeLabels();

    const bool fixed = ConfigManager::GetBoolVariable("toggleFixedLocation");
    PlaceFollowing(dt);
    glm::mat4 lift(1.0f);
    if (fixed)
    {
        PlaceFixed();
        lift = m_podiumHandle->m_rotation;
    }
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    if (geometry && m_labelTextures[kMovePodium])
    {
        geometry->AddVertex(m_basePosition + glm::vec3(lift * glm::vec4(0.0f, 0.0f, 0.04f, 0.0f)), 0.0005f,
                            glm::ivec4(255));
        geometry->SetQuadTexture(m_labelTextures[kMovePodium], m_labelSizes[kMovePodium],
                                 m_labelSizes[kMovePodium] / 2);
        geometry->EndBillboards();
    }
    if (m_deskModel)
    {
        m_deskModel->m_localMatrices[0] = m_frame;
        m_deskModel->MarkDirty();
    }
    m_frame[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);

    if (m_mode == k_recorderMode)
    {
        DrawArcIcon(m_labelTextures[kPreviousIcon], glm::vec2(130.0f, 0.6f));
        DrawArcIcon(m_labelTextures[kPreviousIcon], glm::vec2(60.0f, 0.6f));
        DrawArcIcon(m_labelTextures[kNextIcon], glm::vec2(120.0f, 0.6f));
        DrawArcIcon(m_labelTextures[kNextIcon], glm::vec2(50.0f, 0.6f));
        DrawArcHeading(m_labelTextures[kScripts], glm::vec2(125.0f, 0.6f), m_labelSizes[kScripts]);
        DrawArcHeading(m_labelTextures[kSlides], glm::vec2(55.0f, 0.6f), m_labelSizes[kSlides]);
    }
    if (m_showPreview)
    {
        ImageRender* render = m_core->GetImageRender();
        ImageArc* arc = m_core->GetImageArc();
        if (render && arc)
        {
            const int n = static_cast<int>(render->GetActiveDisplays(false).size());
            arc->SetMaxDisplays(std::min(n, ImageArc::k_defaultMaxDisplays));
            arc->SetPosition(m_basePosition);
            arc->SetRotation(m_frame);
            arc->SetRadius(0.6f);
        }
    }

    m_buttons["record"]->m_colour = state == 1 ? malibu : cerise;
    m_buttons["togglePlay"]->m_colour = state == 2 ? malibu : cerise;
    relabel("togglePlay", state == 2 ? "Playing" : "Paused");
    const Teleprompter* teleprompter = m_core->GetTeleprompter();
    m_buttons["autoScroll"]->m_colour = teleprompter && teleprompter->GetIsAutoScrolling() ? malibu : cerise;
    relabel("record", state == 1 ? "Stop Recording" : "Start Recording");

    for (auto& entry : m_buttons)
        entry.second->m_frame = m_frame;

    PodiumButton* reset = m_buttons["resetPosition"].get();
    // Beside the hand as the object mover last reported it (kept apart, so
    // frames without a report do not move it on).
    reset->m_absolute = true;
    reset->m_placement = m_handPosition + glm::vec3(m_handRotation * glm::vec4(0.1f, -0.01f, 0.05f, 1.0f));
    reset->m_frame = m_handRotation;
    reset->m_visible = fixed;
    reset->GetInteractiveObject()->m_enabled = fixed;

    if (!fixed)
        m_podiumHandle->SetTransform(m_basePosition, glm::mat4(1.0f));
    else
        m_podiumHandle->SetTransform(m_podiumHandle->m_position, m_podiumHandle->m_rotation);
    if (geometry)
    {
        geometry->AddVertex(m_podiumHandle->m_position, 0.03f, glm::ivec4(80, 80, 210, 255));
        geometry->EndSpheres();
    }

    if (teleprompter && teleprompter->GetIsEnabled())
    {
        DrawArcLabel(m_labelTextures[kMoveTeleprompter], glm::vec3(75.0f, 0.6f, 0.15f),
                     m_labelSizes[kMoveTeleprompter]);
        DrawHandle(m_teleprompterHandle, Studio::ArcPoint(m_basePosition, m_frame, 75.0f, 0.6f, 0.1f), dt, true);
    }
    const DroneCamera* drone = m_core->GetDroneCamera();
    if (drone && drone->GetIsDroneEnabled() && m_mode != k_viewerMode)
    {
        DrawArcLabel(m_labelTextures[kMoveStudioCamera], glm::vec3(90.0f, 0.6f, 0.15f),
                     m_labelSizes[kMoveStudioCamera]);
        DrawHandle(m_studioCameraHandle, Studio::ArcPoint(m_basePosition, m_frame, 90.0f, 0.6f, 0.1f), dt, false);
    }

    PodiumButton* fastForward = m_buttons["toggleFastForward"].get();
    if (fastForward->GetInteractiveObject()->m_isGrabbed)
    {
        fastForward->m_colour = malibu;
        if (player)
        {
            player->SetNextTimeMultiplier(3.0f);
            player->SetFastForwardPressed(true);
        }
    }
    else
        fastForward->m_colour = cerise;
    const bool prompterOn = teleprompter && teleprompter->GetIsEnabled();
    m_buttons["resetTeleprompterPosition"]->m_visible = prompterOn;
    m_buttons["resetTeleprompterPosition"]->GetInteractiveObject()->m_enabled = prompterOn;

    m_buttonInstances.clear();
    if (m_buttonModel)
        for (const char* name : kButtonNodes)
            if (QX::SceneNode* node = m_buttonModel->FindNode(name))
                for (QX::RenderProxy& proxy : node->m_renderProxies)
                    proxy.ClearColors();
    for (const std::string& name : m_buttonOrder)
        m_buttons[name]->Draw(m_basePosition);
}

void Podium::NonGUIDraw(QX::RenderList& list)
{
    QX::Camera* camera = m_core->GetCamera();
    if (!camera || !m_buttonModel || !m_buttonModel->IsVisible())
        return;
    if (m_deskModel)
    {
        list.AddNode(m_deskModel.get());
        list.Draw(*camera);
    }
    if (m_buttonInstances.empty())
        return;
    for (QX::SceneNode* child : m_buttonModel->m_children)
    {
        if (child->m_renderProxies.empty())
            continue;
        QX::RenderProxy& proxy = child->m_renderProxies.front();
        const std::shared_ptr<QX::IMesh>& mesh = proxy.GetMesh();
        if (!mesh)
            continue;
        std::vector<glm::mat4> matrices;
        matrices.reserve(m_buttonInstances.size());
        for (const glm::mat4& instance : m_buttonInstances)
            matrices.push_back(instance * child->m_localMatrices.front());
        const std::vector<glm::vec4>& colours = proxy.GetColors();
        // Every instance drawn reads a colour.
        if (!colours.empty() && matrices.size() > colours.size())
            matrices.resize(colours.size());
        mesh->SetInstanceCount(static_cast<int>(matrices.size()));
        mesh->SetInstanceColors(colours.empty() ? nullptr : colours.data());
        mesh->UploadInstanceColors();
        mesh->SetInstanceMatrices(matrices.data());
        mesh->UploadInstanceMatrices();
        list.AddNode(child);
        list.Draw(*camera);
        mesh->SetInstanceMatrices(nullptr);
        mesh->SetInstanceColors(nullptr);
        mesh->SetInstanceCount(1);
    }
}
