#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "qxframework/qxfilesystem/filehandle.h"

// The element walker behind DICOMReader: reads the facts of one file without
// touching pixel values. Internal to the DICOM reader.
namespace DICOMWalker
{
const uint32_t kUndefinedLength = 0xFFFFFFFFu;

// The 28 VR texts in DICOM_eType order ("Implicit" last).
const char* VRText(DICOM_eType type);
// Entries 0 to 26 of the table; any other text gives TYPE_UN.
DICOM_eType LookupVR(const char vr[2]);

// A file opened for the walk, with its size noted once (asking a C stream
// for its size moves it and drops its buffer).
class Stream
{
public:
    Stream(const QX::FileHandle& file, uint64_t size) : m_file(file), m_size(size) {}
    explicit Stream(const QX::FileHandle& file);

    bool Read(void* destination, uint64_t count) const;
    bool ReadU16(uint16_t& value, bool bigEndian) const;
    bool ReadU32(uint32_t& value, bool bigEndian) const;
    uint64_t Tell() const { return m_file.Tell(); }
    void Seek(uint64_t position) const { m_file.Seek(position); }
    uint64_t Size() const { return m_size; }
    uint64_t Remaining() const;
    // Moves count bytes on; false (and the position at the end) when the
    // file holds fewer.
    bool Skip(uint64_t count) const;

private:
    const QX::FileHandle& m_file;
    uint64_t m_size;
};

struct ElementHeader
{
    uint16_t group = 0;
    uint16_t element = 0;
    DICOM_eType type = TYPE_UN;
    uint32_t length = 0;
    // The VR as read (empty in implicit VR and for items).
    char vr[3] = {0, 0, 0};
};

bool ReadHeader(const Stream& stream, ElementHeader& header, bool implicit, bool bigEndian);
bool SkipUndefinedLength(const Stream& stream, bool implicit, bool bigEndian, int nesting = 0);
uint32_t GetUInt(const Stream& stream, DICOM_eType type, uint32_t length, bool bigEndian);
bool ReadValue(const Stream& stream, std::string& value, uint32_t length);

// Where the pixel data element sits, beyond what DICOMFileInfo records.
struct PixelDataPlace
{
    // Start of the element's value and its length (kUndefinedLength for
    // encapsulated data).
    uint64_t valueStart = 0;
    uint32_t valueLength = 0;
};

// The whole walk. False with a reason in error when the file is no readable
// DICOM image (missing, short, unknown syntax, no size, no or truncated pixel
// data).
bool ParseFile(const std::string& path, DICOMFileInfo& info, PixelDataPlace* place, std::string& error);

// The code stream of frame frameIndex of encapsulated pixel data starting at
// valueStart: its fragments, joined. Frames are told apart by the basic
// offset table, else one fragment per frame, else by the fragments that open
// with startMarker (0xFF4F for JPEG 2000).
bool ReadEncapsulatedFrame(const std::string& path, uint64_t valueStart, uint32_t frameCount, uint32_t frameIndex,
                           uint16_t startMarker, std::vector<unsigned char>& bytes, std::string& error);
} // namespace DICOMWalker
