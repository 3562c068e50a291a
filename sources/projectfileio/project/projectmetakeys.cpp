#include "projectfileio/project/projectmetakeys.h"

#include <algorithm>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"

namespace ProjectIO
{
namespace
{
void ScanFailed(const std::string& prefix)
{
    Print(PRINT_ERROR, "Metadata store: reading the keys that begin with \"%s\" failed", prefix.c_str());
}
} // namespace

int CountNonEmpty(const DBAccessor& db, const std::string& item)
{
    const std::string prefix = db.ScopedKey(item);
    if (prefix.empty() || !db.IsOpen())
        return 0;
    int count = 0;
    DBAccessor::PrefixIterator it(db, prefix);
    for (; it.Valid(); it.Next())
        if (!it.HasEmptyValue())
            ++count;
    if (!it.Ok())
        ScanFailed(prefix);
    return count;
}

std::vector<std::pair<std::string, std::string>> GetAllBytesInExperiment(const DBAccessor& db,
                                                                         const std::string& item)
{
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string prefix = db.ScopedKey(item);
    if (prefix.empty() || !db.IsOpen())
        return entries;
    DBAccessor::PrefixIterator it(db, prefix);
    for (; it.Valid(); it.Next())
    {
        if (it.HasEmptyValue())
            continue;
        ValueReader value = it.GetValue();
        std::string bytes(value.Remaining(), '\0');
        value.ReadBytes(&bytes[0], bytes.size(), "Read", 159);
        entries.emplace_back(it.GetKey(), std::move(bytes));
    }
    if (!it.Ok())
        ScanFailed(prefix);
    return entries;
}

std::string NameFromKey(const std::string& key)
{
    const size_t colon = key.find_last_of(':');
    return colon == std::string::npos ? key : key.substr(colon + 1);
}

std::string ItemOfKey(const DBAccessor& db, const std::string& key)
{
    const size_t scope = db.GetExperiment().size() + 2;
    return key.size() >= scope ? key.substr(scope) : std::string();
}

std::vector<std::string> GetList(const DBAccessor& db, const std::string& item)
{
    return db.GetInExperiment(item, std::vector<std::string>());
}

bool AppendUnique(DBAccessor& db, const std::string& item, const std::string& entry)
{
    std::vector<std::string> list = GetList(db, item);
    if (Contains(list, entry))
        return false;
    list.push_back(entry);
    return db.PutInExperiment(item, list);
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool RemoveFirst(std::vector<std::string>& list, const std::string& item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

bool WriteWholeFile(const boost::filesystem::path& path, const std::string& bytes, const char* what)
{
    QX::AtomicFileWriter writer(path);
    if (writer.Valid() && (bytes.empty() || writer.GetHandle().Write(bytes.data(), bytes.size())) && writer.Commit())
        return true;
    Print(PRINT_ERROR, "The %s %s could not be written: %s", what, path.c_str(),
          writer.GetError().empty() ? "a write failed" : writer.GetError().c_str());
    return false;
}
} // namespace ProjectIO
