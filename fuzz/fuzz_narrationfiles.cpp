// Narration files as the narration library meets them: the input as the
// one listed narration of a program data folder of its own, through the
// preview, version and old-format calls, then given a new preview. A file
// that does not read is left byte for byte as it was; one that reads gets
// exactly the new preview, with everything else as it read.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
const char* const k_listed = "narration/fuzz.ovn";

std::string Bytes(const NarrationFile& narration)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "ovn");
    QXSerialisation::WriteNarrationFile(file, narration);
    return std::string(file.GetPointerConst(), file.GetSize());
}

std::string Contents(const std::string& path)
{
    std::string bytes;
    QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(bytes);
    return bytes;
}

std::string Voxels(const Raster& raster)
{
    return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    const std::string folder = OrvFuzz::FreshFolder("programdata");
    if (setenv("ORVANE_PROGRAM_DATA", folder.c_str(), 1) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string folder = OrvFuzz::FreshFolder("programdata");
    OrvFuzz::FreshFolder("programdata/narration");
    const std::string file = OrvFuzz::WriteFile("programdata/narration/fuzz.ovn", input);
    OrvFuzz::WriteFile("programdata/narrationLibrary.json", "[{\"index\": 0, \"path\": \"narration/fuzz.ovn\"}]");
    NarrationLibrary library;
    library.ReloadLibrary();

    library.GetThumbnailImage(k_listed);
    const uint16_t version = library.GetNarrationFormatVersion(k_listed);
    OrvFuzz::Require(version == (size > 5 ? static_cast<uint16_t>(data[0] | data[1] << 8)
                                          : NarrationLibrary::k_unknownFormatVersion));
    OrvFuzz::Require(library.DoOldFormatNarrationsExist() == (version < NarrationFile::k_currentFormatVersion));

    Raster preview = Raster::ConstructEmpty(Raster::RG8, glm::ivec3(3, 2, 1));
    for (uint64_t i = 0; i < preview.GetDataSize(); ++i)
        preview.GetData()[i] = static_cast<unsigned char>(i * 37 + 5);
    try
    {
        library.SetThumbnailImage(k_listed, preview);
    }
    catch (const std::exception&)
    {
        OrvFuzz::Require(Contents(file) == input);
        return 0;
    }
    // It read, so it reads here too; with the new preview it is the file.
    NarrationFile before;
    QXSerialisation::ReadNarrationFile(QX::FileHandle(new QX::MemoryFile(input.data(), input.size()), "ovn"), before);
    const Raster back = library.GetThumbnailImage(k_listed);
    OrvFuzz::Require(back.GetDataType() == preview.GetDataType() && back.GetSize() == preview.GetSize() &&
                     Voxels(back) == Voxels(preview));
    before.preview = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser s(before.preview, true);
    QXSerialisation::WriteRaster(s, preview);
    OrvFuzz::Require(Bytes(before) == Contents(file));
    return 0;
}
