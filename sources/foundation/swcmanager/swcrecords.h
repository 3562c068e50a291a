/*
 * Builds the text keys and binary values under which vertices, edges and section mappings are
 * stored. The key functions print a fixed prefix and decimal ids; the Encode functions append
 * fields to a ValueWriter one after another, so the order of the WriteValue calls is the record
 * layout.
 */
#pragma once

// The skeleton's store keys and record bytes (little-endian, packed), shared
// by the manager's edits and its imports.

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/swcparser/swcparser.h"
#include "projectfileio/metadata/metavalue.h"

namespace SWCRecords
{
// The key functions below spell three of these prefixes out again in their format strings, so a
// change must be made in both places.
constexpr const char* k_vertexPrefix = "swcVertices::";
constexpr const char* k_legacyVertexPrefix = "vertex::";
constexpr const char* k_edgePrefix = "edge::";
constexpr const char* k_sectionMappingPrefix = "sectionMapping::";

inline std::string VertexKey(int64_t id)
{
    char key[64];
    snprintf(key, sizeof(key), "swcVertices::%lld", static_cast<long long>(id));
    return key;
}

inline std::string EdgeKey(const SWCP::Edge& edge)
{
    // A negative child id gives two dashes in a row: parent 5 and child -1 make edge::5--1.
    char key[96];
    snprintf(key, sizeof(key), "edge::%lld-%lld", static_cast<long long>(edge.idParent),
             static_cast<long long>(edge.idChild));
    return key;
}

inline std::string SectionMappingKey(int64_t vertexId, int32_t section)
{
    char key[96];
    snprintf(key, sizeof(key), "sectionMapping::%lld-%d", static_cast<long long>(vertexId), section);
    return key;
}

// id, x, y, z, radius, visited byte, type: 41 bytes.
inline std::string EncodeVertex(const SWCP::Vertex& vertex)
{
    ProjectIO::ValueWriter w;
    ProjectIO::WriteValue(w, vertex.id);
    ProjectIO::WriteValue(w, vertex.x);
    ProjectIO::WriteValue(w, vertex.y);
    ProjectIO::WriteValue(w, vertex.z);
    ProjectIO::WriteValue(w, vertex.radius);
    // The visited byte goes before type, unlike the order in which SWCP::Vertex declares them.
    ProjectIO::WriteValue(w, static_cast<uint8_t>(vertex.visited ? 1 : 0));
    ProjectIO::WriteValue(w, vertex.type);
    return w.Bytes();
}

inline std::string EncodeEdge(const SWCP::Edge& edge)
{
    ProjectIO::ValueWriter w;
    ProjectIO::WriteValue(w, edge.idParent);
    ProjectIO::WriteValue(w, edge.idChild);
    return w.Bytes();
}

inline std::string EncodeSectionMapping(int64_t vertexId, int32_t section)
{
    ProjectIO::ValueWriter w;
    ProjectIO::WriteValue(w, vertexId);
    ProjectIO::WriteValue(w, section);
    return w.Bytes();
}
} // namespace SWCRecords
