#pragma once

// A fresh metadata store with the experiment "default" current, for targets
// that write into a store; aborts when it cannot be made.
#include <cstdlib>
#include <memory>

#include <leveldb/options.h>

#include "fuzzsupport.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"

namespace OrvFuzz
{
inline std::shared_ptr<ProjectIO::DBAccessor> FreshStore()
{
    auto store = std::make_shared<ProjectIO::DBAccessor>();
    store->SetPath(Utf8ToWString(FreshFolder("store")));
    leveldb::Options options;
    options.create_if_missing = true;
    if (!store->Open(options) || !store->AddDirectory("default") || !store->SetDirectory("default"))
        std::abort();
    return store;
}
} // namespace OrvFuzz
