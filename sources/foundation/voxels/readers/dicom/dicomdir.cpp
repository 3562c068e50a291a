#include "foundation/voxels/readers/dicom/dicomdir.h"

#include <cstring>
#include <map>
#include <set>

#include "foundation/voxels/readers/dicom/dicomwalker.h"
#include "qxframework/qxfilesystem/diskfile.h"

namespace DICOMDirectory
{
namespace
{
const char* const k_directoryClass = "1.2.840.10008.1.3.10";
// PATIENT, STUDY, SERIES, IMAGE and a few levels more than any index has;
// a crafted one goes no deeper.
const int k_maxLevels = 16;

// One directory record: its links (byte offsets from the start of the file)
// and what it says.
struct Record
{
    uint32_t next = 0;
    uint32_t lower = 0;
    std::string type;
    std::string fileID;
    std::string modality;
    std::string description;
    int32_t number = 0;
    bool numbered = false;
};

std::string Trimmed(std::string text)
{
    const size_t end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

struct Syntax
{
    bool implicit = false;
    bool bigEndian = false;
};

// The meta group: the file's class and its data set's encoding. False when
// the file is no DICOM file with meta information.
bool ReadMeta(const DICOMWalker::Stream& stream, std::string& sopClass, Syntax& syntax, std::string& error)
{
    char magic[4] = {0, 0, 0, 0};
    if (stream.Size() < 132)
    {
        error = "the file is too short for a DICOM file";
        return false;
    }
    stream.Seek(128);
    if (!stream.Read(magic, 4) || std::memcmp(magic, "DICM", 4) != 0)
    {
        error = "it is not a DICOM file";
        return false;
    }
    for (;;)
    {
        const uint64_t position = stream.Tell();
        uint16_t group = 0;
        if (!stream.ReadU16(group, false))
            break;
        stream.Seek(position);
        if (group != 0x0002)
            break;
        DICOMWalker::ElementHeader header;
        if (!DICOMWalker::ReadHeader(stream, header, false, false) || header.length > stream.Remaining())
        {
            error = "the file ends inside its meta information";
            return false;
        }
        std::string value;
        if (header.element == 0x0002 || header.element == 0x0010)
        {
            if (header.length > 256 || !DICOMWalker::ReadValue(stream, value, header.length))
            {
                error = "its meta information cannot be read";
                return false;
            }
            const std::string uid = Trimmed(value);
            if (header.element == 0x0002)
                sopClass = uid;
            else
            {
                syntax.implicit = uid == "1.2.840.10008.1.2";
                syntax.bigEndian = uid == "1.2.840.10008.1.2.2";
                if (!syntax.implicit && !syntax.bigEndian && uid != "1.2.840.10008.1.2.1")
                {
                    error = "its transfer syntax " + uid + " is not read";
                    return false;
                }
            }
        }
        else
            stream.Skip(header.length);
    }
    return true;
}

// The elements of one record, from the stream position to end (or to its
// Item Delimitation when its length is undefined).
bool ReadRecord(const DICOMWalker::Stream& stream, uint64_t end, bool undefined, const Syntax& syntax,
                Record& record)
{
    for (;;)
    {
        if (!undefined && stream.Tell() >= end)
            return true;
        DICOMWalker::ElementHeader header;
        if (!DICOMWalker::ReadHeader(stream, header, syntax.implicit, syntax.bigEndian))
            return false;
        if (header.group == 0xFFFE && header.element == 0xE00D)
            return undefined;
        if (header.length == DICOMWalker::kUndefinedLength)
        {
            if (!DICOMWalker::SkipUndefinedLength(stream, syntax.implicit || header.type == TYPE_UN,
                                                  syntax.bigEndian))
                return false;
            continue;
        }
        if (header.length > stream.Remaining())
            return false;
        const uint64_t valueEnd = stream.Tell() + header.length;
        const uint32_t tag = (uint32_t(header.group) << 16) | header.element;
        std::string text;
        auto readText = [&](std::string& into) {
            if (header.length <= 1024 && DICOMWalker::ReadValue(stream, text, header.length))
                into = Trimmed(text);
        };
        switch (tag)
        {
            case 0x00041400:
                record.next = DICOMWalker::GetUInt(stream, TYPE_UL, header.length, syntax.bigEndian);
                break;
            case 0x00041420:
                record.lower = DICOMWalker::GetUInt(stream, TYPE_UL, header.length, syntax.bigEndian);
                break;
            case 0x00041430: readText(record.type); break;
            case 0x00041500: readText(record.fileID); break;
            case 0x00080060: readText(record.modality); break;
            case 0x0008103E: readText(record.description); break;
            case 0x00200011:
                record.number = static_cast<int32_t>(DICOMWalker::GetUInt(stream, TYPE_IS, header.length, false));
                record.numbered = true;
                break;
            default: break;
        }
        stream.Seek(valueEnd);
    }
}

// The Directory Record Sequence: each record with the offset of its item.
bool ReadRecords(const DICOMWalker::Stream& stream, uint32_t length, const Syntax& syntax,
                 std::vector<std::pair<uint64_t, Record>>& records)
{
    const bool undefined = length == DICOMWalker::kUndefinedLength;
    const uint64_t end = undefined ? stream.Size() : stream.Tell() + length;
    while (undefined || stream.Tell() < end)
    {
        const uint64_t start = stream.Tell();
        DICOMWalker::ElementHeader item;
        if (!DICOMWalker::ReadHeader(stream, item, true, syntax.bigEndian) || item.group != 0xFFFE)
            return false;
        if (item.element == 0xE0DD)
            return undefined;
        if (item.element != 0xE000)
            return false;
        const bool itemUndefined = item.length == DICOMWalker::kUndefinedLength;
        if (!itemUndefined && item.length > stream.Remaining())
            return false;
        Record record;
        const uint64_t itemEnd = itemUndefined ? 0 : stream.Tell() + item.length;
        if (!ReadRecord(stream, itemEnd, itemUndefined, syntax, record))
            return false;
        if (!itemUndefined)
            stream.Seek(itemEnd);
        records.emplace_back(start, std::move(record));
    }
    return true;
}

// The folder part of a file ID ("DICOM\ST0\SE0\IM0" -> "DICOM/ST0/SE0").
std::string FolderOf(const std::string& fileID)
{
    std::string path = fileID;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void AddFiles(DICOMDIRSeries& series, const Record& record)
{
    if (record.fileID.empty())
        return;
    if (series.files == 0)
        series.folder = FolderOf(record.fileID);
    ++series.files;
}

DICOMDIRSeries SeriesOf(const Record& record)
{
    DICOMDIRSeries series;
    series.number = record.number;
    series.numbered = record.numbered;
    series.modality = record.modality;
    series.description = record.description;
    return series;
}

// The records reached from offset along the next links, and below them,
// visited once each.
class Tree
{
public:
    explicit Tree(const std::vector<std::pair<uint64_t, Record>>& records) : m_records(records)
    {
        for (size_t i = 0; i < records.size(); ++i)
            m_at[records[i].first] = i;
    }
    bool Has(uint32_t offset) const { return m_at.count(offset) != 0; }

    void Collect(uint32_t offset, int level, std::vector<DICOMDIRSeries>& series, DICOMDIRSeries* current)
    {
        while (offset != 0 && level < k_maxLevels)
        {
            const auto found = m_at.find(offset);
            if (found == m_at.end() || !m_visited.insert(offset).second)
                return;
            const Record& record = m_records[found->second].second;
            if (record.type == "SERIES")
            {
                DICOMDIRSeries one = SeriesOf(record);
                Collect(record.lower, level + 1, series, &one);
                series.push_back(one);
            }
            else
            {
                if (current)
                    AddFiles(*current, record);
                Collect(record.lower, level + 1, series, current);
            }
            offset = record.next;
        }
    }

private:
    const std::vector<std::pair<uint64_t, Record>>& m_records;
    std::map<uint64_t, size_t> m_at;
    std::set<uint64_t> m_visited;
};
} // namespace

bool IsDICOMDIR(const std::string& path)
{
    const QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!file.Valid())
        return false;
    const DICOMWalker::Stream stream(file);
    std::string sopClass, error;
    Syntax syntax;
    return ReadMeta(stream, sopClass, syntax, error) && sopClass == k_directoryClass;
}

bool ListDICOMDIRSeries(const std::string& path, std::vector<DICOMDIRSeries>& series, std::string& error)
{
    series.clear();
    const QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!file.Valid())
    {
        error = "the file cannot be opened";
        return false;
    }
    const DICOMWalker::Stream stream(file);
    std::string sopClass;
    Syntax syntax;
    if (!ReadMeta(stream, sopClass, syntax, error))
        return false;
    if (sopClass != k_directoryClass)
    {
        error = "it is no DICOMDIR";
        return false;
    }
    uint32_t root = 0;
    std::vector<std::pair<uint64_t, Record>> records;
    for (;;)
    {
        DICOMWalker::ElementHeader header;
        if (!DICOMWalker::ReadHeader(stream, header, syntax.implicit, syntax.bigEndian))
            break;
        const uint32_t tag = (uint32_t(header.group) << 16) | header.element;
        if (tag == 0x00041220)
        {
            // A sequence damaged at its end still lists the records before.
            if (!ReadRecords(stream, header.length, syntax, records))
            {
                if (records.empty())
                {
                    error = "its directory records are malformed or cut short";
                    return false;
                }
                break;
            }
            continue;
        }
        if (header.length == DICOMWalker::kUndefinedLength)
        {
            if (!DICOMWalker::SkipUndefinedLength(stream, syntax.implicit || header.type == TYPE_UN, syntax.bigEndian))
                break;
            continue;
        }
        if (header.length > stream.Remaining())
            break;
        const uint64_t valueEnd = stream.Tell() + header.length;
        if (tag == 0x00041200)
            root = DICOMWalker::GetUInt(stream, TYPE_UL, header.length, syntax.bigEndian);
        stream.Seek(valueEnd);
    }

    Tree tree(records);
    if (tree.Has(root))
    {
        tree.Collect(root, 0, series, nullptr);
        return true;
    }
    // Without usable links the records are taken in the order stored, each
    // file after its series.
    for (const auto& entry : records)
    {
        const Record& record = entry.second;
        if (record.type == "SERIES")
            series.push_back(SeriesOf(record));
        else if (!series.empty())
            AddFiles(series.back(), record);
    }
    return true;
}
} // namespace DICOMDirectory
