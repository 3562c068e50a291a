#include "classroomsync/classroomfilesync.h"

#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

ClassroomFileSync::KeyCheck ClassroomFileSync::ReadListKey(const fs::path& mandatory, const std::string& key,
                                                           ListKey& out)
{
    std::string trimmed = key;
    out.folder = !trimmed.empty() && trimmed.back() == '/';
    if (out.folder)
        trimmed.pop_back();
    const size_t slash = trimmed.find('/');
    out.teacher = trimmed.substr(0, slash);
    out.relative = slash == std::string::npos ? std::string() : trimmed.substr(slash + 1);
    if (out.relative.empty())
        return kKeyNoPath;
    if (!QX::SafePath::CheckFileName(out.teacher).empty() ||
        !QX::SafePath::JoinUnder(mandatory, out.teacher + "/" + out.relative, out.local, nullptr, true))
        return kKeyUnsafe;
    return kKeyOk;
}

