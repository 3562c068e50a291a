#pragma once

#include <vector>

#include "platform/oculus/oculusapi.h"
#include "qxframework/qxexport.h"

// One eye's render target in an Oculus texture swap chain: per chain image
// a frame buffer with the image as colour and a depth-stencil texture of
// its own. When the runtime cannot make the chain the buffer stays empty:
// it binds nothing, answers depth 0 and commits nothing.
class ORV_API TextureBuffer
{
public:
    TextureBuffer(ovrSession session, int width, int height);
    ~TextureBuffer();
    TextureBuffer(const TextureBuffer&) = delete;
    TextureBuffer& operator=(const TextureBuffer&) = delete;

    // Binds the current image's frame buffer, sets the viewport to the whole
    // buffer and clears colour and depth.
    void SetAndClearRenderSurface();
    unsigned GetDepthTexture() const;
    ovrSizei GetSize() const { return m_size; }
    void Commit();

    bool IsEmpty() const { return m_chain == nullptr; }
    ovrTextureSwapChain GetChain() const { return m_chain; }

private:
    int CurrentIndex() const;

    ovrSession m_session;
    ovrTextureSwapChain m_chain = nullptr;
    std::vector<unsigned> m_framebuffers;
    std::vector<unsigned> m_depthTextures;
    ovrSizei m_size;
};
