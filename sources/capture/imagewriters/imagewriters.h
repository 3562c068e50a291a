#pragma once

// Rasters as image files. Rasters come from the renderer bottom-up (OpenGL
// order), so the encoders write the stored rows in reverse order and a
// rendered picture comes out upright. Only single-plane rasters are images.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filesystem.h"

// The bytes of a PNG file of the raster's first plane, its last stored row
// on top. R16 is 16-bit grey, RG8 and RG16 grey with alpha, RGB8 and RGBA8
// colour; every other type gives 8-bit grey from the first bytes of each
// row. 16-bit samples are stored most significant byte first, as PNG
// requires. Empty when the raster holds no pixels or libpng fails.
ORV_API std::vector<uint8_t> Raster2PNG(Raster r);

// The bytes of a baseline JPEG file of an RGB8 raster's first plane, its
// last stored row on top, at quality 0 to 100, colour at full resolution. Any other type, or a raster
// without its pixels, gives no bytes and a log line.
ORV_API std::vector<uint8_t> Raster2JPEG(Raster r, uint8_t quality);

// r's first plane scaled to size: R8, RGB8 and RGBA8 resampled with stb's
// default filter, every other type (and a size below 1 pixel) left as a
// zero-filled raster of r's type.
ORV_API Raster Resize(Raster r, glm::ivec2 size);

// Writes Raster2PNG(r) to path in location, through a temporary file
// renamed into place, so a file of that name is either the whole new
// picture or what it was before. With async the work goes to the head of
// the task pool's queue and true means queued; the caller must not change
// the pixels until it is done. Otherwise true when the file was written.
// Failures are logged.
ORV_API bool WritePngFile(Raster r, const std::string& path, QX::Location::Type location, bool async = true);

// Writes Raster2JPEG(r, quality) the way WritePngFile does, always from the
// head of the task pool's queue; true means queued. Failures are logged.
ORV_API bool WriteJpegFile(Raster r, const std::string& path, QX::Location::Type location, uint8_t quality);
