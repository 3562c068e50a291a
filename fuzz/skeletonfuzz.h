#pragma once

// A skeleton manager bound to a store of its own in the scratch folder, for
// the skeleton file targets, and the store's experiment records as one text.

#include <cstdlib>
#include <memory>
#include <string>

#include <leveldb/options.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "fuzzsupport.h"

namespace SkeletonFuzz
{
struct Bound
{
    ProjectIO::DBAccessor db;
    std::unique_ptr<SWCManager> manager;
};

inline Bound& Get()
{
    static Bound bound = [] {
        Bound b;
        ConfigManager::SetStringVariable("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite");
        const std::string folder = OrvFuzz::FreshFolder("skeleton") + "/store";
        b.db.SetPath(std::wstring(folder.begin(), folder.end()));
        leveldb::Options options;
        options.create_if_missing = true;
        if (!b.db.Open(options) || !b.db.AddDirectory("default") || !b.db.SetDirectory("default"))
            std::abort();
        b.manager = std::make_unique<SWCManager>();
        b.manager->InjectDB(b.db);
        return b;
    }();
    return bound;
}

// For LLVMFuzzerInitialize: the engine's log, settings and the bound store.
inline int Initialize()
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    Get();
    return 0;
}

// Every key and value of the experiment.
inline std::string Records(const ProjectIO::DBAccessor& db)
{
    std::string all;
    for (ProjectIO::DBAccessor::PrefixIterator it(db, "default::"); it.Valid(); it.Next())
    {
        std::string value;
        db.GetRaw(it.GetKey(), &value);
        all += it.GetKey() + '\0' + value + '\0';
    }
    return all;
}
} // namespace SkeletonFuzz
