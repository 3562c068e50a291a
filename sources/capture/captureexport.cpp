#include "capture/captureexport.h"

#include <boost/filesystem/path.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/safepath.h"

glm::ivec2 CaptureExportSize(const std::string& mode, int resolution)
{
    if (mode == "Stereo 360")
        return glm::ivec2(resolution, resolution);
    if (mode == "Stereo 180")
        return glm::ivec2(resolution / 2 - resolution / 2 % 2, resolution);
    if (mode == "Mono 360")
        return glm::ivec2(2 * resolution, resolution);
    const int width = static_cast<int>(16LL * resolution / 9);
    return glm::ivec2(width - width % 2, resolution);
}

std::string CaptureUploadKey(const std::string& group, const std::string& account, const std::string& filePath)
{
    const std::string name = boost::filesystem::path(filePath).filename().string();
    for (const std::string* part : {&account, &name})
    {
        const std::string reason = QX::SafePath::CheckFileName(*part);
        if (!reason.empty())
        {
            Print(PRINT_ERROR, "No upload of %s: %s", filePath.c_str(), reason.c_str());
            return std::string();
        }
    }
    if (group.empty())
        return account + "/" + name;
    const std::string reason = QX::SafePath::CheckFileName(group);
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "No upload of %s: %s", filePath.c_str(), reason.c_str());
        return std::string();
    }
    return group + "/" + account + "/" + name;
}
