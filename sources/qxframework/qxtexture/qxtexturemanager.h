#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "qxframework/qxexport.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace QX
{
// The process-wide cache of textures loaded from PVR files in the texture
// folder of the resources ("Textures/" once the application has started). It
// holds weak references only: a texture lives while someone holds it, and a
// request after the last holder let go loads the file again. Each context has
// its own textures: a texture still held when its context ended is never
// handed to a later one, which loads the file anew. Context thread only.
class ORV_API TextureManager
{
public:
    static TextureManager* GetInstance();

    void SetPath(const std::string& folder);
    // The live texture of that file name, else a newly loaded one. The sRGB
    // flag is not part of the name: a live texture is returned as it was
    // loaded. A missing file is reported and gives a texture without image.
    std::shared_ptr<Texture> GetTexture(const std::string& fileName, bool sRGB);
    // Loads without the cache.
    std::shared_ptr<Texture> LoadTexture(const std::string& fileName, bool sRGB);

private:
    TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    std::string m_folder;
    // By context number (CurrentGLContextId), then file name.
    std::map<std::pair<uint64_t, std::string>, std::weak_ptr<Texture>> m_textures;
};
} // namespace QX
