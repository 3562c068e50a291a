// A stand-in for the Nikon ND2 library over a JSON description:
//   "attributes", "metadata": objects (or texts) handed out as JSON texts;
//     "attributesFile", "metadataFile": files whose bytes are the texts;
//     "metadata": null gives no metadata text;
//   "loops": [[type name, size], ...] in the file's order;
//   "fail": sequence indices whose planes are not delivered.
// Plane byte i of row y of sequence index s (rows packed, without padding)
// is (37 s + 11 y + 3 i) mod 256.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fakecommon.h"
#include "platform/nd2sdk/nd2sdk.h"

namespace
{
struct File
{
    Json::Value description;
    std::string folder;
};

char* Copy(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The text of key, or of the file keyFile names; null when neither is given
// or the value is null.
char* Text(const File& file, const char* key)
{
    const std::string fileKey = std::string(key) + "File";
    if (file.description.isMember(fileKey))
    {
        bool ok = false;
        std::string path = file.description[fileKey].asString();
        if (!path.empty() && path[0] != '/')
            path = file.folder + "/" + path;
        return Copy(FakeSdk::ReadAll(path, ok));
    }
    const Json::Value& value = file.description[key];
    if (value.isNull())
        return nullptr;
    if (value.isString())
        return Copy(value.asString());
    Json::StreamWriterBuilder writer;
    return Copy(Json::writeString(writer, value));
}

uint32_t BytesPerComponent(uint32_t bits)
{
    return (bits + 7) / 8;
}
} // namespace

using Nd2Sdk::FileHandle;
using Nd2Sdk::Picture;

extern "C"
{
__attribute__((visibility("default"))) FileHandle Lim_FileOpenForReadUtf8(const char* path)
{
    FakeSdk::Record(std::string("Lim_FileOpenForReadUtf8 ") + path);
    auto* file = new File;
    if (!FakeSdk::Describe(path, file->description))
    {
        delete file;
        return nullptr;
    }
    file->folder = FakeSdk::Folder(path);
    return file;
}

__attribute__((visibility("default"))) char* Lim_FileGetAttributes(FileHandle handle)
{
    FakeSdk::Record("Lim_FileGetAttributes");
    return Text(*static_cast<File*>(handle), "attributes");
}

__attribute__((visibility("default"))) char* Lim_FileGetMetadata(FileHandle handle)
{
    FakeSdk::Record("Lim_FileGetMetadata");
    return Text(*static_cast<File*>(handle), "metadata");
}

__attribute__((visibility("default"))) void Lim_FileFreeString(char* text)
{
    FakeSdk::Record(text == nullptr ? "Lim_FileFreeString null" : "Lim_FileFreeString");
    std::free(text);
}

__attribute__((visibility("default"))) uint32_t Lim_FileGetCoordSize(FileHandle handle)
{
    FakeSdk::Record("Lim_FileGetCoordSize");
    return static_cast<File*>(handle)->description["loops"].size();
}

__attribute__((visibility("default"))) uint32_t Lim_FileGetCoordInfo(FileHandle handle, uint32_t coord, char* type,
                                                                     int32_t typeSize)
{
    FakeSdk::Record("Lim_FileGetCoordInfo " + std::to_string(coord) + " " + std::to_string(typeSize));
    const Json::Value& loop = static_cast<File*>(handle)->description["loops"][coord];
    std::snprintf(type, static_cast<size_t>(typeSize), "%s", loop[0].asString().c_str());
    return loop[1].asUInt();
}

__attribute__((visibility("default"))) size_t Lim_InitPicture(Picture* picture, uint32_t width, uint32_t height,
                                                              uint32_t bits, uint32_t components)
{
    FakeSdk::Record("Lim_InitPicture " + std::to_string(width) + " " + std::to_string(height) + " " +
                    std::to_string(bits) + " " + std::to_string(components));
    picture->width = width;
    picture->height = height;
    picture->bitsPerComponent = bits;
    picture->components = components;
    picture->widthBytes = (static_cast<size_t>(width) * BytesPerComponent(bits) * components + 3) / 4 * 4;
    picture->size = picture->widthBytes * height;
    // Planes past 256 MiB are refused, as a library short of memory would.
    picture->data = picture->size > (256u << 20) ? nullptr : std::calloc(picture->size + 1, 1);
    if (picture->data == nullptr)
        picture->size = 0;
    return picture->size;
}

__attribute__((visibility("default"))) int32_t Lim_FileGetImageData(FileHandle handle, uint32_t sequence,
                                                                    Picture* picture)
{
    FakeSdk::Record("Lim_FileGetImageData " + std::to_string(sequence));
    const Json::Value& description = static_cast<File*>(handle)->description;
    if (FakeSdk::Listed(description["fail"], sequence))
        return -1;
    const size_t row = static_cast<size_t>(picture->width) * BytesPerComponent(picture->bitsPerComponent) *
                       picture->components;
    auto* data = static_cast<unsigned char*>(picture->data);
    for (size_t y = 0; y < picture->height; ++y)
        for (size_t i = 0; i < row; ++i)
            data[y * picture->widthBytes + i] = static_cast<unsigned char>((37 * sequence + 11 * y + 3 * i) & 0xFF);
    return Nd2Sdk::k_success;
}

__attribute__((visibility("default"))) void Lim_DestroyPicture(Picture* picture)
{
    FakeSdk::Record("Lim_DestroyPicture");
    std::free(picture->data);
    picture->data = nullptr;
}

__attribute__((visibility("default"))) void Lim_FileClose(FileHandle handle)
{
    FakeSdk::Record("Lim_FileClose");
    delete static_cast<File*>(handle);
}
}
