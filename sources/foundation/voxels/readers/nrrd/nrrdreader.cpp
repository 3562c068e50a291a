#include "foundation/voxels/readers/nrrd/nrrdreader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "foundation/voxels/readers/headertext.h"
#include "foundation/voxels/readers/nrrd/nrrdgzip.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kNRRDReaderSourceName = "foundation/voxels/readers/nrrd/nrrdreader";

#define NRRD_REPORT(level, ...)                                           \
    do                                                                    \
    {                                                                     \
        Print(level, __VA_ARGS__);                                        \
        PrintFunc("File:%s\nline:%d\n", kNRRDReaderSourceName, __LINE__); \
    } while (0)

struct TypeEntry
{
    const char* name;
    ProjectIO::DataType dataType;
    bool isSigned;
};

const TypeEntry kTypes[] = {
    {"signed char", ProjectIO::UINT8, true},
    {"int8", ProjectIO::UINT8, true},
    {"int8_t", ProjectIO::UINT8, true},
    {"uchar", ProjectIO::UINT8, false},
    {"unsigned char", ProjectIO::UINT8, false},
    {"uint8", ProjectIO::UINT8, false},
    {"uint8_t", ProjectIO::UINT8, false},
    {"short", ProjectIO::UINT16, true},
    {"short int", ProjectIO::UINT16, true},
    {"signed short", ProjectIO::UINT16, true},
    {"signed short int", ProjectIO::UINT16, true},
    {"int16", ProjectIO::UINT16, true},
    {"int16_t", ProjectIO::UINT16, true},
    {"ushort", ProjectIO::UINT16, false},
    {"unsigned short", ProjectIO::UINT16, false},
    {"unsigned short int", ProjectIO::UINT16, false},
    {"uint16", ProjectIO::UINT16, false},
    {"uint16_t", ProjectIO::UINT16, false},
    {"int", ProjectIO::UINT32, true},
    {"signed int", ProjectIO::UINT32, true},
    {"int32", ProjectIO::UINT32, true},
    {"int32_t", ProjectIO::UINT32, true},
    {"uint", ProjectIO::UINT32, false},
    {"unsigned int", ProjectIO::UINT32, false},
    {"uint32", ProjectIO::UINT32, false},
    {"uint32_t", ProjectIO::UINT32, false},
};

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitAtColons(const std::string& line)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true)
    {
        const size_t colon = line.find(':', start);
        if (colon == std::string::npos)
        {
            pieces.push_back(line.substr(start));
            return pieces;
        }
        pieces.push_back(line.substr(start, colon - start));
        start = colon + 1;
    }
}

std::vector<std::string> Tokens(const std::string& value)
{
    std::vector<std::string> tokens;
    size_t start = value.find_first_not_of(" \t");
    while (start != std::string::npos)
    {
        const size_t end = value.find_first_of(" \t", start);
        tokens.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : value.find_first_not_of(" \t", end);
    }
    return tokens;
}

// The data file named in a header must lie in the header's folder or below
// it: the header comes from outside and must not choose any other file to
// read. False with the reason when the name is refused.
bool ResolveDataFile(const fs::path& folder, const std::string& name, fs::path& result, std::string& reason)
{
    if (name.empty())
    {
        reason = "the name is empty";
        return false;
    }
    if (name[0] == '/')
    {
        reason = "absolute paths are not accepted";
        return false;
    }
    for (const fs::path& part : fs::path(name))
        if (part == "..")
        {
            reason = "'..' is not accepted";
            return false;
        }
    result = folder / name;
    boost::system::error_code error;
    if (fs::exists(result, error))
    {
        // A symbolic link beside the header must not lead out of its folder.
        const fs::path base = fs::canonical(folder, error);
        const fs::path target = error ? fs::path() : fs::canonical(result, error);
        if (error)
        {
            reason = "the path cannot be resolved";
            return false;
        }
        auto b = base.begin();
        auto t = target.begin();
        for (; b != base.end(); ++b, ++t)
            if (t == target.end() || *b != *t)
            {
                reason = "it leads out of the header's folder";
                return false;
            }
    }
    return true;
}

// Skips count lines, or to the end of the file when it holds fewer: the
// count comes from the header and may be anything.
void SkipLines(const QX::FileHandle& file, int32_t count)
{
    const uint64_t size = file.GetSize();
    std::string skipped;
    for (int32_t line = 0; line < count && file.Tell() < size; ++line)
        file.ReadLine(skipped);
}

// The engine's temporary folder, private to this user; empty when it cannot
// be had safely.
std::string TemporaryFolder()
{
    boost::filesystem::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, root))
        return std::string();
    return root.string();
}

// Copies count samples standing stride bytes apart into samples standing
// step bytes apart.
template <typename Sample>
void Gather(const unsigned char* in, uint64_t stride, unsigned char* out, uint64_t step, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Sample value;
        std::memcpy(&value, in + stride * i, sizeof(Sample));
        std::memcpy(out + step * i, &value, sizeof(Sample));
    }
}

// Writes a single-channel block into one channel of an interleaved block of
// the same size and sample type.
void Interleave(const Raster& part, Raster& result, int channel)
{
    const uint64_t sample = part.GetBytesPerVoxel();
    const uint64_t step = result.GetBytesPerVoxel();
    const glm::ivec3 size = part.GetSize();
    for (int k = 0; k < size.z; ++k)
        for (int j = 0; j < size.y; ++j)
        {
            const unsigned char* in = part.GetScanLinePtr(j, k);
            unsigned char* out = result.GetScanLinePtr(j, k) + sample * channel;
            switch (sample)
            {
                case 1: Gather<uint8_t>(in, 1, out, step, size.x); break;
                case 2: Gather<uint16_t>(in, 2, out, step, size.x); break;
                default: Gather<uint32_t>(in, 4, out, step, size.x); break;
            }
        }
}
} // namespace

NRRDReader::NRRDReader() = default;

NRRDReader::~NRRDReader()
{
    if (m_gzip)
    {
        // Claims a job that has not started (so it never will), or waits for
        // a running one to stop at its next piece.
        m_gzip->Cancel();
        m_gzip->Run();
        m_gzip->Wait();
    }
    if (m_hasTemporaryFile)
    {
        m_data.Close();
        boost::system::error_code error;
        fs::remove(m_temporaryPath, error);
    }
}

void NRRDReader::Fail()
{
    m_size.x = 0;
}

bool NRRDReader::OpenFile(std::string path, bool time)
{
    m_time = time;
    m_path = path;
    QX::FileHandle header(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!header.Valid())
        Refuse("it cannot be opened");
    else if (ParseHeader(header) && MapAxes() && OpenData(header, path))
        return true;
    Fail();
    return false;
}

bool NRRDReader::Refuse(const std::string& why)
{
    ReportUnreadable("NRRD", m_path, why);
    PrintFunc("File:%s\nline:%d\n", kNRRDReaderSourceName, __LINE__);
    return false;
}

bool NRRDReader::ParseHeader(QX::FileHandle& header)
{
    std::vector<std::string> lines;
    while (header.Valid())
    {
        std::string line;
        header.ReadLine(line);
        if (line.empty())
            break;
        lines.push_back(line);
    }
    if (lines.empty() || lines.front().compare(0, 4, "NRRD") != 0)
        return Refuse("it does not begin with the NRRD magic line (\"NRRD0004\" or the like)");

    NRRDHeader& h = m_header;
    // A field's number, or the refusal that names the field and the text.
    auto whole = [this](const std::string& field, const std::string& text, int32_t& value) {
        if (HeaderText::ParseInt32(text, value))
            return true;
        return Refuse("its " + field + " \"" + text + "\" is not a whole number");
    };
    auto real = [this](const std::string& field, const std::string& text, double& value) {
        if (HeaderText::ParseReal(text, value))
            return true;
        return Refuse("its " + field + " \"" + text + "\" is not a number");
    };
    auto counted = [&h, this](const std::string& field, size_t count) {
        if (static_cast<int>(count) == h.dimensionCount)
            return true;
        return Refuse("its " + field + " line gives " + std::to_string(count) + (count == 1 ? " value" : " values") +
                      " for " + std::to_string(h.dimensionCount) + (h.dimensionCount == 1 ? " axis" : " axes"));
    };
    for (const std::string& line : lines)
    {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> pieces = SplitAtColons(line);
        if (pieces.size() != 2)
        {
            NRRD_REPORT(PRINT_WARNING, "Line had %d colons in it. Skipping.", static_cast<int>(pieces.size()) - 1);
            continue;
        }
        if (!pieces[1].empty() && pieces[1][0] == '=')
        {
            Print(PRINT_INFO, "Ignoring key-value line: \"%s:%s\"", pieces[0].c_str(), pieces[1].c_str());
            continue;
        }
        const std::string& field = pieces[0];
        const std::string value = Trim(pieces[1]);

        if (field == "dimension")
        {
            if (!whole("dimension", value, h.dimensionCount))
                return false;
            if (h.dimensionCount < 1)
                return Refuse("its dimension " + value + " is not a count of axes");
        }
        else if (field == "encoding")
        {
            if (value == "raw")
                h.encoding = RAW;
            else if (value == "gzip" || value == "gz")
                h.encoding = GZIP;
            else
                return Refuse("its encoding \"" + value + "\" is not read (only raw and gzip are)");
        }
        else if (field == "endian")
        {
            if (value == "little")
                h.littleEndian = true;
            else if (value == "big")
                h.littleEndian = false;
        }
        else if (field == "type")
        {
            h.type = value;
            const TypeEntry* found = nullptr;
            for (const TypeEntry& entry : kTypes)
                if (value == entry.name)
                    found = &entry;
            if (!found)
                return Refuse("its data type \"" + value + "\" is not read (only 8-, 16- and 32-bit integers are)");
            m_dataType = found->dataType;
            m_signed = found->isSigned;
            m_hasType = true;
        }
        else if (field == "min" || field == "max")
        {
            if (!real(field, value, field == "min" ? h.min : h.max))
                return false;
        }
        else if (field == "datafile" || field == "data file")
        {
            if (value == "LIST")
                return Refuse("it lists several data files, which are not read");
            h.datafiles.push_back(value);
        }
        else if (field == "lineskip" || field == "line skip")
        {
            if (!whole("line skip", value, h.lineskip))
                return false;
            if (h.lineskip < 0)
                return Refuse("its line skip " + value + " is not a count of lines");
        }
        else if (field == "byteskip" || field == "byte skip")
        {
            if (!whole("byte skip", value, h.byteskip))
                return false;
            if (h.byteskip < -1)
                return Refuse("its byte skip " + value + " is neither -1 nor a count of bytes");
        }
        else if (field == "sampleunits" || field == "sample units")
            h.sampleUnits = value;
        else if (field == "sizes" || field == "spacings" || field == "kinds")
        {
            const std::vector<std::string> tokens = Tokens(value);
            if (!counted(field, tokens.size()))
                return false;
            if (field == "sizes")
            {
                h.sizes.assign(tokens.size(), 0);
                for (size_t axis = 0; axis < tokens.size(); ++axis)
                    if (!whole("size", tokens[axis], h.sizes[axis]))
                        return false;
            }
            else if (field == "spacings")
            {
                h.spacings.assign(tokens.size(), 0.0);
                for (size_t axis = 0; axis < tokens.size(); ++axis)
                    if (!real("spacing", tokens[axis], h.spacings[axis]))
                        return false;
            }
            else
                h.kinds = tokens;
        }
        else if (field == "space directions")
        {
            const std::vector<std::string> tokens = Tokens(value);
            if (static_cast<int>(tokens.size()) != h.dimensionCount)
                NRRD_REPORT(PRINT_WARNING, "Unexpected # of vectors in space directions field: %d",
                            static_cast<int>(tokens.size()));
            else
            {
                h.spaceDirections.clear();
                for (const std::string& token : tokens)
                {
                    // "none" stands for an axis outside space.
                    glm::vec3 direction(0.0f);
                    int used = 0;
                    if (token != "none" && (std::sscanf(token.c_str(), "(%f,%f,%f)%n", &direction.x, &direction.y,
                                                        &direction.z, &used) != 3 ||
                                            used != static_cast<int>(token.size())))
                        return Refuse("its space direction \"" + token + "\" is not a vector such as (1,0,0)");
                    h.spaceDirections.push_back(direction);
                }
            }
        }
        else if (field == "space units" || field == "units")
        {
            // "units" are the per-axis units that go with "spacings".
            const std::vector<std::string> tokens = Tokens(value);
            std::vector<std::string>& units = field == "units" ? h.axisUnits : h.spaceUnits;
            if (static_cast<int>(tokens.size()) != h.dimensionCount)
                NRRD_REPORT(PRINT_WARNING, "Unexpected # of vectors in %s field: %d", field.c_str(),
                            static_cast<int>(tokens.size()));
            else
            {
                units.clear();
                for (const std::string& token : tokens)
                {
                    const size_t open = token.find('"');
                    const size_t close = open == std::string::npos ? open : token.find('"', open + 1);
                    units.push_back(close == std::string::npos ? std::string()
                                                               : token.substr(open + 1, close - open - 1));
                }
            }
        }
    }

    if (!m_hasType)
        return Refuse("its header gives no data type");
    // A later "dimension" line may contradict the lists read before it.
    if (!counted("sizes", h.sizes.size()) || (!h.spacings.empty() && !counted("spacings", h.spacings.size())) ||
        (!h.kinds.empty() && !counted("kinds", h.kinds.size())))
        return false;
    if (static_cast<int>(h.spaceDirections.size()) != h.dimensionCount)
        h.spaceDirections.clear();
    if (static_cast<int>(h.spaceUnits.size()) != h.dimensionCount)
        h.spaceUnits.clear();
    if (static_cast<int>(h.axisUnits.size()) != h.dimensionCount)
        h.axisUnits.clear();
    // Every axis must have an extent, and the data's byte count must be one
    // that files and seeks can hold.
    uint64_t total = SampleBytes();
    for (int32_t size : h.sizes)
    {
        if (size < 1)
            return Refuse("its size " + std::to_string(size) + " leaves an axis without voxels");
        if (total > (uint64_t(1) << 62) / static_cast<uint64_t>(size))
            return Refuse("its sizes make more bytes than a file can hold");
        total *= static_cast<uint64_t>(size);
    }
    return true;
}

bool NRRDReader::MapAxes()
{
    const NRRDHeader& h = m_header;
    const int count = static_cast<int>(h.sizes.size());
    if (h.kinds.empty())
    {
        for (int axis = 0; axis < std::min(count, 3); ++axis)
            m_axisMap[static_cast<Axis>(axis)] = axis;
        if (count > 3)
            m_axisMap[m_time ? T : C] = 3;
        if (count > 4)
        {
            const bool fourthIsTime = h.sizes[4] > h.sizes[3];
            m_axisMap[T] = fourthIsTime ? 4 : 3;
            m_axisMap[C] = fourthIsTime ? 3 : 4;
        }
    }
    else
    {
        int spatial = 0;
        int largestList = 0;
        int largestListAxis = -1;
        for (int axis = 0; axis < static_cast<int>(h.kinds.size()) && axis < count; ++axis)
        {
            const std::string& kind = h.kinds[axis];
            Axis role = Other;
            if (kind == "domain" || kind == "space")
            {
                if (spatial < AxisCount)
                    role = static_cast<Axis>(spatial);
                ++spatial;
            }
            else if (kind == "time")
                role = T;
            else if (kind.find("color") != std::string::npos)
                role = C;
            else if (kind == "list" || kind == "vector")
            {
                role = m_time ? T : C;
                if (h.sizes[axis] > largestList)
                {
                    if (largestListAxis >= 0)
                    {
                        m_axisMap[C] = largestListAxis;
                        role = T;
                    }
                    largestList = h.sizes[axis];
                    largestListAxis = axis;
                }
            }
            if (role != Other)
                m_axisMap[role] = axis;
        }
    }

    auto roleSize = [&](Axis role) {
        auto found = m_axisMap.find(role);
        return found == m_axisMap.end() ? 1 : h.sizes[found->second];
    };
    m_size = glm::ivec3(roleSize(X), roleSize(Y), roleSize(Z));
    m_channelCount = roleSize(C);
    m_frameCount = roleSize(T);
    m_time = m_frameCount > 1;

    // An axis the file does not have keeps size 1 and no unit.
    auto spacing = [&](Axis role) {
        auto found = m_axisMap.find(role);
        if (found == m_axisMap.end())
            return 1.0f;
        if (!h.spacings.empty())
            return static_cast<float>(h.spacings[found->second]);
        return h.spaceDirections.empty() ? 1.0f : glm::length(h.spaceDirections[found->second]);
    };
    if (!h.spacings.empty() || !h.spaceDirections.empty())
        m_voxelDimensions = glm::vec3(spacing(X), spacing(Y), spacing(Z));
    // The unit of the voxel's size is a length; "sample units" are the
    // values' own (a scan's "HU"), no size's.
    auto first = m_axisMap.find(X);
    if (first != m_axisMap.end() && !h.spaceUnits.empty())
        m_voxelUnit = h.spaceUnits[first->second];
    else if (first != m_axisMap.end() && !h.axisUnits.empty())
        m_voxelUnit = h.axisUnits[first->second];

    if (m_channelCount > 4)
    {
        // The refused axis is not described: its size may be anything the
        // header says, and callers list a name per channel.
        const int32_t channels = m_channelCount;
        m_channelCount = 1;
        return Refuse("its " + std::to_string(channels) + " channels are more than the 4 a volume holds");
    }

    // Byte distance between neighbours along each file axis.
    m_axisStrides.assign(h.sizes.size(), 0);
    uint64_t stride = SampleBytes();
    for (size_t axis = 0; axis < h.sizes.size(); ++axis)
    {
        m_axisStrides[axis] = stride;
        stride *= static_cast<uint64_t>(h.sizes[axis]);
    }
    return true;
}

bool NRRDReader::OpenData(QX::FileHandle& header, const std::string& path)
{
    const NRRDHeader& h = m_header;
    fs::path dataPath = path;
    if (h.datafiles.empty())
        m_data = header;
    else if (h.datafiles.size() > 1)
        return Refuse("it names several data files, which are not read");
    else
    {
        fs::path folder = fs::path(path).parent_path();
        if (folder.empty())
            folder = ".";
        std::string reason;
        if (!ResolveDataFile(folder, h.datafiles[0], dataPath, reason))
            return Refuse("its data file " + h.datafiles[0] + " is refused: " + reason);
        m_data = QX::FileHandle(new QX::DiskFile(dataPath, QX::IFile::FILE_READ), dataPath);
        if (!m_data.Valid())
        {
            dataPath = path;
            if (h.encoding == RAW)
                dataPath.replace_extension(".raw");
            else if (h.encoding == GZIP)
                dataPath.replace_extension(".raw.gz");
            else
                dataPath.replace_extension();
            m_data = QX::FileHandle(new QX::DiskFile(dataPath, QX::IFile::FILE_READ), dataPath);
        }
        if (!m_data.Valid())
        {
            m_data = QX::FileHandle();
            return Refuse("its data file " + h.datafiles[0] + " is missing");
        }
    }
    if (!m_data.Valid())
        return Refuse("its data cannot be opened");

    if (h.encoding == GZIP)
        return StartDecompression(dataPath.string());

    SkipLines(m_data, h.lineskip);
    if (h.byteskip == -1)
    {
        const uint64_t fileSize = m_data.GetSize();
        if (fileSize < DataSize() || fileSize - DataSize() < m_data.Tell())
        {
            m_data = QX::FileHandle();
            return Refuse("its data file " + dataPath.string() + " is smaller than its data");
        }
        m_data.Seek(fileSize - DataSize());
    }
    else if (h.byteskip > 0)
        m_data.Seek(m_data.Tell() + static_cast<uint64_t>(h.byteskip));
    m_dataStart = m_data.Tell();
    if (m_dataStart > m_data.GetSize() || m_data.GetSize() - m_dataStart < DataSize())
    {
        m_data = QX::FileHandle();
        return Refuse("its data file " + dataPath.string() + " is smaller than its data");
    }
    return true;
}

bool NRRDReader::StartDecompression(const std::string& dataPath)
{
    const NRRDHeader& h = m_header;
    m_decompressing = true;
    SkipLines(m_data, h.lineskip);
    const uint64_t position = m_data.Tell();
    m_data = QX::FileHandle();

    // A name of our own in a folder of our own: two readers of equally named
    // files never share a temporary file, and nobody else can plant one.
    const std::string folder = TemporaryFolder();
    std::string temporary;
    if (!folder.empty())
    {
        std::string pattern = folder + "/" + fs::path(dataPath).filename().replace_extension().string() + "-XXXXXX.raw";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int descriptor = mkstemps(name.data(), 4);
        if (descriptor >= 0)
        {
            close(descriptor);
            temporary = name.data();
        }
    }
    QX::FileHandle output;
    if (!temporary.empty())
        output = QX::FileHandle(new QX::DiskFile(temporary, QX::IFile::FILE_WRITE), temporary);
    if (!output.Valid())
    {
        if (!temporary.empty())
            unlink(temporary.c_str());
        m_decompressing = false;
        return Refuse("no temporary file for its decompressed data can be made");
    }
    m_hasTemporaryFile = true;
    m_temporaryPath = temporary;

    const int descriptor = open(dataPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || lseek(descriptor, static_cast<off_t>(position), SEEK_SET) < 0)
    {
        const int error = errno;
        if (descriptor >= 0)
            close(descriptor);
        m_decompressing = false;
        return Refuse("its compressed data in " + dataPath + " cannot be opened: " + std::strerror(error));
    }
    gzFile stream = gzdopen(descriptor, "rb");
    if (!stream)
    {
        close(descriptor);
        m_decompressing = false;
        return Refuse("its compressed data in " + dataPath + " cannot be opened");
    }
    gzbuffer(stream, 1 << 18);

    m_gzip = std::make_shared<NRRDGzipJob>(stream, output, DataSize(), h.byteskip);
    std::shared_ptr<NRRDGzipJob> job = m_gzip;
    TaskManager::GetInstance()->AddTaskFront(
        new TaskManager::Task([job](std::function<void()>&) { job->Run(); }));
    return true;
}

void NRRDReader::FinishDecompression()
{
    m_gzip->Run();
    m_gzip->Wait();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_decompressing)
        return;
    if (m_gzip->Succeeded())
    {
        m_data = QX::FileHandle(new QX::DiskFile(m_temporaryPath, QX::IFile::FILE_READ), m_temporaryPath);
        if (!m_data.Valid())
            NRRD_REPORT(PRINT_ERROR, "Failed to open the decompressed data %s", m_temporaryPath.c_str());
        m_dataStart = m_gzip->DataStart();
    }
    m_decompressing = false;
}

uint64_t NRRDReader::SampleBytes() const
{
    switch (m_dataType)
    {
        case ProjectIO::UINT16: return 2;
        case ProjectIO::UINT32: return 4;
        default: return 1;
    }
}

uint64_t NRRDReader::DataSize() const
{
    uint64_t size = SampleBytes();
    for (int32_t axis : m_header.sizes)
        size *= static_cast<uint64_t>(axis);
    return size;
}

uint64_t NRRDReader::RoleStride(Axis role) const
{
    auto found = m_axisMap.find(role);
    return found == m_axisMap.end() ? 0 : m_axisStrides[found->second];
}

uint64_t NRRDReader::Position(const glm::ivec3& voxel, int channel, int frame) const
{
    return m_dataStart + static_cast<uint64_t>(voxel.x) * RoleStride(X) +
           static_cast<uint64_t>(voxel.y) * RoleStride(Y) + static_cast<uint64_t>(voxel.z) * RoleStride(Z) +
           static_cast<uint64_t>(channel) * RoleStride(C) + static_cast<uint64_t>(frame) * RoleStride(T);
}

NRRDReader::Layout NRRDReader::ChooseLayout(const glm::ivec3& size) const
{
    const uint64_t sample = SampleBytes();
    const uint64_t channels = static_cast<uint64_t>(m_channelCount);
    const uint64_t strideX = RoleStride(X);
    if ((channels == 1 || RoleStride(C) == sample) && strideX == sample * channels)
        return Layout::Rows;
    if (channels > 1 && strideX == sample)
        return Layout::PlanarChannels;
    const uint64_t span = static_cast<uint64_t>(size.x - 1) * strideX +
                          static_cast<uint64_t>(size.y - 1) * RoleStride(Y) + sample;
    return span <= m_planeSpanLimit ? Layout::Planes : Layout::Voxels;
}

Raster NRRDReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (m_decompressing)
        FinishDecompression();

    const bool inside = size.x > 0 && size.y > 0 && size.z > 0 && offset.x >= 0 && offset.y >= 0 &&
                        offset.z >= 0 && offset.x + size.x <= m_size.x && offset.y + size.y <= m_size.y &&
                        offset.z + size.z <= m_size.z && frame >= 0 && frame < m_frameCount;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_data.Valid() || m_size.x <= 0)
        return Raster();
    if (!inside)
    {
        OVASSERT(false, "Block (%d, %d, %d) of size (%d, %d, %d) in frame %d lies outside the NRRD volume", offset.x,
                 offset.y, offset.z, size.x, size.y, size.z, frame);
        return Raster();
    }

    const auto channels = static_cast<ProjectIO::Channels>(m_channelCount);
    // A block too large to allocate is reported by the raster and not read.
    Raster result = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, channels), size);
    if (!result.Valid())
        return Raster();
    bool read = false;
    switch (ChooseLayout(size))
    {
        case Layout::Rows: read = ReadRows(result, offset, size, frame, 0, SampleBytes() * m_channelCount); break;
        case Layout::PlanarChannels:
        {
            // Each channel is a single-channel block of row runs, then woven
            // into the interleaved result.
            const auto single = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
            Raster part = Raster::ConstructEmpty(single, size);
            read = part.Valid();
            for (int channel = 0; channel < m_channelCount && read; ++channel)
            {
                read = ReadRows(part, offset, size, frame, channel, SampleBytes());
                if (read)
                    Interleave(part, result, channel);
            }
            break;
        }
        case Layout::Planes: read = ReadPlanes(result, offset, size, frame); break;
        case Layout::Voxels: read = ReadVoxels(result, offset, size, frame); break;
    }
    if (!read)
    {
        NRRD_REPORT(PRINT_ERROR, "Failed to read NRRD data from %s", m_data.GetPath().c_str());
        return Raster();
    }
    if (!m_header.littleEndian && SampleBytes() > 1)
        result.FixBigEndian();
    if (m_signed)
        result.FixSigned();
    return result;
}

bool NRRDReader::ReadRows(Raster& destination, const glm::ivec3& offset, const glm::ivec3& size, int frame,
                          int channel, uint64_t voxelBytes)
{
    const uint64_t rowBytes = static_cast<uint64_t>(size.x) * voxelBytes;
    const uint64_t rasterStride = destination.GetScanLineSizeAligned();
    const uint64_t strideY = RoleStride(Y);
    const uint64_t strideZ = RoleStride(Z);
    char* data = reinterpret_cast<char*>(destination.GetData());
    // Rows that follow one another in the file are read together: the whole
    // block at once when its planes follow one another too.
    const bool rowsAdjacent = size.y == 1 || strideY == rowBytes;
    const bool planesAdjacent = rowsAdjacent && (size.z == 1 || strideZ == rowBytes * size.y);
    if (planesAdjacent && rasterStride == rowBytes)
    {
        m_data.Seek(Position(offset, channel, frame));
        return m_data.Read(data, rowBytes * size.y * size.z);
    }
    // Otherwise one read per plane covers the block's rows and what lies
    // between them, unless that span is too large to hold.
    const uint64_t span = static_cast<uint64_t>(size.y - 1) * strideY + rowBytes;
    const bool spanRead = span <= m_planeSpanLimit;
    std::vector<char> scratch;
    for (int k = 0; k < size.z; ++k)
    {
        char* plane = data + rasterStride * size.y * k;
        const uint64_t first = Position(glm::ivec3(offset.x, offset.y, offset.z + k), channel, frame);
        if (rowsAdjacent && rasterStride == rowBytes)
        {
            m_data.Seek(first);
            if (!m_data.Read(plane, rowBytes * size.y))
                return false;
        }
        else if (spanRead)
        {
            scratch.resize(span);
            m_data.Seek(first);
            if (!m_data.Read(scratch.data(), span))
                return false;
            for (int j = 0; j < size.y; ++j)
                std::memcpy(plane + rasterStride * j, scratch.data() + strideY * j, rowBytes);
        }
        else
        {
            for (int j = 0; j < size.y; ++j)
            {
                m_data.Seek(first + strideY * j);
                if (!m_data.Read(plane + rasterStride * j, rowBytes))
                    return false;
            }
        }
    }
    return true;
}


bool NRRDReader::ReadPlanes(Raster& destination, const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    const uint64_t sample = SampleBytes();
    const uint64_t strideX = RoleStride(X);
    const uint64_t strideY = RoleStride(Y);
    const uint64_t span =
        static_cast<uint64_t>(size.x - 1) * strideX + static_cast<uint64_t>(size.y - 1) * strideY + sample;
    const uint64_t rasterStride = destination.GetScanLineSizeAligned();
    const uint64_t voxelBytes = sample * static_cast<uint64_t>(m_channelCount);
    std::vector<unsigned char> buffer(span);
    for (int channel = 0; channel < m_channelCount; ++channel)
        for (int k = 0; k < size.z; ++k)
        {
            m_data.Seek(Position(glm::ivec3(offset.x, offset.y, offset.z + k), channel, frame));
            if (!m_data.Read(reinterpret_cast<char*>(buffer.data()), span))
                return false;
            unsigned char* plane = destination.GetData() + rasterStride * size.y * k + sample * channel;
            for (int j = 0; j < size.y; ++j)
            {
                const unsigned char* in = buffer.data() + strideY * j;
                unsigned char* out = plane + rasterStride * j;
                switch (sample)
                {
                    case 1: Gather<uint8_t>(in, strideX, out, voxelBytes, size.x); break;
                    case 2: Gather<uint16_t>(in, strideX, out, voxelBytes, size.x); break;
                    default: Gather<uint32_t>(in, strideX, out, voxelBytes, size.x); break;
                }
            }
        }
    return true;
}

bool NRRDReader::ReadVoxels(Raster& destination, const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    const uint64_t sample = SampleBytes();
    const uint64_t rasterStride = destination.GetScanLineSizeAligned();
    const uint64_t voxelBytes = sample * static_cast<uint64_t>(m_channelCount);
    for (int channel = 0; channel < m_channelCount; ++channel)
        for (int k = 0; k < size.z; ++k)
            for (int j = 0; j < size.y; ++j)
            {
                char* row = reinterpret_cast<char*>(destination.GetData()) + rasterStride * (size.y * k + j);
                for (int i = 0; i < size.x; ++i)
                {
                    m_data.Seek(Position(offset + glm::ivec3(i, j, k), channel, frame));
                    if (!m_data.Read(row + voxelBytes * i + sample * channel, sample))
                        return false;
                }
            }
    return true;
}

DataProvider OpenNRRD(std::string file, bool time)
{
    auto reader = std::make_shared<NRRDReader>();
    reader->OpenFile(file, time);
    return DataProvider(reader);
}
