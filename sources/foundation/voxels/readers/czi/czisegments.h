#pragma once

#include <cstdint>
#include <memory>

#include <pugixml.hpp>

#include "qxframework/qxfilesystem/filehandle.h"

// A CZI file is a chain of segments. Each opens with a 32-byte header: a
// 16-byte ASCII identifier padded with NUL bytes, then the allocated and the
// used size of the segment data (signed 64-bit, little-endian).
enum class CZISegmentKind : int32_t
{
    File = 0,
    Directory = 1,
    SubBlock = 2,
    Metadata = 3,
    Attachment = 4,
    AttachmentDirectory = 5,
    Deleted = 6,
    Unknown = 7,
};

constexpr size_t kCZISegmentHeaderSize = 32;
constexpr size_t kCZISegmentIdSize = 16;
// The metadata segment's own header: XML size, attachment size, spare bytes.
constexpr size_t kCZIMetadataHeaderSize = 256;

// The kind named by a segment identifier (its first 16 bytes are read).
CZISegmentKind GetSegmentKind(const char* identifier);

// Parses the XML of the metadata segment whose header starts at position.
// A segment of another kind is warned about and read all the same; a parse
// error leaves the document empty or partial. Never null.
std::shared_ptr<pugi::xml_document> ReadMetadataSegment(QX::FileHandle file, uint64_t position);
