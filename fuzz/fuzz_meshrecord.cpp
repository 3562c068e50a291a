// Stored mesh records, GL-free. The whole input is read as a geometry record
// and as a texture record, each in its file form (through the serialisation)
// and its store form (through the metadata value codec): the two forms must
// agree, a record that reads must write back to the bytes it was read from,
// and a geometry record goes through the mesh construction (its checks,
// decompression and collision mesh) and a texture record through the
// material image checks and decompression.
#include <stdexcept>
#include <string>

#include "foundation/meshset/records/meshrecords.h"
#include "foundation/meshset/surfacemesh.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
template <typename Record>
bool ReadFileForm(const uint8_t* data, size_t size, Record& record, size_t& consumed)
{
    try
    {
        QX::FileHandle in(new QX::MemoryFileNoCopy(reinterpret_cast<const char*>(data), size), "in");
        QXSerialisation::Read(in, record);
        consumed = in.Tell();
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}

template <typename Record>
bool ReadStoreForm(const uint8_t* data, size_t size, Record& record, size_t& consumed)
{
    try
    {
        ProjectIO::ValueReader in(reinterpret_cast<const char*>(data), size);
        ProjectIO::ReadValue(in, record);
        consumed = in.Position();
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}

// Reads both forms; true (with the record) when they read.
template <typename Record>
bool ReadBoth(const uint8_t* data, size_t size, Record& record)
{
    Record fromStore;
    size_t fileBytes = 0, storeBytes = 0;
    const bool file = ReadFileForm(data, size, record, fileBytes);
    const bool store = ReadStoreForm(data, size, fromStore, storeBytes);
    OrvFuzz::Require(file == store);
    if (!file)
        return false;
    // Compared as bytes: the boxes may hold NaNs.
    const std::string read(reinterpret_cast<const char*>(data), fileBytes);
    OrvFuzz::Require(fileBytes == storeBytes && ProjectIO::EncodeValue(fromStore) == read);
    OrvFuzz::Require(ProjectIO::EncodeValue(record) == read);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MeshGeometryRecord geometry;
    if (ReadBoth(data, size, geometry))
    {
        const bool valid = MeshRecords::CheckGeometryRecord(geometry).empty();
        const std::shared_ptr<SurfaceMesh> mesh = SurfaceMesh::FromRecord(geometry, "fuzz");
        OrvFuzz::Require(valid || !mesh);
        if (mesh)
        {
            mesh->RayCast(glm::vec3(0.0f, 0.0f, -10.0f), glm::vec3(0.0f, 0.0f, 1.0f));
            mesh->IsOutsideBox(glm::vec3(-1.0f), glm::vec3(1.0f));
        }
    }
    MeshTextureRecord texture;
    if (ReadBoth(data, size, texture))
    {
        const MeshRecords::MaterialImage image = MeshRecords::DecodeMaterialImage(texture);
        if (image.status == MeshRecords::MaterialImage::READY)
            OrvFuzz::Require(image.raster.GetData() != nullptr);
    }
    return 0;
}
