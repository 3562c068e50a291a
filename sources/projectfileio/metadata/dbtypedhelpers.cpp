#include "projectfileio/metadata/dbtypedhelpers.h"

#include <json/value.h>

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

void WriteValue(ValueWriter& w, const CountingPointManager::ColorPoint& v)
{
    WriteValue(w, v.position);
    WriteValue(w, v.color);
    WriteValue(w, v.uniqueID);
}

void ReadValue(ValueReader& r, CountingPointManager::ColorPoint& v)
{
    ReadValue(r, v.position);
    ReadValue(r, v.color);
    ReadValue(r, v.uniqueID);
}

void WriteValue(ValueWriter& w, const CountProofreader::ProofSession& v)
{
    for (int32_t n : {v.regionsProofed, v.totalRegions, v.additions, v.deletions, v.currentRegion, v.stride,
                      v.originalCount, v.finalCount})
        WriteValue(w, n);
    for (float f : {v.predictedTotal, v.proofreadTime, v.percentProofed, v.sampleMean, v.sampleStandardDeviation,
                    v.samplingError})
        WriteValue(w, f);
    WriteValue(w, v.regionSize);
    WriteValue(w, v.boxMin);
    WriteValue(w, v.boxMax);
    WriteValue(w, v.visitedRegions);
    WriteValue(w, v.regionCorners);
    WriteValue(w, v.regionTimes);
    WriteValue(w, v.regionCounts);
}

void ReadValue(ValueReader& r, CountProofreader::ProofSession& v)
{
    for (int32_t* n : {&v.regionsProofed, &v.totalRegions, &v.additions, &v.deletions, &v.currentRegion, &v.stride,
                       &v.originalCount, &v.finalCount})
        ReadValue(r, *n);
    for (float* f : {&v.predictedTotal, &v.proofreadTime, &v.percentProofed, &v.sampleMean,
                     &v.sampleStandardDeviation, &v.samplingError})
        ReadValue(r, *f);
    ReadValue(r, v.regionSize);
    ReadValue(r, v.boxMin);
    ReadValue(r, v.boxMax);
    ReadValue(r, v.visitedRegions);
    ReadValue(r, v.regionCorners);
    ReadValue(r, v.regionTimes);
    ReadValue(r, v.regionCounts);
}

glm::vec3 DBGetVec3(const DBAccessor& db, const std::string& key, const glm::vec3& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutVec3(DBAccessor& db, const std::string& key, const glm::vec3& value)
{
    return db.Put(key, value);
}

std::vector<glm::vec3> DBGetVec3Vector(const DBAccessor& db, const std::string& key,
                                       const std::vector<glm::vec3>& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutVec3Vector(DBAccessor& db, const std::string& key, const std::vector<glm::vec3>& value)
{
    return db.Put(key, value);
}

Json::Value DBGetJson(const DBAccessor& db, const std::string& key, const Json::Value& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutJson(DBAccessor& db, const std::string& key, const Json::Value& value)
{
    return db.Put(key, value);
}

bool DBPutColorPoint(DBAccessor& db, const std::string& key, const CountingPointManager::ColorPoint& value)
{
    return db.Put(key, value);
}

bool DBGetAllWithPrefix(const DBAccessor& db, const std::string& prefix,
                        std::vector<std::pair<std::string, CountingPointManager::ColorPoint>>& out)
{
    return db.GetAll(prefix, out);
}

CountProofreader::ProofSession DBGetProofSession(const DBAccessor& db, const std::string& key,
                                                 const CountProofreader::ProofSession& fallback)
{
    return db.Get(key, fallback);
}

bool DBPutProofSession(DBAccessor& db, const std::string& key, const CountProofreader::ProofSession& value)
{
    return db.Put(key, value);
}

void WriteValue(ValueWriter& w, const OnionTrackingManager::OnionPointSeries& v)
{
    WriteValue(w, v.m_color);
    WriteValue(w, v.m_framePositions);
}

void ReadValue(ValueReader& r, OnionTrackingManager::OnionPointSeries& v)
{
    ReadValue(r, v.m_color);
    ReadValue(r, v.m_framePositions);
    v.m_grabHandle.reset();
    v.m_isGrabHandleDirty = true;
}

void WriteValue(ValueWriter& w, const PointTraceManager::Trace& v)
{
    WriteValue(w, v.name);
    WriteValue(w, v.pointMap);
}

void ReadValue(ValueReader& r, PointTraceManager::Trace& v)
{
    ReadValue(r, v.name);
    ReadValue(r, v.pointMap);
}

bool DBPutOnionPointSeries(DBAccessor& db, const std::string& key, const OnionTrackingManager::OnionPointSeries& value)
{
    return db.Put(key, value);
}

bool DBGetAllWithPrefix(const DBAccessor& db, const std::string& prefix,
                        std::vector<std::pair<std::string, OnionTrackingManager::OnionPointSeries>>& out)
{
    return db.GetAll(prefix, out);
}

bool DBPutTrace(DBAccessor& db, const std::string& key, const PointTraceManager::Trace& value)
{
    return db.Put(key, value);
}

bool DBGetAllWithPrefix(const DBAccessor& db, const std::string& prefix,
                        std::vector<std::pair<std::string, PointTraceManager::Trace>>& out)
{
    return db.GetAll(prefix, out);
}
} // namespace ProjectIO
