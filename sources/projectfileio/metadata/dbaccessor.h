#pragma once

// The handle of a project's metadata store: a LevelDB database whose keys are
// divided into experiments ("<experiment>::<name>"), with typed values and
// bulk operations over key prefixes. Copies share one store state.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <leveldb/options.h>

#include "projectfileio/metadata/metavalue.h"
#include "qxframework/qxexport.h"

namespace leveldb
{
class DB;
class Iterator;
} // namespace leveldb

namespace ProjectIO
{
// Size of the key buffer: a key holds at most MAX_KEY - 1 bytes.
constexpr int MAX_KEY = 1024;

class ORV_API DBAccessor
{
public:
    struct State;

    // Enumerates the keys that begin with a prefix, in key order.
    class ORV_API PrefixIterator
    {
    public:
        PrefixIterator(const DBAccessor& accessor, const std::string& prefix);
        ~PrefixIterator();
        PrefixIterator(const PrefixIterator&) = delete;
        PrefixIterator& operator=(const PrefixIterator&) = delete;

        bool Valid() const;
        std::string GetKey() const;
        // The current value, decoded in place (valid until Next).
        ValueReader GetValue() const;
        bool HasEmptyValue() const;
        void Next();
        // False when the scan stopped on a read error rather than at the end.
        bool Ok() const;

    private:
        friend class DBAccessor;
        std::shared_ptr<leveldb::DB> m_db;
        std::unique_ptr<leveldb::Iterator> m_it;
        std::string m_prefix;
    };

    // Who has the store of a folder open.
    enum StoreUse
    {
        STORE_ABSENT,         // the folder holds no lock file
        STORE_FREE,           // nobody holds it
        STORE_OPEN_HERE,      // a DBAccessor of this process holds it
        STORE_OPEN_ELSEWHERE, // another process holds it, or its lock file cannot be opened
    };

    DBAccessor();

    // Tells who holds the LevelDB lock of the store in folder. The lock that
    // this process holds is recognised without touching the lock file, so
    // asking never releases it.
    static StoreUse ProbeStoreUse(const std::wstring& folder);

    // Opens the database in the folder given by SetPath with these options,
    // which the state keeps. On failure the state holds no database and
    // errorText receives LevelDB's status text.
    bool Open(const leveldb::Options& options, std::string* errorText = nullptr);
    const leveldb::Options& GetOptions() const;

    void SetPath(const std::wstring& path);
    const std::wstring& GetPath() const;
    bool IsOpen() const;
    // Whether anything was written to the store since it was first opened (an
    // opening after a close counts: others may have written it meanwhile).
    bool HasWritten() const;
    void Close();
    void Compact();

    // Keys are used exactly as given. A key longer than MAX_KEY - 1 bytes or
    // holding a zero byte is refused.
    bool GetRaw(const std::string& key, std::string* value) const;
    // Writing the value already stored, deleting an absent key and an empty
    // batch write nothing: they are no change (HasWritten).
    bool PutRaw(const std::string& key, const std::string& value);
    // A value the engine works out from the project itself (an estimate, a
    // hash, a default it builds), stored for the readers of this session;
    // alone it is no change (HasWritten), so a look at a project leaves its
    // archive as it was. It is archived with whatever else was written.
    bool PutRawDerived(const std::string& key, const std::string& value);
    template <typename T>
    bool PutDerived(const std::string& key, const T& value)
    {
        return PutRawDerived(key, EncodeValue(value));
    }

    // The value under key, or the fallback when it is absent, unreadable or
    // too short for T (the last is logged as a warning).
    template <typename T>
    T Get(const std::string& key, T fallback) const;
    std::string Get(const std::string& key, const char* fallback) const { return Get(key, std::string(fallback)); }
    // False when the value could not be stored.
    template <typename T>
    bool Put(const std::string& key, const T& value);

    template <typename T>
    T GetInExperiment(const std::string& name, T fallback) const;
    std::string GetInExperiment(const std::string& name, const char* fallback) const
    {
        return GetInExperiment(name, std::string(fallback));
    }
    template <typename T>
    bool PutInExperiment(const std::string& name, const T& value);
    int GetIntInExperiment(const std::string& name, int fallback) const;
    bool PutIntInExperiment(const std::string& name, int value);

    // Every key that begins with prefix (used unchanged) and has a non-empty
    // value, decoded as T, in key order. Values that do not decode are
    // skipped with a warning; the result is then false, as it is when the
    // scan fails or the store is closed.
    template <typename T>
    bool GetAll(const std::string& prefix, std::vector<std::pair<std::string, T>>& out) const;
    template <typename T>
    bool GetAll(const std::string& prefix, std::map<std::string, T>& out) const;

    // Fixed-layout records (their ReadValue and WriteValue say the layout):
    // every record under the prefix by full key, skipping empty values and,
    // with a warning, values that do not decode (the result is then false);
    // and one record put under the key as it is given.
    template <typename Record>
    bool ReadRecords(const std::string& prefix, std::map<std::string, Record>& out) const
    {
        return GetAll(prefix, out);
    }
    template <typename Record>
    bool WriteRecord(const std::string& key, const Record& record)
    {
        return Put(key, record);
    }

    // Deletes "<experiment>::<name>"; deleting an absent key succeeds.
    bool Delete(const std::string& name);
    bool DeleteWithPrefix(const std::string& prefix);
    bool DeleteWithRawPrefix(const std::string& prefix);
    // Deletes every key under each raw prefix and writes the raw records, in
    // one batch: an import either lands whole or leaves the store as it was,
    // after a crash too. Records may lie under the prefixes or elsewhere (no
    // prefix: the records are only written); of two records of one key the
    // later counts; keys too long for the store refuse the whole batch. What
    // the store holds already is not written again, so an import that
    // changes nothing is no change (HasWritten).
    bool ReplaceRawRecords(const std::vector<std::string>& rawPrefixes,
                           const std::vector<std::pair<std::string, std::string>>& rawRecords);

    // Experiment names are non-empty, hold no "::", no path separator, no
    // control character, do not end in ':' and are neither "." nor "..";
    // other names are refused.
    static bool IsValidExperimentName(const std::string& name);
    bool AddDirectory(const std::string& name);
    bool HasDirectory(const std::string& name) const;
    // Selects a registered experiment and records it under "currentExp";
    // false (nothing changed) for an unregistered name or a failed write.
    bool SetDirectory(const std::string& name);
    bool DeleteDirectory(const std::string& name);
    std::vector<std::string> GetDirectories() const;
    std::string GetCurrentExperiment() const;
    const std::string& GetExperiment() const;

    // Each replaces the destination keys with a copy of the source keys in
    // one atomic write.
    bool CopyExperimentKeys(const std::string& source, const std::string& destination);
    bool CopyAnnotationKeys(const std::string& prefix, const std::string& source, const std::string& destination);
    bool CopyKeysFrom(const std::string& prefix, const std::string& experiment, const DBAccessor& source);

    // "<current experiment>::<name>", or an empty string (with an error
    // logged) when it would not fit a key.
    std::string ScopedKey(const std::string& name) const;

private:
    // A value written under key; the same value again is no change. A
    // derived one never counts as the session's change (HasWritten).
    bool PutValue(const std::string& key, const std::string& value, bool derived);
    bool DecodeFailed(const std::string& key, const std::exception& error) const;
    bool ScanFailed(const std::string& prefix) const;
    bool CopyPrefix(const std::string& sourcePrefix, const std::string& destinationPrefix, const DBAccessor& source);

    std::shared_ptr<State> m_state;
};

template <typename T>
T DBAccessor::Get(const std::string& key, T fallback) const
{
    std::string bytes;
    if (!GetRaw(key, &bytes))
        return fallback;
    try
    {
        ValueReader reader(bytes);
        T value{};
        ReadValue(reader, value);
        return value;
    }
    catch (const std::exception& error)
    {
        DecodeFailed(key, error);
        return fallback;
    }
}

template <typename T>
bool DBAccessor::Put(const std::string& key, const T& value)
{
    return PutRaw(key, EncodeValue(value));
}

template <typename T>
T DBAccessor::GetInExperiment(const std::string& name, T fallback) const
{
    std::string key = ScopedKey(name);
    if (key.empty())
        return fallback;
    return Get(key, std::move(fallback));
}

template <typename T>
bool DBAccessor::PutInExperiment(const std::string& name, const T& value)
{
    std::string key = ScopedKey(name);
    return !key.empty() && Put(key, value);
}

template <typename T>
bool DBAccessor::GetAll(const std::string& prefix, std::vector<std::pair<std::string, T>>& out) const
{
    out.clear();
    if (!IsOpen())
        return false;
    bool ok = true;
    PrefixIterator it(*this, prefix);
    for (; it.Valid(); it.Next())
    {
        if (it.HasEmptyValue())
            continue;
        try
        {
            ValueReader reader = it.GetValue();
            T value{};
            ReadValue(reader, value);
            out.emplace_back(it.GetKey(), std::move(value));
        }
        catch (const std::exception& error)
        {
            ok = DecodeFailed(it.GetKey(), error);
        }
    }
    if (!it.Ok())
        ok = ScanFailed(prefix);
    return ok;
}

template <typename T>
bool DBAccessor::GetAll(const std::string& prefix, std::map<std::string, T>& out) const
{
    std::vector<std::pair<std::string, T>> pairs;
    bool ok = GetAll(prefix, pairs);
    out.clear();
    for (auto& entry : pairs)
        out.emplace(std::move(entry.first), std::move(entry.second));
    return ok;
}
} // namespace ProjectIO
