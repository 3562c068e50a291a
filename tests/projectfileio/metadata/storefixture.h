#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <leveldb/env.h>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"

namespace StoreTest
{
using Entries = std::vector<std::pair<std::string, std::string>>;

// Opens (or creates) the store in dir and registers "default", as a back end
// does when it opens a project.
inline ProjectIO::DBAccessor OpenStore(const std::string& dir, bool create = true, leveldb::Env* env = nullptr,
                                       size_t writeBuffer = 0)
{
    ProjectIO::DBAccessor db;
    db.SetPath(Utf8ToWString(dir));
    leveldb::Options options;
    options.create_if_missing = create;
    options.error_if_exists = create;
    if (env)
        options.env = env;
    if (writeBuffer)
        options.write_buffer_size = writeBuffer;
    std::string error;
    EXPECT_TRUE(db.Open(options, &error)) << error;
    if (db.IsOpen())
    {
        EXPECT_TRUE(db.AddDirectory("default"));
    }
    return db;
}

// Every key with the prefix and its raw value bytes, in key order.
inline Entries RawEntries(const ProjectIO::DBAccessor& db, const std::string& prefix = "")
{
    Entries out;
    ProjectIO::DBAccessor::PrefixIterator it(db, prefix);
    for (; it.Valid(); it.Next())
    {
        ProjectIO::ValueReader value = it.GetValue();
        std::string bytes(value.Remaining(), '\0');
        if (!bytes.empty())
            value.ReadBytes(&bytes[0], bytes.size(), "Read", 0);
        out.emplace_back(it.GetKey(), bytes);
    }
    EXPECT_TRUE(it.Ok());
    return out;
}

inline std::vector<std::string> Keys(const ProjectIO::DBAccessor& db, const std::string& prefix = "")
{
    std::vector<std::string> keys;
    for (auto& entry : RawEntries(db, prefix))
        keys.push_back(entry.first);
    return keys;
}
} // namespace StoreTest
