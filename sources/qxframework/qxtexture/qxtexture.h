#pragma once

#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"

namespace QX
{
// A handle on one OpenGL texture name, shared by everything that draws with
// it. The GL name is deleted when the last owner lets go while the context
// that made it is current; after that context has ended the name went with
// it, and nothing is deleted. The header fields are filled by ReadPVR only.
class ORV_API Texture
{
public:
    // A new texture name (2-D until bound otherwise); cube false, unit 0.
    static std::shared_ptr<Texture> Create();
    // A new 2-D texture of width x height texels of internalFormat (GL_RGBA8
    // for a picture), undefined, filtered linearly and clamped at its edges:
    // what a frame buffer draws into. Made on unit 0, which is left with no
    // texture bound; the header fields are the caller's.
    static std::shared_ptr<Texture> CreateDrawTarget(int width, int height, int internalFormat);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Record the unit, make it active and bind the name to GL_TEXTURE_2D, or
    // GL_TEXTURE_CUBE_MAP for a cube map; Unbind binds 0 there.
    void Bind(uint32_t textureUnit);
    void Unbind();
    // The same on GL_TEXTURE_3D.
    void Bind3D(uint32_t textureUnit);
    void Unbind3D();
    // The same on GL_TEXTURE_2D_MULTISAMPLE.
    void BindMultisample(uint32_t textureUnit);
    void UnbindMultisample();

    uint32_t pixelFormat = 0;     // low word of a PVR pixel format (7 DXT1, 11 DXT5)
    uint32_t pixelFormatHigh = 0; // high word; nonzero: uncompressed RGBA
    uint32_t colourSpace = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t mipCount = 0;        // levels uploaded
    bool cube = false;
    uint32_t name = 0xFFFFFFFFu;  // all ones once deleted
    uint32_t unit = 0;            // of the last bind
    // Row 0 is the picture's bottom row, as in what was drawn into through a
    // frame buffer; pictures read from files hold their top row first.
    bool bottomRowFirst = false;
    // Set by whoever filled the name once with a picture that stays (a
    // picture file): drawings that show it need not be made again for it.
    // Left false for everything drawn into or updated in place.
    bool fixedContent = false;
    // Unique among the process's textures, never reused: a fingerprint of a
    // drawing tells textures apart by it, not by an address or a GL name that
    // a later texture may get again.
    uint64_t GetSerial() const { return m_serial; }

private:
    Texture() = default;
    // The context the name belongs to (CurrentGLContextId).
    uint64_t m_context = 0;
    uint64_t m_serial = 0;
    void BindTo(uint32_t target, uint32_t textureUnit);
    void UnbindFrom(uint32_t target);
};

typedef std::shared_ptr<Texture> TexturePtr;
} // namespace QX
