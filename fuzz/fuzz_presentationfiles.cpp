// The presentation library's reading of outside files: the input as the
// picture of a cached thumbnail (its Base64 text in the index), as a plain
// presentation file, and as an encrypted one (its body scrambled with the
// library's key, so that unscrambling gives back the input). Each is read,
// its thumbnail taken, its version checked and, plain, given a new preview.
#include <cstdlib>
#include <string>

#include <json/json.h>

#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "fuzzsupport.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
const char* const kKey = "fuzz key";

// The input with bit 15 of its version set and everything after its header
// scrambled; as it stands when it has no header.
std::string Encrypted(const std::string& input)
{
    std::string bytes = input;
    if (bytes.size() < 2)
        return bytes;
    bytes[1] = static_cast<char>(static_cast<unsigned char>(bytes[1]) | 0x80);
    try
    {
        QX::FileHandle file(new QX::MemoryFile(input.data(), input.size()), "");
        PresentationFile::PresentationFileHeader header;
        QXSerialisation::ReadPresentationFileHeader(file, header);
        const size_t end = file.Tell();
        QX::KeystreamScrambler::ApplyWithKey(&bytes[end], bytes.size() - end, kKey);
    }
    catch (const std::exception&)
    {
    }
    return bytes;
}

void Index(const std::string& thumbnail)
{
    Json::Value root(Json::objectValue);
    for (const char* name : {"picture.ovp", "plain.ovp", "encrypted.ovp"})
    {
        Json::Value entry(Json::objectValue);
        entry["FileName"] = name;
        entry["Thumbnail"] = std::string(name) == "picture.ovp" ? thumbnail : std::string();
        root["Presentations"].append(entry);
    }
    root["Version"] = "2.0";
    OrvFuzz::WriteFile("programdata/presentationLibrary.json", Json::StyledWriter().write(root));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    const std::string folder = OrvFuzz::FreshFolder("programdata");
    if (setenv("ORVANE_PROGRAM_DATA", folder.c_str(), 1) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    OrvFuzz::FreshFolder("programdata");
    OrvFuzz::FreshFolder("programdata/presentation");
    OrvFuzz::WriteFile("programdata/presentation/picture.ovp", "");
    OrvFuzz::WriteFile("programdata/presentation/plain.ovp", input);
    OrvFuzz::WriteFile("programdata/presentation/encrypted.ovp", Encrypted(input));
    Index(Base64Encode(data, static_cast<unsigned int>(size)));

    PresentationLibrary library;
    library.ReloadLibrary();
    library.SetEncryptionKey(kKey);
    library.GetThumbnailImage("presentation/picture.ovp");
    library.DoOldFormatPresentationsExist();
    for (const char* name : {"plain.ovp", "encrypted.ovp"})
    {
        library.GetPresentationFile(name);
        library.GetThumbnailImage(std::string("presentation/") + name);
    }
    library.SetThumbnailImage("presentation/plain.ovp", Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(2, 2, 1)));
    library.GetPresentationFile("plain.ovp");
    library.EncryptPresentationFile("plain.ovp");
    library.GetPresentationFile("plain.ovp");
    return 0;
}
