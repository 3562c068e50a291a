#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

class Core;
class Raster;
namespace QX
{
class Texture;
}

// A row of picture panels on the slide arc, one per item of a list, from
// which the user picks an item. Core holds the current one; the podium
// switches between the slides' and the presentation's. Main thread only
// (the pictures go to OpenGL).
class ORV_API Preview
{
public:
    typedef std::pair<float, float> Size;

    Preview() = default;
    virtual ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    virtual void Next() = 0;
    virtual void Previous() = 0;
    // Rebuilds the panels from the items; clears the dirty flag.
    virtual void Refresh() = 0;
    // Rebuilds only while shown and dirty; the time is not used.
    virtual void Update(float seconds);
    virtual void Build() = 0;
    // Asked by the arc while it places the panels.
    virtual bool CheckPlacement(int placement);

    // Once, before Build.
    void SetCore(Core* core) { m_core = core; }
    bool GetIsActive() const { return m_isActive; }
    void SetIsActive(bool active) { m_isActive = active; }
    bool GetIsDirty() const { return m_isDirty; }
    void SetIsDirty(bool dirty) { m_isDirty = dirty; }

    // One per item, always of the same length.
    const std::vector<std::shared_ptr<QX::Texture>>& GetTextures() const { return m_textures; }
    const std::vector<Size>& GetSizes() const { return m_sizes; }

    // The raster into the texture as level 0 with nearest filters and edge
    // clamping: R8, RG8, RGB8 (sRGB) and RGBA8 (sRGB with alpha). False,
    // nothing uploaded, for another type or an empty raster.
    static bool UploadRaster(const Raster& raster, QX::Texture& texture);

protected:
    // Gives slot i the picture of the PNG file at path and its pixel size;
    // an unreadable file leaves the texture empty with size (0, 0).
    void ReadPicture(const std::string& path, size_t i);
    // n slots, each with a new texture.
    void ResetSlots(size_t n);

    Core* m_core = nullptr;
    bool m_isActive = false;
    bool m_isDirty = false;
    std::vector<std::shared_ptr<QX::Texture>> m_textures;
    std::vector<Size> m_sizes;
};
