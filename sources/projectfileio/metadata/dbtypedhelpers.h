#pragma once

// The typed store helpers that annotation managers and projects share. Int
// items hold the int's four raw bytes under "<experiment>::<item>"; the
// others take a full key and the store's value encoding.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
// The first four stored bytes as an int; the fallback when the item is
// absent or shorter.
ORV_API int32_t DBGetInt(const DBAccessor& db, const std::string& item, int32_t fallback);
ORV_API bool DBPutInt(DBAccessor& db, const std::string& item, int32_t value);
ORV_API std::vector<int> DBGetIntVector(const DBAccessor& db, const std::string& key,
                                        const std::vector<int>& fallback);
ORV_API bool DBPutIntVector(DBAccessor& db, const std::string& key, const std::vector<int>& value);
// A count, then four floats per item (plane coefficients or RGBA colours).
ORV_API std::vector<glm::vec4> DBGetVec4Vector(const DBAccessor& db, const std::string& key,
                                               const std::vector<glm::vec4>& fallback);
ORV_API bool DBPutVec4Vector(DBAccessor& db, const std::string& key, const std::vector<glm::vec4>& value);
// An invalid raster stays the fallback's copy.
ORV_API Raster DBGetRaster(const DBAccessor& db, const std::string& key, const Raster& fallback);
} // namespace ProjectIO
