#pragma once

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace QX
{
// Fills the texture from a PVR version 3 file: uncompressed 8-bit RGBA, DXT1
// or DXT5, 2-D or cube map (6 faces), with its levels; sRGB chooses the sRGB
// internal formats. A file that is not PVR logs "Error reading texture"; a
// header that fails a check is reported and read as it stands; images are
// uploaded up to the first one the data does not hold whole (reported), and
// the texture samples only the levels it received. Context thread only.
ORV_API void ReadPVR(const std::shared_ptr<Texture>& texture, FileHandle file, bool sRGB);
} // namespace QX
