#pragma once

// Helpers of the ProjectMeta operations on annotation keys (inside the
// project layer).

#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "projectfileio/metadata/dbaccessor.h"

namespace ProjectIO
{
// Number of keys of the current experiment that begin with item and hold a
// value that is not empty.
int CountNonEmpty(const DBAccessor& db, const std::string& item);

// Every non-empty value of the current experiment under item, decoded as T,
// with its full key, in key order. Values that do not decode are left out
// (with a warning).
template <typename T>
std::vector<std::pair<std::string, T>> GetAllInExperiment(const DBAccessor& db, const std::string& item)
{
    std::vector<std::pair<std::string, T>> entries;
    // An empty prefix would cover the whole store.
    const std::string prefix = db.ScopedKey(item);
    if (!prefix.empty())
        db.GetAll(prefix, entries);
    return entries;
}

// Every non-empty value of the current experiment under item as stored,
// with its full key, in key order.
std::vector<std::pair<std::string, std::string>> GetAllBytesInExperiment(const DBAccessor& db,
                                                                         const std::string& item);

// The name an annotation key ends in: its text after the last ':'.
std::string NameFromKey(const std::string& key);
// The key of the current experiment without "<experiment>::".
std::string ItemOfKey(const DBAccessor& db, const std::string& key);

// The list of strings under item of the current experiment (empty when
// absent).
std::vector<std::string> GetList(const DBAccessor& db, const std::string& item);
// Appends entry to that list unless it holds it already; false when it did,
// or when the list could not be stored.
bool AppendUnique(DBAccessor& db, const std::string& item, const std::string& entry);

bool Contains(const std::vector<std::string>& list, const std::string& item);
// Removes the first occurrence; false when there is none.
bool RemoveFirst(std::vector<std::string>& list, const std::string& item);
} // namespace ProjectIO

namespace ProjectIO
{
// Replaces the file at path with bytes, whole or not at all; false, with the
// reason logged, when it could not be written.
bool WriteWholeFile(const boost::filesystem::path& path, const std::string& bytes, const char* what);
} // namespace ProjectIO
