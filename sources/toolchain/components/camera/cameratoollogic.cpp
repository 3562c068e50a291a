/*
 * Takes photos with a tool held in the hand: a trigger press aims, the release shoots, and Update
 * carries the shot through capture, texture upload, flash and save prompt. The member flags hold
 * the stage, and Update tests them in that order, one stage per call. The static s_photoPending is
 * shared by the tools, so an unanswered photo in one holds back a shot in another. Callbacks given
 * to the prompt and the capture reach the tool through m_self and do nothing once it is gone.
 * ReadParameters must run first, as it binds the prompt's actions and prepares the frustum.
 */
#include "toolchain/components/camera/cameratoollogic.h"

#include <epoxy/gl.h>

#include <glm/gtc/matrix_transform.hpp>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "capture/imagewriters/imagewriters.h"
#include "cards/cardmanager.h"
#include "cloud/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "online/login/userauthenticator.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "toolchain/tool.h"
#include "virtualdisplay/confirmationprompt.h"
#include "vrselector/vrselector.h"

// Update sets it in each call while a photo waits for its answer. A button press, a save, a
// cancel, a failed capture or the end of the waiting tool clears it.
bool CameraToolLogic::s_photoPending = false;

CameraToolLogic::CameraToolLogic(Tool* tool)
    : ToolComponent(tool), m_self(std::make_shared<CameraToolLogic*>(this))
{
    for (glm::vec3& corner : m_frustumCorners)
        corner = glm::vec3(0.0f);
}

// Nulling the pointer inside m_self stops a callback that has already locked it; callbacks that
// come later find the weak pointer expired.
CameraToolLogic::~CameraToolLogic()
{
    *m_self = nullptr;
    // A photo waiting in a tool that goes no longer blocks the other hand.
    if (m_hasShot && !m_promptAnswered)
        s_photoPending = false;
}

Core* CameraToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

glm::mat4 CameraToolLogic::ViewfinderProjection()
{
    return glm::perspective(glm::radians(60.0f), 1.6f, 0.07f, 100.0f);
}

// Integer division rounds the height down: 1920 gives 1080, 1000 gives 562. A width of 1 gives
// height 0, which Update refuses to capture.
glm::ivec2 CameraToolLogic::PhotoSize(int width)
{
    return glm::ivec2(width, width * 9 / 16);
}

// Puts the tool in its idle state. m_promptAnswered starts true and the other flags false, so
// Update enters no stage until a trigger press.
void CameraToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_hasShot = false;
    m_isAiming = false;
    m_captureRequested = false;
    m_photoReady = false;
    m_captured = false;
    m_promptAnswered = true;
    m_flashTime = 0.0f;
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    m_flashTexture = textures->GetTexture("cameraFlash.pvr", false);
    // The bits of k choose the signs of x, y and z: k = 5 gives (1, -1, 1). Corners 0 to 3
    // therefore share one depth, and k + 4 is the corner behind k. DrawFrustum relies on this
    // numbering.
    for (int k = 0; k < 8; ++k)
        m_frustumCorners[k] = glm::vec3((k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f);
    m_inverseProjection = glm::inverse(ViewfinderProjection());
    m_previousIconTexture = textures->GetTexture("previous_icon.pvr", true);
    m_tvIconTexture = textures->GetTexture("tvIcon.pvr", true);
    // The shared prompt may keep them after the tool is gone.
    const std::weak_ptr<CameraToolLogic*> self = m_self;
    const auto bind = [self](void (CameraToolLogic::*action)()) {
        return [self, action] {
            if (const std::shared_ptr<CameraToolLogic*> logic = self.lock())
                if (*logic)
                    ((*logic)->*action)();
        };
    };
    m_onSave = bind(&CameraToolLogic::SavePhoto);
    m_onCancel = bind(&CameraToolLogic::CancelPhoto);
    m_onShowOnTV = bind(&CameraToolLogic::ShowPhotoOnTV);
}

// Whatever the button, a press first resets the prompt and drops a waiting photo; only the trigger
// goes on to aim. The pending flag is cleared directly as well, since m_onCancel is empty until
// ReadParameters has run.
bool CameraToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    Core* core = GetCore();
    if (ConfirmationPrompt* prompt = core ? core->GetConfirmationPrompt() : nullptr)
        prompt->Reset();
    s_photoPending = false;
    if (m_onCancel)
        m_onCancel();
    if (button != QX::VR::BUTTON_TRIGGER)
        return false;
    m_hasShot = false;
    m_isAiming = true;
    m_photoReady = false;
    if (ConfigManager::GetBoolVariable("highResCameraCapture"))
        if (HUD* hud = core ? core->GetHUD() : nullptr)
            hud->ShowText("<b>High-Res Capture:</b>\nThis may take a while!", 1500, 1);
    return true;
}

// Only marks the shot; the capture is requested in Update. The region boxes are hidden to keep
// them out of the picture, and Update shows them again whether or not a photo came.
void CameraToolLogic::Shoot(const VRHandControllerPtr& controller)
{
    if (controller)
        controller->Vibrate(2.0f, 0);
    m_hasShot = true;
    m_isAiming = false;
    m_captureRequested = true;
    m_promptAnswered = false;
    ShowRegionBoxes(false);
}

// Returns true only when the release was used: the trigger to shoot, or the grip to hide an open
// prompt.
bool CameraToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    Core* core = GetCore();
    ConfirmationPrompt* prompt = core ? core->GetConfirmationPrompt() : nullptr;
    const bool showing = prompt && prompt->IsVisible();
    // Only after an aim: the release fallback of Update may have shot already.
    if (button == QX::VR::BUTTON_TRIGGER && m_isAiming && !showing && !s_photoPending)
    {
        Shoot(controller);
        return true;
    }
    if (button == QX::VR::BUTTON_GRIP && showing)
    {
        prompt->SetVisible(false);
        return true;
    }
    return false;
}

void CameraToolLogic::ShowRegionBoxes(bool show)
{
    Core* core = GetCore();
    if (!core)
        return;
    // Covers the main project, if it is a voxel project, and the attached one. A missing project,
    // or one without a region manager, is skipped. The casts give both list entries one type.
    for (BaseProject* project : {static_cast<BaseProject*>(BaseProject::ToVoxelProject(core->GetProject())),
                                 static_cast<BaseProject*>(core->GetAttachedProject())})
        if (ROIManager* regions = project ? project->GetROIManager() : nullptr)
            regions->SetDrawBoundingBox(show);
}

// Runs at most one stage of the shot per call. The gap between calls matters: the receiver is set
// in one call and its picture looked for in the next, which leaves a frame to be drawn in between.
void CameraToolLogic::Update(float seconds)
{
    Core* core = GetCore();
    if (!core)
        return;
    // In the desktop's virtual display a release may be missed: a trigger
    // let go while aiming takes the shot, as a release would.
    VRSelector* selector = core->GetVRSelector();
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (selector && selector->ShouldUseVirtualDisplay() && controller && m_isAiming &&
        (controller->GetButton(QX::VR::BUTTON_TRIGGER) & QX::VR::k_buttonPressed) == 0)
    {
        // Only when a release would shoot; else the aim ends without a
        // photo, rather than firing later once the other photo is answered.
        ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
        if (!(prompt && prompt->IsVisible()) && !s_photoPending)
            Shoot(controller);
        else
            m_isAiming = false;
    }

    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    CaptureManager* capture = core->GetCaptureManager();
    if (m_isAiming)
    {
        // Restarted while aiming, so that the next photo gets its full flash.
        m_flashTime = 0.0f;
        if (world)
            DrawFrustum(world->GetHeadInWorld(), world->GetRotatedDeviceMatrix());
    }
    else if (m_captureRequested && !m_photoReady)
    {
        // The card is created with the capture request and kept in m_photoCard until SavePhoto
        // fills it.
        if (core->GetProject())
            if (CardManager* cards = core->GetCardManager())
                m_photoCard = cards->CreateCard();
        const glm::ivec2 size = PhotoSize(ConfigManager::GetIntVariable("cameraHorizontalRes"));
        m_captured = false;
        // Each request has its own number, and the receiver's callback drops a picture whose
        // number no longer matches. A late frame of an earlier shot thus cannot replace a newer
        // photo.
        const unsigned shot = ++m_shotNumber;
        std::weak_ptr<CameraToolLogic*> self = m_self;
        if (capture && size.x > 0 && size.y > 0)
            capture->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(
                size, false,
                [self, shot](Raster raster)
                {
                    if (std::shared_ptr<CameraToolLogic*> logic = self.lock())
                        if (*logic && (*logic)->m_shotNumber == shot)
                            (*logic)->OnPhotoCaptured(raster);
                }));
        else
            Print(PRINT_ERROR, "A photo of %d x %d pixels cannot be taken.", size.x, size.y);
        // Cleared even when no capture could be set: the next call then finds m_captured false and
        // gives the shot up instead of trying forever.
        m_captureRequested = false;
    }
    else if (m_hasShot && !m_captureRequested && !m_photoReady)
    {
        // m_photo may still hold the previous picture, so being valid is not enough; m_captured
        // tells whether this shot delivered one.
        if (!m_captured || !m_photo.Valid())
        {
            // Nothing was drawn (the window is in the background, or another
            // capture took over): no photo rather than an old or empty one.
            Print(PRINT_WARNING, "No photo was taken: the view was not drawn.");
            // Raising the number outdates this shot's own receiver, so a frame that arrives after
            // giving up is ignored.
            ++m_shotNumber;
            m_hasShot = false;
            m_promptAnswered = true;
            s_photoPending = false;
        }
        else
        {
            m_photoReady = true;
            UploadTexture();
        }
        ShowRegionBoxes(true);
    }
    else if (m_hasShot && !m_promptAnswered)
    {
        // This stage repeats in each call until the photo is saved or cancelled. Showing it on the
        // TV does not answer the prompt, so saving is still possible afterwards.
        s_photoPending = true;
        const bool skip = ConfigManager::GetBoolVariable("cameraToolSkipConfirmation");
        ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
        if (!skip && prompt)
        {
            ShowSavePrompt();
            prompt->Show();
        }
        // With a steady step s the values compared with 5s are 1.5s, 2.5s, 3.5s, 4.5s and 5.5s:
        // four calls draw the flash. If the confirmation is skipped, the fifth saves the photo.
        m_flashTime += seconds;
        // Half a frame's margin: the summed time's rounding must not make a
        // fifth flash frame at a steady rate.
        if (m_flashTime + 0.5f * seconds < 5.0f * seconds)
            DrawFlash();
        else if (skip)
        {
            if (m_onSave)
                m_onSave();
            if (prompt)
                prompt->SetVisible(false);
        }
    }
}

// Reached through the receiver's callback, after the shot number has matched. With m_photoReady
// false and m_captured true, the next Update takes the upload stage.
void CameraToolLogic::OnPhotoCaptured(Raster raster)
{
    m_photoReady = false;
    m_photo = raster;
    m_captured = true;
}

// Needs a current GL context. Update calls it only after finding m_photo valid.
void CameraToolLogic::UploadTexture()
{
    const glm::ivec3 size = m_photo.GetSize();
    m_photoTexture = QX::Texture::Create();
    m_photoTexture->Bind(0);
    const uint64_t stride = m_photo.GetScanLineSizeAligned();
    // GL works out the row length from the width and this alignment. Ten RGB pixels take 30 bytes:
    // alignment 4 makes GL step 32 bytes, alignment 1 steps 30. A wrong choice would shear the
    // picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, stride % 4 == 0 ? 4 : 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8, size.x, size.y, 0, GL_RGB, GL_UNSIGNED_BYTE, m_photo.GetData());
    // The texture has no mipmaps, and GL's default minifying filter needs them; without this
    // setting the texture would be incomplete and not show the photo.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // 4 is GL's default; the setting is global to the context and would otherwise affect later
    // uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_photoTexture->Unbind();
    m_photoTexture->width = static_cast<uint32_t>(size.x);
    m_photoTexture->height = static_cast<uint32_t>(size.y);
    m_photoTexture->bottomRowFirst = true;
}

// Draws the viewfinder as lines: the near rectangle and the four edges running away from it. The
// far rectangle is left open.
void CameraToolLogic::DrawFrustum(const glm::vec3& headPosition, const glm::mat4& worldMatrix)
{
    Core* core = GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    if (!geometry)
        return;
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    const glm::ivec4 color(static_cast<int>(accent.r * 255.0f), static_cast<int>(accent.g * 255.0f),
                           static_cast<int>(accent.b * 255.0f), static_cast<int>(accent.a * 255.0f));
    // The rotation applies first and the move to the head second; the other order would swing the
    // frustum around the world's origin.
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), headPosition) * worldMatrix;
    glm::vec3 corners[8];
    for (int k = 0; k < 8; ++k)
    {
        // Undoing a perspective projection leaves a w other than 1, so the division is needed to
        // get real positions.
        const glm::vec4 v = m_inverseProjection * glm::vec4(m_frustumCorners[k], 1.0f);
        corners[k] = glm::vec3(m * glm::vec4(glm::vec3(v) / v.w, 1.0f));
    }
    // The order 0, 1, 3, 2 changes one coordinate at a time and so walks around the rectangle; 0,
    // 1, 2, 3 would cross it diagonally.
    for (int k : {0, 1, 3, 2, 0})
        geometry->AddVertex(corners[k], 0.001f, color);
    geometry->EndLineStrip();
    for (const auto& edge : {std::pair<int, int>{0, 4}, {1, 5}, {3, 7}, {2, 6}})
    {
        geometry->AddVertex(corners[edge.first], 0.001f, color);
        geometry->AddVertex(corners[edge.second], 0.001f, color);
        geometry->EndLineStrip();
    }
}

// Draws a textured rectangle facing the viewer. It is placed anew from the head's pose in each
// call, so it follows the head while the flash lasts.
void CameraToolLogic::DrawFlash()
{
    Core* core = GetCore();
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    if (!geometry || !world)
        return;
    const glm::vec3 h = world->GetHeadInWorld();
    const glm::mat4 w = world->GetRotatedDeviceMatrix();
    const glm::vec3 a(w[0]), b(w[1]), c(w[2]);
    // The view looks along the negative third axis, so subtracting c puts the centre 0.525 units
    // in front of the head.
    const glm::vec3 centre = h - 0.525f * c;
    // The unit diagonal of a 16:9 rectangle.
    const glm::vec3 u = 0.8715758f * a;
    const glm::vec3 v = 0.4902608f * b;
    const glm::ivec4 white(255, 255, 255, 255);
    // The corners are lower left, lower right and upper left. The quarter factors give a diagonal
    // of 0.5, so the rectangle is about 0.436 wide and 0.245 high.
    geometry->AddVertex(centre - 0.25f * (u + v), 0.001f, white);
    geometry->AddVertex(centre + 0.25f * (u - v), 0.001f, white);
    geometry->AddVertex(centre - 0.25f * (u - v), 0.001f, white);
    geometry->SetQuadTexture(m_flashTexture, glm::ivec2(16, 16), glm::ivec2(8, 8));
    geometry->EndPlanes();
}

// The option number ties an action to its label: 1 is the TV, 2 cancels, 3 saves. Change the two
// together.
void CameraToolLogic::ShowSavePrompt()
{
    Core* core = GetCore();
    ConfirmationPrompt* prompt = core ? core->GetConfirmationPrompt() : nullptr;
    if (!prompt)
        return;
    prompt->SetOption1(m_onShowOnTV);
    prompt->SetOption2(m_onCancel);
    prompt->SetOption3(m_onSave);
    prompt->SetTitleAndLabel("", "Save the photo?");
    prompt->SetOption1Text("Show on TV");
    prompt->SetOption3Text("Save");
    prompt->SetOption2Text("Cancel");
    prompt->SetIcon(m_photoTexture);
}

// Ends the prompt stage before anything can fail, so a save that goes wrong does not leave the
// other tools blocked.
void CameraToolLogic::SavePhoto()
{
    m_photoReady = false;
    s_photoPending = false;
    m_promptAnswered = true;
    // The shot is over: the next frame fetches nothing again.
    m_hasShot = false;
    Core* core = GetCore();
    CardManager* cards = core ? core->GetCardManager() : nullptr;
    if (!cards || !m_photo.Valid())
    {
        Print(PRINT_ERROR, "The photo cannot be saved without the card manager or a picture.");
        return;
    }
    UserAuthenticator* users = core->GetUserAuthenticator();
    VRSelector* selector = core->GetVRSelector();
    CloudXRConcierge* concierge = core->GetCloudXRConcierge();
    // Both upload targets need a login. They are settled here and copied into the callback, while
    // the account and the class code are read later, in UploadPhoto.
    const bool loggedIn = users && users->IsLoggedIn();
    const bool toUser = loggedIn && selector && selector->GetAutoBindSteamVR();
    const bool toClass = loggedIn && concierge && concierge->GetHasJoinedClass();
    // Filled below; the report comes in a later frame.
    std::shared_ptr<std::string> saved = std::make_shared<std::string>();
    // Holds the core and copies of the choices but not the tool, so the report and the upload
    // still work if the tool has gone by then.
    const auto written = [core, saved, toUser, toClass](bool ok)
    {
        MenuStateMachine* menus = core->GetMenuStateMachine();
        if (!ok)
        {
            Print(PRINT_ERROR, "The photo %s was not saved.", saved->c_str());
            if (menus)
                menus->ShowPrompt("Photo not saved", kMessageSeconds);
            return;
        }
        const std::string folder = QX::FileSystem::GetAbsolutePath("", QX::Location::UserPictures).string();
        if (menus)
            menus->ShowPrompt("Saved to " + folder, kMessageSeconds);
        if (toUser || toClass)
            UploadPhoto(core, *saved, toUser, toClass);
    };
    if (core->GetCurrentProject())
        *saved = cards->SaveCard(m_photoCard, m_photo, written);
    else
        *saved = cards->SavePicture(m_photo, written);
}

// Builds a storage key per target. Separators in the path become underscores so that it adds no
// folder levels: "a/b.png" with class "C", admin "D" and account "U" gives "C/U/a_b.png" and
// "D/U/a_b.png". Without an admin the second is "U/a_b.png"; without an account there are no keys.
std::vector<std::string> CameraToolLogic::UploadKeys(const std::string& path, bool toUser, bool toClass,
                                                     const std::string& classCode, const std::string& adminID,
                                                     const std::string& accountID)
{
    std::string name = path;
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    std::vector<std::string> keys;
    if (accountID.empty() || name.empty())
        return keys;
    if (toClass && !classCode.empty())
        keys.push_back(classCode + "/" + accountID + "/" + name);
    if (toUser)
        keys.push_back((adminID.empty() ? std::string() : adminID + "/") + accountID + "/" + name);
    return keys;
}

void CameraToolLogic::UploadPhoto(Core* core, const std::string& path, bool toUser, bool toClass)
{
    S3Handler* storage = core ? core->GetS3Handler() : nullptr;
    UserAuthenticator* users = core ? core->GetUserAuthenticator() : nullptr;
    if (!storage || !users)
        return;
    // Called once the file is reported written: no waiting for it here.
    if (!QX::FileSystem::IsNonEmptyFile(path, QX::Location::UserPictures))
    {
        Print(PRINT_ERROR, "The photo %s is not there to upload.", path.c_str());
        return;
    }
    CloudXRConcierge* concierge = core->GetCloudXRConcierge();
    const std::string classCode = toClass && concierge ? concierge->GetHardwareClassCode() : std::string();
    const boost::filesystem::path file = QX::FileSystem::GetAbsolutePath(path, QX::Location::UserPictures);
    // The same file is queued once per key, so a photo for both the user and the class is uploaded
    // twice.
    for (const std::string& key :
         UploadKeys(path, toUser, toClass, classCode, users->GetAdminID(), storage->GetAccountID()))
        storage->AddUploadTask(file, key);
}

// Clears the flags that lead Update to the prompt. The picture itself stays in m_photo until the
// next capture replaces it.
void CameraToolLogic::CancelPhoto()
{
    s_photoPending = false;
    m_promptAnswered = true;
    m_photoReady = false;
    m_hasShot = false;
}

void CameraToolLogic::ShowPhotoOnTV()
{
    Core* core = GetCore();
    if (!core || !m_photo.Valid())
        return;
    // The local room comes first, so it shows the photo even when the encoding for the session
    // fails below.
    if (RoomManager* room = core->GetRoom())
        room->DisplayRaster(Raster(m_photo), false);
    const std::vector<uint8_t> png = Raster2PNG(m_photo);
    if (png.empty())
    {
        Print(PRINT_ERROR, "The photo could not be encoded for the session.");
        return;
    }
    // The PNG goes to the session from memory, so sharing a photo does not require saving it
    // first.
    QX::FileHandle image(new QX::MemoryFileAppenable(), "");
    image.Write(reinterpret_cast<const char*>(png.data()), png.size());
    if (MultiplayerClient* client = core->GetMultiplayerClient())
        client->UpdateSupplementalImage("TVImage.png", image);
}
