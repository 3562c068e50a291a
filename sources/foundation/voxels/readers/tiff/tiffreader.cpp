#include "foundation/voxels/readers/tiff/tiffreader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <regex>
#include <unordered_map>

#include <pugixml.hpp>
#include <tiffio.h>

#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/headertext.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

// An open libtiff handle with the messages libtiff reported on it. libtiff
// calls back with this object, so it lives at a fixed address from before the
// open until after the close.
struct TIFFReader::Handle
{
    TIFF* tif = nullptr;
    std::string path;
    // libtiff's messages since the last Take.
    std::string errors;
    // Warnings matter only while strips decode; elsewhere (unknown tags,
    // private ImageJ fields) they are noise on every page select.
    bool collectWarnings = false;
    // Samples per pixel of the first page, extra samples included.
    int samplesPerPixel = 0;
    // The selected page, and the file offset of every page, found when the
    // file was opened: selecting a page costs one directory read, not a walk
    // along the chain from the first page.
    uint32_t page = 0;
    std::vector<uint64_t> pageOffsets;
    // A stack too large for a directory per plane (ImageJ and tifffile write
    // one so past 4 GB): one directory, and the planes its description
    // states stored one after another from the first page's data. Zero
    // planes for a file of a directory per page.
    uint64_t contiguousPlanes = 0;
    uint64_t firstPlaneOffset = 0;
    uint64_t planeBytes = 0;
    // What the file's description promises and its pages do not hold,
    // said once when the file is opened; empty when it holds what it says.
    std::string shortfall;

    std::string TakeErrors()
    {
        std::string taken;
        taken.swap(errors);
        return taken.empty() ? std::string("no reason given") : taken;
    }
};

namespace
{
constexpr const char* kTiledMessage =
    "Tile-mode TIFF files are not yet supported. Please try again with a strip-mode TIFF.";

int CollectMessage(TIFF*, void* userData, const char* module, const char* format, va_list args, bool warning)
{
    auto* handle = static_cast<TIFFReader::Handle*>(userData);
    if (handle == nullptr || (warning && !handle->collectWarnings))
        return 1;
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    if (!handle->errors.empty())
        handle->errors += "; ";
    if (module != nullptr && *module != '\0')
        handle->errors += std::string(module) + ": ";
    handle->errors += text;
    return 1;
}

int OnTIFFError(TIFF* tif, void* userData, const char* module, const char* format, va_list args)
{
    return CollectMessage(tif, userData, module, format, args, false);
}

int OnTIFFWarning(TIFF* tif, void* userData, const char* module, const char* format, va_list args)
{
    return CollectMessage(tif, userData, module, format, args, true);
}

// The decimal number after a key ("channels=(\d*)" ...): 0 without digits,
// -1 when the key is absent; saturates instead of overflowing.
int64_t DescriptionValue(const std::string& description, const std::regex& pattern)
{
    std::smatch match;
    if (!std::regex_search(description, match, pattern))
        return -1;
    int64_t value = 0;
    for (char c : match[1].str())
    {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return value;
}

template <typename T>
bool GetTag(TIFF* tif, uint32_t tag, T& value)
{
    return TIFFGetField(tif, tag, &value) == 1;
}

// Scales a size in centimetres to the unit that keeps it readable.
void ScaleCentimetres(glm::vec3& size, std::string& unit)
{
    unit = "cm";
    const float smallest = std::min(size.x, std::min(size.y, size.z));
    const float largest = std::max(size.x, std::max(size.y, size.z));
    if (smallest < 1e-6f || std::isnan(smallest))
    {
        size *= 1e7f;
        unit = "nm";
    }
    else if (smallest < 0.001f)
    {
        size *= 1e4f;
        unit = "\xB5m";
    }
    else if (smallest < 1.0f)
    {
        size *= 10.0f;
        unit = "mm";
    }
    else if (largest > 100.0f)
    {
        size *= 0.01f;
        unit = "m";
    }
}

// Metres per unit of a length unit as ImageJ and OME-XML spell it; 0 when
// the text is no length unit ("pixel", empty).
double MetresPerUnit(const std::string& unit)
{
    static const std::unordered_map<std::string, double> units = {
        {"m", 1.0},          {"cm", 1e-2},        {"mm", 1e-3},       {"micron", 1e-6},   {"microns", 1e-6},
        {"um", 1e-6},        {"\xB5m", 1e-6},     {"\xC2\xB5m", 1e-6}, {"\xCE\xBCm", 1e-6}, {"\\u00B5m", 1e-6},
        {"nm", 1e-9},        {"pm", 1e-12},       {"\xC3\x85", 1e-10}, {"\xE2\x84\xAB", 1e-10},
        {"angstrom", 1e-10}, {"inch", 0.0254},    {"in", 0.0254}};
    const auto found = units.find(unit);
    return found == units.end() ? 0.0 : found->second;
}

// Sizes given in a unit into the engine's spelling: a unit it stores is
// kept, another (inch, angstrom) becomes the readable one of centimetres.
void SetSizeInUnit(TIFFReader::TIFFDescriptor& d, const glm::dvec3& size, const std::string& unit)
{
    const double metres = MetresPerUnit(unit);
    d.voxelSize = glm::vec3(size);
    d.voxelUnit.clear();
    if (metres == 0.0)
        return;
    static const std::unordered_map<double, std::string> stored = {
        {1.0, "m"}, {1e-2, "cm"}, {1e-3, "mm"}, {1e-6, "\xB5m"}, {1e-9, "nm"}};
    const auto kept = stored.find(metres);
    if (kept != stored.end())
    {
        d.voxelUnit = kept->second;
        return;
    }
    d.voxelSize = glm::vec3(size * (metres / 1e-2));
    ScaleCentimetres(d.voxelSize, d.voxelUnit);
}

// A positive finite number, or 0.
double PositiveNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value) || value <= 0.0)
        return 0.0;
    return value;
}

// ImageJ's description keeps the unit of the resolution tags ("unit=") and
// the distance of the slices ("spacing="), which the tags cannot hold.
void ApplyImageJSizes(const std::string& text, float xResolution, float yResolution, TIFFReader::TIFFDescriptor& d)
{
    static const std::regex unitKey("\\nunit=([^\\n]*)");
    static const std::regex spacingKey("\\nspacing=([^\\n]*)");
    std::smatch match;
    const bool hasUnit = std::regex_search(text, match, unitKey);
    const std::string unit = hasUnit ? match[1].str() : std::string();
    const double spacing = std::regex_search(text, match, spacingKey) ? PositiveNumber(match[1].str()) : 0.0;
    if (MetresPerUnit(unit) == 0.0 && spacing == 0.0)
        return;
    glm::dvec3 size(1.0);
    if (xResolution > 0.0f && yResolution > 0.0f)
        size = glm::dvec3(1.0 / xResolution, 1.0 / yResolution, 1.0 / xResolution);
    if (spacing > 0.0)
        size.z = spacing;
    SetSizeInUnit(d, size, unit);
}

// OME-XML's physical sizes of the first image, each in its own unit
// (micrometres unless stated), given in the unit of x.
void ApplyOMESizes(const std::string& text, TIFFReader::TIFFDescriptor& d)
{
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size()))
        return;
    const pugi::xpath_node_set found = document.select_nodes("//*[local-name()='Pixels']");
    if (found.empty())
        return;
    const pugi::xml_node pixels = found.first().node();
    const double x = PositiveNumber(pixels.attribute("PhysicalSizeX").as_string());
    if (x == 0.0)
        return;
    auto unitOf = [&pixels](const char* name) {
        const pugi::xml_attribute unit = pixels.attribute(name);
        return unit ? std::string(unit.as_string()) : std::string("\xC2\xB5m");
    };
    const std::string unit = unitOf("PhysicalSizeXUnit");
    const double metres = MetresPerUnit(unit);
    // A size in another unit is converted to x's; one missing is x's.
    auto inX = [&](const char* size, const char* sizeUnit) {
        const double value = PositiveNumber(pixels.attribute(size).as_string());
        const double own = MetresPerUnit(unitOf(sizeUnit));
        if (value == 0.0 || metres == 0.0 || own == 0.0)
            return value == 0.0 ? x : value;
        return value * own / metres;
    };
    const double y = inX("PhysicalSizeY", "PhysicalSizeYUnit");
    const double z = inX("PhysicalSizeZ", "PhysicalSizeZUnit");
    SetSizeInUnit(d, glm::dvec3(x, y, z), unit);
}

// How a file's directory chain ends: the directories wholly in the file up
// to the first fault, and the fault; no fault when it ends with offset 0.
struct DirectoryChain
{
    std::vector<uint64_t> offsets;
    std::string damage;
};

// Follows the next-directory offsets from the first directory. An offset
// beyond the file's end, or a directory that runs past it, is a file cut
// short; an offset met before is a loop. Bytes after the last directory do
// not matter.
DirectoryChain WalkDirectories(TIFF* tif)
{
    const thandle_t io = TIFFClientdata(tif);
    const TIFFReadWriteProc readProc = TIFFGetReadProc(tif);
    const TIFFSeekProc seekProc = TIFFGetSeekProc(tif);
    const uint64_t fileSize = TIFFGetSizeProc(tif)(io);
    const bool big = TIFFIsBigTIFF(tif) != 0;
    const bool bigEndian = TIFFIsBigEndian(tif) != 0;
    const uint64_t countBytes = big ? 8 : 2;
    const uint64_t entryBytes = big ? 20 : 12;
    const uint64_t nextBytes = big ? 8 : 4;
    auto readNumber = [&](uint64_t at, uint64_t bytes, uint64_t& value) {
        unsigned char b[8];
        if (seekProc(io, static_cast<toff_t>(at), SEEK_SET) != at ||
            readProc(io, b, static_cast<tmsize_t>(bytes)) != static_cast<tmsize_t>(bytes))
            return false;
        value = 0;
        for (uint64_t i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(b[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return true;
    };
    auto lastRead = [](uint32_t count) {
        return count == 0 ? std::string("the header") : "directory " + std::to_string(count - 1) + ", the last one read,";
    };

    DirectoryChain chain;
    std::unordered_map<uint64_t, uint32_t> seen;
    const auto count = [&chain]() { return static_cast<uint32_t>(chain.offsets.size()); };
    for (uint64_t offset = TIFFCurrentDirOffset(tif); offset != 0;)
    {
        const auto met = seen.find(offset);
        if (met != seen.end())
        {
            chain.damage = "its directory chain loops: " + lastRead(count()) + " points back to directory " +
                           std::to_string(met->second) + " (byte " + std::to_string(offset) + ")";
            return chain;
        }
        uint64_t entries = 0;
        uint64_t next = 0;
        const bool whole = offset < fileSize && fileSize - offset >= countBytes + nextBytes &&
                           readNumber(offset, countBytes, entries) &&
                           entries <= (fileSize - offset - countBytes - nextBytes) / entryBytes &&
                           readNumber(offset + countBytes + entries * entryBytes, nextBytes, next);
        if (!whole)
        {
            chain.damage = lastRead(count()) + " points to a next directory at byte " + std::to_string(offset) +
                           (offset >= fileSize ? ", past the end of the file (" : " that runs past the end of the file (") +
                           std::to_string(fileSize) + " bytes)";
            return chain;
        }
        seen.emplace(offset, count());
        chain.offsets.push_back(offset);
        offset = next;
    }
    return chain;
}

// The planes a file's own description states, 0 when it states none:
// tifffile's JSON "shape" over the samples of one page, or ImageJ's
// "images=".
uint64_t StatedPlanes(const std::string& description, uint32_t width, uint32_t height, uint32_t samples)
{
    if (description.rfind("ImageJ=", 0) == 0)
    {
        static const std::regex imagesKey("\\nimages=(\\d+)");
        const int64_t images = DescriptionValue(description, imagesKey);
        return images > 0 ? static_cast<uint64_t>(images) : 0u;
    }
    if (description.rfind("{", 0) != 0)
        return 0;
    static const std::regex shapeKey("\"shape\"\\s*:\\s*\\[([0-9,\\s]*)\\]");
    std::smatch match;
    if (!std::regex_search(description, match, shapeKey))
        return 0;
    const uint64_t page = static_cast<uint64_t>(width) * height * samples;
    uint64_t product = 1;
    bool any = false;
    const std::string values = match[1].str();
    for (size_t i = 0; i < values.size();)
    {
        if (values[i] < '0' || values[i] > '9')
        {
            ++i;
            continue;
        }
        uint64_t value = 0;
        for (; i < values.size() && values[i] >= '0' && values[i] <= '9'; ++i)
        {
            value = value * 10 + static_cast<uint64_t>(values[i] - '0');
            if (value > std::numeric_limits<uint32_t>::max())
                return 0;
        }
        if (value != 0 && product > std::numeric_limits<uint64_t>::max() / value)
            return 0;
        product *= value;
        any = true;
    }
    return any && page != 0 && product % page == 0 ? product / page : 0;
}

// Where the planes lie in a file of one directory whose description states
// more: ImageJ and tifffile store every plane of a stack too large for a
// directory per plane uncompressed, one after another from the first page's
// data, and write only the first directory. True, with the first plane's
// offset and the bytes of a plane, when the first page is stored so (its
// strips uncompressed and back to back).
bool FindContiguousPlanes(TIFF* tif, uint64_t& firstOffset, uint64_t& planeBytes)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint32_t height = 0;
    GetTag(tif, TIFFTAG_IMAGELENGTH, height);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (compression != COMPRESSION_NONE || TIFFIsTiled(tif) || height == 0 || strips == 0 ||
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || offsets == nullptr || counts == nullptr)
        return false;
    uint64_t total = 0;
    for (uint32_t s = 0; s < strips; ++s)
    {
        if (offsets[s] != offsets[0] + total || counts[s] > std::numeric_limits<uint64_t>::max() - total)
            return false;
        total += counts[s];
    }
    // Exactly the decoded plane: a plane's size found any other way would
    // misplace every plane after the first.
    if (total == 0 || total != TIFFVStripSize64(tif, height))
        return false;
    firstOffset = offsets[0];
    planeBytes = total;
    return true;
}

// Bytes of the file read straight from offset; false unless all of them were.
bool ReadRaw(TIFF* tif, uint64_t offset, uint64_t bytes, unsigned char* into)
{
    const thandle_t io = TIFFClientdata(tif);
    if (TIFFGetSeekProc(tif)(io, static_cast<toff_t>(offset), SEEK_SET) != offset)
        return false;
    return TIFFGetReadProc(tif)(io, into, static_cast<tmsize_t>(bytes)) == static_cast<tmsize_t>(bytes);
}

// Bytes of the selected plane of a stack of contiguous planes, from row
// firstRow on, as libtiff delivers an uncompressed strip: bits reversed for
// the other fill order, samples in this machine's byte order.
bool ReadPlaneRows(TIFFReader::Handle& handle, uint32_t firstRow, uint64_t bytes, unsigned char* into)
{
    TIFF* tif = handle.tif;
    const uint64_t offset = handle.firstPlaneOffset + handle.page * handle.planeBytes +
                            static_cast<uint64_t>(firstRow) * TIFFScanlineSize64(tif);
    if (!ReadRaw(tif, offset, bytes, into))
    {
        handle.errors = "the file does not hold bytes " + std::to_string(offset) + " to " +
                        std::to_string(offset + bytes - 1);
        return false;
    }
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder == FILLORDER_LSB2MSB)
        TIFFReverseBits(into, static_cast<tmsize_t>(bytes));
    uint16_t bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (TIFFIsByteSwapped(tif) && bits == 16)
        TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(into), static_cast<tmsize_t>(bytes / 2));
    else if (TIFFIsByteSwapped(tif) && bits == 32)
        TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(into), static_cast<tmsize_t>(bytes / 4));
    return true;
}

bool IsIdentity(const std::vector<int>& sources, size_t count)
{
    if (sources.size() != count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (sources[i] != static_cast<int>(i))
            return false;
    return true;
}
} // namespace

// --- Descriptor ---------------------------------------------------------------

bool TIFFReader::TIFFDescriptor::operator==(const TIFFDescriptor& other) const
{
    return dataType == other.dataType && isHyperstack == other.isHyperstack && isMinIsWhite == other.isMinIsWhite &&
           colorSamples == other.colorSamples && bitsPerSample == other.bitsPerSample &&
           orientation == other.orientation && width == other.width && height == other.height &&
           depth == other.depth;
}

void TIFFReader::HandleCloser::operator()(Handle* handle) const
{
    if (handle == nullptr)
        return;
    if (handle->tif != nullptr)
        TIFFClose(handle->tif);
    delete handle;
}

// --- Opening ------------------------------------------------------------------

TIFFReader::TIFFReader() = default;

TIFFReader::~TIFFReader()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.clear();
}

namespace
{
void SayShortfall(const std::string& path, const std::string& shortfall)
{
    if (!shortfall.empty())
        Print(PRINT_WARNING, "TIFF file %s holds fewer planes than it says: %s.", path.c_str(), shortfall.c_str());
}
} // namespace

void TIFFReader::OpenFile(const std::string& path)
{
    DescribedHandle opened = ReadTIFF(path);
    SayShortfall(path, opened.second->shortfall);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files = {path};
    m_filesAreFrames = true;
    m_tiff = opened.first;
    m_samplesPerPixel = opened.second->samplesPerPixel;
    // The handle closes here; the cache takes only handles of plane reads.
}

void TIFFReader::OpenFiles(const std::vector<std::string>& files, bool asFrames)
{
    OVASSERT(!files.empty(), "TIFFReader::OpenFiles needs at least one file");
    if (files.empty())
        return;
    DescribedHandle opened = ReadTIFF(files.front());
    SayShortfall(files.front(), opened.second->shortfall);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files = files;
    m_filesAreFrames = asFrames || opened.first.depth > 1 || files.size() == 1;
    m_tiff = opened.first;
    m_samplesPerPixel = opened.second->samplesPerPixel;
}

TIFFReader::DescribedHandle TIFFReader::ReadTIFF(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_handles.find(path);
        if (found != m_handles.end() && !found->second.empty())
        {
            DescribedHandle pair = std::move(found->second.back());
            found->second.pop_back();
            return pair;
        }
    }

    HandlePtr handle(new Handle);
    handle->path = path;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTIFFError, handle.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTIFFWarning, handle.get());
    handle->tif = TIFFOpenExt(path.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (handle->tif == nullptr)
    {
        Print(PRINT_ERROR, "Cannot open TIFF file %s: %s", path.c_str(), handle->TakeErrors().c_str());
        OpenError().Raise();
    }
    TIFF* tif = handle->tif;

    TIFFDescriptor d;
    GetTag(tif, TIFFTAG_IMAGEWIDTH, d.width);
    GetTag(tif, TIFFTAG_IMAGELENGTH, d.height);

    float xResolution = 0.0f;
    float yResolution = 0.0f;
    GetTag(tif, TIFFTAG_XRESOLUTION, xResolution);
    GetTag(tif, TIFFTAG_YRESOLUTION, yResolution);
    bool resolutionInUnit = false;
    if (xResolution != 0.0f && yResolution != 0.0f)
    {
        d.voxelSize = glm::vec3(1.0f / xResolution, 1.0f / yResolution, 1.0f / xResolution);
        uint16_t unit = 0;
        GetTag(tif, TIFFTAG_RESOLUTIONUNIT, unit);
        resolutionInUnit = unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER;
        if (unit == RESUNIT_INCH)
            d.voxelSize *= 2.54f;
        if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)
            ScaleCentimetres(d.voxelSize, d.voxelUnit);
    }

    // A chain cut short or looping is damage: counting only the directories
    // that can be read would pass a stack that lost its planes.
    const DirectoryChain chain = WalkDirectories(tif);
    auto damaged = [&path](const std::string& what) {
        Print(PRINT_ERROR, "TIFF file %s is damaged or cut short: %s", path.c_str(), what.c_str());
        FormatError().Raise("the file is damaged or cut short: " + what);
    };
    if (!chain.damage.empty())
        damaged(chain.damage);
    handle->pageOffsets = chain.offsets;
    d.depth = static_cast<uint32_t>(chain.offsets.size());

    if (TIFFIsTiled(tif))
    {
        ReportUnreadable("TIFF", path, "its images are stored in tiles, and only TIFF files stored in strips are read");
        NotificationMessage("%s", kTiledMessage);
        return DescribedHandle(TIFFDescriptor(), std::move(handle));
    }

    uint16_t bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (bits == 1)
        bits = 8;
    if (bits != 8 && bits != 16 && bits != 32)
        FormatError().Raise(std::to_string(bits) + " bits per sample are not read");
    d.bitsPerSample = bits;

    uint16_t samplesPerPixel = 1;
    GetTag(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1 && extraCount > 0 &&
        extraTypes != nullptr && extraTypes[0] != EXTRASAMPLE_UNSPECIFIED && extraTypes[0] != EXTRASAMPLE_ASSOCALPHA &&
        extraTypes[0] != EXTRASAMPLE_UNASSALPHA)
        FormatError().Raise("Unknown alpha type");
    if (extraCount >= samplesPerPixel)
        FormatError().Raise("ExtraSamples names " + std::to_string(extraCount) + " of " +
                            std::to_string(samplesPerPixel) + " samples");
    d.colorSamples = static_cast<uint16_t>(samplesPerPixel - extraCount);
    handle->samplesPerPixel = samplesPerPixel;

    uint16_t photometric = 0;
    if (!GetTag(tif, TIFFTAG_PHOTOMETRIC, photometric))
    {
        if (d.colorSamples == 1)
            photometric = PHOTOMETRIC_MINISBLACK;
        else if (d.colorSamples == 3)
            photometric = PHOTOMETRIC_RGB;
        else
            FormatError().Raise("Missing PHOTOMETRIC tag and does not support " + std::to_string(d.colorSamples) +
                                " color channels");
    }
    switch (photometric)
    {
        case PHOTOMETRIC_MINISWHITE:
            d.isMinIsWhite = true;
            [[fallthrough]];
        case PHOTOMETRIC_MINISBLACK:
            if (samplesPerPixel != 1)
                Print(PRINT_WARNING, "Image is black and white, but number of samples is not one: %u",
                      static_cast<unsigned>(samplesPerPixel));
            break;
        case PHOTOMETRIC_RGB:
            if (d.colorSamples != 3)
                Print(PRINT_WARNING, "Wrong number of channels fro RGB: %u", static_cast<unsigned>(d.colorSamples));
            break;
        case PHOTOMETRIC_PALETTE: break;
        case PHOTOMETRIC_SEPARATED: FormatError().Raise("Sorry, can not handle separated mode");
        default: FormatError().Raise("Does not support " + std::to_string(photometric) + " PHOTOMETRIC");
    }

    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (planar == PLANARCONFIG_SEPARATE && samplesPerPixel != 1)
        FormatError().Raise("Sorry, can not handle separated mode");

    int64_t descriptionChannels = -1;
    const char* description = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description != nullptr)
    {
        const uint64_t stated = StatedPlanes(description, d.width, d.height, samplesPerPixel);
        uint64_t firstOffset = 0;
        uint64_t planeBytes = 0;
        if (stated > d.depth && d.depth == 1 && stated <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) &&
            FindContiguousPlanes(tif, firstOffset, planeBytes))
        {
            // The planes must all be in the file: one cut short would read
            // as planes of whatever follows, or of nothing.
            const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
            const uint64_t whole = firstOffset < fileSize ? (fileSize - firstOffset) / planeBytes : 0;
            if (whole < stated)
                damaged("its description states " + std::to_string(stated) + " planes of " +
                        std::to_string(planeBytes) + " bytes stored one after another from byte " +
                        std::to_string(firstOffset) + ", the file ends at byte " + std::to_string(fileSize) +
                        " (plane " + std::to_string(whole) + " is the first not whole)");
            handle->contiguousPlanes = stated;
            handle->firstPlaneOffset = firstOffset;
            handle->planeBytes = planeBytes;
            d.depth = static_cast<uint32_t>(stated);
        }
        else if (stated > d.depth)
            // Whole pages in an intact chain: read as many as there are.
            handle->shortfall = "its description states " + std::to_string(stated) +
                                " planes, its directory chain holds " + std::to_string(d.depth) +
                                "; the " + std::to_string(d.depth) + " are read";
        static const std::regex channelsKey("channels=(\\d*)");
        static const std::regex slicesKey("slices=(\\d*)");
        static const std::regex imagesKey("images=(\\d*)");
        const std::string text(description);
        descriptionChannels = DescriptionValue(text, channelsKey);
        const int64_t slices = DescriptionValue(text, slicesKey);
        const int64_t images = DescriptionValue(text, imagesKey);
        d.isHyperstack = descriptionChannels > 0 && slices > 0 && images > 0 && images == descriptionChannels * slices;
        // The tags' unit, when they have one, is the file's word on the plane.
        if (!resolutionInUnit && text.rfind("ImageJ=", 0) == 0)
            ApplyImageJSizes(text, xResolution, yResolution, d);
        else if (!resolutionInUnit && text.find("<OME") != std::string::npos)
            ApplyOMESizes(text, d);
    }

    GetTag(tif, TIFFTAG_ORIENTATION, d.orientation); // 4 when absent
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    GetTag(tif, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    if (bits == 8)
        d.dataType = ProjectIO::UINT8;
    else if (bits == 16)
        d.dataType = ProjectIO::UINT16;
    else
        d.dataType = sampleFormat == SAMPLEFORMAT_IEEEFP ? ProjectIO::FLOAT : ProjectIO::UINT32;

    if (d.isHyperstack)
    {
        d.depth /= static_cast<uint32_t>(descriptionChannels);
        d.channels = d.pageChannels = static_cast<int32_t>(descriptionChannels);
    }
    else
    {
        d.channels = d.pageChannels = d.colorSamples;
    }
    return DescribedHandle(d, std::move(handle));
}

void TIFFReader::ReturnHandle(DescribedHandle pair, const std::string& path)
{
    // Handles of other files close after the lock is released.
    std::map<std::string, std::vector<DescribedHandle>> closing;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles[path].push_back(std::move(pair));
    if (m_handles.size() > 1)
    {
        auto kept = m_handles.extract(path);
        closing.swap(m_handles);
        m_handles.insert(std::move(kept));
    }
}

// --- Reader interface ---------------------------------------------------------

glm::ivec3 TIFFReader::GetSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int z = m_filesAreFrames ? static_cast<int>(m_tiff.depth) : static_cast<int>(m_files.size());
    return glm::ivec3(static_cast<int>(m_tiff.width), static_cast<int>(m_tiff.height), z);
}

int TIFFReader::GetFrameCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_filesAreFrames)
        return 1;
    return std::max<int>(1, static_cast<int>(m_files.size()));
}

ProjectIO::DataType TIFFReader::GetDataType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tiff.dataType;
}

ProjectIO::Channels TIFFReader::GetChannelsCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<ProjectIO::Channels>(std::min(m_tiff.channels, 4));
}

std::vector<std::string> TIFFReader::GetChannelNames()
{
    std::vector<std::string> names;
    for (int channel = 1; channel <= m_tiff.channels; ++channel)
        names.push_back("Channel " + std::to_string(channel));
    return names;
}

void TIFFReader::SetIncludedChannels(const std::vector<int>& channels)
{
    OVASSERT(channels.size() <= 4, "At most four channels can be included, %zu were given", channels.size());
    const int available = m_tiff.isHyperstack ? m_tiff.pageChannels : m_samplesPerPixel;
    for (int channel : channels)
        OVASSERT(channel >= 0 && channel < available, "Channel %d is not in the file, which has %d", channel,
                 available);
    IReader::SetIncludedChannels(channels);
    // An empty list chooses every channel again, as before any choice.
    m_tiff.channels = channels.empty() ? m_tiff.pageChannels : static_cast<int32_t>(channels.size());
}

glm::vec3 TIFFReader::GetVoxelDimensions()
{
    return m_tiff.voxelSize;
}

std::string TIFFReader::GetVoxelUnit() const
{
    return m_tiff.voxelUnit;
}

TIFFReader::TIFFDescriptor TIFFReader::GetDescriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tiff;
}

std::map<std::string, size_t> TIFFReader::GetCachedHandleCounts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<std::string, size_t> counts;
    for (const auto& entry : m_handles)
        counts[entry.first] = entry.second.size();
    return counts;
}

Raster TIFFReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    const TIFFDescriptor tiff = GetDescriptor();
    const bool wholePlane = offset.x == 0 && offset.y == 0 && size.z == 1 &&
                            size.x == static_cast<int>(tiff.width) && size.y == static_cast<int>(tiff.height);
    if (!wholePlane)
    {
        OVASSERT(false, "Reading arbitrary block from tiff not supported");
        return Raster();
    }
    try
    {
        return ReadImagePlane(offset.z, frame);
    }
    catch (const InternalError& e)
    {
        OVASSERT(false, "Error while reading tiff, internal error: %s", e.GetMessage().c_str());
    }
    catch (const MissingTagError& e)
    {
        OVASSERT(false, "Error while reading tiff, missing tag: %s", e.GetMessage().c_str());
    }
    catch (const CompressionError& e)
    {
        OVASSERT(false, "Error while reading tiff, wrong compression: %s", e.GetMessage().c_str());
    }
    catch (const FormatError& e)
    {
        OVASSERT(false, "Error while reading tiff, wrong format: %s", e.GetMessage().c_str());
    }
    catch (const std::bad_alloc&)
    {
        // The strip buffer is sized from the page's own claims.
        Print(PRINT_ERROR, "Plane %d of the TIFF volume needs more memory than there is", offset.z);
    }
    return Raster();
}

// --- Plane reads --------------------------------------------------------------

std::vector<int> TIFFReader::DeliveredChannels() const
{
    std::vector<int> channels = GetIncludedChannels();
    if (channels.size() > 4)
        channels.resize(4);
    if (channels.empty())
    {
        // Nothing chosen: the first channels, as many as a raster holds.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int c = 0; c < std::min(m_tiff.pageChannels, 4); ++c)
            channels.push_back(c);
    }
    return channels;
}

bool TIFFReader::SelectPage(Handle& handle, uint32_t page)
{
    if (handle.page == page)
        return true;
    if (handle.contiguousPlanes > 0)
    {
        // The one directory describes every plane; it stays selected.
        if (page < handle.contiguousPlanes)
        {
            handle.page = page;
            return true;
        }
        Print(PRINT_ERROR, "TIFF file %s has no readable page %u: it has %llu pages", handle.path.c_str(), page,
              static_cast<unsigned long long>(handle.contiguousPlanes));
        return false;
    }
    TIFF* tif = handle.tif;
    const bool selected =
        page < handle.pageOffsets.size() && TIFFSetSubDirectory(tif, handle.pageOffsets[page]) == 1;
    if (selected)
    {
        handle.page = page;
        return true;
    }
    // Where the handle stands is unknown now.
    handle.page = std::numeric_limits<uint32_t>::max();
    Print(PRINT_ERROR, "TIFF file %s has no readable page %u: %s", handle.path.c_str(), page,
          page < handle.pageOffsets.size()
              ? handle.TakeErrors().c_str()
              : ("it has " + std::to_string(handle.pageOffsets.size()) + " pages").c_str());
    return false;
}

Raster TIFFReader::ReadImagePlane(int z, int frame)
{
    std::vector<std::string> files;
    bool filesAreFrames = true;
    TIFFDescriptor tiff;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        files = m_files;
        filesAreFrames = m_filesAreFrames;
        tiff = m_tiff;
    }
    if (files.empty() || tiff.width == 0 || tiff.height == 0)
        return Raster();
    // Without frames, plane z comes from file z modulo the file count and the
    // frame is ignored; a page past a file's end fails when it is selected.
    const int frames = static_cast<int>(files.size());
    if (z < 0 || (filesAreFrames && (frame < 0 || frame >= frames)))
    {
        OVASSERT(false, "Plane %d of frame %d is outside the TIFF volume of %d frames", z, frame,
                 filesAreFrames ? frames : 1);
        return Raster();
    }

    const std::vector<int> delivered = DeliveredChannels();
    if (delivered.empty())
        return Raster();
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
        tiff.dataType, static_cast<ProjectIO::Channels>(delivered.size()));
    Raster result = Raster::ConstructEmpty(type, glm::ivec3(static_cast<int>(tiff.width),
                                                            static_cast<int>(tiff.height), 1));
    if (!result.Valid())
        return Raster();

    // Takes the handle of a file, checks it against the first file and
    // selects the page; false (the handle closed or returned) when that fails.
    auto take = [&](const std::string& path, uint32_t page, DescribedHandle& taken) {
        taken = ReadTIFF(path);
        if (taken.first != tiff)
        {
            const DescribedHandle& r = taken;
            OVASSERT(r.first == m_tiff, "TIFF file %s is inconsistent", path.c_str());
            taken.second.reset();
            return false;
        }
        if (!SelectPage(*taken.second, page))
        {
            ReturnHandle(std::move(taken), path);
            return false;
        }
        return true;
    };

    if (!tiff.isHyperstack)
    {
        const std::string& path = filesAreFrames ? files[frame] : files[z % files.size()];
        const uint32_t page = filesAreFrames ? static_cast<uint32_t>(z) : 0u;
        DescribedHandle taken;
        if (!take(path, page, taken))
            return Raster();
        const bool read = Read(result, *taken.second, delivered, 0);
        ReturnHandle(std::move(taken), path);
        return read ? result : Raster();
    }

    // Hyperstack: channel c of slice z is a page of its own.
    for (size_t i = 0; i < delivered.size(); ++i)
    {
        const int channel = delivered[i];
        if (channel < 0 || channel >= tiff.pageChannels)
            continue; // reported when the list was set; the channel stays zero
        const std::string& path = filesAreFrames ? files[frame] : files[z % files.size()];
        const uint32_t page = static_cast<uint32_t>(channel) +
                              (filesAreFrames ? static_cast<uint32_t>(z) * static_cast<uint32_t>(tiff.pageChannels)
                                              : 0u);
        DescribedHandle taken;
        if (!take(path, page, taken))
            return Raster();
        const bool read = Read(result, *taken.second, {0}, static_cast<int>(i));
        ReturnHandle(std::move(taken), path);
        if (!read)
            return Raster();
    }
    return result;
}

bool TIFFReader::Read(Raster& raster, Handle& handle, const std::vector<int>& sources, int firstChannel)
{
    TIFF* tif = handle.tif;
    const char* path = handle.path.c_str();
    const unsigned page = handle.page;
    const TIFFDescriptor tiff = GetDescriptor();

    if (TIFFIsTiled(tif))
    {
        Print(PRINT_ERROR, "Page %u of TIFF file %s is tiled: %s", page, path, kTiledMessage);
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    GetTag(tif, TIFFTAG_IMAGEWIDTH, width);
    GetTag(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool bilevel = bits == 1;
    const uint32_t bytesPerSample = (bilevel ? 8u : bits) / 8u;
    if ((bilevel ? 8u : bits) != tiff.bitsPerSample || samples == 0 ||
        (planar == PLANARCONFIG_SEPARATE && samples != 1))
    {
        Print(PRINT_ERROR,
              "Page %u of TIFF file %s cannot be read with the first page: %u bits and %u samples per pixel "
              "(planar configuration %u) where the first page has %u bits",
              page, path, static_cast<unsigned>(bits), static_cast<unsigned>(samples), static_cast<unsigned>(planar),
              static_cast<unsigned>(tiff.bitsPerSample));
        return false;
    }

    const glm::ivec3 size = raster.GetSize();
    const uint32_t rasterChannels = static_cast<uint32_t>(raster.GetBytesPerVoxel() / bytesPerSample);
    if (firstChannel < 0 || firstChannel + sources.size() > rasterChannels)
    {
        OVASSERT(false, "Channels %d to %zu do not fit a raster of %u channels", firstChannel,
                 firstChannel + sources.size(), rasterChannels);
        return false;
    }
    const uint32_t copyWidth = std::min<uint32_t>(width, static_cast<uint32_t>(size.x));
    const uint32_t copyHeight = std::min<uint32_t>(height, static_cast<uint32_t>(size.y));
    if (width != static_cast<uint32_t>(size.x) || height != static_cast<uint32_t>(size.y))
        Print(PRINT_WARNING, "Page %u of TIFF file %s is %u x %u, the volume %d x %d: the page is cropped or padded",
              page, path, width, height, size.x, size.y);

    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > height)
        rowsPerStrip = height;
    uint16_t subsamplingHorizontal = 1;
    uint16_t subsamplingVertical = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &subsamplingHorizontal, &subsamplingVertical);
    if (subsamplingVertical == 0)
        FormatError().Raise("subsamplingver == 0");

    const uint64_t scanline = TIFFScanlineSize64(tif);
    const uint64_t packedRow = (static_cast<uint64_t>(width) * samples * (bilevel ? 1u : bits) + 7) / 8;
    if (scanline < packedRow)
    {
        Print(PRINT_ERROR, "Page %u of TIFF file %s has inconsistent row sizes", page, path);
        return false;
    }
    const uint64_t stripBytes =
        std::max<uint64_t>(static_cast<uint64_t>(rowsPerStrip) * scanline, TIFFStripSize64(tif));
    // Not zeroed: only decoded rows are read from it, so the pages of a strip
    // that claims far more than its file holds are never touched.
    std::unique_ptr<unsigned char[]> strip(new unsigned char[(stripBytes + 15) / 16 * 16]);
    std::vector<unsigned char> unpacked(bilevel ? static_cast<size_t>(width) * samples : 0);

    const bool wholeRows = firstChannel == 0 && rasterChannels == samples && IsIdentity(sources, samples);
    const uint64_t pixelBytes = static_cast<uint64_t>(samples) * bytesPerSample;

    handle.errors.clear(); // left from parsing the page, which succeeded
    for (uint32_t y = 0; y < copyHeight;)
    {
        const uint32_t stripIndex = TIFFComputeStrip(tif, y, 0);
        const uint32_t first = stripIndex * rowsPerStrip;
        const uint32_t rows = std::min(rowsPerStrip, height - first);
        const uint64_t wanted = static_cast<uint64_t>(rows) * scanline;
        tmsize_t got = -1;
        if (page > 0 && handle.contiguousPlanes > 0)
            got = ReadPlaneRows(handle, first, wanted, strip.get()) ? static_cast<tmsize_t>(wanted) : -1;
        else
        {
            handle.collectWarnings = true;
            got = TIFFReadEncodedStrip(tif, stripIndex, strip.get(), static_cast<tmsize_t>(wanted));
            handle.collectWarnings = false;
        }
        const uint32_t end = std::min(first + rows, copyHeight);
        if (got < 0 || static_cast<uint64_t>(got) < wanted)
        {
            // A plane that cannot be read whole is no plane: blank rows
            // would pass for image.
            const uint64_t kept = got < 0 ? 0 : static_cast<uint64_t>(got);
            Print(PRINT_ERROR,
                  "Page %u of TIFF file %s is damaged or cut short: strip %u (rows %u to %u) could not be decoded "
                  "(%s)",
                  page, path, stripIndex, first + static_cast<uint32_t>(kept / scanline), first + rows - 1,
                  handle.TakeErrors().c_str());
            return false;
        }
        else if (!handle.errors.empty())
        {
            Print(PRINT_WARNING, "Strip %u of page %u of TIFF file %s: %s", stripIndex, page, path,
                  handle.TakeErrors().c_str());
        }

        for (; y < end; ++y)
        {
            const unsigned char* src = strip.get() + static_cast<uint64_t>(y - first) * scanline;
            if (bilevel)
            {
                // Packed bits, most significant first: 1 becomes 255.
                for (size_t i = 0; i < unpacked.size(); ++i)
                    unpacked[i] = (src[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0;
                src = unpacked.data();
            }
            unsigned char* dst = raster.GetScanLinePtr(static_cast<int>(y), 0);
            if (wholeRows)
            {
                std::memcpy(dst, src, copyWidth * pixelBytes);
                continue;
            }
            for (uint32_t x = 0; x < copyWidth; ++x)
            {
                const unsigned char* pixel = src + x * pixelBytes;
                unsigned char* out = dst + (static_cast<uint64_t>(x) * rasterChannels + firstChannel) * bytesPerSample;
                for (size_t k = 0; k < sources.size(); ++k)
                    if (sources[k] >= 0 && sources[k] < samples)
                        std::memcpy(out + k * bytesPerSample, pixel + sources[k] * bytesPerSample, bytesPerSample);
            }
        }
    }
    return true;
}

// --- Opening functions --------------------------------------------------------

namespace
{
template <typename Open>
DataProvider OpenReporting(const std::string& what, Open open)
{
    auto reader = std::make_shared<TIFFReader>();
    try
    {
        open(*reader);
    }
    catch (const TIFFReader::OpenError&)
    {
        ErrorMessage("The TIFF file %s could not be opened.", what.c_str());
    }
    catch (const TIFFReader::FormatError& e)
    {
        // Logged as an error too: a host without boxes reports the reason.
        ReportUnreadable("TIFF", what, e.GetMessage());
        ErrorMessage("The TIFF file %s cannot be read: %s.", what.c_str(), e.GetMessage().c_str());
    }
    catch (const std::exception& e)
    {
        ReportUnreadable("TIFF", what, e.what());
        ErrorMessage("The TIFF file %s cannot be read: %s.", what.c_str(), e.what());
    }
    return DataProvider(reader);
}
} // namespace

DataProvider OpenTIFF(std::string file)
{
    return OpenReporting(file, [&](TIFFReader& reader) { reader.OpenFile(file); });
}

DataProvider OpenTIFFs(std::vector<std::string> files, bool asFrames)
{
    if (files.empty())
    {
        ErrorMessage("No TIFF files were given.");
        return DataProvider(std::make_shared<TIFFReader>());
    }
    return OpenReporting(files.front(), [&](TIFFReader& reader) { reader.OpenFiles(files, asFrames); });
}
