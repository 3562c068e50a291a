#include "foundation/voxels/readers/czi/czisegments.h"

#include <cstring>
#include <vector>

#include "logging/logging.h"

namespace
{
bool IdentifierIs(const char* identifier, const char* name)
{
    return std::strncmp(identifier, name, kCZISegmentIdSize) == 0;
}

int32_t LittleEndianInt32(const unsigned char* bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}
} // namespace

CZISegmentKind GetSegmentKind(const char* identifier)
{
    if (IdentifierIs(identifier, "ZISRAWSUBBLOCK"))
        return CZISegmentKind::SubBlock;
    if (IdentifierIs(identifier, "ZISRAWATTACH"))
        return CZISegmentKind::Attachment;
    if (IdentifierIs(identifier, "ZISRAWATTDIR"))
        return CZISegmentKind::AttachmentDirectory;
    if (IdentifierIs(identifier, "ZISRAWDIRECTORY"))
        return CZISegmentKind::Directory;
    // Deleted segments keep whatever followed the name in the old identifier,
    // so only the name and its terminator are compared.
    if (std::memcmp(identifier, "DELETED", 8) == 0)
        return CZISegmentKind::Deleted;
    if (IdentifierIs(identifier, "ZISRAWMETADATA"))
        return CZISegmentKind::Metadata;
    if (IdentifierIs(identifier, "ZISRAWFILE"))
        return CZISegmentKind::File;
    return CZISegmentKind::Unknown;
}

std::shared_ptr<pugi::xml_document> ReadMetadataSegment(QX::FileHandle file, uint64_t position)
{
    auto document = std::make_shared<pugi::xml_document>();
    file.Seek(position);

    char segmentHeader[kCZISegmentHeaderSize] = {};
    file.Read(segmentHeader, sizeof(segmentHeader));
    if (GetSegmentKind(segmentHeader) != CZISegmentKind::Metadata)
    {
        // A library does not write on its host's output: the log has it.
        Print(PRINT_WARNING, "WARNING: wrong metadata position.");
    }

    unsigned char metadataHeader[kCZIMetadataHeaderSize] = {};
    if (!file.Read(reinterpret_cast<char*>(metadataHeader), sizeof(metadataHeader)))
        return document;
    int64_t xmlSize = LittleEndianInt32(metadataHeader);

    // The size comes from the file: never reserve more than the file holds.
    const uint64_t size = file.GetSize();
    const uint64_t here = file.Tell();
    const int64_t left = here < size ? static_cast<int64_t>(size - here) : 0;
    if (xmlSize < 0 || xmlSize > left)
    {
        Print(PRINT_WARNING, "CZI metadata size %lld does not fit the %lld bytes left in the file; reading %lld.",
              static_cast<long long>(xmlSize), static_cast<long long>(left),
              static_cast<long long>(xmlSize < 0 ? 0 : left));
        xmlSize = xmlSize < 0 ? 0 : left;
    }
    if (xmlSize == 0)
        return document;

    std::vector<char> xml(static_cast<size_t>(xmlSize));
    file.Read(xml.data(), xml.size());
    document->load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    return document;
}
