/*
 * Finds or loads textures by file name, separately for each GL context. GetTexture looks in the
 * map and falls back on LoadTexture, which opens the file under the configured folder and has
 * ReadPVR fill a new texture. A hook registered by the constructor drops a context's entries when
 * that context ends.
 */
#include "qxframework/qxtexture/qxtexturemanager.h"

#include <iterator>

#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxtexture/qxpvrreader.h"

namespace QX
{
TextureManager* TextureManager::GetInstance()
{
    static TextureManager s_instance;
    return &s_instance;
}

TextureManager::TextureManager()
{
    AddGLContextEndHook([this](uint64_t context) {
        for (auto entry = m_textures.begin(); entry != m_textures.end();)
            entry = entry->first.first == context ? m_textures.erase(entry) : std::next(entry);
    });
}

void TextureManager::SetPath(const std::string& folder)
{
    m_folder = folder;
}

std::shared_ptr<Texture> TextureManager::GetTexture(const std::string& fileName, bool sRGB)
{
    // Indexing inserts an empty weak pointer for an unknown name, and it locks to null just as an
    // expired one does, so both cases go on to load.
    std::weak_ptr<Texture>& entry = m_textures[std::make_pair(CurrentGLContextId(), fileName)];
    if (std::shared_ptr<Texture> live = entry.lock())
        return live;
    std::shared_ptr<Texture> texture = LoadTexture(fileName, sRGB);
    entry = texture;
    return texture;
}

std::shared_ptr<Texture> TextureManager::LoadTexture(const std::string& fileName, bool sRGB)
{
    std::shared_ptr<Texture> texture = Texture::Create();
    // A slash is added only where one is needed: "Textures" and "Textures/" both give
    // "Textures/a.pvr".
    const std::string path =
        m_folder.empty() || m_folder.back() == '/' ? m_folder + fileName : m_folder + "/" + fileName;
    FileHandle file = FileSystem::OpenFile(path, IFile::FILE_READ, Location::Resources);
    OVASSERT(file.Valid(), "Texture '%s' can not be found.", fileName.c_str());
    // With an invalid file ReadPVR returns at once, so the caller gets a texture with a name but
    // no image.
    ReadPVR(texture, file, sRGB);
    // Nothing writes a file's picture again: panels that show it are kept.
    texture->fixedContent = true;
    return texture;
}
} // namespace QX
