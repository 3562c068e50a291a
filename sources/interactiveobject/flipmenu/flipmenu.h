#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class Core;
class FixedInteractivePoint;
namespace QX
{
class RenderList;
class SceneNode;
class Texture;
} // namespace QX

// One toggle of the wrist menu: a small model with a caption and a halo,
// grabbed like any object of the object scene.
class ORV_API FlipMenuItem
{
public:
    FlipMenuItem(Core* core, const std::string& modelPath);
    ~FlipMenuItem();
    FlipMenuItem(const FlipMenuItem&) = delete;
    FlipMenuItem& operator=(const FlipMenuItem&) = delete;

    // Sets the caption and its size; its texture (white on transparent) is
    // drawn the first time the item shows.
    void SetLabel(const std::string& caption);
    // Gold when on, grey when off.
    void SetToggled(bool toggled);
    // Places the item in the menu's frame; facing is how far the wrist faces
    // up (0.8 hides, 0.9 and more is full size).
    void UpdateTransform(float facing);
    void Draw(QX::RenderList& list);

    QX::SceneNode* GetModel() const { return m_model.get(); }
    const std::shared_ptr<FixedInteractivePoint>& GetInteractiveObject() const { return m_object; }
    const glm::mat4& GetModelMatrix() const { return m_modelMatrix; }
    const std::string& GetCaption() const { return m_caption; }
    const glm::ivec2& GetCaptionSize() const { return m_captionSize; }
    // Null until the item first shows.
    const std::shared_ptr<QX::Texture>& GetCaptionTexture() const { return m_captionTexture; }
    bool IsToggled() const { return m_toggled; }
    const glm::vec3& GetColour() const { return m_colour; }

    glm::vec3 m_offset = glm::vec3(0.0f);
    glm::mat4 m_rotation = glm::mat4(1.0f);
    glm::vec3 m_centre = glm::vec3(0.0f);
    glm::vec3 m_colour;

private:
    void MakeCaptionTexture();

    Core* m_core = nullptr;
    std::unique_ptr<QX::SceneNode> m_model;
    std::shared_ptr<FixedInteractivePoint> m_object;
    glm::mat4 m_modelMatrix = glm::mat4(1.0f);
    std::string m_caption;
    std::shared_ptr<QX::Texture> m_captionTexture;
    glm::ivec2 m_captionSize = glm::ivec2(0);
    bool m_toggled = false;
};

// The four toggles on the wrist (grab-to-move, podium, cut surfaces,
// microphone), shown while the wrist turns palm up in the headset. Main
// thread only.
class ORV_API FlipMenu
{
public:
    explicit FlipMenu(Core* core);
    ~FlipMenu();
    FlipMenu(const FlipMenu&) = delete;
    FlipMenu& operator=(const FlipMenu&) = delete;

    // The wrist's matrix (the watch's), each frame before Update.
    void SetTransform(const glm::mat4& wrist) { m_wrist = wrist; }
    void Update();
    void Draw(QX::RenderList& list);
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool GetIsGrabMoveEnabled() const { return m_grabMove; }
    bool IsShown() const { return m_shown; }
    // One of "GrabMove", "Podium", "CutSurfaces" and "Mute"; another name is
    // reported and ignored.
    void SetItemToggled(const std::string& name, bool toggled);
    void UpdateGrabMoveItem();
    // Null for a name that is not one of the four.
    FlipMenuItem* GetItem(const std::string& name) const;

    void ToggleGrabMove();
    void TogglePodium();
    void ToggleCutSurfaces();
    void ToggleMute();

private:
    void ShowHand(bool closed);

    Core* m_core = nullptr;
    glm::mat4 m_wrist = glm::mat4(1.0f);
    bool m_shown = false;
    bool m_enabled = true;
    bool m_grabMove = false;
    std::unordered_map<std::string, std::unique_ptr<FlipMenuItem>> m_items;
};
