#pragma once

// The two records a surface mesh is stored as, wherever they sit: a file of
// the project's meshes folder, an old-style store value ("meshes::",
// "meshMaterials::") or an archive entry. All three hold the same bytes:
// the fields in order, little-endian, each byte array as an int32 count and
// its bytes. A record's layout is written down once, in meshrecords.cpp.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

namespace QXSerialisation
{
class Serialiser;
}

// Interleaved vertices and triangle indices, each one LZ4 block (the high-
// compression variant, level 9) with its uncompressed size.
struct ORV_API MeshGeometryRecord
{
    std::vector<uint8_t> vertexData;
    int32_t vertexDataSize = 0;  // vertex count x floatsPerVertex x 4
    int32_t floatsPerVertex = 0; // 4, 5 (+ colour), 6 (+ uv), 7 (+ both)
    std::vector<uint8_t> indexData;
    int32_t indexDataSize = 0;   // index count x indexSize
    int32_t indexSize = 0;       // 2 or 4 (-1 in old records without indices)
    glm::vec3 boundsMin{0.0f};
    glm::vec3 boundsMax{0.0f};

    bool operator==(const MeshGeometryRecord& other) const;
};

// The material image of a mesh: one layer per material. blob holds an int32
// compressed length (-1 when the image bytes follow raw), an int32
// uncompressed length, then the payload.
struct ORV_API MeshTextureRecord
{
    int32_t dataType = 0; // Raster::DataType
    int32_t sizeX = 0;
    int32_t sizeY = 0;
    int32_t layerCount = 0;
    std::vector<uint8_t> blob;
    std::vector<glm::vec3> reserved; // kept as read, written empty

    bool operator==(const MeshTextureRecord& other) const;
};

// File form, through the engine's serialisation (both directions). A record
// cut short throws "IO Error. Failed on <operation> in QXSerialisation line
// <number>"; a byte count beyond the end of the file fails as the byte read
// would, before anything is allocated.
void Serialise(QXSerialisation::Serialiser& s, MeshGeometryRecord& record);
void Serialise(QXSerialisation::Serialiser& s, MeshTextureRecord& record);

// Store form: the same bytes through the metadata store's value codec, so
// that DBAccessor::Get, Put and GetAll take the records.
namespace ProjectIO
{
ORV_API void WriteValue(ValueWriter& w, const MeshGeometryRecord& record);
ORV_API void WriteValue(ValueWriter& w, const MeshTextureRecord& record);
ORV_API void ReadValue(ValueReader& r, MeshGeometryRecord& record);
ORV_API void ReadValue(ValueReader& r, MeshTextureRecord& record);

// The typed store helpers of the two records (full keys; the item form makes
// "<experiment>::<item>"). A damaged value is logged and gives the default.
ORV_API MeshGeometryRecord DBGetMeshGeometryRecord(const DBAccessor& db, const std::string& key,
                                                   const MeshGeometryRecord& fallback);
ORV_API bool DBGetAllMeshGeometryRecord(const DBAccessor& db, const std::string& prefix,
                                        std::vector<std::pair<std::string, MeshGeometryRecord>>& out);
ORV_API MeshTextureRecord DBGetMeshTextureRecord(const DBAccessor& db, const std::string& key,
                                                 const MeshTextureRecord& fallback);
ORV_API MeshTextureRecord DBGetItemMeshTextureRecord(const DBAccessor& db, const std::string& item,
                                                     const MeshTextureRecord& fallback);
} // namespace ProjectIO

namespace MeshRecords
{
// What a geometry record says, checked from its numbers alone, before
// anything is allocated or decompressed: floats per vertex 4 to 7, index size
// 2 or 4, sizes not negative and whole elements, and sizes that the
// compressed blocks can decode to. Empty when it may be decoded, else why not.
ORV_API std::string CheckGeometryRecord(const MeshGeometryRecord& record);
ORV_API int32_t VertexCount(const MeshGeometryRecord& record);
ORV_API int32_t IndexCount(const MeshGeometryRecord& record);

// Decodes one LZ4 block into exactly size bytes of out; false when the
// block is damaged or decodes to any other length.
ORV_API bool DecodeBlock(const uint8_t* block, size_t blockSize, void* out, size_t size);
inline bool DecodeBlock(const std::vector<uint8_t>& block, void* out, size_t size)
{
    return DecodeBlock(block.data(), block.size(), out, size);
}
// One LZ4 block of the bytes: the high-compression variant at level 9, or
// the default fast compressor.
ORV_API std::vector<uint8_t> CompressBlockHC(const void* data, size_t size);
ORV_API std::vector<uint8_t> CompressBlockFast(const void* data, size_t size);

// Empty when every index is below the vertex count, else the first that is not.
ORV_API std::string CheckIndices(const uint16_t* indices, size_t count, int32_t vertexCount);
ORV_API std::string CheckIndices(const uint32_t* indices, size_t count, int32_t vertexCount);

// The record of a mesh's CPU copy: indexSize 2 (uint16_t indices) or 4
// (uint32_t).
ORV_API MeshGeometryRecord MakeGeometryRecord(const float* vertices, int32_t vertexCount, int32_t floatsPerVertex,
                                              const void* indices, int32_t indexCount, int32_t indexSize,
                                              const glm::vec3& boundsMin, const glm::vec3& boundsMax);
// The record of a material image; the payload is the image's bytes as one
// fast LZ4 block when that is smaller, else raw (compressed receives which).
ORV_API MeshTextureRecord MakeTextureRecord(const Raster& image, bool* compressed = nullptr);

// The material image of a texture record, checked and decoded. Only RGB8,
// RGB16, RGBA8 and RGBA16 images are decoded; the image bytes must be
// exactly the raster's length (padded rows) for the record's type and sizes.
struct ORV_API MaterialImage
{
    enum Status
    {
        EMPTY,       // no blob: the mesh has no material image
        UNSUPPORTED, // another data type
        DAMAGED,     // see problem
        READY,       // raster holds the image
    };
    Status status = EMPTY;
    std::string problem;
    Raster raster;
};
ORV_API MaterialImage DecodeMaterialImage(const MeshTextureRecord& record);

// Where a mesh's two files go: "<meshes folder>/<current experiment>/<name>"
// with ".orvmesh" (the geometry record) and with ".mtl" (the texture record)
// appended. The whole name stays, so "cube.obj" and "cube.fbx" keep files of
// their own, and the binary record is not taken for a mesh file of the
// format its name ends in. Names that cannot be a single file name, and
// experiment names the store would not register, are refused (false, why
// says so).
ORV_API bool MeshFilePaths(const ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder,
                           const std::string& meshName, boost::filesystem::path& geometry,
                           boost::filesystem::path& texture, std::string* why);
// The same in a given experiment's folder.
ORV_API bool MeshFilePaths(const std::string& experiment, const boost::filesystem::path& meshesFolder,
                           const std::string& meshName, boost::filesystem::path& geometry,
                           boost::filesystem::path& texture, std::string* why);
// The file names of a mesh: the geometry record and the texture record.
ORV_API std::string GeometryFileName(const std::string& meshName);
ORV_API std::string MaterialFileName(const std::string& meshName);
// The names projects stored before gave them: the record under the mesh's
// own name, the material with the name's extension replaced by ".mtl".
// Read, never written.
ORV_API std::string OldGeometryFileName(const std::string& meshName);
ORV_API std::string OldMaterialFileName(const std::string& meshName);

// The names a stored mesh's files are read from, in its experiment's folder
// or under the experiment in an archive (exists tells whether a file name is
// there). A mesh with no record under its current name whose record lies
// under the old name was stored before (old): its material is read from the
// current name when one was written since, else from the old one. An old
// name that is a current name of some other mesh ("x.mtl" beside
// "x.orvmesh") is never read as an old file.
struct ORV_API StoredMeshNames
{
    std::string geometry;
    std::string material;
    bool old = false;
};
ORV_API StoredMeshNames FindStoredMeshNames(const std::string& meshName,
                                            const std::function<bool(const std::string&)>& exists);
// The same in a folder: its regular files, not links.
ORV_API StoredMeshNames FindStoredMeshNames(const boost::filesystem::path& folder, const std::string& meshName);

// Whether another mesh stored before reads the old material that this old
// mesh reads ("x.obj" and "x.ply" both read "x.mtl"): then it must stay when
// this mesh goes.
ORV_API bool OldMaterialReadByAnother(const boost::filesystem::path& folder, const std::string& meshName);

// Once a mesh's record is written under its current name, its record under
// the old name is read no more: removes that file, unless the name may be
// another mesh's (a current name, or one ending in ".mtl"). The old
// material stays, as another mesh stored before may share it.
ORV_API void RemoveOldRecordFile(const boost::filesystem::path& folder, const std::string& meshName);

// Makes the meshes folder and its experiment folder when they are not folders.
ORV_API bool MakeMeshFolders(const boost::filesystem::path& experimentFolder, std::string* why);

// Writes the record as the file at path, wholly or not at all (a temporary
// file renamed over it). False, with the reason in why, when it could not be
// written.
ORV_API bool WriteRecordFile(const boost::filesystem::path& path, const MeshGeometryRecord& record,
                             std::string* why);
ORV_API bool WriteRecordFile(const boost::filesystem::path& path, const MeshTextureRecord& record,
                             std::string* why);
} // namespace MeshRecords
