#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
// Checks for names that come from outside (archives, the network, hosts,
// project stores) before they become part of a path. Each check returns the
// reason a name is refused, or an empty text when it is safe.
class ORV_API SafePath
{
public:
    // One file or folder name: not empty, not "." or "..", no '/' or '\\', no
    // control character, no root name such as "C:".
    static std::string CheckFileName(const std::string& name);
    // Names joined by single '/': each must pass CheckFileName, and the path
    // may not start with '/' (absolute) nor hold a backslash.
    static std::string CheckRelativePath(const std::string& path);

    static bool IsSafeFileName(const std::string& name) { return CheckFileName(name).empty(); }
    // name with '/', '\\' and control characters replaced by '_'; the
    // caller still checks the result (".", "..", a root name).
    static std::string ReplaceSeparatorsAndControls(std::string name);
    static bool IsSafeRelativePath(const std::string& path) { return CheckRelativePath(path).empty(); }

    // base / relative when relative passes CheckRelativePath. With
    // refuseSymlinks, a folder or file under base that already exists as a
    // symbolic link is refused as well, so the result cannot lead outside base.
    // On refusal result is left alone and reason (when given) says why.
    static bool JoinUnder(const boost::filesystem::path& base, const std::string& relative,
                          boost::filesystem::path& result, std::string* reason = nullptr,
                          bool refuseSymlinks = false);
};
} // namespace QX
