#pragma once

// The shared body of the mesh file targets: the input's bytes as a file of
// one kind, read by its reader into a temporary project (a store and a
// meshes folder of the scratch folder). Whatever it stored must read back:
// the keys name the record's counts and box, the geometry record decodes
// with every index below its vertex count, and a texture record decodes.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "foundation/meshset/readers/importedmesh.h"
#include "foundation/meshset/readers/meshfilereader.h"
#include "foundation/meshset/records/meshrecords.h"
#include "fuzzsupport.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace OrvFuzz
{
inline ProjectIO::DBAccessor& MeshStore()
{
    static ProjectIO::DBAccessor db;
    if (!db.IsOpen())
    {
        const std::string path = FreshFolder("meshstore");
        db.SetPath(std::wstring(path.begin(), path.end()));
        leveldb::Options options;
        options.create_if_missing = true;
        Require(db.Open(options) && db.AddDirectory("default") && db.SetDirectory("default"));
    }
    return db;
}

template <typename Record>
bool ReadRecord(const boost::filesystem::path& path, Record& record)
{
    try
    {
        QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        if (!file.Valid())
            return false;
        QXSerialisation::Read(file, record);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// files: the mesh file's bytes first, then companions (name, bytes).
inline void ImportMeshBytes(const std::string& extension, const std::string& bytes,
                            const std::vector<std::pair<std::string, std::string>>& companions = {})
{
    const std::string folder = FreshFolder("meshinput");
    const std::string name = "input" + extension;
    const std::string path = folder + "/" + name;
    WriteFile("meshinput/" + name, bytes);
    for (const auto& companion : companions)
        WriteFile("meshinput/" + companion.first, companion.second);
    const std::string meshes = FreshFolder("meshes");
    ProjectIO::DBAccessor& db = MeshStore();
    ImportedMesh mesh(name);
    MeshReaders::ReadMeshFile(mesh, path);
    const bool stored = mesh.Store(db, meshes);
    const glm::ivec2 meta = db.GetInExperiment("meshMeta::" + name, glm::ivec2(-1));
    Require(stored == (meta.x >= 0));
    if (stored)
    {
        MeshGeometryRecord record;
        Require(ReadRecord(boost::filesystem::path(meshes) / "default" / MeshRecords::GeometryFileName(name), record));
        Require(MeshRecords::CheckGeometryRecord(record).empty());
        Require(meta == glm::ivec2(MeshRecords::VertexCount(record), MeshRecords::IndexCount(record) / 3));
        std::vector<uint8_t> vertices(static_cast<size_t>(record.vertexDataSize));
        std::vector<uint8_t> indices(static_cast<size_t>(record.indexDataSize));
        Require(MeshRecords::DecodeBlock(record.vertexData, vertices.data(), vertices.size()));
        Require(MeshRecords::DecodeBlock(record.indexData, indices.data(), indices.size()));
        const size_t count = static_cast<size_t>(MeshRecords::IndexCount(record));
        Require(record.indexSize == 2
                    ? MeshRecords::CheckIndices(reinterpret_cast<const uint16_t*>(indices.data()), count,
                                                MeshRecords::VertexCount(record))
                          .empty()
                    : MeshRecords::CheckIndices(reinterpret_cast<const uint32_t*>(indices.data()), count,
                                                MeshRecords::VertexCount(record))
                          .empty());
        const boost::filesystem::path texture =
            boost::filesystem::path(meshes) / "default" / MeshRecords::MaterialFileName(name);
        if (boost::filesystem::exists(texture))
        {
            MeshTextureRecord material;
            Require(ReadRecord(texture, material));
            const MeshRecords::MaterialImage image = MeshRecords::DecodeMaterialImage(material);
            Require(image.status != MeshRecords::MaterialImage::DAMAGED);
        }
    }
    db.DeleteWithPrefix("meshMeta::");
    db.DeleteWithPrefix("meshBoundingBoxes::");
    db.DeleteWithPrefix("meshColors::");
}
} // namespace OrvFuzz
