#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "toolchain/toolcomponent.h"

class GUIElement;
class Tool;

namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

// The hints drawn on and beside the controllers every frame: what the
// buttons of each hand's active tool do (single-line labels, or two-line
// panels on Oculus hardware), the radial menu's section texts while it is
// open, and icons on the menu, microphone and face buttons. Texts, offsets
// per controller model, colours and icons all come from
// "ControllerConstants.xml"; panels are rendered once from
// "buttonLabelTemplate.xml" and kept per hand until the hand changes tools.
// Main thread only (it draws through OpenGL).
class ORV_API ControllerLabelManager
{
public:
    // (action, description)
    typedef std::pair<std::string, std::string> PanelText;

    ControllerLabelManager();
    ~ControllerLabelManager();
    ControllerLabelManager(const ControllerLabelManager&) = delete;
    ControllerLabelManager& operator=(const ControllerLabelManager&) = delete;

    // The panel template, its frame buffer and the tables of
    // "ControllerConstants.xml" (left empty when the file cannot be opened).
    void Load();
    // The tables from the text of a constants file; a text that does not
    // parse leaves them empty (logged).
    void ReadConstants(const char* data, size_t size);
    // Per frame, for a hand with a controller, after its active tool.
    void Update(const VRHandControllerPtr& controller, const std::shared_ptr<Tool>& tool);

    void DrawLabel(const VRHandControllerPtr& controller, Tool* tool, const std::string& suffix, bool physical,
                   int state);
    void DrawPanel(const VRHandControllerPtr& controller, Tool* tool, const std::string& suffix, int state,
                   int side);
    void DrawIcon(const VRHandControllerPtr& controller, Tool* tool, const std::string& name);

    const std::map<std::string, glm::vec4>& GetVectors() const { return m_vectors; }
    const std::map<std::string, glm::ivec2>& GetLabelSizes() const { return m_labelSizes; }
    const std::map<std::string, std::string>& GetLabelTexts() const { return m_labelTexts; }
    const std::map<std::string, std::string>& GetIcons() const { return m_icons; }
    const std::map<std::string, PanelText>& GetPanels() const { return m_panels; }
    // The hand's rendered panels by (suffix, state, side).
    const std::map<std::string, std::shared_ptr<QX::Texture>>& GetPanelCache(bool primary) const
    {
        return primary ? m_primaryCache : m_secondaryCache;
    }
    // Panel textures rendered since construction.
    size_t GetPanelRenderCount() const { return m_panelRenders; }

private:
    std::shared_ptr<QX::Texture> RenderPanel(const VRHandControllerPtr& controller, const std::string& suffix,
                                             const PanelText& text);
    glm::ivec2 MeasureText(const std::string& text) const;
    glm::vec4 Vector(const std::string& key) const;

    int m_fontStyle = 0;
    std::map<std::string, glm::vec4> m_vectors;
    std::map<std::string, glm::ivec2> m_labelSizes;
    std::map<std::string, std::string> m_labelTexts;
    std::map<std::string, std::string> m_icons;
    std::map<std::string, PanelText> m_panels;
    std::unique_ptr<GUIElement> m_template;
    std::unique_ptr<QX::FrameBuffer> m_frameBuffer;
    std::map<std::string, std::shared_ptr<QX::Texture>> m_secondaryCache;
    std::map<std::string, std::shared_ptr<QX::Texture>> m_primaryCache;
    Tool* m_lastSecondaryTool = nullptr;
    Tool* m_lastPrimaryTool = nullptr;
    size_t m_panelRenders = 0;
};
