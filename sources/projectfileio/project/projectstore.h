#pragma once

// Opening a standard project's metadata store (inside the project layer).

#include <string>

namespace ProjectIO
{
class ProjectImplStandard;

// Opens the store; restores it from the metadata archive, else from its
// backup, when it is missing or unreadable; creates it empty when neither
// holds one. With a custom key, every file restored from an archive is
// unscrambled with it.
void RestoreProjectStore(ProjectImplStandard& impl, const std::string* customKey);
} // namespace ProjectIO
