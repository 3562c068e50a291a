#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

class Core;
class InteractivePoint;
class PodiumButton;
class Preview;

namespace QX
{
class RenderList;
class SceneNode;
class Texture;
} // namespace QX

// The presenter's desk in the studio: a half ring floating in front of the
// user with up to eighteen pressable buttons (recorder and viewer modes),
// the handles that move the desk, the teleprompter and the studio camera,
// and the slide arc beside it. Drawn only in a headset. Main thread only.
class Podium
{
public:
    // Recorder and viewer modes.
    static constexpr int k_recorderMode = 1;
    static constexpr int k_viewerMode = 0;

    explicit Podium(Core* core);
    // Keeps the offset in "podiumOffset"; deletes the preview Core does not
    // hold.
    ~Podium();
    Podium(const Podium&) = delete;
    Podium& operator=(const Podium&) = delete;

    void Update(float dt);
    // The desk and the buttons' instances.
    void NonGUIDraw(QX::RenderList& list);

    bool GetIsEnabled() const { return m_enabled; }
    void SetIsEnabled(bool enabled) { m_enabled = enabled; }
    int GetMode() const { return m_mode; }
    // Installs the mode's preview and image kind.
    void SetMode(int mode);

    // The object mover's two hands, every frame; "resetPosition" sits by
    // the first.
    void SetHandPosition(const glm::vec3& position) { m_handPosition = position; }
    void SetHandRotation(const glm::mat4& rotation) { m_handRotation = rotation; }
    void SetOtherHandPosition(const glm::vec3& position) { m_otherHandPosition = position; }
    void SetOtherHandRotation(const glm::mat4& rotation) { m_otherHandRotation = rotation; }

    // A button by its element name; null for another.
    PodiumButton* GetButton(const std::string& name) const;
    std::shared_ptr<InteractivePoint> GetPodiumHandle() const { return m_podiumHandle; }
    std::shared_ptr<InteractivePoint> GetTeleprompterHandle() const { return m_teleprompterHandle; }
    std::shared_ptr<InteractivePoint> GetStudioCameraHandle() const { return m_studioCameraHandle; }
    const glm::vec3& GetBasePosition() const { return m_basePosition; }
    const glm::vec3& GetDirection() const { return m_direction; }
    // The podium frame of the last update, without translation.
    const glm::mat4& GetFrame() const { return m_frame; }
    const glm::vec2& GetPodiumOffset() const { return m_podiumOffset; }
    bool GetShowPreview() const { return m_showPreview; }
    // The slides' preview (recorder mode) and the presentation's (viewer).
    Preview* GetRecorderPreview() const { return m_recorderPreview; }
    Preview* GetViewerPreview() const { return m_viewerPreview; }
    QX::SceneNode* GetDeskModel() const { return m_deskModel.get(); }
    // The button instances queued by the last update.
    const std::vector<glm::mat4>& GetButtonInstances() const { return m_buttonInstances; }

private:
    void CreateButtons();
    void HideAll();
    void PlaceFollowing(float dt);
    void PlaceFixed();
    void DrawHandle(const std::shared_ptr<InteractivePoint>& handle, const glm::vec3& target, float dt, bool teleprompter);
    // The labels of the arc's headings and handles, made on the first call.
    void MakeLabels();
    void DrawArcLabel(const std::shared_ptr<QX::Texture>& texture, const glm::vec3& arc, const glm::ivec2& size);
    void DrawArcHeading(const std::shared_ptr<QX::Texture>& texture, const glm::vec2& arc, const glm::ivec2& size);
    void DrawArcIcon(const std::shared_ptr<QX::Texture>& texture, const glm::vec2& arc);
    void Show(const char* name);

    // The actions of the buttons.
    void PreviousScript();
    void NextScript();
    void Record();
    void Minimize();
    void TogglePlay();
    void Stop();

    Core* m_core;
    std::unique_ptr<QX::SceneNode> m_buttonModel;
    std::unordered_map<std::string, std::unique_ptr<PodiumButton>> m_buttons;
    std::vector<std::string> m_buttonOrder;
    std::shared_ptr<InteractivePoint> m_podiumHandle;
    std::shared_ptr<InteractivePoint> m_teleprompterHandle;
    std::shared_ptr<InteractivePoint> m_studioCameraHandle;
    glm::vec3 m_direction = glm::vec3(0.0f);
    glm::vec3 m_right = glm::vec3(0.0f);
    glm::vec3 m_basePosition = glm::vec3(0.0f);
    glm::mat4 m_frame = glm::mat4(1.0f);
    glm::vec3 m_handPosition = glm::vec3(0.0f);
    glm::mat4 m_handRotation = glm::mat4(1.0f);
    glm::vec3 m_otherHandPosition = glm::vec3(0.0f);
    glm::mat4 m_otherHandRotation = glm::mat4(1.0f);
    // "Scripts", "Slides", "Move Teleprompter", "Move Studio Camera",
    // "Move Podium", then the previous and next icons.
    std::array<std::shared_ptr<QX::Texture>, 7> m_labelTextures;
    std::array<glm::ivec2, 5> m_labelSizes{};
    bool m_labelsMade = false;
    bool m_showPreview = false;
    std::unique_ptr<QX::SceneNode> m_deskModel;
    glm::vec2 m_podiumOffset = glm::vec2(0.0f);
    int m_mode = k_recorderMode;
    Preview* m_recorderPreview = nullptr;
    Preview* m_viewerPreview = nullptr;
    bool m_enabled = false;
    std::vector<glm::mat4> m_buttonInstances;
};
