#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "hud/hudscalebar.h"
#include "qxframework/qxexport.h"

class Core;
class GUIElement;

namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

// The head-up display: status panels in front of the user and the scale bar
// of pictures. Frame thread only.
class ORV_API HUD
{
public:
    // Builds the scale bar over the core's geometry renderer (needs a GL
    // context).
    explicit HUD(Core* core);
    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    // Creates the panels' frame buffer and loads "HUDTemplate.xml". Without
    // the file the HUD draws nothing (logged once).
    void Init(int width, int height, int dotsPerInchX, int dotsPerInchY);

    // Milliseconds of a monotonic clock; QX::GetTimeMilliseconds unless a
    // test sets its own. Times the HUD returns count from its creation.
    void SetClock(const std::function<uint64_t()>& clock);
    int32_t Now() const;

    // Level meter, pose smoothing and the panels' layout; once a frame.
    void Update(float dt);
    // Redraws the panels into the frame buffer when anything changed.
    void PreDrawGUI();
    // Places the panel image and the timed message in the core's geometry
    // renderer for the current view.
    void Draw();

    // The text centred on the panel, moved by fractions of its size
    // (positive y upwards), for durationMs; returns the time it started.
    int32_t ShowText(const std::string& text, int32_t durationMs, const glm::vec2& position, int32_t labelFlag);
    int32_t ShowText(const std::string& text, int32_t durationMs, int32_t labelFlag);
    bool IsShowingText() const;
    // The text in "Large", white on a dark panel, head-locked in front of the
    // user for the current frame only: callers repeat it every frame.
    void ShowFrameText(const std::string& text);
    // The text shown this frame by ShowFrameText; empty when none.
    const std::string& GetFrameText() const;
    // A short message with the warning icon; returns the time it started.
    int32_t ShowTimedMessage(const std::string& text, int32_t durationMs);
    // A new text on an opaque background for the rest of the current
    // message's time.
    void ReplaceTimedMessage(const std::string& text);
    // The timed message's text while it shows; empty once its time is up.
    std::string GetTimedMessage() const;
    void ShowAvatarPreview(int32_t durationMs);

    void ShowProgressBar();
    // Also empties the bar.
    void HideProgressBar();
    // 0 to 1; only while the bar is shown.
    void SetProgress(float fraction);
    bool IsProgressShown() const { return m_progressShown; }

    // Darkens everything behind a plane just in front of the viewer.
    void DrawFade(float alpha);
    // The darkening Draw adds to every frame (0 to 1); 0 draws none.
    void SetFadeOpacity(float opacity);
    float GetFadeOpacity() const { return m_fadeOpacity; }

    // Set and cleared by voice control while it listens for commands.
    void SetVoiceListening(bool listening) { m_listening = listening; }

    // The recording time as the panel shows it: white below a minute, orange
    // from one, red and bold from 90 s.
    static std::string TimestampText(int32_t seconds);
    // The part of a device name in parentheses (the whole name without).
    static std::string MicrophoneName(const std::string& deviceName);
    // The height in pt of a level-meter bar.
    static float MeterBarHeight(float level, float factor);

    GUIElement* GetRoot() const { return m_root.get(); }
    QX::FrameBuffer* GetFrameBuffer() const { return m_frameBuffer.get(); }
    // Panel redraws so far, for the redraw tests and the benchmark.
    uint64_t GetRedrawCount() const { return m_redraws; }
    float GetVoiceLevel() const { return m_voiceLevel; }
    const glm::ivec2& GetMessageSize() const { return m_messageSize; }
    const glm::mat4& GetPose() const { return m_pose; }

    // The bar's length for the bound project as the engine camera sees it;
    // no bar for no project, one opened without a project file or one
    // behind the camera.
    void UpdateScaleBar();
    // Draws the bar near the lower-left corner of the current viewport, sized
    // in its pixels, on the plane just beyond the near plane; its length is
    // taken again from the camera as it is.
    void DrawScaleBar();
    HUDScaleBar* GetScaleBar() { return m_scaleBar.get(); }

    // The metres per unit of a project's voxel unit text; inVoxels is set
    // when no unit was recorded (empty or the store's "??"). Micrometres
    // count in each spelling the readers write.
    static float UnitFactor(const std::string& unit, bool* inVoxels);
    // Whether the bar must be black: a green-screen background (skybox -2)
    // of a bright colour (0xAARRGGBB).
    static bool NeedsContrast(int skyboxId, int argb);

private:
    // The conditions read every frame from the other services.
    struct Conditions
    {
        bool micOff = false;
        bool grab = false;
        bool recording = false;
        bool listening = false;
        bool textActive = false;
        bool messageActive = false;
        bool avatarActive = false;
    };
    Conditions ReadConditions() const;
    bool VirtualDisplay() const;
    void SetVisible(const char* name, bool visible);
    bool IsVisible(const char* name);
    void SetLabel(const char* name, const std::string& text);
    void UpdateRecordingPanel();
    void RedrawPanels();
    // The three corners (right-bottom, left-bottom, left-top) of a textured
    // rectangle facing along the pose, as an alpha plane over everything.
    void AddRectangle(const std::shared_ptr<QX::Texture>& texture, const glm::ivec2& pixels, const glm::vec3& centre,
                      const glm::vec3& right, const glm::vec3& up, float left, float rightEdge, float halfHeight,
                      bool topRowFirst = false);
    std::shared_ptr<QX::Texture> RenderMessage(const std::string& text, const glm::vec4& background);

    std::unique_ptr<QX::FrameBuffer> m_frameBuffer;
    std::unique_ptr<GUIElement> m_root;
    glm::mat4 m_pose{1.0f};
    std::shared_ptr<QX::Texture> m_fadeTexture;
    std::shared_ptr<QX::Texture> m_warningIcon;
    std::shared_ptr<QX::Texture> m_messageTexture;
    std::string m_messageText;
    std::shared_ptr<QX::Texture> m_frameTextTexture;
    std::string m_frameText;
    std::string m_frameTextRendered;
    glm::ivec2 m_frameTextSize{0};
    bool m_frameTextShown = false;
    glm::ivec2 m_messageSize{0};
    Core* m_core;
    std::unique_ptr<HUDScaleBar> m_scaleBar;
    int32_t m_savedFrameBuffer = 0;
    glm::ivec2 m_dotsPerInch{50, 50};
    std::function<uint64_t()> m_clock;
    uint64_t m_origin = 0;
    int32_t m_messageStart = 0;
    int32_t m_textStart = 0;
    int32_t m_messageDuration = 0;
    int32_t m_textDuration = 0;
    bool m_progressShown = false;
    float m_messageScale = 0.0005f;
    bool m_textChanged = false;
    bool m_avatarChanged = false;
    int32_t m_avatarStart = 0;
    int32_t m_avatarDuration = 0;
    bool m_microphoneHeard = false;
    float m_voiceLevel = 0.0f;
    bool m_listening = false;
    float m_fadeOpacity = 0.0f;
    uint64_t m_redraws = 0;
};
