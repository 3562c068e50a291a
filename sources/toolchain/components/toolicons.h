#pragma once

#include <memory>

#include "qxframework/qxtexture/qxtexturemanager.h"

namespace ToolIcons
{
// A tool's icon (or other flat picture) by file name, read as sRGB; the
// texture manager keeps one copy for all the tools.
inline std::shared_ptr<QX::Texture> Get(const char* name)
{
    return QX::TextureManager::GetInstance()->GetTexture(name, true);
}
} // namespace ToolIcons
