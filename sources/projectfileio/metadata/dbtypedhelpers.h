#pragma once

// The typed store helpers that annotation managers and projects share. Int
// items hold the int's four raw bytes under "<experiment>::<item>"; the
// others take a full key and the store's value encoding.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

namespace Json
{
class Value;
}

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

// Mesh values. DBGet<Type> and DBPut<Type> take a full key, the Item forms
// an item of the current experiment; a missing or damaged value gives the
// fallback (the latter logged). DBGetAll<Type> fills out with every key that
// begins with the prefix (whole keys, key order), skipping empty values.
using Vec3Pair = std::pair<glm::vec3, glm::vec3>; // a box: minimum, maximum

ORV_API float DBGetFloat(const DBAccessor& db, const std::string& key, float fallback);
ORV_API bool DBPutFloat(DBAccessor& db, const std::string& key, float value);
ORV_API bool DBGetBool(const DBAccessor& db, const std::string& key, bool fallback);
ORV_API bool DBPutBool(DBAccessor& db, const std::string& key, bool value);

ORV_API glm::ivec2 DBGetIVec2(const DBAccessor& db, const std::string& key, const glm::ivec2& fallback);
ORV_API bool DBPutIVec2(DBAccessor& db, const std::string& key, const glm::ivec2& value);
ORV_API bool DBPutItemIVec2(DBAccessor& db, const std::string& item, const glm::ivec2& value);
ORV_API bool DBGetAllIVec2(const DBAccessor& db, const std::string& prefix,
                           std::vector<std::pair<std::string, glm::ivec2>>& out);

ORV_API Vec3Pair DBGetVec3Pair(const DBAccessor& db, const std::string& key, const Vec3Pair& fallback);
ORV_API bool DBPutVec3Pair(DBAccessor& db, const std::string& key, const Vec3Pair& value);
ORV_API bool DBPutItemVec3Pair(DBAccessor& db, const std::string& item, const Vec3Pair& value);
ORV_API bool DBGetAllVec3Pair(const DBAccessor& db, const std::string& prefix,
                              std::vector<std::pair<std::string, Vec3Pair>>& out);

ORV_API glm::mat4 DBGetMat4(const DBAccessor& db, const std::string& key, const glm::mat4& fallback);
ORV_API glm::mat4 DBGetItemMat4(const DBAccessor& db, const std::string& item, const glm::mat4& fallback);
ORV_API bool DBPutMat4(DBAccessor& db, const std::string& key, const glm::mat4& value);
ORV_API bool DBPutItemMat4(DBAccessor& db, const std::string& item, const glm::mat4& value);
ORV_API bool DBGetAllMat4(const DBAccessor& db, const std::string& prefix,
                          std::vector<std::pair<std::string, glm::mat4>>& out);

ORV_API std::vector<std::string> DBGetStringVector(const DBAccessor& db, const std::string& key,
                                                   const std::vector<std::string>& fallback);
ORV_API std::vector<std::string> DBGetItemStringVector(const DBAccessor& db, const std::string& item,
                                                       const std::vector<std::string>& fallback);
ORV_API bool DBPutStringVector(DBAccessor& db, const std::string& key, const std::vector<std::string>& value);

// The annotation managers' values, in the store's value encoding: a point
// is its position, colour and id (20 bytes); a proofreading session its
// eight ints, fifteen floats, visited regions, corners, times and counts.
// DBGet<Type> reads a full key (fallback when absent or malformed, the latter
// logged); DBGetAllWithPrefix collects every non-empty record whose full key
// begins with the prefix, in key order, skipping (and logging) records that
// do not decode.
void WriteValue(ValueWriter& w, const CountingPointManager::ColorPoint& v);
void ReadValue(ValueReader& r, CountingPointManager::ColorPoint& v);
void WriteValue(ValueWriter& w, const CountProofreader::ProofSession& v);
void ReadValue(ValueReader& r, CountProofreader::ProofSession& v);

ORV_API glm::vec3 DBGetVec3(const DBAccessor& db, const std::string& key, const glm::vec3& fallback);
ORV_API bool DBPutVec3(DBAccessor& db, const std::string& key, const glm::vec3& value);
ORV_API std::vector<glm::vec3> DBGetVec3Vector(const DBAccessor& db, const std::string& key,
                                               const std::vector<glm::vec3>& fallback);
ORV_API bool DBPutVec3Vector(DBAccessor& db, const std::string& key, const std::vector<glm::vec3>& value);
ORV_API Json::Value DBGetJson(const DBAccessor& db, const std::string& key, const Json::Value& fallback);
ORV_API bool DBPutJson(DBAccessor& db, const std::string& key, const Json::Value& value);
ORV_API bool DBPutColorPoint(DBAccessor& db, const std::string& key, const CountingPointManager::ColorPoint& value);
ORV_API bool DBGetAllWithPrefix(const DBAccessor& db, const std::string& prefix,
                                std::vector<std::pair<std::string, CountingPointManager::ColorPoint>>& out);
ORV_API CountProofreader::ProofSession DBGetProofSession(const DBAccessor& db, const std::string& key,
                                                         const CountProofreader::ProofSession& fallback);
ORV_API bool DBPutProofSession(DBAccessor& db, const std::string& key, const CountProofreader::ProofSession& value);

// An onion series: its colour's three ints, then its frame map (count, then
// int frame and three floats each); a series read back has no handle and is
// dirty. A trace: its name, then its point map (count, then unsigned frame
// and three floats each).
void WriteValue(ValueWriter& w, const OnionTrackingManager::OnionPointSeries& v);
void ReadValue(ValueReader& r, OnionTrackingManager::OnionPointSeries& v);
void WriteValue(ValueWriter& w, const PointTraceManager::Trace& v);
void ReadValue(ValueReader& r, PointTraceManager::Trace& v);
ORV_API bool DBPutOnionPointSeries(DBAccessor& db, const std::string& key,
                                   const OnionTrackingManager::OnionPointSeries& value);
ORV_API bool DBGetAllWithPrefix(const DBAccessor& db, const std::string& prefix,
                                std::vector<std::pair<std::string, OnionTrackingManager::OnionPointSeries>>& out);
ORV_API bool DBPutTrace(DBAccessor& db, const std::string& key, const PointTraceManager::Trace& value);
ORV_API bool DBGetAllWithPrefix(const DBAccessor& db, const std::string& prefix,
                                std::vector<std::pair<std::string, PointTraceManager::Trace>>& out);
} // namespace ProjectIO
