#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxtexture/qxtexture.h"

// Text rendered into textures, for labels, read-outs and captions drawn as
// quads. Keeps the last 100 by their text alone: the first rendering of a
// text is what every later request for it gets until it is dropped (first
// in, first out). Context thread only.
class ORV_API LabelTextureFactory
{
public:
    static constexpr size_t kCapacity = 100;

    LabelTextureFactory();
    ~LabelTextureFactory();
    LabelTextureFactory(const LabelTextureFactory&) = delete;
    LabelTextureFactory& operator=(const LabelTextureFactory&) = delete;

    // Creates the frame buffer labels are drawn through.
    void Init();
    // textColour 0 to 255 per channel; background 0 to 1 (the clear colour);
    // fontStyle a text engine style index; size in pixels; convert is
    // DrawText's multibyte flag.
    std::shared_ptr<QX::Texture> GetLabelTexture(const std::string& text, const glm::vec4& textColour,
                                                 const glm::vec4& background, int fontStyle,
                                                 const glm::ivec2& size, bool convert);
    // A new texture of the size with the text centred on the background, at
    // dotsPerInch (1 to 255: glyphs are cached by its low byte). Drawn
    // through a frame buffer, it holds its bottom row first and says so
    // (Texture::bottomRowFirst). The caller's frame buffer, viewport and face
    // culling are kept.
    std::shared_ptr<QX::Texture> RenderLabel(const std::string& text, const glm::vec4& textColour,
                                             const glm::vec4& background, int fontStyle, const glm::ivec2& size,
                                             bool convert, int dotsPerInch = 72);

private:
    typedef std::map<std::string, std::shared_ptr<QX::Texture>> Cache;
    Cache m_cache;
    std::deque<Cache::iterator> m_order; // oldest first
    QX::FrameBuffer m_frameBuffer;
};
