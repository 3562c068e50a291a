#include "foundation/voxels/readers/dicom/dicomwalker.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qxframework/qxfilesystem/diskfile.h"

namespace DICOMWalker
{
namespace
{
const char* const k_vrTexts[28] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS",
                                   "LO", "LT", "OB", "OW", "OF", "PN", "SH", "SL", "SQ", "SS",
                                   "ST", "TM", "UI", "UL", "US", "UT", "UN", "Implicit"};

// VRs whose explicit-VR header has two reserved bytes and a 32-bit length.
const char* const k_longLengthVRs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                       "UC", "UN", "UR", "UT", "SV", "UV"};
// Every VR of PS3.5, to recognise an explicit-VR data set.
const char* const k_allVRs[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
                                "LT", "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ",
                                "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};

const uint32_t k_item = 0xE000;
const uint32_t k_itemDelimitation = 0xE00D;
const uint32_t k_sequenceDelimitation = 0xE0DD;
// Deeper nesting than any real data set; refuses crafted files that would
// exhaust the stack.
const int k_maxNesting = 64;

struct TransferSyntax
{
    const char* uid;
    bool implicit;
    bool bigEndian;
    bool jpeg;
    bool j2k;
};

const TransferSyntax k_transferSyntaxes[] = {
    {"1.2.840.10008.1.2", true, false, false, false},
    {"1.2.840.10008.1.2.1", false, false, false, false},
    {"1.2.840.10008.1.2.2", false, true, false, false},
    {"1.2.840.10008.1.2.4.50", false, false, true, false},
    {"1.2.840.10008.1.2.4.51", false, false, true, false},
    {"1.2.840.10008.1.2.4.55", false, false, true, false},
    {"1.2.840.10008.1.2.4.57", false, false, true, false},
    {"1.2.840.10008.1.2.4.58", false, false, true, false},
    {"1.2.840.10008.1.2.4.70", false, false, true, false},
    {"1.2.840.10008.1.2.4.80", false, false, true, false},
    {"1.2.840.10008.1.2.4.81", false, false, true, false},
    {"1.2.840.10008.1.2.4.90", false, false, true, true},
    {"1.2.840.10008.1.2.4.91", false, false, true, true},
};

// The words for a file whose coding is not read: they open with "DICOM
// with", which tells a refused coding from a damaged file.
std::string RefusedSyntax(const std::string& uid)
{
    if (uid == "1.2.840.10008.1.2.5")
        return "DICOM with RLE Lossless coding (" + uid + "), which is not decoded";
    return "DICOM with transfer syntax " + uid + ", which is not read";
}

uint16_t Swap16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t Swap32(uint32_t value)
{
    return __builtin_bswap32(value);
}

bool IsVR(const char vr[2], const char* const* table, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (vr[0] == table[i][0] && vr[1] == table[i][1])
            return true;
    return false;
}

bool IsLongLengthVR(const char vr[2])
{
    return IsVR(vr, k_longLengthVRs, sizeof(k_longLengthVRs) / sizeof(k_longLengthVRs[0]));
}

bool IsKnownVR(const char vr[2])
{
    return IsVR(vr, k_allVRs, sizeof(k_allVRs) / sizeof(k_allVRs[0]));
}

std::string TagText(uint16_t group, uint16_t element)
{
    char text[16];
    std::snprintf(text, sizeof(text), "(%04X,%04X)", group, element);
    return text;
}

// Decimal text to float, independent of the C locale; leading spaces and a
// '+' are accepted.
bool ParseFloat(const char* begin, const char* end, float& value)
{
    while (begin < end && (*begin == ' ' || *begin == '\0'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed);
    if (result.ec != std::errc())
        return false;
    value = static_cast<float>(parsed);
    return true;
}

// The first count values of a multi-valued decimal string; values that are
// missing or unreadable leave their target alone. Returns how many were read.
int ParseDecimals(const std::string& text, float* values, int count)
{
    int read = 0;
    size_t start = 0;
    for (int i = 0; i < count && start <= text.size(); ++i)
    {
        size_t end = text.find('\\', start);
        if (end == std::string::npos)
            end = text.size();
        float value = 0.0f;
        if (ParseFloat(text.data() + start, text.data() + end, value))
        {
            values[i] = value;
            ++read;
        }
        start = end + 1;
    }
    return read;
}

float ParseDecimal(const std::string& text, float fallback)
{
    float value = fallback;
    ParseDecimals(text, &value, 1);
    return value;
}

// Searches from the stream position, in 2-byte steps, for the byte pair
// (first, second); the position of the pair, or false at the end of the file.
bool FindMarker(const Stream& stream, unsigned char first, unsigned char second, uint64_t& position)
{
    std::vector<unsigned char> buffer(1 << 16);
    uint64_t at = stream.Tell();
    while (at + 2 <= stream.Size())
    {
        const uint64_t count = std::min<uint64_t>(buffer.size(), (stream.Size() - at) & ~uint64_t(1));
        stream.Seek(at);
        if (!stream.Read(buffer.data(), count))
            return false;
        for (uint64_t i = 0; i + 1 < count; i += 2)
            if (buffer[i] == first && buffer[i + 1] == second)
            {
                position = at + i;
                return true;
            }
        at += count;
    }
    return false;
}

// A candidate pixel data element found by the search: the value must hold
// the whole image.
bool IsPixelDataCandidate(const ElementHeader& header, uint64_t valueStart, uint64_t expected, uint64_t fileSize)
{
    return (header.type == TYPE_OB || header.type == TYPE_OW || header.type == TYPE_OF) &&
           header.element == 0x0010 && header.length != kUndefinedLength && header.length >= expected &&
           valueStart + expected <= fileSize;
}

// Search for the pixel data element in explicit-VR files whose first group
// 7FE0 element is not it. Scans 2-byte words for the group number and takes
// the first OB, OW or OF element (7FE0,0010) that holds the whole image; without
// one, the image is taken to be the last expected bytes of the file.
bool SearchPixelData(const Stream& stream, uint64_t expected, bool bigEndian, uint64_t& offset, std::string& error)
{
    const uint64_t searchStart = stream.Tell();
    const uint64_t fileSize = stream.Size();
    const unsigned char first = bigEndian ? 0x7F : 0xE0;
    const unsigned char second = bigEndian ? 0xE0 : 0x7F;
    uint64_t at = searchStart;
    while (at + expected < fileSize)
    {
        stream.Seek(at);
        uint64_t match = 0;
        if (!FindMarker(stream, first, second, match) || match + expected >= fileSize)
            break;
        stream.Seek(match);
        ElementHeader header;
        if (ReadHeader(stream, header, false, bigEndian) && header.group == 0x7FE0 &&
            IsPixelDataCandidate(header, stream.Tell(), expected, fileSize))
        {
            offset = stream.Tell();
            return true;
        }
        at = match + 2;
    }
    if (fileSize < searchStart + expected)
    {
        error = "the pixel data is shorter than the image needs (" + std::to_string(expected) + " bytes)";
        return false;
    }
    offset = fileSize - expected;
    return true;
}

// The elements of groups 0008 to 0028 that make up the file's facts.
void CollectElement(const Stream& stream, const ElementHeader& header, bool implicit, bool bigEndian,
                    DICOMFileInfo& info)
{
    const uint32_t tag = (uint32_t(header.group) << 16) | header.element;
    std::string text;
    auto readText = [&]() { return ReadValue(stream, text, header.length); };
    // Group 0028 integers: the element's own VR, or US in implicit files.
    auto readShort = [&]() {
        return static_cast<int32_t>(GetUInt(stream, implicit ? TYPE_US : header.type, header.length, bigEndian));
    };
    switch (tag)
    {
        case 0x00080018: if (readText())
                info.m_strSOPInstanceUID = text;
            break;
        case 0x00080022: if (readText())
                info.m_strAcquDate = text;
            break;
        case 0x00080032: if (readText())
                info.m_strAcquTime = text;
            break;
        case 0x00080060: if (readText())
                info.m_strModality = text;
            break;
        case 0x00081030: if (readText())
                info.m_strDesc = text;
            break;
        case 0x0008103E: if (readText())
                info.m_strSeriesDesc = text;
            break;
        case 0x00180050:
            if (readText())
                info.m_fvfAspect.z = ParseDecimal(text, info.m_fvfAspect.z);
            break;
        case 0x00180088:
            if (readText())
                info.m_fsliceSpacing = ParseDecimal(text, info.m_fsliceSpacing);
            break;
        case 0x0020000D: if (readText())
                info.m_strStudyUID = text;
            break;
        case 0x0020000E: if (readText())
                info.m_strSeriesUID = text;
            break;
        case 0x00200010: if (readText())
                info.m_strStudyID = text;
            break;
        case 0x00200011:
            info.m_iSeries = static_cast<int32_t>(GetUInt(stream, header.type, header.length, bigEndian));
            break;
        case 0x00200013:
            info.m_iImageIndex = static_cast<int32_t>(GetUInt(stream, header.type, header.length, bigEndian));
            info.m_hasImageIndex = true;
            break;
        case 0x00200032:
            if (readText())
                ParseDecimals(text, &info.m_fvPatientPosition.x, 3);
            break;
        case 0x00200037:
            if (readText())
            {
                float values[6] = {info.m_fvPatientOrientation[0].x, info.m_fvPatientOrientation[0].y,
                                   info.m_fvPatientOrientation[0].z, info.m_fvPatientOrientation[1].x,
                                   info.m_fvPatientOrientation[1].y, info.m_fvPatientOrientation[1].z};
                ParseDecimals(text, values, 6);
                info.m_fvPatientOrientation[0] = glm::vec3(values[0], values[1], values[2]);
                info.m_fvPatientOrientation[1] = glm::vec3(values[3], values[4], values[5]);
            }
            break;
        case 0x00201041:
            if (readText())
                info.m_fSliceLocation = ParseDecimal(text, info.m_fSliceLocation);
            break;
        case 0x00280002: info.m_iComponentCount = readShort(); break;
        case 0x00280006: info.m_iPlanarConfig = readShort(); break;
        case 0x00280008:
            info.m_ivSize.z =
                static_cast<int32_t>(GetUInt(stream, implicit ? TYPE_IS : header.type, header.length, bigEndian));
            break;
        case 0x00280010: info.m_ivSize.y = readShort(); break;
        case 0x00280011: info.m_ivSize.x = readShort(); break;
        case 0x00280030:
            if (readText())
            {
                // Row spacing first, then column spacing.
                float values[2] = {info.m_fvfAspect.y, info.m_fvfAspect.x};
                ParseDecimals(text, values, 2);
                info.m_fvfAspect.y = values[0];
                info.m_fvfAspect.x = values[1];
            }
            break;
        case 0x00280100: info.m_iAllocated = readShort(); break;
        case 0x00280101: info.m_iStored = readShort(); break;
        case 0x00280103: info.m_bSigned = readShort() == 1; break;
        case 0x00281050:
            if (readText())
                info.m_fWindowCenter = ParseDecimal(text, info.m_fWindowCenter);
            break;
        case 0x00281051:
            if (readText())
                info.m_fWindowWidth = ParseDecimal(text, info.m_fWindowWidth);
            break;
        case 0x00281052:
            if (readText())
                info.m_fBias = ParseDecimal(text, info.m_fBias);
            break;
        case 0x00281053:
            if (readText())
                info.m_fScale = ParseDecimal(text, info.m_fScale);
            break;
        default: break;
    }
}
} // namespace

Stream::Stream(const QX::FileHandle& file) : m_file(file), m_size(file.GetSize())
{
}

bool Stream::Read(void* destination, uint64_t count) const
{
    return m_file.Read(static_cast<char*>(destination), count);
}

bool Stream::ReadU16(uint16_t& value, bool bigEndian) const
{
    uint16_t raw = 0;
    if (!Read(&raw, 2))
        return false;
    value = bigEndian ? Swap16(raw) : raw;
    return true;
}

bool Stream::ReadU32(uint32_t& value, bool bigEndian) const
{
    uint32_t raw = 0;
    if (!Read(&raw, 4))
        return false;
    value = bigEndian ? Swap32(raw) : raw;
    return true;
}

uint64_t Stream::Remaining() const
{
    const uint64_t position = Tell();
    return position < m_size ? m_size - position : 0;
}

bool Stream::Skip(uint64_t count) const
{
    if (count > Remaining())
    {
        Seek(m_size);
        return false;
    }
    Seek(Tell() + count);
    return true;
}

const char* VRText(DICOM_eType type)
{
    return type >= TYPE_AE && type <= TYPE_Implicit ? k_vrTexts[type] : k_vrTexts[TYPE_UN];
}

DICOM_eType LookupVR(const char vr[2])
{
    for (int i = TYPE_AE; i < TYPE_Implicit; ++i)
        if (vr[0] == k_vrTexts[i][0] && vr[1] == k_vrTexts[i][1])
            return static_cast<DICOM_eType>(i);
    return TYPE_UN;
}

bool ReadHeader(const Stream& stream, ElementHeader& header, bool implicit, bool bigEndian)
{
    uint16_t tag[2];
    if (!stream.Read(tag, 4))
        return false;
    header.vr[0] = header.vr[1] = 0;
    // The file meta group is always explicit VR little endian.
    if (tag[0] == 0x0002)
    {
        implicit = false;
        bigEndian = false;
    }
    header.group = bigEndian ? Swap16(tag[0]) : tag[0];
    header.element = bigEndian ? Swap16(tag[1]) : tag[1];
    // Items and delimiters carry a 32-bit length and no VR in every encoding.
    if (implicit || header.group == 0xFFFE)
    {
        header.type = TYPE_Implicit;
        return stream.ReadU32(header.length, bigEndian);
    }
    if (!stream.Read(header.vr, 2))
        return false;
    header.type = LookupVR(header.vr);
    if (IsLongLengthVR(header.vr))
    {
        uint16_t reserved = 0;
        return stream.Read(&reserved, 2) && stream.ReadU32(header.length, bigEndian);
    }
    uint16_t shortLength = 0;
    if (!stream.ReadU16(shortLength, bigEndian))
        return false;
    header.length = shortLength;
    return true;
}

bool SkipUndefinedLength(const Stream& stream, bool implicit, bool bigEndian, int nesting)
{
    if (nesting > k_maxNesting)
        return false;
    // Items up to the Sequence Delimitation; an item of undefined length
    // holds elements up to its Item Delimitation.
    for (;;)
    {
        ElementHeader item;
        if (!ReadHeader(stream, item, true, bigEndian) || item.group != 0xFFFE)
            return false;
        if (item.element == k_sequenceDelimitation)
            return true;
        if (item.element != k_item)
            return false;
        if (item.length != kUndefinedLength)
        {
            if (!stream.Skip(item.length))
                return false;
            continue;
        }
        for (;;)
        {
            ElementHeader header;
            if (!ReadHeader(stream, header, implicit, bigEndian))
                return false;
            if (header.group == 0xFFFE && header.element == k_itemDelimitation)
                break;
            if (header.length == kUndefinedLength)
            {
                // Undefined-length UN holds implicit VR little endian.
                const bool nestedImplicit = implicit || header.type == TYPE_UN;
                if (!SkipUndefinedLength(stream, nestedImplicit, bigEndian, nesting + 1))
                    return false;
            }
            else if (!stream.Skip(header.length))
                return false;
        }
    }
}

uint32_t GetUInt(const Stream& stream, DICOM_eType type, uint32_t length, bool bigEndian)
{
    switch (type)
    {
        case TYPE_IS:
        case TYPE_Implicit:
        {
            // An integer string holds at most 12 characters; anything far
            // longer is no number.
            std::string text;
            if (length > 64 || !ReadValue(stream, text, length))
                return 0;
            return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
        }
        case TYPE_UL:
        {
            uint32_t value = 0;
            return length >= 4 && stream.ReadU32(value, bigEndian) ? value : 0;
        }
        case TYPE_US:
        {
            uint16_t value = 0;
            return length >= 2 && stream.ReadU16(value, bigEndian) ? value : 0;
        }
        default: return 0;
    }
}

bool ReadValue(const Stream& stream, std::string& value, uint32_t length)
{
    if (length > stream.Remaining())
        return false;
    value.assign(length, '\0');
    return length == 0 || stream.Read(&value[0], length);
}

bool ParseFile(const std::string& path, DICOMFileInfo& info, PixelDataPlace* place, std::string& error)
{
    uint64_t fileSize = 0;
    if (!DICOMReader::GetFileStats(path, fileSize))
    {
        error = "the file does not exist";
        return false;
    }
    if (fileSize < 132)
    {
        error = "the file is too short for a DICOM file";
        return false;
    }
    info.m_strFileName = path;
    info.m_ivSize.z = 1;
    info.m_bIsJPEGEncoded = false;
    info.m_isJ2K = false;
    info.m_bIsBigEndian = false;

    const QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!file.Valid())
    {
        error = "the file cannot be opened";
        return false;
    }
    const Stream stream(file, fileSize);

    bool implicit = false;
    bool bigEndian = false;
    ElementHeader header;
    bool haveHeader = false;
    char magic[4] = {0, 0, 0, 0};
    stream.Seek(128);
    stream.Read(magic, 4);
    if (std::memcmp(magic, "DICM", 4) == 0)
    {
        uint64_t metaEnd = 0;
        bool haveMetaEnd = false;
        for (;;)
        {
            const uint64_t position = stream.Tell();
            uint16_t group = 0;
            if (!stream.ReadU16(group, false))
            {
                error = "the file ends inside its meta information";
                return false;
            }
            stream.Seek(position);
            if (group != 0x0002)
                break;
            if (!ReadHeader(stream, header, false, false))
            {
                error = "the file ends inside its meta information";
                return false;
            }
            if (header.element == 0x0000)
            {
                uint32_t groupLength = 0;
                if (header.length != 4 || !stream.ReadU32(groupLength, false))
                {
                    error = "the meta information group length is not a 4-byte value";
                    return false;
                }
                metaEnd = stream.Tell() + groupLength;
                haveMetaEnd = true;
            }
            else if (header.element == 0x0010)
            {
                std::string uid;
                if (header.length > 256 || !ReadValue(stream, uid, header.length))
                {
                    error = "the transfer syntax cannot be read";
                    return false;
                }
                while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
                    uid.pop_back();
                const TransferSyntax* syntax = nullptr;
                for (const TransferSyntax& entry : k_transferSyntaxes)
                    if (uid == entry.uid)
                        syntax = &entry;
                if (!syntax)
                {
                    error = RefusedSyntax(uid);
                    return false;
                }
                implicit = syntax->implicit;
                bigEndian = syntax->bigEndian;
                info.m_bIsBigEndian = syntax->bigEndian;
                info.m_bIsJPEGEncoded = syntax->jpeg;
                info.m_isJ2K = syntax->j2k;
                if (haveMetaEnd)
                {
                    stream.Seek(metaEnd);
                    break;
                }
            }
            else if (!stream.Skip(header.length))
            {
                error = "the file ends inside its meta information";
                return false;
            }
        }
    }
    else
    {
        // No preamble: a bare data set in little endian that must open with
        // group 0008. A VR after the first tag shows explicit VR.
        char start[6];
        stream.Seek(0);
        if (!stream.Read(start, 6))
        {
            error = "the file cannot be read";
            return false;
        }
        implicit = !IsKnownVR(start + 4);
        stream.Seek(0);
        if (!ReadHeader(stream, header, implicit, false) || header.group != 0x0008)
        {
            error = "it is not a DICOM file (no DICM marker, and it does not start with group 0008)";
            return false;
        }
        haveHeader = true;
    }

    if (!haveHeader && !ReadHeader(stream, header, implicit, bigEndian))
    {
        error = "the file has no data set";
        return false;
    }
    // Data set, up to the first element of group 7FE0.
    while (header.group != 0x7FE0)
    {
        const uint64_t valueStart = stream.Tell();
        if (header.length == kUndefinedLength)
        {
            if (header.group != 0xFFFE &&
                !SkipUndefinedLength(stream, implicit || header.type == TYPE_UN, bigEndian))
            {
                error = "the sequence " + TagText(header.group, header.element) + " is malformed or cut short";
                return false;
            }
        }
        else
        {
            if (header.length > stream.Remaining())
            {
                error = "the file is cut short inside element " + TagText(header.group, header.element);
                return false;
            }
            if (header.group == 0x0008 || header.group == 0x0018 || header.group == 0x0020 ||
                header.group == 0x0028)
                CollectElement(stream, header, implicit, bigEndian, info);
            stream.Seek(valueStart + header.length);
        }
        if (!ReadHeader(stream, header, implicit, bigEndian))
        {
            error = "the file has no pixel data";
            return false;
        }
    }

    if (info.m_ivSize.x <= 0 || info.m_ivSize.y <= 0 || info.m_ivSize.z <= 0)
    {
        error = "the image has no size (" + std::to_string(info.m_ivSize.x) + " x " +
                std::to_string(info.m_ivSize.y) + " x " + std::to_string(info.m_ivSize.z) + ")";
        return false;
    }
    // The product of sizes from the file must not wrap: a wrapped size would
    // pass the checks against the file's size below.
    uint64_t bits = uint64_t(std::max(info.m_iAllocated, 0));
    const int32_t factors[] = {info.m_ivSize.x, info.m_ivSize.y, info.m_ivSize.z, std::max(info.m_iComponentCount, 0)};
    for (const int32_t factor : factors)
        if (__builtin_mul_overflow(bits, uint64_t(factor), &bits))
        {
            error = "the image is too large (" + std::to_string(info.m_ivSize.x) + " x " +
                    std::to_string(info.m_ivSize.y) + " x " + std::to_string(info.m_ivSize.z) + " x " +
                    std::to_string(info.m_iComponentCount) + " samples of " + std::to_string(info.m_iAllocated) +
                    " bits)";
            return false;
        }
    const uint64_t expected = bits / 8;

    // Group 7FE0 may open with its group length, or other elements, before
    // the pixel data itself.
    while (header.group == 0x7FE0 && header.element != 0x0010 && header.length != kUndefinedLength)
    {
        if (!stream.Skip(header.length) || !ReadHeader(stream, header, implicit, bigEndian))
        {
            error = "the file has no pixel data";
            return false;
        }
    }
    if (info.m_bIsJPEGEncoded && !(header.group == 0x7FE0 && header.element == 0x0010))
    {
        error = "the file has no pixel data";
        return false;
    }

    uint64_t offset = 0;
    const uint64_t pixelValueStart = stream.Tell();
    if (implicit)
    {
        while (header.length < 5)
        {
            if (!stream.Skip(header.length) || !ReadHeader(stream, header, implicit, bigEndian))
            {
                error = "the file has no pixel data";
                return false;
            }
        }
        offset = stream.Tell();
        // Pixels that run past the end of the file are a file cut short: its
        // facts stand, and reading its pixels fails.
        if (header.length == kUndefinedLength)
        {
            error = "the pixel data is shorter than the image needs (" + std::to_string(expected) + " bytes)";
            return false;
        }
    }
    else if (header.type == TYPE_UN)
    {
        if (!SearchPixelData(stream, expected, bigEndian, offset, error))
            return false;
    }
    else if (info.m_bIsJPEGEncoded)
    {
        const bool found = info.m_isJ2K ? FindMarker(stream, 0xFF, 0x4F, offset) : FindMarker(stream, 0xFF, 0xD8, offset);
        if (!found)
        {
            error = info.m_isJ2K ? "its pixel data holds no JPEG 2000 code stream"
                                 : "its pixel data holds no JPEG image";
            return false;
        }
    }
    else
    {
        // A longer value is padding (an odd byte count is padded to even); a
        // value running past the end of the file is a file cut short: its
        // facts stand, and reading its pixels fails.
        if (header.element == 0x0010 && header.length != kUndefinedLength && header.length >= expected)
            offset = pixelValueStart;
        else if (!SearchPixelData(stream, expected, bigEndian, offset, error))
            return false;
    }
    if (place)
    {
        place->valueStart = info.m_bIsJPEGEncoded ? pixelValueStart : offset;
        place->valueLength = header.length;
    }
    info.SetOffsetToData(offset);
    return true;
}

bool ReadEncapsulatedFrame(const std::string& path, uint64_t valueStart, uint32_t frameCount, uint32_t frameIndex,
                           uint16_t startMarker, std::vector<unsigned char>& bytes, std::string& error)
{
    const QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!file.Valid())
    {
        error = "the file cannot be opened";
        return false;
    }
    const Stream stream(file);
    stream.Seek(valueStart);

    struct Fragment
    {
        uint64_t itemStart;
        uint64_t start;
        uint32_t length;
    };
    std::vector<uint32_t> offsetTable;
    std::vector<Fragment> fragments;
    bool first = true;
    for (;;)
    {
        ElementHeader item;
        const uint64_t itemStart = stream.Tell();
        if (!ReadHeader(stream, item, true, false))
            break; // no Sequence Delimitation: the fragments read so far
        if (item.group == 0xFFFE && item.element == k_sequenceDelimitation)
            break;
        if (item.group != 0xFFFE || item.element != k_item || item.length == kUndefinedLength ||
            item.length > stream.Remaining())
        {
            error = "its encapsulated pixel data is malformed or cut short";
            return false;
        }
        if (first)
        {
            offsetTable.resize(item.length / 4);
            if (!offsetTable.empty() && !stream.Read(offsetTable.data(), offsetTable.size() * 4))
                offsetTable.clear();
            stream.Seek(itemStart + 8 + item.length);
            first = false;
            continue;
        }
        fragments.push_back({itemStart, stream.Tell(), item.length});
        stream.Skip(item.length);
    }
    if (fragments.empty())
    {
        error = "its encapsulated pixel data holds no fragment";
        return false;
    }

    // Fragment ranges [begin, end) of each frame.
    std::vector<size_t> frameStarts;
    if (offsetTable.size() == frameCount)
    {
        for (uint32_t offset : offsetTable)
        {
            const uint64_t at = fragments.front().itemStart + offset;
            auto found = std::find_if(fragments.begin(), fragments.end(),
                                      [at](const Fragment& fragment) { return fragment.itemStart == at; });
            if (found == fragments.end())
            {
                frameStarts.clear();
                break;
            }
            frameStarts.push_back(static_cast<size_t>(found - fragments.begin()));
        }
    }
    if (frameStarts.empty() && fragments.size() == frameCount)
        for (size_t i = 0; i < fragments.size(); ++i)
            frameStarts.push_back(i);
    if (frameStarts.empty())
    {
        for (size_t i = 0; i < fragments.size(); ++i)
        {
            unsigned char marker[2] = {0, 0};
            stream.Seek(fragments[i].start);
            if (fragments[i].length >= 2 && stream.Read(marker, 2) && marker[0] == (startMarker >> 8) &&
                marker[1] == (startMarker & 0xFF))
                frameStarts.push_back(i);
        }
        if (frameCount == 1 || frameStarts.size() != frameCount)
        {
            if (frameCount != 1)
            {
                error = "the frames of its encapsulated pixel data cannot be told apart";
                return false;
            }
            frameStarts.assign(1, 0);
        }
    }
    if (frameIndex >= frameStarts.size())
    {
        error = "it has no frame " + std::to_string(frameIndex);
        return false;
    }
    const size_t begin = frameStarts[frameIndex];
    const size_t end = frameIndex + 1 < frameStarts.size() ? frameStarts[frameIndex + 1] : fragments.size();
    uint64_t total = 0;
    for (size_t i = begin; i < end; ++i)
        total += fragments[i].length;
    bytes.resize(total);
    uint64_t at = 0;
    for (size_t i = begin; i < end; ++i)
    {
        stream.Seek(fragments[i].start);
        if (fragments[i].length && !stream.Read(bytes.data() + at, fragments[i].length))
        {
            error = "its encapsulated pixel data is cut short";
            return false;
        }
        at += fragments[i].length;
    }
    return true;
}
} // namespace DICOMWalker
