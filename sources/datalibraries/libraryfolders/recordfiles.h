#pragma once

// The ordered record files of the script and shader setting libraries: an
// i32 record count, then the records back to back in QXSerialisation's form.
// No header or checksum, so a damaged file is told only by running out of
// bytes; what was read whole is kept and the file is kept aside.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace RecordFiles
{
enum class LoadResult
{
    Missing, // no such file
    Whole,   // the count and every record it announces
    Damaged, // cut short: only the whole records read are kept
    Unreadable, // there but not readable: nothing is known, nothing may replace it
};

// The file's bytes: Missing, Whole (read) or Unreadable (warned).
LoadResult ReadBytes(const boost::filesystem::path& path, std::string& bytes);
// Keeps the bytes of a damaged file beside it (".corrupt") and warns.
void KeepDamaged(const boost::filesystem::path& path, const std::string& bytes, const std::string& why);
// Puts bytes in place as the whole file, through the atomic writer; warns
// and answers false when that fails (the old file stays as it was).
bool WriteBytes(const boost::filesystem::path& path, const std::string& bytes);

// The record file form of records: the count, then each record.
template <typename Record>
std::string Encode(const std::vector<Record>& records)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "records");
    QXSerialisation::Serialiser writer(file, true);
    writer.WriteCount(records.size());
    for (const Record& record : records)
        writer.Write(record);
    return std::string(file.GetPointerConst(), file.GetSize());
}

// Reads bytes of the record file form. Nothing grows with the stored count:
// records are added one by one as they are read whole, so a count the bytes
// cannot hold costs no memory. why receives the failure.
template <typename Record>
bool Decode(const std::string& bytes, std::vector<Record>& records, std::string& why)
{
    records.clear();
    QX::FileHandle file(new QX::MemoryFile(bytes.data(), bytes.size()), "records");
    QXSerialisation::Serialiser reader(file, false);
    try
    {
        int32_t count = 0;
        reader.Read(count);
        if (count < 0)
        {
            why = "negative record count " + std::to_string(count);
            return false;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            if (reader.Remaining() == 0)
            {
                why = "the file ends after " + std::to_string(i) + " of " + std::to_string(count) + " records";
                return false;
            }
            Record record;
            reader.Read(record);
            records.push_back(std::move(record));
        }
    }
    catch (const std::exception& error)
    {
        why = "record " + std::to_string(records.size()) + ": " + error.what();
        return false;
    }
    return true;
}

// Loads the record file at path (absolute). A damaged file is kept aside
// and warned about; records then holds the whole records before the damage.
template <typename Record>
LoadResult Load(const boost::filesystem::path& path, std::vector<Record>& records)
{
    records.clear();
    std::string bytes;
    const LoadResult read = ReadBytes(path, bytes);
    if (read != LoadResult::Whole)
        return read;
    std::string why;
    if (Decode(bytes, records, why))
        return LoadResult::Whole;
    KeepDamaged(path, bytes, why);
    return LoadResult::Damaged;
}

template <typename Record>
bool Save(const boost::filesystem::path& path, const std::vector<Record>& records)
{
    return WriteBytes(path, Encode(records));
}

// The first record of the name, or end.
template <typename Record>
typename std::vector<Record>::iterator FindByName(std::vector<Record>& records, const std::string& name)
{
    return std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.name == name; });
}

template <typename Record>
bool HasName(const std::vector<Record>& records, const std::string& name)
{
    return std::any_of(records.begin(), records.end(), [&](const Record& record) { return record.name == name; });
}

// The records' names in their order, as Name (the script libraries hand out
// paths, the shader setting library strings).
template <typename Name, typename Record>
std::vector<Name> Names(const std::vector<Record>& records)
{
    std::vector<Name> names;
    for (const Record& record : records)
        names.emplace_back(record.name);
    return names;
}

// The record file path (relative to the program data folder), absolute.
boost::filesystem::path InProgramData(const std::string& recordFile);

// Swaps the named record with its neighbour (step +1 or -1); false when
// there is no such record or it is already at that end.
template <typename Record>
bool MoveByName(std::vector<Record>& records, const std::string& name, int step)
{
    auto it = FindByName(records, name);
    if (it == records.end())
        return false;
    const auto index = static_cast<size_t>(it - records.begin());
    if ((step > 0 && index + 1 >= records.size()) || (step < 0 && index == 0))
        return false;
    std::swap(records[index], records[step > 0 ? index + 1 : index - 1]);
    return true;
}
} // namespace RecordFiles
