#pragma once

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"

class Shader;
namespace QX
{
class Quad2D;
}

// Full-screen filter passes over a finished frame. The one filter is fast
// approximate anti-aliasing (filter 1, "FxaaFilter.fs" and "FxaaFilter.vs"),
// switched by the setting "FXAA". The caller binds the frame's colour on
// texture unit 0 and the target to draw into, tells the texture size and
// calls Apply. Context thread only.
class ORV_API PostProcessFilters
{
public:
    static constexpr int kFXAA = 1;

    PostProcessFilters();
    ~PostProcessFilters();
    PostProcessFilters(const PostProcessFilters&) = delete;
    PostProcessFilters& operator=(const PostProcessFilters&) = delete;

    // Gets the programs and makes the full-screen quad; once, with the
    // shader manager's folder set.
    void Init();
    // The enable flags from the settings.
    void UpdateFromConfig();
    bool IsAnyEnabled() const;
    void SetFilterTextureSize(const glm::vec2& size);
    // Draws the enabled passes. Leaves GL_FRAMEBUFFER_SRGB on and depth
    // writes as they were. A pass whose program failed to build is skipped.
    void Apply();

private:
    std::vector<std::pair<Shader*, int>> m_passes;
    std::unordered_map<int, bool> m_enabled;
    std::unique_ptr<QX::Quad2D> m_quad;
    float m_textureWidth = 0.0f;
    float m_textureHeight = 0.0f;
};
