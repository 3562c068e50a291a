#include "projectfileio/metadata/dbaccessor.h"

#include <atomic>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/write_batch.h>

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "platform/filelock/filelock.h"

namespace ProjectIO
{
struct DBAccessor::State
{
    // Shared with live prefix iterators, so closing the store never pulls
    // the database from under an enumeration.
    std::shared_ptr<leveldb::DB> database;
    leveldb::Options options;
    std::string experiment = "default";
    std::wstring path;
    // Successful writes since the store was first opened, by any accessor of
    // it; opening it again counts as one, since others may have written it
    // while it was closed.
    std::atomic<uint64_t> writes{0};
    bool opened = false;
};

namespace
{
const char* const k_directoryPrefix = "::dirs::";
const char* const k_currentExperimentKey = "currentExp";

leveldb::ReadOptions ReadOptions()
{
    leveldb::ReadOptions options;
    options.verify_checksums = false;
    options.fill_cache = true;
    return options;
}

leveldb::WriteOptions WriteOptions()
{
    leveldb::WriteOptions options;
    options.sync = false;
    return options;
}

bool StartsWith(const leveldb::Slice& key, const std::string& prefix)
{
    return key.size() >= prefix.size() && std::memcmp(key.data(), prefix.data(), prefix.size()) == 0;
}

// A key must fit the key buffer and must not be cut short by a zero byte.
bool CheckKey(const std::string& key)
{
    if (key.size() >= static_cast<size_t>(MAX_KEY))
    {
        Print(PRINT_ERROR, "Metadata key refused: %zu bytes is longer than %d (\"%.64s...\")", key.size(),
              MAX_KEY - 1, key.c_str());
        return false;
    }
    if (key.find('\0') != std::string::npos)
    {
        Print(PRINT_ERROR, "Metadata key refused: it holds a zero byte (\"%s\")", key.c_str());
        return false;
    }
    return true;
}

bool CheckExperiment(const std::string& name)
{
    if (DBAccessor::IsValidExperimentName(name))
        return true;
    Print(PRINT_ERROR, "Experiment name refused: \"%s\"", name.c_str());
    return false;
}

std::string DirectoryKey(const std::string& name)
{
    return k_directoryPrefix + name;
}

bool ReportWrite(std::atomic<uint64_t>& writes, const leveldb::Status& status, const char* what,
                 const std::string& key)
{
    if (status.ok())
    {
        ++writes;
        return true;
    }
    Print(PRINT_ERROR, "Metadata store: %s of \"%s\" failed: %s", what, key.c_str(), status.ToString().c_str());
    return false;
}

// A batch that holds nothing would still be logged and synced by LevelDB.
bool IsEmpty(const leveldb::WriteBatch& batch)
{
    return batch.ApproximateSize() == leveldb::WriteBatch().ApproximateSize();
}

bool ReportClosed(const char* what)
{
    Print(PRINT_ERROR, "Metadata store: %s on a store that is not open", what);
    return false;
}

// The lock files of the stores this process holds open. LevelDB locks them
// with plain fcntl locks, which the process loses when it closes any
// descriptor of the file; a probe must therefore never open one of these.
// Opening, closing and probing stores are serialised by the mutex.
struct OpenStores
{
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> lockFiles;
};

OpenStores& Stores()
{
    // Never destroyed: stores may close while the process exits.
    static OpenStores* stores = new OpenStores();
    return *stores;
}

bool LockFileId(const std::string& folder, std::pair<dev_t, ino_t>& id, int* error = nullptr)
{
    struct stat info;
    if (::stat((folder + "/LOCK").c_str(), &info) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    id = std::make_pair(info.st_dev, info.st_ino);
    return true;
}
} // namespace

DBAccessor::StoreUse DBAccessor::ProbeStoreUse(const std::wstring& folder)
{
    const std::string native = WStringToUtf8(folder);
    if (native.empty())
        return STORE_ABSENT;
    OpenStores& stores = Stores();
    std::lock_guard<std::mutex> lock(stores.mutex);
    std::pair<dev_t, ino_t> id;
    int error = 0;
    if (!LockFileId(native, id, &error))
        return error == ENOENT || error == ENOTDIR ? STORE_ABSENT : STORE_OPEN_ELSEWHERE;
    if (stores.lockFiles.count(id))
        return STORE_OPEN_HERE;
    switch (Platform::ProbeFileLock(native + "/LOCK"))
    {
    case Platform::FileLockProbe::Missing:
        return STORE_ABSENT;
    case Platform::FileLockProbe::Free:
        return STORE_FREE;
    default:
        return STORE_OPEN_ELSEWHERE;
    }
}

DBAccessor::PrefixIterator::PrefixIterator(const DBAccessor& accessor, const std::string& prefix)
    : m_db(accessor.m_state->database), m_prefix(prefix)
{
    if (!m_db)
        return;
    m_it.reset(m_db->NewIterator(ReadOptions()));
    m_it->Seek(m_prefix);
}

DBAccessor::PrefixIterator::~PrefixIterator()
{
    m_it.reset(); // before the database it reads
}

bool DBAccessor::PrefixIterator::Valid() const
{
    return m_it && m_it->Valid() && StartsWith(m_it->key(), m_prefix);
}

std::string DBAccessor::PrefixIterator::GetKey() const
{
    return m_it->key().ToString();
}

ValueReader DBAccessor::PrefixIterator::GetValue() const
{
    leveldb::Slice value = m_it->value();
    return ValueReader(value.data(), value.size());
}

bool DBAccessor::PrefixIterator::HasEmptyValue() const
{
    return m_it->value().empty();
}

void DBAccessor::PrefixIterator::Next()
{
    m_it->Next();
}

bool DBAccessor::PrefixIterator::Ok() const
{
    return m_it && m_it->status().ok();
}

DBAccessor::DBAccessor() : m_state(std::make_shared<State>()) {}

bool DBAccessor::Open(const leveldb::Options& options, std::string* errorText)
{
    m_state->options = options;
    m_state->database.reset();
    std::string folder = WStringToUtf8(m_state->path);
    if (folder.empty())
    {
        if (errorText)
            *errorText = "Invalid argument: the metadata store has no folder";
        return false;
    }
    OpenStores& stores = Stores();
    std::lock_guard<std::mutex> lock(stores.mutex);
    leveldb::DB* db = nullptr;
    leveldb::Status status = leveldb::DB::Open(m_state->options, folder, &db);
    if (!status.ok())
    {
        delete db;
        if (errorText)
            *errorText = status.ToString();
        return false;
    }
    std::pair<dev_t, ino_t> id;
    const bool known = LockFileId(folder, id);
    if (known)
        stores.lockFiles.insert(id);
    // The lock goes with the database object, which prefix iterators may
    // keep alive after Close.
    if (m_state->opened)
        ++m_state->writes;
    m_state->opened = true;
    m_state->database.reset(db, [known, id](leveldb::DB* closing) {
        OpenStores& all = Stores();
        std::lock_guard<std::mutex> closeLock(all.mutex);
        delete closing;
        if (known)
            all.lockFiles.erase(id);
    });
    return true;
}

const leveldb::Options& DBAccessor::GetOptions() const
{
    return m_state->options;
}

void DBAccessor::SetPath(const std::wstring& path)
{
    m_state->path = path;
}

const std::wstring& DBAccessor::GetPath() const
{
    return m_state->path;
}

bool DBAccessor::IsOpen() const
{
    return m_state->database != nullptr;
}

bool DBAccessor::HasWritten() const
{
    return m_state->writes.load() != 0;
}

void DBAccessor::Close()
{
    m_state->database.reset();
}

void DBAccessor::Compact()
{
    if (m_state->database)
        m_state->database->CompactRange(nullptr, nullptr);
}

bool DBAccessor::GetRaw(const std::string& key, std::string* value) const
{
    leveldb::DB* db = m_state->database.get();
    if (!db || !CheckKey(key))
        return false;
    std::string scratch;
    leveldb::Status status = db->Get(ReadOptions(), key, value ? value : &scratch);
    if (!status.ok() && !status.IsNotFound())
        Print(PRINT_ERROR, "Metadata store: read of \"%s\" failed: %s", key.c_str(), status.ToString().c_str());
    return status.ok();
}

bool DBAccessor::PutValue(const std::string& key, const std::string& value, bool derived)
{
    leveldb::DB* db = m_state->database.get();
    if (!db)
        return ReportClosed("write");
    if (!CheckKey(key))
        return false;
    // The same value again is no change: the store stays as it was opened.
    std::string stored;
    if (db->Get(ReadOptions(), key, &stored).ok() && stored == value)
        return true;
    const leveldb::Status status = db->Put(WriteOptions(), key, value);
    if (derived && status.ok())
        return true;
    return ReportWrite(m_state->writes, status, "write", key);
}

bool DBAccessor::PutRaw(const std::string& key, const std::string& value)
{
    return PutValue(key, value, false);
}

bool DBAccessor::PutRawDerived(const std::string& key, const std::string& value)
{
    return PutValue(key, value, true);
}

int DBAccessor::GetIntInExperiment(const std::string& name, int fallback) const
{
    std::string key = ScopedKey(name);
    std::string bytes;
    if (key.empty() || !GetRaw(key, &bytes))
        return fallback;
    if (bytes.size() < sizeof(int32_t))
    {
        Print(PRINT_WARNING, "Metadata value of \"%s\" holds %zu bytes, too few for an int; using the default",
              key.c_str(), bytes.size());
        return fallback;
    }
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

bool DBAccessor::PutIntInExperiment(const std::string& name, int value)
{
    std::string key = ScopedKey(name);
    if (key.empty())
        return false;
    int32_t stored = value;
    return PutRaw(key, std::string(reinterpret_cast<const char*>(&stored), sizeof(stored)));
}

bool DBAccessor::Delete(const std::string& name)
{
    leveldb::DB* db = m_state->database.get();
    if (!db)
        return ReportClosed("delete");
    std::string key = ScopedKey(name);
    if (key.empty())
        return false;
    // An absent key is no change; LevelDB would still log its deletion.
    std::string stored;
    if (db->Get(ReadOptions(), key, &stored).IsNotFound())
        return true;
    return ReportWrite(m_state->writes, db->Delete(WriteOptions(), key), "delete", key);
}

bool DBAccessor::DeleteWithPrefix(const std::string& prefix)
{
    std::string scoped = ScopedKey(prefix);
    return !scoped.empty() && DeleteWithRawPrefix(scoped);
}

bool DBAccessor::DeleteWithRawPrefix(const std::string& prefix)
{
    leveldb::DB* db = m_state->database.get();
    if (!db)
        return ReportClosed("delete by prefix");
    leveldb::WriteBatch batch;
    PrefixIterator it(*this, prefix);
    for (; it.Valid(); it.Next())
        batch.Delete(it.m_it->key());
    // A scan cut short by a read error would delete only part of the keys.
    if (!it.Ok())
        return ScanFailed(prefix);
    if (IsEmpty(batch))
        return true;
    return ReportWrite(m_state->writes, db->Write(WriteOptions(), &batch), "delete by prefix", prefix);
}

bool DBAccessor::ReplaceRawRecords(const std::vector<std::string>& rawPrefixes,
                                   const std::vector<std::pair<std::string, std::string>>& rawRecords)
{
    leveldb::DB* db = m_state->database.get();
    if (!db)
        return ReportClosed("replace records");
    std::set<std::string> deleted;
    for (const std::string& prefix : rawPrefixes)
    {
        PrefixIterator it(*this, prefix);
        for (; it.Valid(); it.Next())
            deleted.insert(it.GetKey());
        if (!it.Ok())
            return ScanFailed(prefix);
    }
    // The last record of each key is the one that counts.
    std::map<std::string, const std::string*> written;
    for (const auto& record : rawRecords)
    {
        if (record.first.empty() || !CheckKey(record.first))
            return false;
        written[record.first] = &record.second;
    }
    leveldb::WriteBatch batch;
    std::string stored;
    for (const auto& record : written)
    {
        deleted.erase(record.first);
        if (db->Get(ReadOptions(), record.first, &stored).ok() && stored == *record.second)
            continue;
        batch.Put(record.first, *record.second);
    }
    for (const std::string& key : deleted)
        batch.Delete(key);
    if (IsEmpty(batch))
        return true;
    return ReportWrite(m_state->writes, db->Write(WriteOptions(), &batch), "replace records",
                       rawPrefixes.empty() ? written.begin()->first : rawPrefixes.front());
}

bool DBAccessor::IsValidExperimentName(const std::string& name)
{
    // The name starts every key of the experiment and names its mesh folder:
    // "::" or a trailing ':' would let one experiment's prefix cover
    // another's keys, and a separator or dot name would leave the folder.
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find("::") != std::string::npos || name.back() == ':')
        return false;
    if (name.size() + std::strlen(k_directoryPrefix) >= static_cast<size_t>(MAX_KEY))
        return false;
    for (unsigned char c : name)
    {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    }
    return true;
}

bool DBAccessor::AddDirectory(const std::string& name)
{
    if (!CheckExperiment(name))
        return false;
    // An experiment there already is no change to the store.
    std::string recorded;
    if (GetRaw(DirectoryKey(name), &recorded) && recorded == EncodeValue(name))
        return true;
    return Put(DirectoryKey(name), name);
}

bool DBAccessor::HasDirectory(const std::string& name) const
{
    return IsValidExperimentName(name) && GetRaw(DirectoryKey(name), nullptr);
}

bool DBAccessor::SetDirectory(const std::string& name)
{
    if (!HasDirectory(name))
        return false;
    // The selection holds for this session even when it cannot be recorded.
    m_state->experiment = name;
    // Choosing the experiment already recorded, or "default" where nothing
    // is recorded (which reads as "default"), is no change to the store.
    std::string recorded;
    if (GetRaw(k_currentExperimentKey, &recorded) ? recorded == EncodeValue(name) : name == "default")
        return true;
    return Put(k_currentExperimentKey, name);
}

bool DBAccessor::DeleteDirectory(const std::string& name)
{
    leveldb::DB* db = m_state->database.get();
    if (!db)
        return ReportClosed("experiment delete");
    if (!CheckExperiment(name))
        return false;
    std::string prefix = name + "::";
    leveldb::WriteBatch batch;
    batch.Delete(DirectoryKey(name));
    PrefixIterator it(*this, prefix);
    for (; it.Valid(); it.Next())
        batch.Delete(it.m_it->key());
    if (!it.Ok())
        return ScanFailed(prefix);
    return ReportWrite(m_state->writes, db->Write(WriteOptions(), &batch), "experiment delete", name);
}

std::vector<std::string> DBAccessor::GetDirectories() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    GetAll(k_directoryPrefix, entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries)
        names.push_back(std::move(entry.second));
    return names;
}

std::string DBAccessor::GetCurrentExperiment() const
{
    return Get(k_currentExperimentKey, std::string("default"));
}

const std::string& DBAccessor::GetExperiment() const
{
    return m_state->experiment;
}

bool DBAccessor::CopyExperimentKeys(const std::string& source, const std::string& destination)
{
    if (!CheckExperiment(source) || !CheckExperiment(destination))
        return false;
    return CopyPrefix(source + "::", destination + "::", *this);
}

bool DBAccessor::CopyAnnotationKeys(const std::string& prefix, const std::string& source,
                                    const std::string& destination)
{
    if (!CheckExperiment(source) || !CheckExperiment(destination))
        return false;
    std::string sourcePrefix = source + "::" + prefix;
    std::string destinationPrefix = destination + "::" + prefix;
    if (!CheckKey(sourcePrefix) || !CheckKey(destinationPrefix))
        return false;
    return CopyPrefix(sourcePrefix, destinationPrefix, *this);
}

bool DBAccessor::CopyKeysFrom(const std::string& prefix, const std::string& experiment, const DBAccessor& source)
{
    if (!CheckExperiment(experiment))
        return false;
    std::string scoped = experiment + "::" + prefix;
    if (!CheckKey(scoped))
        return false;
    return CopyPrefix(scoped, scoped, source);
}

std::string DBAccessor::ScopedKey(const std::string& name) const
{
    std::string key = m_state->experiment + "::" + name;
    return CheckKey(key) ? key : std::string();
}

bool DBAccessor::DecodeFailed(const std::string& key, const std::exception& error) const
{
    Print(PRINT_WARNING, "Metadata value of \"%s\" is malformed (%s); using the default", key.c_str(), error.what());
    return false;
}

bool DBAccessor::ScanFailed(const std::string& prefix) const
{
    Print(PRINT_ERROR, "Metadata store: reading the keys that begin with \"%s\" failed", prefix.c_str());
    return false;
}

bool DBAccessor::CopyPrefix(const std::string& sourcePrefix, const std::string& destinationPrefix,
                            const DBAccessor& source)
{
    leveldb::DB* db = m_state->database.get();
    if (!db || !source.IsOpen())
        return ReportClosed("copy");
    // Clearing the destination and writing the copy go in one batch, so a
    // failure leaves the destination as it was, and a copy onto its own
    // source (same store, same prefix) keeps every key.
    leveldb::WriteBatch batch;
    PrefixIterator target(*this, destinationPrefix);
    for (; target.Valid(); target.Next())
        batch.Delete(target.m_it->key());
    if (!target.Ok())
        return ScanFailed(destinationPrefix);
    PrefixIterator from(source, sourcePrefix);
    for (; from.Valid(); from.Next())
    {
        std::string key = destinationPrefix + from.GetKey().substr(sourcePrefix.size());
        if (!CheckKey(key))
            return false;
        batch.Put(key, from.m_it->value());
    }
    if (!from.Ok())
        return ScanFailed(sourcePrefix);
    return ReportWrite(m_state->writes, db->Write(WriteOptions(), &batch), "copy", destinationPrefix);
}
} // namespace ProjectIO
