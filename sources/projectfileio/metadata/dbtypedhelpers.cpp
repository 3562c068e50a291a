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

float DBGetFloat(const DBAccessor& db, const std::string& key, float fallback)
{
    return db.Get(key, fallback);
}

bool DBPutFloat(DBAccessor& db, const std::string& key, float value)
{
    return db.Put(key, value);
}

bool DBGetBool(const DBAccessor& db, const std::string& key, bool fallback)
{
    return db.Get(key, fallback);
}

bool DBPutBool(DBAccessor& db, const std::string& key, bool value)
{
    return db.Put(key, value);
}

glm::ivec2 DBGetIVec2(const DBAccessor& db, const std::string& key, const glm::ivec2& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutIVec2(DBAccessor& db, const std::string& key, const glm::ivec2& value)
{
    return db.Put(key, value);
}

bool DBPutItemIVec2(DBAccessor& db, const std::string& item, const glm::ivec2& value)
{
    return db.PutInExperiment(item, value);
}

bool DBGetAllIVec2(const DBAccessor& db, const std::string& prefix,
                   std::vector<std::pair<std::string, glm::ivec2>>& out)
{
    return db.GetAll(prefix, out);
}

Vec3Pair DBGetVec3Pair(const DBAccessor& db, const std::string& key, const Vec3Pair& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutVec3Pair(DBAccessor& db, const std::string& key, const Vec3Pair& value)
{
    return db.Put(key, value);
}

bool DBPutItemVec3Pair(DBAccessor& db, const std::string& item, const Vec3Pair& value)
{
    return db.PutInExperiment(item, value);
}

bool DBGetAllVec3Pair(const DBAccessor& db, const std::string& prefix,
                      std::vector<std::pair<std::string, Vec3Pair>>& out)
{
    return db.GetAll(prefix, out);
}

glm::mat4 DBGetMat4(const DBAccessor& db, const std::string& key, const glm::mat4& fallback)
{
    return db.Get(key, fallback);
}

glm::mat4 DBGetItemMat4(const DBAccessor& db, const std::string& item, const glm::mat4& fallback)
{
    return db.GetInExperiment(item, fallback);
}

bool DBPutMat4(DBAccessor& db, const std::string& key, const glm::mat4& value)
{
    return db.Put(key, value);
}

bool DBPutItemMat4(DBAccessor& db, const std::string& item, const glm::mat4& value)
{
    return db.PutInExperiment(item, value);
}

bool DBGetAllMat4(const DBAccessor& db, const std::string& prefix, std::vector<std::pair<std::string, glm::mat4>>& out)
{
    return db.GetAll(prefix, out);
}

std::vector<std::string> DBGetStringVector(const DBAccessor& db, const std::string& key,
                                           const std::vector<std::string>& fallback)
{
    return db.Get(key, fallback);
}

std::vector<std::string> DBGetItemStringVector(const DBAccessor& db, const std::string& item,
                                               const std::vector<std::string>& fallback)
{
    return db.GetInExperiment(item, fallback);
}

bool DBPutStringVector(DBAccessor& db, const std::string& key, const std::vector<std::string>& value)
{
    return db.Put(key, value);
}
} // namespace ProjectIO
