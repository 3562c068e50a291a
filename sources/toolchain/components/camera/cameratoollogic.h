#pragma once

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cards/cardrecord.h"
#include "foundation/voxels/raster/raster.h"
#include "toolchain/toolcomponent.h"

class Core;
namespace QX
{
class Texture;
}

// The camera tool's logic: the held trigger shows the viewfinder's frustum,
// its release renders the view once off screen at the photo size, flashes
// and asks whether to save; a saved photo is a PNG under the user's pictures
// (and a card with a project open), uploaded for a signed-in user. Both
// hands' tools share the one prompt and one pending flag, so a photo waiting
// in one hand blocks a shot with the other. Main thread.
class ORV_API CameraToolLogic : public ToolComponent
{
public:
    // How long "Saved to ..." and "Photo not saved" stay.
    static constexpr float kMessageSeconds = 1.5f;

    explicit CameraToolLogic(Tool* tool);
    ~CameraToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override { return false; }
    bool OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override { return false; }
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    void DrawFrustum(const glm::vec3& headPosition, const glm::mat4& worldMatrix);
    void ShowSavePrompt();
    void SavePhoto();
    void CancelPhoto();
    void ShowPhotoOnTV();
    // The capture's frame for the current shot becomes the photo.
    void OnPhotoCaptured(Raster raster);

    // The viewfinder's projection before inversion: 60 degrees, 1.6, 0.07
    // to 100.
    static glm::mat4 ViewfinderProjection();
    // The photo's size for a width: height = width * 9 / 16.
    static glm::ivec2 PhotoSize(int width);
    // The cloud keys of a saved photo's upload, in queue order: the class's
    // copy first, then the user's ("<admin>/<account>/<name>" or
    // "<account>/<name>"); name is the relative path with '/' and '\' as '_'.
    static std::vector<std::string> UploadKeys(const std::string& path, bool toUser, bool toClass,
                                               const std::string& classCode, const std::string& adminID,
                                               const std::string& accountID);
    // Queues the uploads of the written file at path under UserPictures.
    static void UploadPhoto(Core* core, const std::string& path, bool toUser, bool toClass);

    static bool IsPhotoPending() { return s_photoPending; }
    bool HasPhoto() const { return m_photoReady; }
    const Raster& GetPhoto() const { return m_photo; }
    const std::shared_ptr<QX::Texture>& GetPhotoTexture() const { return m_photoTexture; }
    bool IsAiming() const { return m_isAiming; }

private:
    Core* GetCore() const;
    // A trigger release's shot; full arms the prompt and hides the boxes.
    void Shoot(const VRHandControllerPtr& controller);
    void ShowRegionBoxes(bool show);
    void DrawFlash();
    void UploadTexture();

    // The corners of the viewfinder's clip cube, once set.
    glm::vec3 m_frustumCorners[8];
    glm::mat4 m_inverseProjection = glm::mat4(1.0f);
    bool m_isAiming = false;
    bool m_hasShot = false;
    bool m_captureRequested = false;
    bool m_photoReady = false;
    bool m_promptAnswered = true;
    // The capture of the current shot has arrived.
    bool m_captured = false;
    // Tells the capture's callback which shot it belongs to.
    unsigned m_shotNumber = 0;
    float m_flashTime = 0.0f;
    Raster m_photo;
    CardRecord m_photoCard;
    std::shared_ptr<QX::Texture> m_photoTexture;
    std::shared_ptr<QX::Texture> m_flashTexture;
    std::shared_ptr<QX::Texture> m_previousIconTexture;
    std::shared_ptr<QX::Texture> m_tvIconTexture;
    std::function<void()> m_onShowOnTV;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSave;
    // Lets a capture callback outlive the component harmlessly.
    std::shared_ptr<CameraToolLogic*> m_self;

    static bool s_photoPending;
};
