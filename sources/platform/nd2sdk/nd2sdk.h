#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// The calls of the Nikon ND2 reading library that the ND2 reader makes, with
// the one record they share. The library is closed and optional: it is
// loaded on first use from the setting "nd2SdkLibrary".
namespace Nd2Sdk
{
using FileHandle = void*;

// One plane's buffer: Lim_InitPicture fills it for the given width, height,
// bits per component and component count; rows lie widthBytes apart
// (a multiple of 4).
struct Picture
{
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerComponent;
    uint32_t components;
    size_t widthBytes;
    size_t size;
    void* data;
};

// Success of Lim_FileGetImageData.
constexpr int32_t k_success = 0;
// The buffer size Lim_FileGetCoordInfo is given for a loop's type name.
constexpr size_t k_typeNameSize = 128;

struct Api
{
    FileHandle (*Lim_FileOpenForReadUtf8)(const char* path);
    char* (*Lim_FileGetAttributes)(FileHandle file);
    char* (*Lim_FileGetMetadata)(FileHandle file);
    void (*Lim_FileFreeString)(char* text);
    uint32_t (*Lim_FileGetCoordSize)(FileHandle file);
    uint32_t (*Lim_FileGetCoordInfo)(FileHandle file, uint32_t coord, char* type, int32_t typeSize);
    size_t (*Lim_InitPicture)(Picture* picture, uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                              uint32_t components);
    int32_t (*Lim_FileGetImageData)(FileHandle file, uint32_t sequenceIndex, Picture* picture);
    void (*Lim_DestroyPicture)(Picture* picture);
    void (*Lim_FileClose)(FileHandle file);
};

// The library's calls, loaded once; null with why when the library cannot
// be loaded.
ORV_API const Api* Load(std::string& why);
} // namespace Nd2Sdk
