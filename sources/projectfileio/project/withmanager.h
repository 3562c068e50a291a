#pragma once

// The metadata layer's file operations run on an annotation manager bound to
// the project's store for the call: loaded, used once, dropped.

#include "projectfileio/metadata/dbaccessor.h"

namespace ProjectIO
{
template <typename Manager, typename Operation>
bool WithManager(const DBAccessor& db, Operation operation)
{
    Manager manager;
    manager.InjectDB(db);
    return operation(manager);
}
} // namespace ProjectIO
