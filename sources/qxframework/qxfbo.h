#pragma once

#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace QX
{
// An off-screen target: one OpenGL frame buffer object with a colour texture
// and, when asked for, a depth (or packed depth-stencil) texture, single- or
// multisampled. The textures are shared with whoever asks for them and live
// on while held. Context thread only. Resizing and recreating stall the
// pipeline and keep the caller's frame buffer binding and viewport.
class ORV_API FrameBuffer
{
public:
    FrameBuffer();
    // Deletes the frame buffer object (with a current context) and lets go
    // of the textures.
    virtual ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // 0 complete, -1 incomplete (reported; the frame buffer stays bound).
    // Existing textures get new storage, so their holders see the new size.
    int Create(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);
    // The same with multisample textures of min(16, what the context allows)
    // samples; the linear flag is only kept.
    int CreateMultisample(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);
    // Records the size and flags, which GetSize answers with, and leaves the
    // frame buffer object and its zero-filled storage to the first call that
    // needs them: a bind, a getter of the textures or the name, an attach or
    // a recreate (the const getters too). A target that is never drawn into
    // costs nothing. On a frame buffer that was made already this is Create.
    void CreateOnFirstUse(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);
    // Whether the frame buffer object exists: false before any create and
    // while a CreateOnFirstUse waits for its first use.
    bool IsMade() const { return m_name != 0xFFFFFFFFu; }
    // A new frame buffer object and new textures with the stored size and
    // flags; the old object is deleted.
    void Recreate(bool multisample);
    // Nothing when the size is unchanged; else Create (CreateMultisample)
    // with the stored flags. A frame buffer waiting for its first use only
    // records the new size.
    void Resize(int width, int height);
    void ResizeMultisample(int width, int height);
    // Take effect at the next create or resize.
    void SetSRGB(bool sRGB);
    void SetDepthStencil(bool depthStencil);
    // The texture becomes the colour attachment as it is: no size or
    // completeness check (its owner gave it storage).
    void AttachTexture(const std::shared_ptr<Texture>& texture);
    // The colour texture on that unit.
    void BindTexture(int unit);

    void Bind();
    void BindForRead();
    void BindForDraw();
    void Unbind();
    void GetSize(int& width, int& height) const;

    std::shared_ptr<Texture> GetColorTexture() const;
    std::shared_ptr<Texture> GetDepthTexture() const;
    uint32_t GetName() const;
    // A new number, unique among the process's frame buffers, each time the
    // targets get new storage or a new colour texture (whose pixels were
    // then lost or changed): what was drawn before is there only while this
    // is unchanged. No storage made yet counts as a change when it is made.
    uint64_t GetStorageRevision() const { return m_storageRevision; }

protected:
    // Reports an incomplete status with its word.
    void ReportStatus(uint32_t status, bool multisample) const;
    // Flush and finish, save the binding and viewport, run the step, restore
    // them (a binding of this frame buffer to its current object).
    template <typename Step>
    void KeepingBinding(Step step);

    uint32_t m_name = 0xFFFFFFFFu;
    std::shared_ptr<Texture> m_colorTexture;
    std::shared_ptr<Texture> m_depthTexture;
    int m_width = 0;
    int m_height = 0;
    bool m_depth = false;
    bool m_linear = false;
    bool m_alpha = false;
    bool m_sRGB = false;
    bool m_depthStencil = false;

private:
    int CreateTargets(int width, int height, bool depth, bool linear, bool alpha, bool sRGB, bool multisample);
    // Makes what a CreateOnFirstUse left waiting, keeping the caller's frame
    // buffer and texture bindings. Const: the getters make it too.
    void MakeIfWaiting() const;

    bool m_waiting = false;
    uint64_t m_storageRevision = 0;
};

// A single-channel 32-bit float target, for intermediate results.
class ORV_API FloatFrameBuffer : public FrameBuffer
{
public:
    ~FloatFrameBuffer() override;
    // New frame buffer object and texture (the old ones deleted). 0 complete,
    // 1 incomplete (reported; the frame buffer stays bound).
    int Init(int width, int height);
    // Nothing when the size is unchanged; else Init, keeping the caller's
    // binding and viewport.
    void Resize(int width, int height);
    // The float texture on that unit.
    void BindTexture(int unit);
    uint32_t GetTextureName() const { return m_floatTexture; }

private:
    // The frame buffer object and the float texture, when they are GL objects.
    void DeleteObjects();

    uint32_t m_floatTexture = 0;
};
// Draws the mean of each pixel's samples in the multisampled colour of from
// into to (bound for drawing over 0, 0, width, height), as glBlitFramebuffer
// resolves it: with the current sRGB write setting and scissor. Its program
// is one the driver's shader cache keeps, where a software renderer builds
// its own blit program again in every process. False, with nothing drawn,
// when the program cannot be used: the caller blits. What it changes of the
// context's state comes back as it was, the draw binding excepted.
ORV_API bool ResolveMultisample(const FrameBuffer& from, FrameBuffer& to, int width, int height);
} // namespace QX
