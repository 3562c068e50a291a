/*
 * Runs a hand-held tablet: a GUI rendered into a framebuffer that is shown on the "Screen" node of
 * a model. A controller ray goes through GetIntersection, and the hit is passed to CursorDown,
 * CursorMove and CursorUp, which dispatch cursor events to the GUI and draw on the whiteboard; the
 * GUI's actions come back through OnEvent. The grab object holds the tablet's placement for both
 * the ray test and the model. Init has to come first, Update lays out the GUI and refreshes the
 * whiteboard, and PreDrawGUI has to precede Draw, since it supplies the screen texture and the
 * model matrix.
 */
#include "interactiveobject/tablet/tablet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guilayoutcontext.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "statesync/worldstate.h"

namespace
{
constexpr const char* kTabletSourceName = "interactiveobject/tablet";
constexpr const char* kTabletModel = "models/Tablet/Tablet.bdae";
const char* const kTabs[3] = {"Histogram", "Colocalization", "Whiteboard"};
const char* const kChannelLabels[4] = {"#1", "#2", "#3", "#4"};
// The whiteboard's own pixels; the GUI shows them scaled.
constexpr int kWhiteboardWidth = 640;
constexpr int kWhiteboardHeight = 384;
// The strip above the whiteboard that the screen's v range includes.
constexpr float kWhiteboardTop = 75.0f;

// Does nothing when the root is null, the element is missing or the element is not a label, so
// callers need no tests of their own.
void SetText(GUIElement* root, const std::string& name, const std::string& text, bool codePage)
{
    if (GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement(name)) : nullptr)
        label->SetTextAndFlag(text, codePage);
}

// True only in the Connected state; Recording and Paused give false. A true result also proves
// that core and its client are not null, which OnEvent and Update use when they dereference both.
bool Connected(Core* core)
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Connected;
}

// The first `count` characters of the value printed with "%f".
std::string Printed(float value, size_t count)
{
    // The largest float takes fewer than 50 characters with "%f", so 64 are enough. The cut
    // truncates and does not round: 12.5 with a count of 5 gives "12.50".
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return std::string(text).substr(0, count);
}
} // namespace

Tablet::Tablet(Core* core) : m_core(core), m_renderList(new QX::RenderList()) {}

Tablet::~Tablet()
{
    // The GUI's handlers are taken off the event manager while the elements still exist.
    if (m_root)
        m_root->UnregisterEvents();
}

// Needs a current GL context. Each part that fails to load leaves a null pointer, and the later
// methods skip that part: without the model the GUI still works, and without the GUI the ray test
// still does.
void Tablet::Init(int width, int height, int textWidth, int textHeight)
{
    QX::ModelLoader loader;
    loader.SetMaterialFactory(m_core ? m_core->GetMaterialFactory() : nullptr);
    try
    {
        m_model.reset(loader.Load(kTabletModel, true));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", kTabletModel, error.what());
        PrintFunc("File:%s\nline:%d\n", kTabletSourceName, __LINE__);
    }
    if (m_model)
    {
        m_model->SetVisible(true);
        m_model->UploadMeshes(true);
    }
    m_textSize = glm::ivec2(textWidth, textHeight);
    m_size = glm::ivec2(width, height);
    m_frameBuffer.reset(new QX::FrameBuffer());
    // Made when the tablet is first shown.
    m_frameBuffer->CreateOnFirstUse(width, height, false, true, false, true);
    m_eventManager = m_core ? m_core->GetEventManager() : nullptr;
    if (m_eventManager)
        m_eventManager->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
    m_root.reset(GUILoader::GetInstance()->LoadDOC("TabletMenu.xml"));
    if (m_root)
    {
        const std::vector<std::string> labels(kChannelLabels, kChannelLabels + 4);
        for (const char* name : {"coloc_1_radio_button", "coloc_2_radio_button"})
            if (GUIRadioButton* radio = dynamic_cast<GUIRadioButton*>(m_root->FindElement(name)))
                radio->SetItems(glm::ivec2(4, 1), 0, labels, glm::vec4(-1.0f));
        // The GUI listens under the mask that SendPress and CursorMove dispatch with, which is how
        // presses and moves reach its elements.
        if (m_eventManager)
            m_root->RegisterEvents(m_eventManager, kCursorMask);
        // ResetTabs hides all three contents and SetTab shows one, so they are called in this
        // order here and in OnEvent.
        ResetTabs();
        SetTab("Histogram");
    }
    m_grabObject = std::make_shared<InteractiveCuboid>();
    // GetIntersection repeats 0.46 and 0.32 as literals, so a change of the size has to be made in
    // both places.
    m_grabObject->SetSize(glm::vec3(0.46f, 0.03f, 0.32f));
    m_grabObject->m_enabled = true;
    // The tablet's own pointer keeps the object's use count above one, so the scene's orphan sweep
    // leaves it alone while the tablet lives.
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
        scene->AddObject(m_grabObject, "Default");
    m_dotQuad.reset(new QX::Quad2D());
    m_dotQuad->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    m_dotTexture = QX::TextureManager::GetInstance()->GetTexture("LaserPointer.pvr", true);
    m_dotProgram = QX::ShaderManager::GetInstance()->GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
    // glUniform calls act on the program in use, hence Use first. The identity matrix fits because
    // PreDrawGUI gives the sprite's position directly in clip space.
    if (m_dotProgram && m_dotProgram->Use())
    {
        const glm::mat4 identity(1.0f);
        if (m_dotProgram->u_WVP.location != -1)
            glUniformMatrix4fv(m_dotProgram->u_WVP.location, 1, GL_FALSE, &identity[0][0]);
        if (m_dotProgram->u_texture.location != -1)
            glUniform1i(m_dotProgram->u_texture.location, 0);
    }
    // The whiteboard: an RGBA8 image the compute program draws into, shown
    // by the "Whiteboard" element.
    m_whiteboardProgram = QX::ShaderManager::GetInstance()->GetComputeShader("Whiteboard.cs");
    // With the pointer null, DrawSegment returns at once and the whiteboard stays blank instead of
    // raising GL errors.
    if (m_whiteboardProgram && !m_whiteboardProgram->IsLinked())
        m_whiteboardProgram = nullptr;
    m_whiteboardTexture = QX::Texture::Create();
    m_whiteboardTexture->Bind(0);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWhiteboardWidth, kWhiteboardHeight);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_whiteboardTexture->Unbind();
    // The storage was allocated by a direct GL call, so the wrapper's size fields are filled in by
    // hand.
    m_whiteboardTexture->width = kWhiteboardWidth;
    m_whiteboardTexture->height = kWhiteboardHeight;
    m_whiteboardSize = glm::ivec2(kWhiteboardWidth, kWhiteboardHeight);
    if (GUIElement* board = m_root ? m_root->FindElement("Whiteboard") : nullptr)
        if (const std::shared_ptr<QX::Material>& material = board->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(m_whiteboardTexture);
    // ReadWhiteboardBack copies the whole texture into this raster, so the sizes and the format
    // must agree: 640 * 384 * 4 = 983040 bytes.
    m_whiteboardRaster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(kWhiteboardWidth, kWhiteboardHeight, 1));
    // New texture storage has undefined contents until it is cleared.
    ClearWhiteboard();
}

void Tablet::SetTransform(const glm::mat4& matrix)
{
    if (m_grabObject)
        m_grabObject->SetModelMatrix(matrix);
}

// Hides the three contents and sets their labels back to plain text. The tab backgrounds are not
// touched here, since Update recolours them each frame from m_tabIndex.
void Tablet::ResetTabs()
{
    if (!m_root)
        return;
    for (const char* tab : kTabs)
    {
        if (GUIElement* content = m_root->FindElement(std::string(tab) + "Content"))
        {
            content->m_visible = false;
            content->SetActive(true);
        }
        SetText(m_root.get(), std::string(tab) + "TabLabel", tab, true);
    }
}

// Shows one tab on top of what ResetTabs left; it does not hide the tab shown before. m_currentTab
// decides whether the whiteboard code runs, and m_tabIndex decides which background Update
// highlights.
void Tablet::SetTab(const std::string& name)
{
    m_currentTab = name;
    if (m_root)
    {
        if (GUIElement* tab = m_root->FindElement(name + "Tab"))
            tab->GetRenderProxy().SetColor(GUILoader::GetInstance()->GetColorVariable("Background"));
        SetText(m_root.get(), name + "TabLabel", "<b>" + name + "</b>", true);
        if (GUIElement* content = m_root->FindElement(name + "Content"))
        {
            content->m_visible = true;
            content->SetActive(true);
        }
    }
    if (name == "Colocalization")
    {
        m_tabIndex = 1;
        // The project may have changed since this tab was last open, so the channel buttons are
        // brought up to date on each opening.
        RefreshChannelChoice();
        return;
    }
    // Indices follow the order of kTabs. Any name other than the first two gives 2.
    m_tabIndex = name == "Histogram" ? 0 : 2;
}

// Fits the two radio buttons to the current project and starts the colocalization calculation.
// With no project, or with fewer than two channels, there is no pair to compare and all four items
// are hidden.
void Tablet::RefreshChannelChoice()
{
    GUIRadioButton* first = m_root ? dynamic_cast<GUIRadioButton*>(m_root->FindElement("coloc_1_radio_button")) : nullptr;
    GUIRadioButton* second =
        m_root ? dynamic_cast<GUIRadioButton*>(m_root->FindElement("coloc_2_radio_button")) : nullptr;
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    const int channels = project ? project->GetChannelCount() : 0;
    if (project && channels > 1)
    {
        // Channels 0 and 1 are shown when the project has no ROI manager to supply a pair.
        std::pair<int, int> pair(0, 1);
        if (ROIManager* roi = project->GetROIManager())
        {
            const glm::ivec2 channelPair = roi->GetColocChannels();
            pair = {channelPair.x, channelPair.y};
        }
        for (GUIRadioButton* radio : {first, second})
            if (radio)
            {
                radio->SetSelectedIndex(radio == first ? pair.first : pair.second);
                // The buttons were built with four items, so three channels hide 4 - 3 = 1 of
                // them, and six channels hide none.
                radio->HideLastItems(4 - std::min(channels, 4));
            }
        project->CalculateColoc();
        return;
    }
    for (GUIRadioButton* radio : {first, second})
        if (radio)
            radio->HideLastItems(4);
}

void Tablet::ResetRoomDisplay() const
{
    // No supplemental picture is shown on the room's television yet.
    if (RoomManager* room = m_core ? m_core->GetRoom() : nullptr)
        room->SetDisplayState(0);
}

void Tablet::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    // Without a project every action is dropped, including tab changes and the clearing of the
    // whiteboard.
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    const std::string& action = event.m_action;
    if (action == "histogramTab")
    {
        ResetTabs();
        SetTab("Histogram");
        ResetRoomDisplay();
    }
    else if (action == "colocalizationTab")
    {
        // A project with a single channel keeps the tab that is open, but the room's display is
        // reset all the same.
        if (project->GetChannelCount() > 1)
        {
            ResetTabs();
            SetTab("Colocalization");
        }
        ResetRoomDisplay();
    }
    else if (action == "whiteboardTab")
    {
        // The room's display is not reset here, because Update puts the whiteboard's picture on it
        // while this tab is open.
        ResetTabs();
        SetTab("Whiteboard");
    }
    else if (action == "select_coloc_1" || action == "select_coloc_2")
    {
        const int slot = action == "select_coloc_1" ? 0 : 1;
        char* end = nullptr;
        // Text without a leading number leaves end at the start and is rejected, as is anything
        // outside the four items: "2" selects channel index 2, while "x" and "7" are ignored.
        const long index = std::strtol(event.m_argument.c_str(), &end, 10);
        if (end == event.m_argument.c_str() || index < 0 || index > 3)
            return;
        if (ROIManager* roi = project->GetROIManager())
            roi->SetColocChannels(slot, static_cast<int>(index));
        project->CalculateColoc();
        // The previous project receives the same choice, but only the current one is recalculated.
        if (VoxelProject* previous = m_core->GetPreviousProject())
            if (ROIManager* roi = previous->GetROIManager())
                roi->SetColocChannels(slot, static_cast<int>(index));
    }
    else if (action == "clearWhiteboard")
    {
        // In a session only the request is sent. The local board is cleared in Update, once the
        // world state carries the flag.
        if (Connected(m_core))
            m_core->GetMultiplayerClient()->UpdateShouldClearWhiteboard(true);
        else
            ClearWhiteboard();
    }
}

// Turns the controller's pointer into a world-space ray. The pointer looks along its negative Z
// axis, hence the negated third column, and the primary hand is numbered 0, the other 1. A
// controller that is not a hand gives a default hit.
TabletHit Tablet::GetIntersection(const std::shared_ptr<QX::VR::IController>& controller) const
{
    const auto* hand = dynamic_cast<const QX::VR::IHandController*>(controller.get());
    if (!hand)
        return TabletHit();
    glm::vec3 origin = hand->GetPointerOrigin();
    glm::mat4 orientation = hand->GetPointerOrientation();
    if (const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr)
    {
        origin = world->LocalToWorld(origin);
        orientation = world->RotateToWorld(orientation);
    }
    return GetIntersection(origin, -glm::vec3(orientation[2]), hand->IsPrimary() ? 0 : 1);
}

// Intersects the ray with the plane of the screen and maps the point to u and v. The comparisons
// are written negated so that NaN, which fails every comparison, ends in a default hit too.
TabletHit Tablet::GetIntersection(const glm::vec3& origin, const glm::vec3& direction, int32_t hand) const
{
    TabletHit hit;
    if (!m_grabObject || glm::length(direction) <= 0.0f)
        return hit;
    // With a unit direction, t below is a true distance, however long the caller's vector was.
    const glm::vec3 D = glm::normalize(direction);
    const glm::mat4& rotation = m_grabObject->m_rotation;
    const glm::vec3 X = glm::normalize(glm::vec3(rotation[0]));
    const glm::vec3 Y = glm::normalize(glm::vec3(rotation[1]));
    const glm::vec3 Z = glm::normalize(glm::vec3(rotation[2]));
    const glm::vec3 P = m_grabObject->m_position;
    const float s = m_grabObject->GetScale();
    // C is the corner of the screen from which a and b are measured: the object's position moved
    // inwards by the frame, 0.0225 along X and 0.01 along Z, times the scale.
    const glm::vec3 C = P + X * (0.0225f * s) + Z * (0.01f * s);
    const float d = glm::dot(D, Y);
    // The ray has to travel along +Y, so the screen answers from one side only, and a ray almost
    // parallel to it is dropped before the division.
    if (!(d > 0.00001f))
        return hit;
    const float t = glm::dot(C - origin, Y) / d;
    if (!(t >= 0.0f))
        return hit;
    const glm::vec3 H = origin + t * D;
    const float a = glm::dot(H - C, X);
    const float b = glm::dot(H - C, Z);
    // The frame is taken off both sides, so at scale 1 the screen measures 0.415 by 0.30.
    const float W = s * (0.46f - 2.0f * 0.0225f);
    const float Hs = s * (0.32f - 2.0f * 0.01f);
    // Only the X direction has this tolerance, so u can pass slightly beyond -1 and 1 while v
    // stays between them. At scale 1, a = -0.01125 gives u of about -1.05.
    const float margin = 0.5f * 0.0225f;
    if (!(a > -margin && a < W + margin && b > 0.0f && b < Hs))
        return hit;
    hit.distance = t;
    // Maps 0..W and 0..Hs to -1..1. At scale 1, a = 0.31125 gives u = 0.5, and b = 0.075 gives v =
    // -0.5.
    hit.u = 2.0f * a / W - 1.0f;
    hit.v = 2.0f * b / Hs - 1.0f;
    hit.code = 15;
    hit.hand = hand;
    return hit;
}

void Tablet::SendPress(bool pressed, int32_t hand) const
{
    QX::GUICursorPress press;
    press.m_isPressed = pressed;
    press.m_hand = hand;
    if (m_eventManager)
        m_eventManager->Dispatch(press, kCursorMask);
}

// The hand that pressed last becomes the drawing hand; CursorMove draws for no other.
void Tablet::CursorDown(const TabletHit& hit)
{
    SendPress(true, hit.hand);
    m_drawingHand = hit.hand;
}

// Converts screen coordinates to whiteboard pixels, with row 0 at the top. On a screen 750 pixels
// high, u = 0 and v = 0 give (320, 170). The result is not clamped: v = -1 gives row 384, one past
// the last, and points in the strip above the board give negative rows. The screen height must
// differ from kWhiteboardTop, or the division is by zero.
glm::ivec2 Tablet::WhiteboardPixel(float u, float v) const
{
    const float W = static_cast<float>(m_whiteboardSize.x);
    const float H = static_cast<float>(m_whiteboardSize.y);
    const float h = static_cast<float>(m_size.y);
    return glm::ivec2(static_cast<int>(W * (u * 0.4725f + 0.5f)),
                      static_cast<int>(H * (1.0f - h / (h - kWhiteboardTop) * (v + 1.0f) * 0.5f)));
}

// Sends the move to the GUI, notes where the laser dot goes and, on the whiteboard tab, extends
// the drawing hand's stroke. Zero, negative and NaN distances count as no hit.
void Tablet::CursorMove(const TabletHit& hit)
{
    if (!(hit.distance > 0.0f))
        return;
    // GUI coordinates run from -1 to 1 vertically and from -aspect to aspect horizontally, as in
    // the layout context of Update. On a 1200 by 800 screen, u = 0.5 becomes x = 0.75.
    const float x = static_cast<float>(m_size.x) / static_cast<float>(m_size.y) * hit.u;
    const float y = hit.v;
    QX::GUICursorMove move;
    move.m_x = x;
    move.m_y = y;
    move.m_hand = hit.hand;
    if (m_eventManager)
        m_eventManager->Dispatch(move, kCursorMask);
    // Masking with 1 keeps the index at 0 or 1 whatever number the hit carries.
    m_laser[hit.hand & 1] = glm::vec2(x, y);
    if (m_currentTab != "Whiteboard" || hit.hand != m_drawingHand)
        return;
    const glm::ivec2 p = WhiteboardPixel(hit.u, hit.v);
    // INT_MAX marks that no stroke is under way. The first move then starts and ends at the same
    // pixel, so it leaves a dot and not a line from an older stroke.
    const glm::ivec2 start = m_lastStrokePoint == glm::ivec2(INT_MAX, INT_MAX) ? p : m_lastStrokePoint;
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    glm::ivec4 colour(static_cast<int>(accent.r * 255.0f), static_cast<int>(accent.g * 255.0f),
                      static_cast<int>(accent.b * 255.0f), static_cast<int>(accent.a * 255.0f));
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    const MultiplayerClient::State state = client ? client->GetState() : MultiplayerClient::Disconnected;
    // During a session the user's avatar colour replaces the theme's accent, also while recording
    // or paused.
    if (state == MultiplayerClient::Connected || state == MultiplayerClient::Recording ||
        state == MultiplayerClient::Paused)
    {
        const uint32_t argb = static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
        // The alpha byte is ignored and the stroke is opaque: 0xFF3366CC becomes (51, 102, 204,
        // 255).
        colour = glm::ivec4((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, 255);
    }
    // A connected client does not draw the stroke here. It hands it to the multiplayer client, and
    // DrawSharedStrokes draws what the world state lists; otherwise the segment goes straight to
    // the texture.
    if (state == MultiplayerClient::Connected)
    {
        WhiteboardStroke stroke;
        stroke.start = start;
        stroke.end = p;
        stroke.colour = colour;
        stroke.radius = 1.0f;
        client->UpdateWhiteboardStrokes(stroke);
    }
    else
        DrawSegment(start, p, colour, 1.0f);
    m_lastStrokePoint = p;
}

// Resets the last point so that the next stroke does not join this one, and sets the hand to -1 so
// that moves without a press draw nothing.
void Tablet::CursorUp(const TabletHit& hit)
{
    SendPress(false, hit.hand);
    m_lastStrokePoint = glm::ivec2(INT_MAX, INT_MAX);
    m_drawingHand = -1;
}

// Runs the compute program over the whole board for one line segment. Colour components are
// integers from 0 to 255, since the RGBA8 texture is bound to the image unit as unsigned integers.
void Tablet::DrawSegment(const glm::ivec2& start, const glm::ivec2& end, const glm::ivec4& colour, float radius)
{
    if (!m_whiteboardProgram || !m_whiteboardTexture || !m_whiteboardProgram->Use())
        return;
    const GLuint program = m_whiteboardProgram->GetProgram();
    glBindImageTexture(0, m_whiteboardTexture->name, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8UI);
    glUniform2i(glGetUniformLocation(program, "u_lineSegmentPoint1"), start.x, start.y);
    glUniform2i(glGetUniformLocation(program, "u_lineSegmentPoint2"), end.x, end.y);
    glUniform1f(glGetUniformLocation(program, "u_radius"), radius);
    glUniform4i(glGetUniformLocation(program, "u_color"), colour.r, colour.g, colour.b, colour.a);
    // A 640 by 384 board gives 160 by 96 work groups. The integer division drops a remainder, so
    // the board's sides should stay multiples of 4.
    glDispatchCompute(static_cast<GLuint>(m_whiteboardSize.x / 4), static_cast<GLuint>(m_whiteboardSize.y / 4), 1);
    // The next segment reads and writes the same image, the GUI samples it and ReadWhiteboardBack
    // copies it. Without these bits any of them could see pixels from before this dispatch.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                    GL_TEXTURE_UPDATE_BARRIER_BIT);
}

void Tablet::ClearWhiteboard()
{
    // Opaque white, as the drawing program's blank; a plain clear spares the
    // start a first dispatch of that program.
    if (!m_whiteboardTexture)
        return;
    const uint8_t white[4] = {255, 255, 255, 255};
    // Writes the texture directly, so neither a framebuffer nor a program has to be bound.
    glClearTexImage(m_whiteboardTexture->name, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
}

// Draws only the strokes added since the last call: with 5 drawn and a list of 8, it draws entries
// 5, 6 and 7. With a list of 3, it clears the board and draws all three. Strokes that arrive while
// another tab is open are caught up when the whiteboard is shown again.
void Tablet::DrawSharedStrokes(const std::vector<WhiteboardStroke>& strokes)
{
    // A shorter list means it was cleared and started again.
    if (strokes.size() < m_sharedStrokesDrawn)
    {
        ClearWhiteboard();
        m_sharedStrokesDrawn = 0;
    }
    const size_t count = std::min(strokes.size(), kMaxSharedStrokes);
    const glm::ivec2 last = m_whiteboardSize - glm::ivec2(1);
    for (size_t i = m_sharedStrokesDrawn; i < count; ++i)
    {
        const WhiteboardStroke& stroke = strokes[i];
        // Strokes can lie outside the board, as WhiteboardPixel does not clamp: (700, 400) becomes
        // (639, 383). The stroke's own radius is not used; every segment is drawn with 1.
        const glm::ivec2 start = glm::clamp(stroke.start, glm::ivec2(0), last);
        const glm::ivec2 end = glm::clamp(stroke.end, glm::ivec2(0), last);
        const glm::ivec4 colour = glm::clamp(stroke.colour, glm::ivec4(0), glm::ivec4(255));
        DrawSegment(start, end, colour, 1.0f);
    }
    m_sharedStrokesDrawn = std::max(m_sharedStrokesDrawn, count);
}

void Tablet::ReadWhiteboardBack()
{
    if (!m_whiteboardTexture || !m_whiteboardRaster.GetData())
        return;
    // Makes the compute program's image writes visible to glGetTexImage.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    m_whiteboardTexture->Bind(0);
    // Rows are packed without padding, 640 * 4 = 2560 bytes each.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_whiteboardRaster.GetData());
    m_whiteboardTexture->Unbind();
}

// Refreshes the GUI's layout and the grab object on every call, then stops unless the whiteboard
// tab is open, which spares the other tabs the texture readback.
void Tablet::Update(float dt)
{
    if (m_root)
    {
        const GUILoader* loader = GUILoader::GetInstance();
        for (int i = 0; i < 3; ++i)
            if (GUIElement* tab = m_root->FindElement(std::string(kTabs[i]) + "Tab"))
                tab->GetRenderProxy().SetColor(loader->GetColorVariable(i == m_tabIndex ? "Background" : "Transparent"));
        GUILayoutContext context;
        context.halfHeight = 1.0f;
        context.aspect = static_cast<float>(m_size.x) / static_cast<float>(m_size.y);
        context.widthPixels = m_size.x;
        context.heightPixels = m_size.y;
        // m_textSize is a resolution in dots per inch, as its use in SetDPI shows, and an inch has
        // 72 points: 144 gives 0.5 points per pixel.
        context.pointsPerPixelX = 72.0f / static_cast<float>(m_textSize.x);
        context.pointsPerPixelY = 72.0f / static_cast<float>(m_textSize.y);
        m_root->Layout(context, dt, true);
    }
    // The scene's search for the closest object skips disabled objects, so a hidden tablet cannot
    // be found there.
    if (m_grabObject)
        m_grabObject->m_enabled = m_visible;
    if (m_currentTab != "Whiteboard")
        return;
    if (Connected(m_core))
    {
        StateSync::WorldState* state = m_core->GetWorldState();
        // The strokes come before the clear flag, so strokes drawn in this frame are wiped as well
        // when a clear is pending.
        DrawSharedStrokes(state->GetWhiteboardStrokes());
        if (state->GetShouldClearWhiteboard())
        {
            ClearWhiteboard();
            // Lowers the shared flag again so that it does not go on wiping the board in later
            // frames.
            m_core->GetMultiplayerClient()->UpdateShouldClearWhiteboard(false);
        }
    }
    ReadWhiteboardBack();
    if (RoomManager* room = m_core ? m_core->GetRoom() : nullptr)
    {
        room->ClearFrameBuffer();
        room->DisplayRaster(m_whiteboardRaster.MirrorY(), false);
    }
}

// Renders the GUI and the laser dots into the tablet's framebuffer, then hands the picture and the
// placement to the model. The draw framebuffer bound by the caller is put back, but the viewport,
// the clear colour and the disabled face culling keep the values set here.
void Tablet::PreDrawGUI()
{
    if (!m_visible || !m_frameBuffer)
        return;
    glDisable(GL_CULL_FACE);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
    m_frameBuffer->Bind();
    glViewport(0, 0, m_size.x, m_size.y);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    TextEngine* text = TextEngine::GetInstance();
    text->SetScreenSize(m_size.x, m_size.y);
    text->SetDPI(m_textSize.x, m_textSize.y);
    glm::mat4 viewProjection(1.0f);
    // Squeezes GUI x from -aspect..aspect into clip space: on a 1200 by 800 screen, 1.5 * 800 /
    // 1200 = 1.
    viewProjection[0][0] = static_cast<float>(m_size.y) / static_cast<float>(m_size.x);
    if (m_root)
        m_root->Draw(viewProjection, true);
    // Flushed before the dots are drawn and while the tablet's framebuffer is still bound, so that
    // the text lands in it and beneath the dots.
    text->Flush();
    const float aspect = static_cast<float>(m_size.y) / static_cast<float>(m_size.x);
    for (glm::vec2& laser : m_laser)
    {
        // (-1, -1) stands for no pointer. Each slot is set back to it after drawing, so a dot
        // disappears in the first frame without a CursorMove for that hand.
        if (laser == glm::vec2(-1.0f))
            continue;
        if (m_dotProgram && m_dotQuad && m_dotProgram->Use())
        {
            if (m_dotTexture)
                m_dotTexture->Bind(0);
            glm::mat3 sprite(1.0f);
            // The width is scaled by height over width to keep the dot square: on a 1200 by 800
            // screen both sides scale to the same number of pixels.
            sprite[0] = glm::vec3(0.1f * aspect, 0.0f, 0.0f);
            sprite[1] = glm::vec3(0.0f, 0.1f, 0.0f);
            // Multiplying by aspect undoes the factor from CursorMove and leaves 0.945 * u.
            // WhiteboardPixel uses half of that factor, 0.4725, because it maps to 0..1 and not
            // -1..1, so the dot and the stroke agree horizontally; change them together.
            sprite[2] = glm::vec3(0.945f * laser.x * aspect, laser.y, 1.0f);
            const glm::mat4 identity(1.0f);
            if (m_dotProgram->u_local2dTransform.location != -1)
                glUniformMatrix3fv(m_dotProgram->u_local2dTransform.location, 1, GL_FALSE, &sprite[0][0]);
            if (m_dotProgram->u_WVP.location != -1)
                glUniformMatrix4fv(m_dotProgram->u_WVP.location, 1, GL_FALSE, &identity[0][0]);
            if (m_dotProgram->u_color.location != -1)
                glUniform4f(m_dotProgram->u_color.location, 0.5f, 0.5f, 0.5f, 0.5f);
            if (m_dotProgram->u_texture.location != -1)
                glUniform1i(m_dotProgram->u_texture.location, 0);
            m_dotQuad->Draw(m_dotProgram);
        }
        laser = glm::vec2(-1.0f);
    }
    m_frameBuffer->Unbind();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
    // Done on each call and after the drawing, because the framebuffer is only created on first
    // use.
    if (QX::SceneNode* screen = m_model ? m_model->FindNode("Screen") : nullptr)
        for (QX::RenderProxy& proxy : screen->m_renderProxies)
            if (const std::shared_ptr<QX::Material>& material = proxy.GetMaterial())
                material->SetFirstTexture(m_frameBuffer->GetColorTexture());
    if (m_model && m_grabObject)
    {
        // The grab object leads and the model follows, so moving the grab object is enough to move
        // the tablet.
        m_model->m_localMatrices[0] = m_grabObject->GetModelMatrix();
        m_model->MarkDirty();
    }
}

void Tablet::Draw()
{
    if (!m_visible || !m_model || !m_core || !m_core->GetCamera())
        return;
    m_renderList->AddNode(m_model.get());
    m_renderList->Draw(*m_core->GetCamera());
}

void Tablet::SetHistogram(const std::vector<glm::vec4>& bins, const glm::mat4& colours)
{
    if (GUIHistogram* histogram = m_root ? dynamic_cast<GUIHistogram*>(m_root->FindElement("HistogramContent")) : nullptr)
    {
        histogram->SetColorMatrix(colours);
        histogram->SetBins(bins);
    }
}

// Writes one label per channel, a marker in the channel's colour followed by the value. Column i
// of the matrix is the colour of channel i.
void Tablet::SetAverageIntensities(const glm::vec4& averages, const glm::mat4& colours)
{
    for (int i = 0; i < 4; ++i)
    {
        const float value = averages[i];
        const std::string name = "AverageIntenText_" + std::to_string(i);
        // Negative values and NaN both fail this test and empty the label.
        if (!(value >= 0.0f))
        {
            SetText(m_root.get(), name, std::string(), true);
            continue;
        }
        char tag[16];
        // The mask keeps each component to two hex digits, so the tag has eight characters: (1, 0,
        // 0, 1) gives "ff0000ff".
        std::snprintf(tag, sizeof(tag), "%02x%02x%02x%02x", static_cast<int>(colours[i].r * 255.0f) & 0xFF,
                      static_cast<int>(colours[i].g * 255.0f) & 0xFF, static_cast<int>(colours[i].b * 255.0f) & 0xFF,
                      static_cast<int>(colours[i].a * 255.0f) & 0xFF);
        // Six characters, but never fewer than the whole part.
        std::string printed = Printed(value, 64);
        const size_t point = printed.find('.');
        // 12.5 prints as "12.500000" and is cut to "12.500", while 1234567 has its point at
        // position 7 and keeps all seven digits.
        printed = printed.substr(0, std::max<size_t>(6, point == std::string::npos ? 6 : point));
        // This is the one label whose text has bytes outside ASCII, and the one that passes false
        // for the flag.
        SetText(m_root.get(), name, std::string("<c#") + tag + ">\xE2\x96\xA0</c>" + printed, false);
    }
}

void Tablet::SetPorosity(float fraction)
{
    std::string text = "<b><c#3C3C3C46>POROSITY </c></b> ";
    // 0.125 shows as "12.50%" and 1 as "100.0%", since five characters are kept including the
    // point. NaN leaves the heading without a number.
    if (!std::isnan(fraction))
        text += Printed(fraction * 100.0f, 5) + "%";
    SetText(m_root.get(), "PorosityText", text, true);
}

void Tablet::SetColocalization(float first, float second)
{
    char text[128];
    // Both arguments are fractions. Unlike Printed, this format rounds to two decimals: 0.125
    // shows as "12.50%".
    std::snprintf(text, sizeof(text), "<b><c#e89c38ff>%1.2f%%</c></b> of the 1st channel's volume",
                  static_cast<double>(first * 100.0f));
    SetText(m_root.get(), "coloc_result_1", text, true);
    std::snprintf(text, sizeof(text), "<b><c#e89c38ff>%1.2f%%</c></b> of the 2nd channel's volume",
                  static_cast<double>(second * 100.0f));
    SetText(m_root.get(), "coloc_result_2", text, true);
}
