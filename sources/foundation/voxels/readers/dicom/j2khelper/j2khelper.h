#pragma once

#include <cstddef>

#include <openjpeg.h>

#include "foundation/voxels/readers/dicom/dicomreader.h"

// JPEG 2000 frames of DICOM files, decoded by OpenJPEG from memory.

// Decodes the raw code stream (starting with 0xFF 0x4F) of bytes[0, length)
// into a plane; rewrites the window of info into delivered units. Throws
// std::logic_error with the decoder's message on any failure.
DICOMReader::Description DecodeJ2K(const unsigned char* bytes, size_t length, DICOMFileInfo& info);

// A decoded image as a plane of at most four interleaved samples per pixel,
// normalised like the uncompressed path (signed data shifted by half its
// range, 9- to 15-bit data stretched to 16 bits). Throws std::logic_error when
// the components differ in size or precision.
DICOMReader::Description ImageToDescription(const opj_image_t* image, DICOMFileInfo& info);
