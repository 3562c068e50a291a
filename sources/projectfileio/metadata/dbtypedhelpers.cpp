#include "projectfileio/metadata/dbtypedhelpers.h"

namespace ProjectIO
{
int32_t DBGetInt(const DBAccessor& db, const std::string& item, int32_t fallback)
{
    return db.GetIntInExperiment(item, fallback);
}

bool DBPutInt(DBAccessor& db, const std::string& item, int32_t value)
{
    return db.PutIntInExperiment(item, value);
}

std::vector<int> DBGetIntVector(const DBAccessor& db, const std::string& key, const std::vector<int>& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutIntVector(DBAccessor& db, const std::string& key, const std::vector<int>& value)
{
    return db.Put(key, value);
}

std::vector<glm::vec4> DBGetVec4Vector(const DBAccessor& db, const std::string& key,
                                       const std::vector<glm::vec4>& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutVec4Vector(DBAccessor& db, const std::string& key, const std::vector<glm::vec4>& value)
{
    return db.Put(key, value);
}

Raster DBGetRaster(const DBAccessor& db, const std::string& key, const Raster& fallback)
{
    return db.Get(key, fallback);
}
} // namespace ProjectIO
