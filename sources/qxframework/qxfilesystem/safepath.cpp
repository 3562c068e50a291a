#include "qxframework/qxfilesystem/safepath.h"

#include <sys/stat.h>

namespace QX
{
namespace
{
bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

std::string SafePath::ReplaceSeparatorsAndControls(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    return name;
}

std::string SafePath::CheckFileName(const std::string& name)
{
    if (name.empty())
        return "empty name";
    if (name == "." || name == "..")
        return "'" + name + "' names a folder relative to another";
    for (unsigned char c : name)
    {
        if (c == '/')
            return "holds a '/' separator";
        if (c == '\\')
            return "holds a '\\' separator";
        if (c < 0x20 || c == 0x7F)
            return "holds a control character";
    }
    // "C:" and "C:name" start with a drive, a root name on another system.
    if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':')
        return "starts with a drive name";
    return std::string();
}

std::string SafePath::CheckRelativePath(const std::string& path)
{
    if (path.empty())
        return "empty path";
    if (path[0] == '/')
        return "absolute path";
    if (path.find('\\') != std::string::npos)
        return "holds a '\\' separator";
    size_t start = 0;
    while (true)
    {
        const size_t end = path.find('/', start);
        const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string reason = CheckFileName(component);
        if (!reason.empty())
            return "'" + component + "': " + reason;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

bool SafePath::JoinUnder(const boost::filesystem::path& base, const std::string& relative,
                         boost::filesystem::path& result, std::string* reason, bool refuseSymlinks)
{
    std::string why = CheckRelativePath(relative);
    boost::filesystem::path joined = base;
    if (why.empty())
    {
        size_t start = 0;
        while (true)
        {
            const size_t end = relative.find('/', start);
            joined /= relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
            struct stat info;
            if (refuseSymlinks && lstat(joined.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            {
                why = "'" + joined.filename().string() + "' is a symbolic link";
                break;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    if (!why.empty())
    {
        if (reason)
            *reason = why;
        return false;
    }
    result = joined;
    return true;
}
} // namespace QX
