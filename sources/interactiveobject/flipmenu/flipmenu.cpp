/*
 * Builds the wrist menu and keeps its buttons in step with the engine state they stand for. The
 * constructor creates four items and binds the grab callback of each to a Toggle method, which
 * changes the state and recolours the item. Update refreshes the colours, decides from the wrist's
 * tilt whether the menu is shown, and places the items, so it needs the matrix of SetTransform
 * first. Draw relies on the m_shown flag and the matrices that Update left. Presses arrive through
 * the grab points shared with the object scene.
 */
#include "interactiveobject/flipmenu/flipmenu.h"

#include <algorithm>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "studio/podium.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kFlipMenuSourceName = "interactiveobject/flipmenu";
const glm::vec3 kGrey(0.235f, 0.235f, 0.235f);
const glm::vec3 kGold(0.87f, 0.7f, 0.34f);
const glm::vec3 kRed(1.0f, 0.0f, 0.0f);
// The cosine of the largest tilt that still shows the menu: 0.8 is about 37 degrees between the
// wrist's up axis and the world's.
constexpr float kShowFacing = 0.8f;

// Like the two helpers below, answers false when the core or the part it asks is missing, so the
// menu also works without them.
bool IsMuted(Core* core)
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client && client->GetIsMuted();
}

bool IsMirrorMode(Core* core)
{
    StateSync::WorldState* state = core ? core->GetWorldState() : nullptr;
    return state && state->IsMirrorModeEnabled();
}

bool PodiumEnabled(Core* core)
{
    Podium* podium = core ? core->GetPodium() : nullptr;
    return podium && podium->GetIsEnabled();
}
} // namespace

FlipMenuItem::FlipMenuItem(Core* core, const std::string& modelPath)
    : m_colour(kGrey), m_core(core), m_object(std::make_shared<FixedInteractivePoint>())
{
    QX::ModelLoader loader;
    loader.SetMaterialFactory(core ? core->GetMaterialFactory() : nullptr);
    try
    {
        // The item owns the loaded tree. A model that cannot be read leaves m_model null while
        // caption, halo and grab point still work, so users of GetModel must test for null.
        m_model.reset(loader.Load(modelPath.c_str(), true));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", modelPath.c_str(), error.what());
        PrintFunc("File:%s\nline:%d\n", kFlipMenuSourceName, __LINE__);
    }
    if (m_model)
    {
        m_model->SetVisible(true);
        m_model->UploadMeshes(true);
    }
    // Neighbouring items sit 0.1 from the centre at right angles, about 0.141 apart; two radii
    // make 0.09, so their grab spheres do not overlap.
    m_object->SetRadius(0.045f);
    if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
        scene->AddObject(m_object, "Default");
}

// Defined here because the unique_ptr to QX::SceneNode needs the complete type, which the header
// only declares.
FlipMenuItem::~FlipMenuItem() = default;

void FlipMenuItem::SetLabel(const std::string& caption)
{
    m_caption = caption;
    // The old texture goes even when the caption is unchanged. An empty caption ends with size
    // zero and no texture.
    m_captionTexture.reset();
    m_captionSize = glm::ivec2(0);
    if (caption.empty())
        return;
    TextEngine* text = TextEngine::GetInstance();
    const PointsAsPixels points(text);
    m_captionSize = text->GetTextSize(caption, glm::ivec4(255, 255, 255, 255), text->GetFontStyleIndex("ControllerLabel"));
}

// Most runs never turn the wrist up (a still picture, a desktop session), so
// the caption is drawn when it is first needed.
void FlipMenuItem::MakeCaptionTexture()
{
    LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    // Draw calls this each time, so an existing texture ends it early. Without a label factory the
    // texture stays null and the next Draw tries again.
    if (m_captionTexture || m_caption.empty() || !labels)
        return;
    TextEngine* text = TextEngine::GetInstance();
    const PointsAsPixels points(text);
    m_captionTexture = labels->GetLabelTexture(m_caption, glm::vec4(255.0f), glm::vec4(0.0f),
                                               text->GetFontStyleIndex("ControllerLabel"), m_captionSize, true);
}

void FlipMenuItem::SetToggled(bool toggled)
{
    m_toggled = toggled;
    m_colour = toggled ? kGold : kGrey;
}

void FlipMenuItem::UpdateTransform(float facing)
{
    const glm::vec3 position = m_centre + glm::vec3(m_rotation * glm::vec4(m_offset, 0.0f));
    // The grab point gets the pose without the scale below, so its radius does not grow with the
    // model.
    m_object->SetTransform(position, m_rotation);
    // Facing 0.85 gives half size; 1.0 gives 2, cut to 1. Below 0.8 the scale is negative, which
    // does not show because FlipMenu::Draw stops while m_shown is false.
    const float s = std::min((facing - kShowFacing) * 10.0f, 1.0f);
    glm::mat4 placed = m_rotation;
    placed[3] = glm::vec4(position, 1.0f);
    m_modelMatrix = placed * glm::scale(glm::mat4(1.0f), glm::vec3(s));
}

void FlipMenuItem::Draw(QX::RenderList& list)
{
    const glm::vec3 position(m_modelMatrix[3]);
    MakeCaptionTexture();
    if (!m_caption.empty() && m_captionTexture && m_core && m_core->GetGeometryRenderer())
    {
        GeometryRenderer* geometry = m_core->GetGeometryRenderer();
        const glm::vec3 at =
            position + 0.04f * glm::vec3(m_rotation[1]) - 0.02f * glm::vec3(m_rotation[2]);
        geometry->AddVertex(at, 0.0005f, glm::ivec4(255, 255, 255, 255));
        geometry->SetQuadTexture(m_captionTexture, m_captionSize, m_captionSize / 2);
        geometry->EndBillboards();
    }
    if (m_model && m_core && m_core->GetCamera())
    {
        // Replaces whatever the loader put in the first local matrix, so position, turn and size
        // on screen come from UpdateTransform alone.
        m_model->m_localMatrices[0] = m_modelMatrix;
        m_model->MarkDirty();
        // Walks the whole tree with an explicit stack, since the render proxies to be coloured can
        // hang on any node.
        std::vector<QX::SceneNode*> nodes{m_model.get()};
        while (!nodes.empty())
        {
            QX::SceneNode* node = nodes.back();
            nodes.pop_back();
            for (QX::RenderProxy& proxy : node->m_renderProxies)
                proxy.SetColor(glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
            nodes.insert(nodes.end(), node->m_children.begin(), node->m_children.end());
        }
        list.AddNode(m_model.get());
        list.Draw(*m_core->GetCamera());
    }
    // Brightens a copy, so the hover effect ends with the hover and m_colour stays as set: grey
    // goes from 0.235 to about 0.35.
    glm::vec3 halo = m_colour;
    if (m_object->m_hoveredPrimary || m_object->m_hoveredSecondary)
        halo *= 1.5f;
    if (PrimativeMeshRenderer* spheres = m_core ? m_core->GetInstancedMeshRenderer() : nullptr)
        spheres->AddInstance(m_modelMatrix, glm::vec4(halo, 0.275f));
}

FlipMenu::FlipMenu(Core* core) : m_core(core)
{
    struct Entry
    {
        const char* name;
        const char* model;
        glm::vec3 offset;
        const char* caption;
        void (FlipMenu::*action)();
    };
    const Entry entries[] = {
        {"GrabMove", "models/FlipMenu/Hand.bdae", glm::vec3(0.0f, 0.0f, -0.1f), "Grab-To-Move",
         &FlipMenu::ToggleGrabMove},
        {"Podium", "models/FlipMenu/Podium.bdae", glm::vec3(0.0f, 0.0f, 0.1f), "Podium", &FlipMenu::TogglePodium},
        {"CutSurfaces", "models/FlipMenu/Cut.bdae", glm::vec3(0.1f, 0.0f, 0.0f), "Cut Surfaces",
         &FlipMenu::ToggleCutSurfaces},
        {"Mute", "models/Microphone/Microphone.bdae", glm::vec3(-0.1f, 0.0f, 0.0f), "Mute/Unmute",
         &FlipMenu::ToggleMute},
    };
    for (const Entry& entry : entries)
    {
        std::unique_ptr<FlipMenuItem> item(new FlipMenuItem(core, entry.model));
        item->m_offset = entry.offset;
        const std::string name = entry.name;
        bool toggled = false;
        if (name == "GrabMove")
            toggled = m_grabMove && !IsMirrorMode(core);
        else if (name == "Podium")
            toggled = PodiumEnabled(core);
        else if (name == "CutSurfaces")
            toggled = ConfigManager::GetBoolVariable("cutMesh");
        else
            toggled = IsMuted(core);
        item->SetToggled(toggled);
        item->SetLabel(entry.caption);
        // The lambda keeps its own copy of the member pointer, because the table of entries ends
        // with the constructor.
        void (FlipMenu::*action)() = entry.action;
        item->GetInteractiveObject()->SetOnGrab([this, action] { (this->*action)(); });
        m_items[name] = std::move(item);
    }
}

FlipMenu::~FlipMenu() = default;

FlipMenuItem* FlipMenu::GetItem(const std::string& name) const
{
    const auto found = m_items.find(name);
    return found == m_items.end() ? nullptr : found->second.get();
}

void FlipMenu::Update()
{
    // GetItem is used without a null test here and in the toggles: the constructor fills all four
    // names and nothing removes them.
    FlipMenuItem* mute = GetItem("Mute");
    mute->m_colour = IsMuted(m_core) ? kRed : kGrey;
    GetItem("CutSurfaces")->SetToggled(ConfigManager::GetBoolVariable("cutMesh"));
    GetItem("Podium")->SetToggled(PodiumEnabled(m_core));
    // The items follow the menu one frame late.
    for (auto& item : m_items)
        item.second->GetInteractiveObject()->m_enabled = m_shown && m_enabled;
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    // A selector that is not null also proves that m_core is not null, which the code below relies
    // on. Leaving here keeps the items' last matrices.
    if (!m_enabled || !selector || !selector->ShouldUseVirtualDisplay())
    {
        m_shown = false;
        return;
    }
    glm::mat4 rotation = m_wrist;
    // Dropping the translation leaves a pure turn with [3][3] equal to 1, as
    // InteractiveObject::SetTransform checks.
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    rotation = glm::rotate(rotation, glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f));
    // Both turns are about the matrix's own axes. Together they map X to the wrist's -Y, Y to its
    // -X and Z to its -Z, so the up axis below is the wrist's negated X axis.
    rotation = glm::rotate(rotation, glm::pi<float>(), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 up = glm::normalize(glm::vec3(rotation[1]));
    QX::VRWorldTransform* transform = m_core->GetVRWorldTransform();
    const glm::mat4 worldMatrix = transform ? transform->RotateToWorld(glm::mat4(1.0f)) : glm::mat4(1.0f);
    // The third column is the world's Z axis, taken as up; both vectors have unit length, so the
    // dot product is the cosine of the tilt.
    const glm::vec3 world = glm::normalize(glm::vec3(worldMatrix[2]));
    const float facing = glm::dot(world, up);
    m_shown = facing > kShowFacing;
    const glm::vec3 centre = glm::vec3(m_wrist[3]) + 0.031f * up;
    for (auto& item : m_items)
    {
        item.second->m_rotation = rotation;
        item.second->m_centre = centre;
        item.second->UpdateTransform(facing);
    }
}

void FlipMenu::Draw(QX::RenderList& list)
{
    if (!m_shown || !m_enabled)
        return;
    FlipMenuItem* mute = GetItem("Mute");
    // The sign node shows only while muted. Either the model or the node may be absent, and then
    // nothing is switched.
    if (QX::SceneNode* sign = mute->GetModel() ? mute->GetModel()->FindNode("MicSign") : nullptr)
        sign->SetVisible(IsMuted(m_core));
    for (auto& item : m_items)
        item.second->Draw(list);
}

// Changes only the look and runs no action. For the podium and the cut surfaces the next Update
// overwrites it with the real state, and for the microphone it overwrites the colour.
void FlipMenu::SetItemToggled(const std::string& name, bool toggled)
{
    FlipMenuItem* item = GetItem(name);
    if (!item)
    {
        Print(PRINT_WARNING, "The wrist menu has no item \"%s\"", name.c_str());
        PrintFunc("File:%s\nline:%d\n", kFlipMenuSourceName, __LINE__);
        return;
    }
    item->SetToggled(toggled);
}

void FlipMenu::ShowHand(bool closed)
{
    QX::SceneNode* model = GetItem("GrabMove")->GetModel();
    if (!model)
        return;
    if (QX::SceneNode* open = model->FindNode("Open"))
        open->SetVisible(!closed);
    if (QX::SceneNode* shut = model->FindNode("Closed"))
        shut->SetVisible(closed);
}

void FlipMenu::ToggleGrabMove()
{
    // In mirror mode a grab changes nothing, so the earlier choice survives.
    if (IsMirrorMode(m_core))
        return;
    m_grabMove = !m_grabMove;
    GetItem("GrabMove")->SetToggled(m_grabMove);
    ShowHand(m_grabMove);
}

void FlipMenu::TogglePodium()
{
    Podium* podium = m_core ? m_core->GetPodium() : nullptr;
    if (podium)
        podium->SetIsEnabled(!podium->GetIsEnabled());
    // Reads the state back instead of assuming the switch worked; without a podium the item shows
    // off.
    GetItem("Podium")->SetToggled(PodiumEnabled(m_core));
}

void FlipMenu::ToggleCutSurfaces()
{
    const bool cut = !ConfigManager::GetBoolVariable("cutMesh");
    // Stores, saves and tells the host.
    ConfigManager::SetBoolVariable("cutMesh", cut);
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateCutMeshes(cut);
    GetItem("CutSurfaces")->SetToggled(ConfigManager::GetBoolVariable("cutMesh"));
}

void FlipMenu::ToggleMute()
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (client)
        client->SetIsMuted(!client->GetIsMuted());
    FlipMenuItem* mute = GetItem("Mute");
    const bool muted = IsMuted(m_core);
    // SetToggled must come first: it paints a muted item gold, and the next line replaces that
    // with red.
    mute->SetToggled(muted);
    mute->m_colour = muted ? kRed : kGrey;
}

// Has to run after mirror mode changes, since Update does not touch this item. Mirror mode shows
// it as off but leaves m_grabMove alone, so a later call brings the choice back.
void FlipMenu::UpdateGrabMoveItem()
{
    const bool toggled = m_grabMove && !IsMirrorMode(m_core);
    GetItem("GrabMove")->SetToggled(toggled);
    ShowHand(toggled);
}
