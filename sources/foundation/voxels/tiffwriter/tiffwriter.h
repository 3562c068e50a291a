#pragma once

// Rasters as multi-page TIFF files: one page per slice, rows kept in their
// stored order, uncompressed, contiguous samples. Each file is written under
// a temporary name in the target's folder and renamed into place only when
// every page was written, so a file at the target path is always whole; a
// failed write leaves no file behind (and an older file at the path as it
// was).
//
// Paths are UTF-8 text handed to the system as they are; each write has its
// own, so writes on several threads never share one.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

// What the writers return.
enum TiffWriteResult : int
{
    TIFF_WRITTEN = 0,     // every page written and renamed into place
    TIFF_NOT_CREATED = 1, // the file could not be created (nothing written)
    TIFF_ROW_REFUSED = 2, // libtiff refused a row, a page or the file's end (the file removed)
};

// Bytes in a label exclusion set: one bit per 16-bit value, bit (v % 8) of
// byte v / 8.
constexpr size_t k_tiffExclusionBytes = 8192;

namespace TiffWriter
{
// Whether rows of rowBytes, height rows per page and pages pages need a
// BigTIFF file: their bytes together reach 2^32.
ORV_API bool NeedsBigTiff(uint64_t rowBytes, uint64_t height, uint64_t pages);
} // namespace TiffWriter

// data: pages slices of height rows, each row width voxels of bytesPerVoxel
// bytes (channels interleaved) padded to a multiple of 4 bytes. Every sample
// is written; sampleFormat is TIFF's (1 unsigned integer, 3 IEEE float).
ORV_API int WriteTiffPages(const void* data, int width, int height, int pages, int bytesPerVoxel, int channels,
                           int sampleFormat, const std::string& path);
// The same with only the channels whose bit is set in channelBits (bit i for
// channel i; bits at or past the channel count are ignored). No chosen
// channel writes nothing and returns TIFF_NOT_CREATED.
ORV_API int WriteTiffPagesOfChannels(const void* data, int width, int height, int pages, int bytesPerVoxel,
                                     int channels, int sampleFormat, uint8_t channelBits, const std::string& path);
// 16-bit labels, one sample per pixel; a label whose bit is set in excluded
// (k_tiffExclusionBytes bytes) is written as 0. No SampleFormat tag.
ORV_API int WriteTiffPagesWithExclusion(const uint16_t* data, int width, int height, int pages,
                                        const uint8_t* excluded, const std::string& path);

// The raster forms. The sample format follows the raster's type (integer or
// float). With async the write goes to the head of the task pool's queue
// with copies of its arguments (sharing r's pixels, which the caller leaves
// unchanged until it is done) and the call returns TIFF_WRITTEN once queued;
// the task logs a failure. Without async the writer's result. A raster
// without pixels writes nothing and gives TIFF_NOT_CREATED.
ORV_API int WriteTiffFile(Raster r, int channels, const std::string& path, bool async = true);
// Only the listed channels (indices below 8 and below channels), in stored
// order.
ORV_API int WriteTiffFile(Raster r, int channels, const std::vector<int>& channelIndices, const std::string& path,
                          bool async = true);
// r must be R16; excludedLabels holds k_tiffExclusionBytes bytes (copied for
// an asynchronous write).
ORV_API int WriteTiffFileWithExclusion(Raster r, const uint8_t* excludedLabels, const std::string& path,
                                       bool async = true);
