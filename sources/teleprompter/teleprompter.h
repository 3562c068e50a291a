#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

class Core;
class GUIElement;

namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

// The presenter's script in the studio: one script of the teleprompter
// script library drawn off screen ("Teleprompter.xml", 600 pixels wide) and
// shown as an upright panel facing the user, scrolling at its own speed
// and stopping by itself at the end of the text. Main thread only.
class Teleprompter
{
public:
    // Shown while the library holds no script.
    static constexpr const char* k_helpText =
        "To add a new script to the teleprompter, return to the 2D menu and click <b>File > Edit Scripts</b>.";
    static constexpr int k_width = 600;
    static constexpr int k_height = 400;
    static constexpr int k_wrapWidth = 580;

    explicit Teleprompter(Core* core);
    // Keeps the position in "teleprompterPosition".
    ~Teleprompter();
    Teleprompter(const Teleprompter&) = delete;
    Teleprompter& operator=(const Teleprompter&) = delete;

    // The panel, its target, the settings and the first script.
    void Init();

    // "teleprompterFontSize" held within 0 (the largest style) to 5.
    static int GetFontSizeIndex();
    // The text-engine style of a font size index (clamped likewise).
    static const char* GetFontStyleName(int index);

    std::vector<std::string> GetScriptNames() const;
    void SetScript(const std::string& name);
    std::string GetScriptName() const { return m_scriptName; }
    void ReloadScript();
    // A text without a script, laid out at the stored font size.
    void SetText(const std::string& text);

    bool GetIsEnabled() const { return m_isEnabled; }
    void SetIsEnabled(bool enabled) { m_isEnabled = enabled; }
    bool GetSingleScript() const { return m_singleScript; }
    // Laid out again at the next update.
    void SetSingleScript(bool single);
    const glm::vec3& GetPosition() const { return m_position; }
    void SetPosition(const glm::vec3& position) { m_position = position; }
    float GetScrollSpeed() const { return m_scrollSpeed; }
    void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }
    void ToggleAutoScroll() { m_autoScroll = !m_autoScroll; }
    bool GetIsAutoScrolling() const { return m_autoScroll; }
    bool IsAtScrollLimit() const { return m_scrollOffset == m_scrollLimit; }
    void ResetScroll() { m_scrollOffset = 0.0f; }
    float GetScrollOffset() const { return m_scrollOffset; }
    float GetScrollLimit() const { return m_scrollLimit; }
    // The scroll window's content length in pixels: the text's height.
    float GetContentLength() const;
    // The target's height: 400, or the whole text in single-script mode.
    int GetTargetHeight() const;
    // The last image drawn; empty before the first.
    const std::shared_ptr<QX::Texture>& GetTexture() const { return m_texture; }
    // The panel's height in world units.
    float GetPanelHeight() const;

    // Draws the panel's GUI into its target, while enabled.
    void PreDrawGUI();
    void Update(float dt);

private:
    void ShowHelpOrFirstScript();

    Core* m_core;
    std::unique_ptr<QX::FrameBuffer> m_frameBuffer;
    int m_savedFrameBuffer = 0;
    GUIElement* m_root = nullptr;
    std::string m_scriptName;
    std::shared_ptr<QX::Texture> m_texture;
    glm::vec3 m_position = glm::vec3(0.0f);
    float m_scrollSpeed = 0.2f;
    float m_scrollOffset = 0.0f;
    float m_scrollLimit = 0.0f;
    bool m_autoScroll = false;
    bool m_isEnabled = false;
    bool m_isDirty = false;
    bool m_singleScript = false;
    float m_fullTextHeight = 0.0f;
    bool m_initialised = false;
};
