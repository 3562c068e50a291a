// Bytes as the two answers of the update service (pieces split at an
// "ORVFUZZ-FILE" line; one piece stands for both): the latest version and
// the installer's name as the version checker reads them. An accepted name
// must be one plain file name.
#include <string>
#include <vector>

#include "engine/usage/versionchecker.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/safepath.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    const std::string first = pieces.empty() ? std::string() : pieces[0];
    const std::string second = pieces.size() > 1 ? pieces[1] : first;
    int latest = 0;
    VersionAnswer::LatestVersion(first, latest);
    std::string name;
    if (VersionAnswer::InstallerName(second, name) == VersionAnswer::NAME)
        OrvFuzz::Require(!name.empty() && QX::SafePath::IsSafeFileName(name) && name.find('/') == std::string::npos);
    else
        OrvFuzz::Require(name.empty());
    return 0;
}
